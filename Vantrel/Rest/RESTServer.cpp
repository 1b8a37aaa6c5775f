#include "Rest/RESTServer.h"

#include "App/EventSink.h"
#include "App/ProcessGlobals.h"
#include "Core/ApplicationInfo.h"
#include "Core/JSONNode.h"
#include "Core/Logger.h"
#include "Rest/JSONResult.h"
#include "VtApi.h"

#include <fcntl.h>

#include <charconv>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <thread>

namespace orle
{

namespace
{

constexpr const char* kTextContentType = "text/plain; charset=utf-8";
constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr int kWorkerCount = 4;
// An idle browser connection gives its worker back after this long.
constexpr time_t kKeepAliveSeconds = 1;
// Calls of a buffer operation per request: the first, and a few more when the sampling server keeps asking for more
// room (a list that grows between two calls); never an endless loop.
constexpr int kMaxBufferCalls = 4;

void SetError(httplib::Response& response, int status, const std::string& text)
{
    response.status = status;
    response.set_content(text, kTextContentType);
}

[[nodiscard]] std::string_view GetContentType(std::string_view path)
{
    struct Mapping
    {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Mapping kMappings[] = {
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".json", JSONResult::kContentType},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
    };
    for(const Mapping& mapping : kMappings)
    {
        if(path.size() > mapping.extension.size() && path.ends_with(mapping.extension))
        {
            return mapping.type;
        }
    }
    return "application/octet-stream";
}

// A relative path of plain names: no "..", no back slashes or NULs, no empty or absolute part. The request path
// arrives percent-decoded, so "%2e%2e" is refused here as "..".
[[nodiscard]] bool IsContainedPath(std::string_view path)
{
    if(path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos)
    {
        return false;
    }
    size_t start = 0;
    while(start <= path.size())
    {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if(part.empty() || part == "..")
        {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool CallGetProcesses(IVtApiSamplingServer& sampler, uint64_t, char* json, size_t* size)
{
    return sampler.GetProcesses(json, size);
}

bool CallGetThreads(IVtApiSamplingServer& sampler, uint64_t pid, char* json, size_t* size)
{
    return sampler.GetThreads(pid, json, size);
}

bool CallGetSession(IVtApiSamplingServer& sampler, uint64_t, char* json, size_t* size)
{
    return sampler.GetSession(json, size);
}

} // namespace

RESTServer::ListenThread::ListenThread(httplib::Server& http)
    : Thread("Crow Server")
    , m_http(http)
{
}

RESTServer::ListenThread::~ListenThread()
{
    (void)StopAndWait(kNoTimeout);
}

void RESTServer::ListenThread::Run()
{
    Logger::GetInstance().Log(LogLevel::INFO, "Crow Server started.");
    if(!m_http.listen_after_bind())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::RESTServer::ListenThread::Run: the HTTP server failed");
    }
}

RESTServer::RESTServer(IVtApiBackend* backend, EventSink* sink, File pageFolder)
    : m_backend(backend)
    , m_sink(sink)
    , m_pageFolder(pageFolder.GetPath().ends_with('/') ? std::string(pageFolder.GetPath())
                                                       : std::string(pageFolder.GetPath()) + "/")
    , m_thread(m_http)
{
    m_http.new_task_queue = []
    {
        return new httplib::ThreadPool(kWorkerCount);
    };
    m_http.set_keep_alive_timeout(kKeepAliveSeconds);
    m_http.set_payload_max_length(kMaxBodyBytes);
    // The library writes the headers and the body of an answer separately: with Nagle's algorithm the body would wait
    // for the client's delayed acknowledgement of the headers, some 40 ms per request.
    m_http.set_tcp_nodelay(true);
    // The library's sockets are inheritable; the web view's helper process is this executable forked and run again,
    // and must not keep the listening socket open.
    m_http.set_socket_options([](socket_t socket) { (void)fcntl(socket, F_SETFD, FD_CLOEXEC); });
    m_http.set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr exception)
        {
            std::string what = "unknown exception";
            try
            {
                std::rethrow_exception(exception);
            }
            catch(const std::exception& e)
            {
                what = e.what();
            }
            catch(...)
            {
            }
            Logger::GetInstance().Log(LogLevel::ERRR, "orle::RESTServer: ", request.method, " ", request.path,
                                      " failed: ", what);
            SetError(response, 500, "Internal server error");
        });
    SetupRoutes();

