/*
 * Tests the REST server end to end over loopback. Each test builds a temporary page folder, a
 * FakeBackend whose sampler answers scripted texts, a sink that records what the server posts, and
 * a RESTServer, then sends real HTTP requests through an httplib client or through raw sockets.
 * Scripts are set on Sampler() before a request is sent, and the sampler's counters and the sink
 * are read after the answer has arrived. The tests cover routing, the size negotiation with the
 * sampler, failure statuses, the Host, Origin and body-size checks, serving pages only from inside
 * their folder, the listening socket's properties, and starting and stopping.
 */
#include "FakeSamplingServer.h"

#include "App/EventSink.h"
#include "Core/JSONNode.h"
#include "Rest/RESTServer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orle
{
namespace
{

// Collects the events the server posts from its own threads. The lock guards the list while the
// test thread reads it at the same time. Actions are dropped.
class RecordingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> event) override
    {
        const std::lock_guard guard(m_lock);
        m_events.push_back(std::move(event));
    }

    void PostAction(std::unique_ptr<Action>) override {}

    // Copies out only the SamplingStarted events. Events of any other type are skipped here but
    // still count in GetCount.
    [[nodiscard]] std::vector<RESTServer::SamplingStarted> GetStarted()
    {
        const std::lock_guard guard(m_lock);
        std::vector<RESTServer::SamplingStarted> started;
        for(const auto& event : m_events)
        {
            if(const auto* start = dynamic_cast<const RESTServer::SamplingStarted*>(event.get()))
            {
                started.push_back(*start);
            }
        }
        return started;
    }

    // Counts events of every type. The start-session test expects 0 here while the sampler
    // refuses.
    [[nodiscard]] size_t GetCount()
    {
        const std::lock_guard guard(m_lock);
        return m_events.size();
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<UIEvent>> m_events;
};

// A page folder "<temp>/GUI/" with an index and a style sheet, and a file beside it that must never be served.
class PageFolder
{
public:
    // mkdtemp fills in the XXXXXX of the pattern in place, so each fixture gets its own root.
    // "sub" is left empty: it is answered 404 as a folder, and it gives the ../.. paths a real
    // step to climb from.
    PageFolder()
    {
        char pattern[] = "/tmp/vantrel-rest-XXXXXX";
        m_root = mkdtemp(pattern);
        std::filesystem::create_directories(m_root / "GUI" / "sub");
        Write(m_root / "GUI" / "index.html", kIndex);
        Write(m_root / "GUI" / "style.css", "body {}");
        // AppConfig.xml sits in the root beside GUI, one level above the served folder. Its text
        // kSecret must never appear in any answer.
        Write(m_root / "AppConfig.xml", kSecret);
    }

    // Removes the whole root, secret file included. The fixture declares m_pages first, so this
    // runs only after the server that served from it is gone.
    ~PageFolder() { std::filesystem::remove_all(m_root); }

    // The server is given the GUI subfolder, not the root.
    [[nodiscard]] File GetFolder() const { return File((m_root / "GUI").string()); }

    static constexpr const char* kIndex = "<html><body>sampler</body></html>";
    static constexpr const char* kSecret = "<secret/>";

private:
    static void Write(const std::filesystem::path& path, const char* text) { std::ofstream(path) << text; }

    std::filesystem::path m_root;
};

struct RawAnswer
{
    // Stays 0 when nothing could be read or when the answer does not begin with an HTTP/1.1 status
    // line.
    int status = 0;
    std::string text;
};

// Sends the request line as written, with no client library in between that could clean the path.
RawAnswer SendRaw(uint16_t port, const std::string& target)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    RawAnswer answer;
    // A failed connect leaves the text empty and the status 0. This tells a closed port apart from
    // a refusal that carries a status, which StopsAndRestartsOnAFreePort relies on.
    if(connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
    {
        // Connection: close makes the server end the connection after its answer, and that is what
        // ends the recv loop below.
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL turns a peer that has already closed into an error return rather than a
        // SIGPIPE that would end the test process.
        if(send(socket, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()))
        {
            char chunk[4096];
            for(ssize_t got = 0; (got = recv(socket, chunk, sizeof(chunk), 0)) > 0;)
            {
                answer.text.append(chunk, size_t(got));
            }
        }
    }
    close(socket);
    if(answer.text.starts_with("HTTP/1.1 "))
    {
        // The code starts right after the 9 characters of "HTTP/1.1 ", and atoi stops at the next
        // space, so "HTTP/1.1 404 Not Found" gives 404.
        answer.status = std::atoi(answer.text.c_str() + 9);
    }
    return answer;
}

// Compares parsed values, so key order and whitespace do not matter. If either side fails to
// parse, the result is false.
[[nodiscard]] bool SameJSON(const std::string& left, const std::string& right)
{
    JSONNode a;
    JSONNode b;
    return a.Parse(left.c_str()) && b.Parse(right.c_str()) && *a.GetValue() == *b.GetValue();
}

class RESTServerTest : public testing::Test
{
protected:
    // m_server is declared after the page folder, backend and sink it points to, so it is built
    // after them and destroyed before them. It is also built before m_client, which takes its port
    // from it.
    RESTServerTest()
        : m_server(std::make_unique<RESTServer>(&m_backend, &m_sink, m_pages.GetFolder()))
        , m_client("127.0.0.1", m_server->GetPort())
    {
    }

    [[nodiscard]] FakeSamplingServer& Sampler() { return m_backend.sampler; }
    [[nodiscard]] std::string Port() const { return std::to_string(m_server->GetPort()); }

    PageFolder m_pages;
    FakeBackend m_backend;
    RecordingSink m_sink;
    std::unique_ptr<RESTServer> m_server;
    httplib::Client m_client;
};

TEST_F(RESTServerTest, ListensOnLoopbackOnly)
{
    // Only checks that the server is listening on a nonzero port. The loopback address itself is
    // checked in ListeningSocketIsLoopbackAndNotInherited.
    ASSERT_TRUE(m_server->IsListening());
    EXPECT_NE(m_server->GetPort(), 0);
}

TEST_F(RESTServerTest, AppInfoHasExactlyNameAndVersion)
{
    const auto result = m_client.Get("/appinfo");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    EXPECT_TRUE(SameJSON(result->body, R"({"name":"Vantrel","version":"2.0.0"})")) << result->body;
}

TEST_F(RESTServerTest, GetRoutesPassTheSamplersJSONThrough)
{
    // The scripted texts use other key orders, an escaped quote and the largest uint64_t pid.
    // SameJSON then shows that each one passes through unchanged in content.
    Sampler().processes = R"([{"name":"a b","pid":18446744073709551615,"inapt":true,"cpu":1.5},{"pid":1}])";
    Sampler().threads = R"([{"location":"?","tid":3,"name":"x\"y","cpu":0}])";
    Sampler().session = R"({"numThreads":2,"numSamples":90,"uptime":1.25,"active":true})";
    struct Case
    {
        const char* path;
        // A reference to the scripted string, so each case reads the text set just above.
        const std::string& expected;
    };
    const Case cases[] = {
        {"/processes", Sampler().processes},
        {"/processes/42/threads", Sampler().threads},
        {"/session", Sampler().session},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto result = m_client.Get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
        EXPECT_TRUE(SameJSON(result->body, c.expected)) << result->body;
    }
    // Only the threads route takes a pid: the 42 from the path reaches the sampler as a number.
    EXPECT_EQ(Sampler().lastPid, 42u);

    // 18446744073709551615 is the largest uint64_t value and is still accepted. One more is a 404
    // in UnmatchedPathsAre404.
    const auto largest = m_client.Get("/processes/18446744073709551615/threads");
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->status, 200);
    EXPECT_EQ(Sampler().lastPid, 18446744073709551615u);
}

