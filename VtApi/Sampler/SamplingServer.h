#pragma once

#include "VtApi.h"

#include "Core/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace orle
{

class Instance;
class ProcessMonitor;
class SamplingSession;
class SystemMonitor;
struct SamplingSessionConfig;

// The library's front end for sampling another process from outside: lists the machine's processes and one
// process's threads, and starts, reports on and stops at most one sampling session. Questions and answers are JSON
// text in buffers the caller owns (see IVtApiSamplingServer in VtApi.h for the size protocol).
//
// Owns the system monitor (its list is the one of the last GetProcesses), the process monitor of the last
// GetThreads (with locations), and the running session. Points to the instance that owns it (not owned). The viewer
// calls it from more than one thread (its web interface's request threads), so every operation runs under the
// server's one mutex; the session's sampling thread never takes it. No exception leaves an operation: this is a C++
// interface handed across the library boundary.
class SamplingServer final : public IVtApiSamplingServer
{
public:
    // The statuses StartSession answers with.
    static constexpr uint16_t kStatusOk = 200;
    static constexpr uint16_t kStatusBadRequest = 400;
    static constexpr uint16_t kStatusForbidden = 403;
    static constexpr uint16_t kStatusServerError = 500;

    // instance must outlive the server.
    explicit SamplingServer(Instance& instance);
    // Stops the running session.
    ~SamplingServer();

    SamplingServer(const SamplingServer&) = delete;
    SamplingServer& operator=(const SamplingServer&) = delete;

    bool GetProcesses(char* json, size_t* size) override;
    bool GetThreads(uint64_t pid, char* json, size_t* size) override;
    uint16_t StartSession(char* json, size_t* size, uint16_t* port) override;
    bool GetSession(char* json, size_t* size) override;
    bool StopSession() override;

    // The request checks of StartSession, without a session: fills config.threadIds, foldRecursions and
    // sampleRateHz and returns the pid, or sets status and message.
    struct ParsedRequest
    {
        uint64_t pid = 0;
        uint16_t status = kStatusOk;
        const char* message = "";
    };
    [[nodiscard]] static ParsedRequest ParseStartRequest(std::string_view request, SamplingSessionConfig& config);

private:
    // The buffer protocol of the list and status answers: copies text and its NUL when they fit, sets the needed size.
    [[nodiscard]] static bool WriteAnswer(const String& text, char* json, size_t* size);
    // The buffer protocol of StartSession's answer.
    static void WriteStartAnswer(uint16_t status, const char* text, char* json, size_t* size);

    [[nodiscard]] String ComposeProcesses();
    [[nodiscard]] String ComposeThreads(uint64_t pid);
    [[nodiscard]] String ComposeSession() const;
    [[nodiscard]] uint16_t Start(std::string_view request, const char*& answer, String& name, uint16_t* port);

    Instance& m_instance;
    std::mutex m_lock;
    std::unique_ptr<SystemMonitor> m_systemMonitor;
    std::unique_ptr<ProcessMonitor> m_processMonitor;
    std::unique_ptr<SamplingSession> m_session;
};

} // namespace orle
