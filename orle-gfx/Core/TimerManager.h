#pragma once

#include "Core/ProcessTimeBase.h"
#include "Core/RecursiveLock.h"

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orle
{

class ObserverTimer;

// Fires periodic timers on the main thread. Owns the timer records (in its list and in its queue of new timers);
// only points to the observers, which stop their timers before they go (ObserverTimer). AddTimer may be called from
// any thread without a lock: new timers go through a lock-free queue and are moved into the list by the next Update
// or RemoveTimer. The list is touched only under the recursive lock, which Update holds while the callbacks run, so
// callbacks may start and stop timers (their own included) and a RemoveTimer from another thread waits until the
// pass is over. It has no thread of its own: the main thread's instance lives in MainThread, whose Pump calls Update
// twice a second, so a timer fires at the first pump at or after its due time.
class TimerManager
{
public:
    // Reads the clock timers are measured on, in nanoseconds. The default is the process clock; tests give their
    // own to step time by hand.
    using ClockFunction = int64_t (*)();

    // A timer as the manager keeps it.
    struct Timer
    {
        uint64_t intervalNs = 0;
        // Not owned.
        ObserverTimer* observer = nullptr;
        // On the manager's clock.
        int64_t nextDueNs = 0;
    };

    // The element of both the queue of new timers and the list.
    struct TimerWithID
    {
        uint32_t id = 0;
        Timer timer;
    };

    explicit TimerManager(ClockFunction clock = &ProcessTimeBase::NowNanoseconds);
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    // Any thread, lock-free: registers a timer that is due intervalNs after now and then every intervalNs after the
    // pump that fired it (0 fires at every pump). Returns its id (increasing, never reused), or 0 when the timer could
    // not be queued (out of memory); it then never fires. ObserverTimer::StartTimer is the usual caller.
    [[nodiscard]] uint32_t AddTimer(uint64_t intervalNs, ObserverTimer* observer);

    // Any thread: deletes the timer with this id, whether it is still queued or already in the list; later timers
    // keep their order. Nothing happens for an unknown id. Waits while a pass of Update is running on another thread.
    void RemoveTimer(uint32_t id);

    // Main thread: fires every due timer once, in registration order, all compared with one reading of the clock.
    // A fired timer is next due one interval after this reading (missed periods are not caught up); a timer removed
    // by an earlier callback of the pass does not fire, and one added during the pass waits for the next.
    void Update();

    // Number of registered timers, queued ones included.
    [[nodiscard]] size_t GetTimerCount();

    // Test seam: while set, AddTimer treats every timer as one the queue could not take.
    void SetRefuseQueueingForTesting(bool refuse) { m_refuseQueueingForTesting.store(refuse); }

private:
    // Lock held: moves every queued timer to the end of the list.
    void TakeQueuedTimers();

    std::atomic<uint32_t> m_nextId{1};
    // Multi-producer, so any thread can register without taking the lock.
    moodycamel::ConcurrentQueue<TimerWithID> m_newTimers;
    // Guards m_timers.
    RecursiveLock m_lock;
    // In the order the timers were taken from the queue.
    std::vector<TimerWithID> m_timers;
    const ClockFunction m_clock;
    std::atomic<bool> m_refuseQueueingForTesting{false};
};

} // namespace orle