TEST_F(RESTServerTest, BufferProtocolAsksAgainOnlyForMoreRoom)
{
    struct Step
    {
        size_t answerLength;
        int expectedCalls;
    };
    // The buffer starts empty, keeps the size of the largest answer and grows once past its inline room.
    const Step steps[] = {{10, 2}, {10, 1}, {5, 1}, {200, 2}, {50, 1}, {40000, 2}, {40000, 1}, {100, 1}};
    for(const Step& step : steps)
    {
        SCOPED_TRACE(step.answerLength);
        // Each answer is a JSON string of exactly answerLength characters: two quotes plus
        // answerLength - 2 letters, needing answerLength + 1 bytes with the terminator. For the
        // first step the buffer is empty, so the call fails and reports 11, and the retry fits: 2
        // calls. The next 10 and 5 fit at once. 200 exceeds the kept size and needs 2 calls again,
        // and 50 then fits.
        Sampler().processes = "\"" + std::string(step.answerLength - 2, 'p') + "\"";
        const int before = Sampler().processesCalls;
        const auto result = m_client.Get("/processes");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(Sampler().processesCalls - before, step.expectedCalls);
        EXPECT_TRUE(SameJSON(result->body, Sampler().processes));
    }
    // Over all steps the buffer must grow past its inline room exactly once, at the first 40000
    // answer. The second 40000 and the final 100 reuse it.
    EXPECT_EQ(m_server->GetAnswerBufferGrowthCount(), 1u);
}