    const int port = m_http.bind_to_any_port(kLoopbackHost);
    if(port <= 0 || port > 0xFFFF)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::RESTServer::RESTServer: cannot bind a port of ", kLoopbackHost,
                                  ", the sampler is not available");
        return;
    }
    m_port = uint16_t(port);
    Logger::GetInstance().Log(LogLevel::INFO, "orle::RESTServer::RESTServer: listening on ", kLoopbackHost, ":",
                              m_port);
    m_thread.Start();
}

RESTServer::~RESTServer()
{
    // The server can only be stopped once its accept loop runs: a stop that came earlier would be forgotten and the
    // loop would then run for ever. The wait is short, the thread was started by the constructor.
    while(m_thread.IsRunning())
    {
        if(m_http.is_running())
        {
            m_http.stop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (void)m_thread.StopAndWait(Thread::kNoTimeout);
}

File RESTServer::GetDefaultPageFolder()
{
    return File::GetSpecialLocation(SpecialLocation::CurrentExecutableFolder).Join("Resources/GUI/");
}

size_t RESTServer::GetAnswerBufferGrowthCount()
{
    const std::lock_guard guard(m_bufferLock);
    return m_answerBuffer.GetGrowthCount();
}

void RESTServer::SetupRoutes()
{
    m_http.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response)
        {
            return IsAllowedRequest(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                                       : httplib::Server::HandlerResponse::Handled;
        });
    m_http.Get("/appinfo", [this](const httplib::Request&, httplib::Response& response) { HandleAppInfo(response); });
    m_http.Get("/processes", [this](const httplib::Request&, httplib::Response& response)
               { HandleBufferCall(CallGetProcesses, 0, response); });
    m_http.Get(R"(/processes/(\d+)/threads)", [this](const httplib::Request& request, httplib::Response& response)
               { HandleThreads(request, response); });
    m_http.Post("/session", [this](const httplib::Request& request, httplib::Response& response)
                { HandleStartSession(request, response); });
    m_http.Get("/session", [this](const httplib::Request&, httplib::Response& response)
               { HandleBufferCall(CallGetSession, 0, response); });
    m_http.Get("/gui/(.*)", [this](const httplib::Request& request, httplib::Response& response)
               { HandlePageFile(request, response); });
}

bool RESTServer::IsAllowedRequest(const httplib::Request& request, httplib::Response& response) const
{
    const std::string portText = std::to_string(m_port);
    const std::string host = request.get_header_value("Host");
    if(host != "127.0.0.1:" + portText && host != "localhost:" + portText)
    {
        SetError(response, 403, "Forbidden host");
        return false;
    }
    if(request.has_header("Origin"))
    {
        const std::string origin = request.get_header_value("Origin");
        if(origin != "http://127.0.0.1:" + portText && origin != "http://localhost:" + portText)
        {
            SetError(response, 403, "Forbidden origin");
            return false;
        }
    }
    return true;
}

void RESTServer::HandleAppInfo(httplib::Response& response)
{
    const ApplicationInfo* info = ApplicationInfo::GetCurrent();
    JSONResult result;
    result.GetNode().SetString("name", info ? std::string_view(info->product) : std::string_view(kProductName));
    result.GetNode().SetString("version", info ? info->version.ToString() : kVantrelVersion.ToString());
    result.WriteTo(response);
}

void RESTServer::HandleBufferCall(BufferCall call, uint64_t pid, httplib::Response& response)
{
    const std::lock_guard guard(m_bufferLock);
    for(int calls = 1;; ++calls)
    {
        const size_t offered = m_answerBuffer.GetSize();
        size_t size = offered;
        IVtApiSamplingServer* sampler = m_backend->GetSamplingServer();
        if(sampler == nullptr)
        {
            SetError(response, 500, "The sampler is not available");
            return;
        }
        if(call(*sampler, pid, m_answerBuffer.GetData(), &size))
        {
            break;
        }
        // Only a request for more room is worth another call; anything else is a failure inside the sampler.
        if(size <= offered || calls == kMaxBufferCalls)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "orle::RESTServer::HandleBufferCall: the sampler failed");
            SetError(response, 500, "The sampler failed to answer");
            return;
        }
        m_answerBuffer.Resize(size);
    }

    const char* text = m_answerBuffer.GetData();
    const size_t length = strnlen(text, m_answerBuffer.GetSize());
    JSONNode node;
    if(length == m_answerBuffer.GetSize() || !node.Parse(std::string(text, length).c_str()))
    {
        SetError(response, 500, "The sampler's answer is not valid JSON");
        return;
    }
    JSONResult(std::move(node)).WriteTo(response);
}

