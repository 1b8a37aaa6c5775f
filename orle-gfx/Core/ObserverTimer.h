#pragma once

#include <cstdint>

namespace orle
{

class TimerManager;

// Base of objects that need periodic attention on the main thread: StartTimer registers a timer with a TimerManager
// (the main thread's by default) and OnTimer is then called there, at the first pump at or after each due time.
// Only points to the manager it is registered with, which must outlive the registration. Start and stop may be
// called from any thread, but not concurrently for the same object; the owner must stop the timer before
// destroying the object (destroying a registered observer is a programming error that stops the process).
class ObserverTimer
{
public:
    ObserverTimer() = default;
    ObserverTimer(const ObserverTimer&) = delete;
    ObserverTimer& operator=(const ObserverTimer&) = delete;

    // Stops the process when the timer is still registered: the manager would call a destroyed object.
    virtual ~ObserverTimer();

    // Stops any running timer, then registers a timer of intervalNs with the main thread's manager. Returns false
    // when the timer could not be registered; the observer is then left stopped.
    [[nodiscard]] bool StartTimer(uint64_t intervalNs);

    // As above, with the given manager.
    [[nodiscard]] bool StartTimer(TimerManager& manager, uint64_t intervalNs);

    // Removes the timer from its manager (also while it is still queued, so it never fires) and clears the id and
    // the manager. An observer without a timer is left unchanged.
    void StopTimer();

    // 0 while stopped.
    [[nodiscard]] uint32_t GetTimerId() const { return m_timerId; }

    // Null while stopped.
    [[nodiscard]] TimerManager* GetTimerManager() const { return m_manager; }

    // The periodic work, called on the thread that runs TimerManager::Update (the main thread).
    virtual void OnTimer() = 0;

private:
    // Not owned.
    TimerManager* m_manager = nullptr;
    uint32_t m_timerId = 0;
};

} // namespace orle
