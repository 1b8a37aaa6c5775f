#pragma once

#include "Update/UpdatePresenter.h"

#include "Core/Logger.h"
#include "Core/TextWriter.h"

#include <httplib.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orle::update_test
{

inline constexpr const char* kRunningVersion = "2.0.0";

inline UpdateDetails MakeDetails()
{
    return {"orlend", "Vantrel", kRunningVersion};
}

// A folder of its own for one test under /tmp, removed with everything in it when the test ends.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = "/tmp/vantrel-update-test-XXXXXX";
        if(mkdtemp(pattern.data()) != nullptr)
        {
            m_path = pattern + "/";
        }
    }

    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder joined with a relative path.
    [[nodiscard]] std::string operator/(std::string_view relative) const { return m_path + std::string(relative); }

    void WriteFile(std::string_view relative, std::string_view bytes) const
    {
        std::ofstream stream(*this / relative, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), std::streamsize(bytes.size()));
    }

    [[nodiscard]] std::string ReadFile(std::string_view relative) const
    {
        std::ifstream stream(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

// The warnings and errors the process-wide logger writes while the recorder exists, from any thread.
class LogRecorder final : public TextWriter
{
public:
    LogRecorder()
    {
        Logger::GetInstance().EnableLevels(uint8_t(LogLevel::WARN) | uint8_t(LogLevel::ERRR));
        Logger::GetInstance().AddWriter(this);
    }
    ~LogRecorder() override { Logger::GetInstance().RemoveWriter(this); }

    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    void SetColor(int32_t) override {}
    void Write(const String&) override {}
    void WriteLine(const String& text) override
    {
        const std::lock_guard lock(m_lock);
        m_lines.push_back(text);
    }

    // True when a line holds the text.
    [[nodiscard]] bool Contains(std::string_view text)
    {
        const std::lock_guard lock(m_lock);
        for(const std::string& line : m_lines)
        {
            if(line.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Runs JUCE's message loop until the condition holds. A limit keeps a broken check from hanging the test program;
// false when it ran out.
inline bool PumpUntil(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while(!condition())
    {
        if(std::chrono::steady_clock::now() > limit)
        {
            return false;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// Runs JUCE's message loop for a little while, so that whatever was posted is handled.
inline void PumpBriefly()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// A plain HTTP server on 127.0.0.1 that answers every GET with the status and body it is given and records the
// paths asked for. A held server keeps its answers back until Release, so that a test can act while a check waits.
class AppcastServer
{
public:
    AppcastServer()
    {
        m_server.Get(".*",
                     [this](const httplib::Request& request, httplib::Response& response)
                     {
                         std::unique_lock lock(m_lock);
                         m_paths.push_back(request.path);
                         m_changed.notify_all();
                         m_changed.wait(lock, [this] { return !m_held; });
                         response.status = m_status;
                         response.set_content(m_body, "application/rss+xml");
                     });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() does nothing before the server runs, so the destructor could otherwise wait for ever.
        while(!m_server.is_running())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~AppcastServer()
    {
        Release();
        m_server.stop();
        m_thread.join();
    }

    AppcastServer(const AppcastServer&) = delete;
    AppcastServer& operator=(const AppcastServer&) = delete;

    // "http://127.0.0.1:<port>/buildserver/", the form of the update server's base address.
    [[nodiscard]] std::string GetBaseAddress() const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/buildserver/";
    }

    void SetAnswer(int status, std::string body)
    {
        const std::lock_guard lock(m_lock);
        m_status = status;
        m_body = std::move(body);
    }

    void Hold()
    {
        const std::lock_guard lock(m_lock);
        m_held = true;
    }

    void Release()
    {
        const std::lock_guard lock(m_lock);
        m_held = false;
        m_changed.notify_all();
    }

    // Blocks until a request has arrived (the server's own thread records it).
    void WaitForRequest()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return !m_paths.empty(); });
    }

    [[nodiscard]] std::vector<std::string> GetPaths()
    {
        const std::lock_guard lock(m_lock);
        return m_paths;
    }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_status = 200;
    std::string m_body;
    bool m_held = false;
    std::vector<std::string> m_paths;
};

// A port on 127.0.0.1 on which nothing listens: one the system handed out to a socket that is closed again.
inline int GetClosedPort()
{
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    if(bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
       getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    {
        port = ntohs(address.sin_port);
    }
    close(descriptor);
    return port;
}

// One call of a presenter, as text: "newer 2.1.0 <notes address>", "up to date", "failed".
class RecordingPresenter final : public UpdatePresenter
{
public:
    explicit RecordingPresenter(std::vector<std::string>& calls)
        : m_calls(calls)
    {
    }

    void ShowNewerVersion(const UpdateDetails& details, const AppcastItem& offer) override
    {
        m_calls.push_back("newer " + offer.version + " " + offer.releaseNotesAddress + " over " + details.version);
    }
    void ShowUpToDate(const UpdateDetails& details) override { m_calls.push_back("up to date " + details.version); }
    void ShowCheckFailed(const UpdateDetails&) override { m_calls.push_back("failed"); }

private:
    std::vector<std::string>& m_calls;
};

// An appcast with one item for Linux at the version, with release notes.
inline std::string MakeAppcast(std::string_view version)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Vantrel</title>
    <item>
      <title>Vantrel )" +
           std::string(version) + R"(</title>
      <sparkle:releaseNotesLink>https://example.org/notes/)" +
           std::string(version) + R"(.html</sparkle:releaseNotesLink>
      <enclosure url="https://example.org/Vantrel.tar.gz" sparkle:version=")" +
           std::string(version) + R"(" sparkle:os="linux" length="1" type="application/octet-stream"/>
    </item>
  </channel>
</rss>
)";
}

} // namespace orle::update_test
