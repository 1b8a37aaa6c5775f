#pragma once

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orle::feedback_test
{

// A stand-in for the feedback service on 127.0.0.1 (a port the system chooses): records every request to
// "/vantrel/ProcessFeedback.php" and answers it as the test set it up, optionally through a chain of redirects
// ("/hop/<n>") or only once the test releases it. Opens sockets: the test program runs inside a private network
// namespace.
class FeedbackServer
{
public:
    struct Request
    {
        std::string method;
        std::string path;
        std::string contentType;
        std::string body;
        httplib::Params params;                        // the fields of a URL-encoded form
        std::vector<httplib::MultipartFormData> parts; // the parts of a multipart form in order, fields and files
    };

    struct Answer
    {
        int status = 200;
        std::string body;
        // The headers promise kCutOffLength bytes and the connection closes before any of them is sent.
        bool cutOff = false;
    };

    static constexpr size_t kCutOffLength = 64;

    FeedbackServer()
    {
        m_server.Post(kFormPath,
                      [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader) { HandleForm(request, response, reader); });
        m_server.Get(R"(/hop/(\d+))", [this](const httplib::Request& request, httplib::Response& response)
                     { HandleHop(request, response); });
        m_server.Post(R"(/hop/(\d+))", [this](const httplib::Request& request, httplib::Response& response)
                      { HandleHop(request, response); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if(m_port > 0)
        {
            m_thread = std::thread([this] { m_server.listen_after_bind(); });
        }
    }

    ~FeedbackServer()
    {
        Release();
        m_server.stop();
        if(m_thread.joinable())
        {
            m_thread.join();
        }
    }

    FeedbackServer(const FeedbackServer&) = delete;
    FeedbackServer& operator=(const FeedbackServer&) = delete;

    [[nodiscard]] bool IsListening() const { return m_port > 0; }

    // The service's base address, whose path ends in "/vantrel" like the real one.
    [[nodiscard]] std::string GetBaseAddress() const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/vantrel";
    }

    void SetAnswer(Answer answer)
    {
        const std::lock_guard guard(m_lock);
        m_answer = std::move(answer);
    }

    // The form is answered after this many redirects (302, which libcurl follows with a GET).
    void SetRedirects(int count)
    {
        const std::lock_guard guard(m_lock);
        m_redirects = count;
    }

    // Answers wait until Release.
    void Hold()
    {
        const std::lock_guard guard(m_lock);
        m_holding = true;
    }

    void Release()
    {
        {
            const std::lock_guard guard(m_lock);
            m_holding = false;
        }
        m_released.notify_all();
    }

    // Requests waiting for Release now.
    [[nodiscard]] size_t GetHeldCount()
    {
        const std::lock_guard guard(m_lock);
        return m_held;
    }

    [[nodiscard]] std::vector<Request> GetRequests()
    {
        const std::lock_guard guard(m_lock);
        return m_requests;
    }

private:
    static constexpr const char* kFormPath = "/vantrel/ProcessFeedback.php";

    // Reads the body itself, so that the parts of a multipart form are kept in the order they came.
    void HandleForm(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader)
    {
        Request recorded{request.method, request.path, request.get_header_value("Content-Type"), {}, {}, {}};
        if(request.is_multipart_form_data())
        {
            reader(
                [&](const httplib::MultipartFormData& header)
                {
                    recorded.parts.push_back(header);
                    return true;
                },
                [&](const char* data, size_t length)
                {
                    recorded.parts.back().content.append(data, length);
                    return true;
                });
        }
        else
        {
            reader(
                [&](const char* data, size_t length)
                {
                    recorded.body.append(data, length);
                    return true;
                });
            httplib::detail::parse_query_text(recorded.body, recorded.params);
        }
        int redirects = 0;
        {
            const std::lock_guard guard(m_lock);
            m_requests.push_back(std::move(recorded));
            redirects = m_redirects;
        }
        if(redirects > 0)
        {
            response.set_redirect("/hop/" + std::to_string(redirects - 1), 302);
            return;
        }
        Reply(response);
    }

    void HandleHop(const httplib::Request& request, httplib::Response& response)
    {
        const int left = std::stoi(request.matches[1].str());
        if(left > 0)
        {
            response.set_redirect("/hop/" + std::to_string(left - 1), 302);
            return;
        }
        Reply(response);
    }

    void Reply(httplib::Response& response)
    {
        Answer answer;
        {
            std::unique_lock lock(m_lock);
            ++m_held;
            m_released.wait(lock, [this] { return !m_holding; });
            --m_held;
            answer = m_answer;
        }
        if(answer.cutOff)
        {
            response.set_content_provider(kCutOffLength, "text/plain",
                                          [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        response.status = answer.status;
        response.set_content(answer.body, "text/html");
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;

    std::mutex m_lock;
    std::condition_variable m_released;
    Answer m_answer;
    int m_redirects = 0;
    bool m_holding = false;
    size_t m_held = 0;
    std::vector<Request> m_requests;
};

// A port on 127.0.0.1 that is bound but never listens, so that every connection to it is refused; nothing else can
// take the port while this object holds it.
class RefusingPort
{
public:
    RefusingPort()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if(m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
           getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        {
            m_port = ntohs(address.sin_port);
        }
    }
    ~RefusingPort()
    {
        if(m_socket >= 0)
        {
            close(m_socket);
        }
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    [[nodiscard]] int GetPort() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace orle::feedback_test
