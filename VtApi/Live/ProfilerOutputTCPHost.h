#pragma once

#include "Instance/ProfilerOutput.h"
#include "Live/TCPHostThread.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace orle
{

class Instance;

// The live TCP output as the instance sees it: set up by vtSetupTCPOutput with an application name, it streams
// every event to one connected viewer and announces the program over UDP while it runs. A thin owner around
// TCPHostThread: starting creates the host thread (new sockets, a new port), stopping destroys it, and each event
// operation becomes one producer call on it.
//
// Owned by the instance (at most one); points to it for the host thread's state replay. Owns the host thread while
// running. Start and Stop run with the instance's outputs lock held exclusively; the event operations on program
// threads with the instance's locks held shared.
class ProfilerOutputTCPHost final : public ProfilerOutput
{
public:
    static constexpr size_t kMaxApplicationNameBytes = 64;

    // The name is cut to 64 bytes on a character boundary; a null name counts as empty.
    ProfilerOutputTCPHost(Instance& owner, uint16_t id, const char* applicationName,
                          const TCPHostThread::Settings& settings = TCPHostThread::Settings());
    ~ProfilerOutputTCPHost() override;

    // False, with a warning, when already running; false when the host thread cannot be created (it logged why).
    [[nodiscard]] bool Start() override;
    void Stop() override;

    void AddCounter(const Counter& counter) override;
    void SetCounterValue(uint16_t counterId, float value, uint64_t time) override;
    void AddActivityChannel(const ActivityChannel& channel) override;
    void StartActivity(uint16_t channelId, const ActivityRecord& activity) override;
    void StopActivity(const ActivityChannel& channel, const ActivityRecord& activity) override;
    void AddFlow(const FlowRecord& flow) override;
    void AddMarker(const char* text, uint64_t time) override;

    // The listening port while running.
    [[nodiscard]] std::optional<uint16_t> GetPort() const;
    [[nodiscard]] const char* GetApplicationName() const { return m_applicationName; }
    // The running host thread, or null while stopped.
    [[nodiscard]] TCPHostThread* GetHostThread() const { return m_host.get(); }

private:
    // Not owned: the instance owns this output.
    Instance* m_owner;
    char m_applicationName[kMaxApplicationNameBytes + 1] = {};
    const TCPHostThread::Settings m_settings;
    std::unique_ptr<TCPHostThread> m_host;
};

} // namespace orle