TEST_F(RESTServerTest, UnmatchedPathsAre404)
{
    const char* paths[] = {
        "/processes/abc/threads", "/processes/18446744073709551616/threads",
        "/processes/-1/threads",  "/processes//threads",
        "/processes/42",          "/nothing",
    };
    for(const char* path : paths)
    {
        SCOPED_TRACE(path);
        const auto result = m_client.Get(path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 404);
    }
    // Non-numeric, overflowing, negative and empty pids, and a path without the threads segment,
    // never reach the sampler.
    EXPECT_EQ(Sampler().threadsCalls, 0);
}

TEST_F(RESTServerTest, SamplerFailuresAre500WithoutSpinning)
{
    struct Case
    {
        FakeSamplingServer::Failure failure;
        std::string answer;
        int maxCalls;
    };
    // The first two cases fit in size but are malformed or empty JSON, and are still answered 500.
    // maxCalls bounds the calls for a sampler that never settles, so no request loops: 1 for a
    // failure without a new size or for an exception, 4 for a sampler that always asks for more
    // room.
    const Case cases[] = {
        {FakeSamplingServer::Failure::None, "{\"active\":", 2}, {FakeSamplingServer::Failure::None, "", 2},
        {FakeSamplingServer::Failure::WithoutSize, "{}", 1},    {FakeSamplingServer::Failure::AlwaysLarger, "{}", 4},
        {FakeSamplingServer::Failure::Throws, "{}", 1},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.answer);
        Sampler().failure = c.failure;
        Sampler().session = c.answer;
        const int before = Sampler().sessionCalls;
        const auto result = m_client.Get("/session");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 500);
        EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_FALSE(result->body.empty());
        EXPECT_LE(Sampler().sessionCalls - before, c.maxCalls);
    }
}

TEST_F(RESTServerTest, StartSessionAnswersTheSamplersStatus)
{
    struct Case
    {
        uint16_t status;
        std::string answer;
    };
    // The 200 case must stay last. Once a SamplingStarted event has been posted, the sink-count
    // check in the refusal branch would fail.
    const Case cases[] = {
        {400, "Requested process doesn't exist (anymore?)"},
        {403, "Session already in progress"},
        {500, "Sampling failed"},
        {200, "sleep Sampler"},
    };
    const std::string request = R"({"pid":7,"threadIDs":[8],"foldRecursions":true,"sampleRateHz":1000})";
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.status);
        Sampler().startStatus = c.status;
        Sampler().startAnswer = c.answer;
        const auto result = m_client.Post("/session", request, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // The fake reads the request out of the same buffer that later carries its answer, so this
        // shows the body reached the sampler unchanged.
        EXPECT_EQ(Sampler().lastRequest, request);
        if(c.status == 200)
        {
            // On success the application name reaches the sink as an event and is not sent in the
            // body.
            EXPECT_TRUE(result->body.empty());
        }
        else
        {
            EXPECT_EQ(result->body, c.answer);
            EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=utf-8");
            EXPECT_EQ(m_sink.GetCount(), 0u);
        }
    }
    // Only the successful start posted an event. It carries the loopback address, the port the
    // sampler returned, and the sampler's answer as the application name.
    const auto started = m_sink.GetStarted();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].endpoint.address.text, "127.0.0.1");
    EXPECT_EQ(started[0].endpoint.port, Sampler().startPort);
    EXPECT_EQ(started[0].applicationName, "sleep Sampler");
}

