#pragma once

#include "Core/RecursiveLock.h"

#include <condition_variable>
#include <cstdint>

namespace orle
{

// Whether a WaitableEvent clears itself when its waiters leave or stays set until Reset.
enum class EventReset : uint8_t
{
    Automatic,
    Manual,
};

// An event that any number of threads can wait on, with or without a time limit.
//
// Owns its lock and condition variable; points to nothing. Any thread may set, reset or wait. Every Thread has
// one as its wake event and every future's shared state has a manual-reset one. An automatic-reset event releases
// every thread that waits when it is set and clears itself when the last of them leaves; set while nobody waits,
// it stays set until the next wait, which returns at once and clears it. A manual-reset event stays set until
// Reset. Destroying an event that a thread still waits on stops the process.
class WaitableEvent
{
public:
    explicit WaitableEvent(EventReset reset = EventReset::Automatic);
    ~WaitableEvent();

    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    // Sets the event and wakes every thread waiting on it.
    void Set();
    // Clears the event without waking anybody.
    void Reset();
    [[nodiscard]] bool IsSet();

    // Blocks until the event is set. Always true; the result exists so that Wait and WaitFor read alike.
    bool Wait();
    // Blocks until the event is set or the time has run out; false on time-out. The limit is a deadline for the
    // whole call, so spurious wake-ups do not stretch it.
    [[nodiscard]] bool WaitFor(uint32_t milliseconds);

    // Number of threads inside Wait or WaitFor at this moment.
    [[nodiscard]] int32_t GetWaiterCount();

private:
    // Called with the lock held by the thread that leaves a successful wait.
    void LeaveSignalledWait();

    const bool m_manualReset;
    RecursiveLock m_lock{"orle::WaitableEvent"};
    bool m_signalled = false;
    int32_t m_waiters = 0;
    std::condition_variable_any m_condition;
};

} // namespace orle
