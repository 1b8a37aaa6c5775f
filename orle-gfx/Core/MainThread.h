#pragma once

#include "Core/AsyncManager.h"
#include "Core/DummyLock.h"
#include "Core/ObserverMainThread.h"
#include "Core/Subject.h"
#include "Core/TimerManager.h"

#include <cstdint>

namespace orle
{

// The process's main-thread context: records which thread is the main (GUI) thread and owns the two services that
// run there, the deferred calls requested by other threads (AsyncManager) and the periodic timers (TimerManager),
// plus a list of main-thread observers it only points to. Neither service has a thread of its own; the application's
// GUI timer calls Pump twice a second on the main thread.
// The first caller of GetInstance becomes the main thread, so the application calls it first thing on its GUI
// thread, before any other thread can reach it; after that any thread may use the context.
class MainThread
{
public:
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    // The context, built on first use: the calling thread becomes the main thread, is named "MainThread", and the
    // process locale is set to "en_US.UTF-8" (or "C.UTF-8" where that is not installed).
    [[nodiscard]] static MainThread& GetInstance();

    // True on the thread that built the context.
    [[nodiscard]] bool IsMainThread() const;

    [[nodiscard]] AsyncManager& GetAsyncManager() { return m_asyncManager; }
    [[nodiscard]] TimerManager& GetTimerManager() { return m_timerManager; }

    // Observers of main-thread notifications; used from the main thread only, hence without a lock.
    [[nodiscard]] Subject<ObserverMainThread, DummyLock>& GetObservers() { return m_observers; }

    // Main thread only (stops the process elsewhere): fires the due timers, then runs the pending deferred calls.
    // Timers come first so that a call a timer requests runs in the same pump.
    void Pump();

private:
    MainThread();
    ~MainThread() = default;

    Subject<ObserverMainThread, DummyLock> m_observers;
    // Written once during construction, before any other thread can reach the context.
    const uint64_t m_mainThreadId;
    AsyncManager m_asyncManager;
    TimerManager m_timerManager;
};

} // namespace orle