TEST_F(RESTServerTest, StartSessionNeverEchoesTheRequest)
{
    // A name far longer than the request comes through whole.
    Sampler().startAnswer = std::string(20000, 'n') + " Sampler";
    // The fake writes its answer over the request only when it fits. So a name this long can
    // arrive whole only if the server asks again with enough room.
    ASSERT_TRUE(m_client.Post("/session", "{}", "application/json"));
    const auto started = m_sink.GetStarted();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].applicationName, Sampler().startAnswer);

    // An error text that does not fit even the whole buffer is not written: the body is not the request either.
    const std::string request = R"({"pid":1,"threadIDs":[]})";
    Sampler().startStatus = 400;
    Sampler().startAnswer = std::string(70000, 'e');
    const auto result = m_client.Post("/session", request, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    // Whatever body comes back, it must not hold the request, which is recognised by its "pid"
    // key.
    EXPECT_EQ(result->body.find("pid"), std::string::npos);
}

TEST_F(RESTServerTest, RefusesForeignHostsOriginsAndLargeBodies)
{
    struct Case
    {
        std::string host;
        std::string origin;
        size_t bodySize;
        int status;
    };
    const std::string port = Port();
    const Case cases[] = {
        {"127.0.0.1:" + port, "", 0, 200},
        {"localhost:" + port, "", 0, 200},
        {"127.0.0.1:" + port, "http://127.0.0.1:" + port, 0, 200},
        {"localhost:" + port, "http://localhost:" + port, 0, 200},
        {"rebound.example:" + port, "", 0, 403},
        {"127.0.0.1", "", 0, 403},
        {"127.0.0.1:1", "", 0, 403},
        {"127.0.0.1:" + port, "http://example.invalid", 0, 403},
        {"127.0.0.1:" + port, "null", 0, 403},
        {"127.0.0.1:" + port, "http://127.0.0.1:1", 0, 403},
        {"127.0.0.1:" + port, "", RESTServer::kMaxBodyBytes, 200},
        {"127.0.0.1:" + port, "", RESTServer::kMaxBodyBytes + 1, 413},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.host + " " + c.origin + " " + std::to_string(c.bodySize));
        httplib::Headers headers{{"Host", c.host}};
        if(!c.origin.empty())
        {
            headers.emplace("Origin", c.origin);
        }
        const int before = Sampler().startCalls;
        // No content type: a cross-site form post would send none the server could refuse.
        const auto result = m_client.Post("/session", headers, std::string(c.bodySize, ' '), "");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // A refused request must not reach the sampler at all: startCalls grows by one only when
        // the answer is 200.
        EXPECT_EQ(Sampler().startCalls - before, c.status == 200 ? 1 : 0);
        // The body-size cases concern the POST only, so the GET is repeated just for the
        // empty-body cases.
        if(c.bodySize == 0)
        {
            const auto get = m_client.Get("/session", headers);
            ASSERT_TRUE(get);
            EXPECT_EQ(get->status, c.status);
        }
    }
}

TEST_F(RESTServerTest, ServesPageFilesByExtension)
{
    struct Case
    {
        const char* path;
        int status;
        const char* contentType;
    };
    // Pages are reached under /gui/ and typed by their extension. A missing file, a subfolder and
    // the folder itself all answer 404.
    const Case cases[] = {
        {"/gui/index.html", 200, "text/html"},
        {"/gui/style.css", 200, "text/css"},
        {"/gui/missing.html", 404, nullptr},
        {"/gui/sub", 404, nullptr},
        {"/gui/", 404, nullptr},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto result = m_client.Get(c.path);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        if(c.contentType != nullptr)
        {
            EXPECT_EQ(result->get_header_value("Content-Type"), c.contentType);
        }
    }
    // The body is the file's text exactly as written.
    EXPECT_EQ(m_client.Get("/gui/index.html")->body, PageFolder::kIndex);
}

TEST_F(RESTServerTest, PagePathsCannotLeaveTheFolder)
{
    // The targets are plain, percent-encoded in either case, encoded-slash, backslash and
    // doubled-slash forms of a step above the folder. Each must get a real status other than 200
    // and never the secret's text.
    const char* targets[] = {
        "/gui/../AppConfig.xml",   "/gui/%2e%2e/AppConfig.xml",    "/gui/%2E%2E/AppConfig.xml",
        "/gui/..%2fAppConfig.xml", "/gui/sub/../../AppConfig.xml", "/gui/sub/%2e%2e/%2e%2e/AppConfig.xml",
        "/gui/..%5cAppConfig.xml", "/gui//tmp/../AppConfig.xml",   "/gui/%2e%2e%2fAppConfig.xml",
    };
    // The request itself reaches the server: a sane path on the same connection code is served.
    ASSERT_EQ(SendRaw(m_server->GetPort(), "/gui/index.html").status, 200);
    for(const char* target : targets)
    {
        SCOPED_TRACE(target);
        const RawAnswer answer = SendRaw(m_server->GetPort(), target);
        // A status of 0 would mean no answer came, and the two checks below would then pass
        // without proving anything.
        EXPECT_NE(answer.status, 0);
        EXPECT_NE(answer.status, 200);
        EXPECT_EQ(answer.text.find(PageFolder::kSecret), std::string::npos);
    }
}