void RESTServer::HandleThreads(const httplib::Request& request, httplib::Response& response)
{
    const std::string& pidText = request.matches[1].str();
    uint64_t pid = 0;
    const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if(error != std::errc() || end != pidText.data() + pidText.size())
    {
        // Beyond 64 bits: no such route, like a process part that is no number.
        response.status = 404;
        return;
    }
    HandleBufferCall(CallGetThreads, pid, response);
}

void RESTServer::HandleStartSession(const httplib::Request& request, httplib::Response& response)
{
    const std::lock_guard guard(m_bufferLock);
    const size_t requestSize = request.body.size() + 1;
    // The whole capacity is offered, so that the answer (the session name) fits even when it is longer than the
    // request.
    m_answerBuffer.Resize(std::max(requestSize, m_answerBuffer.GetCapacity()));
    char* data = m_answerBuffer.GetData();
    std::memcpy(data, request.body.data(), request.body.size());
    data[request.body.size()] = '\0';

    const size_t offered = m_answerBuffer.GetSize();
    size_t size = offered;
    uint16_t port = 0;
    IVtApiSamplingServer* sampler = m_backend->GetSamplingServer();
    const uint16_t status = sampler != nullptr ? sampler->StartSession(data, &size, &port) : uint16_t(500);

    // An answer that did not fit was not written: the buffer still holds the request, which is never echoed.
    std::string answer;
    if(sampler != nullptr && size <= offered)
    {
        answer.assign(data, strnlen(data, offered));
    }
    response.status = status;
    if(status == 200)
    {
        m_sink->Post(std::make_unique<SamplingStarted>(HostAddress(IPv4Address::FromText(kLoopbackHost), port),
                                                       std::move(answer)));
        return;
    }
    if(answer.empty())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::RESTServer::HandleStartSession: the sampler answered ", status,
                                  " without a message");
        answer = sampler != nullptr ? "The sampler gave no reason" : "The sampler is not available";
    }
    SetError(response, status, answer);
}

void RESTServer::HandlePageFile(const httplib::Request& request, httplib::Response& response) const
{
    const std::string& relativePath = request.matches[1].str();
    std::error_code error;
    const std::string path = m_pageFolder + relativePath;
    if(!IsContainedPath(relativePath) || !std::filesystem::is_regular_file(path, error))
    {
        SetError(response, 404, "Not found");
        return;
    }
    std::ifstream stream(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if(!stream.good() && !stream.eof())
    {
        SetError(response, 500, "Cannot read the file");
        return;
    }
    response.set_content(content, std::string(GetContentType(relativePath)));
}

} // namespace orle
