#pragma once

#include <atomic>
#include <cstdint>

namespace orle
{

class ActivityChannel;
class Counter;
struct ActivityRecord;
struct FlowRecord;

// Where the instance's events go: the Chrome-trace file output and the live TCP output derive from it. The
// instance calls the event operations only while the output is set up and running, on the thread that reports the
// event, inside that thread's event section (see EventGate; for a start or stop also holding the channel's flag).
// They must not call back into the instance and must not block on anything the instance's locks protect; they may
// block on their own bounded queue. Start and Stop are called with the outputs lock held exclusively; Stop (and the
// destructor) only once no event is inside the output any more.
class ProfilerOutput
{
public:
    explicit ProfilerOutput(uint16_t id)
        : m_id(id)
    {
    }
    ProfilerOutput(const ProfilerOutput&) = delete;
    ProfilerOutput& operator=(const ProfilerOutput&) = delete;
    // A derived output stops itself in its destructor.
    virtual ~ProfilerOutput() = default;

    // Base: marks the output running. Derived outputs start their thread and mark it running only on success.
    [[nodiscard]] virtual bool Start()
    {
        SetRunning(true);
        return true;
    }

    // Base: marks the output stopped. Derived outputs also shut their thread down.
    virtual void Stop() { SetRunning(false); }

    virtual void AddCounter(const Counter& counter) = 0;
    virtual void SetCounterValue(uint16_t counterId, float value, uint64_t time) = 0;
    virtual void AddActivityChannel(const ActivityChannel& channel) = 0;
    virtual void StartActivity(uint16_t channelId, const ActivityRecord& activity) = 0;
    // The record's stop time is set.
    virtual void StopActivity(const ActivityChannel& channel, const ActivityRecord& activity) = 0;
    // A complete flow.
    virtual void AddFlow(const FlowRecord& flow) = 0;
    virtual void AddMarker(const char* text, uint64_t time) = 0;

    [[nodiscard]] uint16_t GetID() const { return m_id; }
    [[nodiscard]] bool IsRunning() const { return m_running.load(std::memory_order_acquire); }

protected:
    void SetRunning(bool running) { m_running.store(running, std::memory_order_release); }

private:
    const uint16_t m_id;
    std::atomic<bool> m_running{false};
};

} // namespace orle
