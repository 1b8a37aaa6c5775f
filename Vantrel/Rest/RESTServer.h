#pragma once

#include "App/UIEvents.h"
#include "Core/File.h"
#include "Core/Thread.h"
#include "Rest/AnswerBuffer.h"

#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace orle
{

class EventSink;
class IVtApiBackend;
class IVtApiSamplingServer;

// The viewer's loopback HTTP server, through which the sampler page lists processes and threads, starts a sampling
// session of the instrumentation library and polls its state, and through which the page's own files are served.
//
// Points to the backend (owned by the instrumentation library) and to the event sink (the application's), both of
// which outlive it; owns the HTTP server, its listening thread and the answer buffer. Built and destroyed on the GUI
// thread; the handlers run on the HTTP server's four workers and share the answer buffer under one mutex.
//
// Only 127.0.0.1 listens. A request must name the server by "127.0.0.1:<port>" or "localhost:<port>" in its Host
// header, and an Origin header, when there is one, must be the page's own origin: otherwise a page of another site
// could reach the server through a rebound DNS name or a cross-site form post.
class RESTServer
{
public:
    using SamplingStarted = RESTSamplingStarted;

    // Largest request body; a longer one is answered 413.
    static constexpr size_t kMaxBodyBytes = 64 * 1024;

    // Binds a free port of 127.0.0.1 and starts listening on the "Crow Server" thread; the port is known when the
    // constructor returns. pageFolder holds the page's files served under "/gui/". A failed bind is logged and leaves
    // the server not listening.
    RESTServer(IVtApiBackend* backend, EventSink* sink, File pageFolder);
    ~RESTServer();
    RESTServer(const RESTServer&) = delete;
    RESTServer& operator=(const RESTServer&) = delete;

    // "Resources/GUI/" beside the running executable.
    [[nodiscard]] static File GetDefaultPageFolder();

    [[nodiscard]] bool IsListening() const { return m_port != 0; }
    // The port the server listens on; 0 when binding failed.
    [[nodiscard]] uint16_t GetPort() const { return m_port; }

    // How often the answer buffer moved to a larger heap block.
    [[nodiscard]] size_t GetAnswerBufferGrowthCount();

private:
    // Runs the HTTP server's accept loop until the server is stopped. Its name and first log line are what the log
    // has always shown for the server.
    class ListenThread : public Thread
    {
    public:
        explicit ListenThread(httplib::Server& http);
        ~ListenThread() override;

    protected:
        void Run() override;

    private:
        httplib::Server& m_http; // not owned: the RESTServer's
    };

    using BufferCall = bool (*)(IVtApiSamplingServer& sampler, uint64_t pid, char* json, size_t* size);

    void SetupRoutes();
    [[nodiscard]] bool IsAllowedRequest(const httplib::Request& request, httplib::Response& response) const;

    void HandleAppInfo(httplib::Response& response);
    void HandleBufferCall(BufferCall call, uint64_t pid, httplib::Response& response);
    void HandleThreads(const httplib::Request& request, httplib::Response& response);
    void HandleStartSession(const httplib::Request& request, httplib::Response& response);
    void HandlePageFile(const httplib::Request& request, httplib::Response& response) const;

    IVtApiBackend* m_backend; // not owned
    EventSink* m_sink;        // not owned
    const std::string m_pageFolder;
    httplib::Server m_http;
    ListenThread m_thread;
    uint16_t m_port = 0;
    std::mutex m_bufferLock;
    AnswerBuffer m_answerBuffer;
};

} // namespace orle
