#include "Core/TimerManager.h"

#include "Core/ObserverTimer.h"

#include <algorithm>
#include <limits>

namespace orle
{

namespace
{

// The queue preallocates room for this many timers; more are allocated on demand. The viewer has a few dozen.
constexpr size_t kInitialQueueCapacity = 64;

// now + interval, held at the largest time instead of wrapping round into the past (an interval of many centuries
// then simply never comes due).
int64_t GetDueTime(int64_t nowNs, uint64_t intervalNs)
{
    constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
    if(intervalNs > uint64_t(kLatest) || nowNs > kLatest - static_cast<int64_t>(intervalNs))
    {
        return kLatest;
    }
    return nowNs + static_cast<int64_t>(intervalNs);
}

} // namespace

TimerManager::TimerManager(ClockFunction clock)
    : m_newTimers(kInitialQueueCapacity)
    , m_lock("TimerManager::Timers")
    , m_clock(clock)
{
}

uint32_t TimerManager::AddTimer(uint64_t intervalNs, ObserverTimer* observer)
{
    uint32_t id = m_nextId.fetch_add(1, std::memory_order_relaxed);
    // 0 means "no timer"; after four billion timers the count wraps round, and 0 is skipped.
    while(id == 0)
    {
        id = m_nextId.fetch_add(1, std::memory_order_relaxed);
    }
    TimerWithID item;
    item.id = id;
    item.timer.intervalNs = intervalNs;
    item.timer.observer = observer;
    item.timer.nextDueNs = GetDueTime(m_clock(), intervalNs);
    if(m_refuseQueueingForTesting.load() || !m_newTimers.enqueue(std::move(item)))
    {
        // The id is not handed out: a caller keeping it would later stop a timer that never existed, and would look
        // registered while nothing will ever call it.
        return 0;
    }
    return id;
}

void TimerManager::RemoveTimer(uint32_t id)
{
    ScopedRecursiveLock guard(&m_lock);
    // A timer still in the queue must be found too, so that it cannot reach the list after it was stopped.
    TakeQueuedTimers();
    const auto found =
        std::find_if(m_timers.begin(), m_timers.end(), [id](const TimerWithID& entry) { return entry.id == id; });
    if(found != m_timers.end())
    {
        m_timers.erase(found);
    }
}

void TimerManager::Update()
{
    const int64_t nowNs = m_clock();
    ScopedRecursiveLock guard(&m_lock);
    TakeQueuedTimers();

    // Callbacks may add and remove timers, which changes the list under us; the pass therefore walks a copy of the
    // ids it started with and looks each one up again.
    std::vector<uint32_t> ids;
    ids.reserve(m_timers.size());
    for(const TimerWithID& entry : m_timers)
    {
        ids.push_back(entry.id);
    }
    for(const uint32_t id : ids)
    {
        const auto found =
            std::find_if(m_timers.begin(), m_timers.end(), [id](const TimerWithID& entry) { return entry.id == id; });
        if(found == m_timers.end() || nowNs < found->timer.nextDueNs)
        {
            continue;
        }
        found->timer.nextDueNs = GetDueTime(nowNs, found->timer.intervalNs);
        // The entry may move or vanish during the callback, so nothing of it is touched afterwards.
        ObserverTimer* observer = found->timer.observer;
        observer->OnTimer();
    }
}

size_t TimerManager::GetTimerCount()
{
    ScopedRecursiveLock guard(&m_lock);
    TakeQueuedTimers();
    return m_timers.size();
}

void TimerManager::TakeQueuedTimers()
{
    TimerWithID item;
    while(m_newTimers.try_dequeue(item))
    {
        m_timers.push_back(std::move(item));
    }
}

} // namespace orle