// The listening socket, found among the process's descriptors by its port.
int FindListeningSocket(uint16_t port)
{
    // Each entry names a descriptor number. getsockname fails on descriptors that are not sockets,
    // so only an IPv4 socket on the port that accepts connections (SO_ACCEPTCONN) matches. Returns
    // -1 when none does, as after a stop.
    for(const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        int listening = 0;
        socklen_t optionLength = sizeof(listening);
        if(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
           ntohs(address.sin_port) == port &&
           getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionLength) == 0 && listening != 0)
        {
            return fd;
        }
    }
    return -1;
}

TEST_F(RESTServerTest, ListeningSocketIsLoopbackAndNotInherited)
{
    const int fd = FindListeningSocket(m_server->GetPort());
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    // FD_CLOEXEC keeps programs this process executes from holding the listening socket open.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(RESTServerTest, IdleConnectionsDoNotLockOtherClientsOut)
{
    // More silent connections than workers, as a browser keeps them: each gives its worker back after the short
    // keep-alive, so a request of another client is still answered.
    std::vector<int> idle;
    for(int i = 0; i < 6; ++i)
    {
        // Each socket connects and then sends nothing.
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_server->GetPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        idle.push_back(socket);
    }
    httplib::Client other("127.0.0.1", m_server->GetPort());
    // The 30-second read timeout leaves time for the server to release its idle workers after
    // their keep-alive.
    other.set_read_timeout(30);
    const auto result = other.Get("/session");
    // The idle sockets are closed only after the request, so they stay silent the whole time it
    // runs.
    for(const int socket : idle)
    {
        close(socket);
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST_F(RESTServerTest, StopsAndRestartsOnAFreePort)
{
    // An idle keep-alive connection does not hold the stop up for ever.
    ASSERT_TRUE(m_client.Get("/session"));
    const uint16_t oldPort = m_server->GetPort();
    // A second server, started while the first still listens, must bind a different port.
    RESTServer second(&m_backend, &m_sink, m_pages.GetFolder());
    ASSERT_TRUE(second.IsListening());
    EXPECT_NE(second.GetPort(), oldPort);

    // After the reset nothing listens on the old port, and a raw connect there gets status 0.
    m_server.reset();
    EXPECT_EQ(FindListeningSocket(oldPort), -1);
    EXPECT_EQ(SendRaw(oldPort, "/session").status, 0);

    // A new server in the same process must start and answer again.
    m_server = std::make_unique<RESTServer>(&m_backend, &m_sink, m_pages.GetFolder());
    ASSERT_TRUE(m_server->IsListening());
    httplib::Client client("127.0.0.1", m_server->GetPort());
    const auto result = client.Get("/session");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST(RESTServerLifetime, FailedBindLeavesTheServerNotListening)
{
    // A child process that may open no more descriptors cannot create the listening socket. The server starts no
    // thread then, so forking from the test's threads is safe.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if(child == 0)
    {
        // A first server before the limit: the sanitizers check the types of new objects once, with a descriptor of
        // their own.
        FakeBackend backend;
        RecordingSink sink;
        {
            // Destroyed before the limit is set, so its descriptors are closed again.
            const RESTServer first(&backend, &sink, File("/nonexistent/"));
        }
        // With a descriptor limit of 0, every new socket fails.
        const rlimit none{0, 0};
        if(setrlimit(RLIMIT_NOFILE, &none) != 0)
        {
            _exit(2);
        }
        RESTServer server(&backend, &sink, File("/nonexistent/"));
        _exit(!server.IsListening() && server.GetPort() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RESTServerLifetime, StopsRightAfterStart)
{
    FakeBackend backend;
    RecordingSink sink;
    // Each of the twenty servers is destroyed right after its constructor returns, so stopping
    // must work before the server has handled any request.
    for(int i = 0; i < 20; ++i)
    {
        RESTServer server(&backend, &sink, File("/nonexistent/"));
        EXPECT_TRUE(server.IsListening());
    }
}

} // namespace
} // namespace orle
