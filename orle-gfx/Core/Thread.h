#pragma once

#include "Core/String.h"
#include "Core/WaitableEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace orle
{

// The base of every long-lived worker thread: a named OS thread that runs the subclass's Run and is stopped
// cooperatively.
//
// Owns its OS thread (joinable, empty until Start and again after a join), its wake event and the small lifetime
// record it shares with the running OS thread; points to nothing. Start, the stop operations and the destructor are
// called by the owner, one at a time; Run executes on the thread itself; IsStopRequested, IsRunning and the wake
// event may be used from anywhere. It exists so that every worker is named the same way, gets the process-wide
// start hook, and is stopped and joined by one set of rules.
//
// Stopping: the owner calls StopAndWait, which requests the stop, sets the wake event and waits for Run to return,
// repeating the request and the wake-up every 5 ms so that a body that went back to sleep is woken again. Bodies
// therefore loop until IsStopRequested and sleep on the wake event between steps.
//
// Forced stop: Linux has no safe way to kill a single thread, so StopOrTerminate cannot do what its name promises
// for a body that ignores the stop request. It logs an error and detaches the OS thread, leaving the object in the
// "not running, joined" state so that it can be destroyed. From then on the OS thread's own start-up and clean-up
// code no longer touches the object (they use the shared lifetime record instead), and a body that had not started
// yet never starts. A body that is already running, however, still runs the subclass's code on an object that its
// owner may destroy: it must not touch the object (members, the wake event, IsStopRequested) after the owner gave
// it up. StopOrTerminate therefore serves process shutdown only.
class Thread
{
public:
    // Called on every new worker thread before Run (the crash reporter's per-thread set-up).
    using StartCallback = void (*)(Thread* thread);

    // A timeout in milliseconds that in effect never runs out (about 49.7 days).
    static constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

    explicit Thread(String name);
    // Requires a thread that is not running, has been joined and has nobody waiting on its wake event: subclass
    // destructors call StopAndWait or StopOrTerminate first, also when Run has already returned by itself.
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the OS thread running Run; does nothing while the thread is running. Throws std::system_error when
    // the system cannot create a thread (the thread is then not running).
    void Start();

    // Requests the stop and waits up to timeoutMs for Run to return, then joins. False when the time ran out: the
    // thread keeps running and the stop stays requested. A timeout of 0 on a running thread returns false at once
    // without requesting the stop. Calling it from the thread itself stops the process.
    [[nodiscard]] bool StopAndWait(uint32_t timeoutMs);

    // StopAndWait; when that times out, gives the thread up as described in the class comment, logs an error and
    // returns false. The object is then empty and may be destroyed or started again.
    bool StopOrTerminate(uint32_t timeoutMs);

    [[nodiscard]] bool IsStopRequested() const { return m_stopRequested.load(); }
    [[nodiscard]] bool IsRunning() const { return m_running.load(); }

    // The event Run sleeps on between steps; the code that feeds the thread sets it when there is new work.
    [[nodiscard]] WaitableEvent& GetWakeEvent() { return m_wakeEvent; }

    // The full name given at construction (the kernel shows only its first 15 bytes).
    [[nodiscard]] const String& GetName() const { return m_name; }

    // Kernel id of the OS thread, 0 until the thread has recorded it after Start.
    [[nodiscard]] uint32_t GetOsThreadId() const { return m_osThreadId.load(); }

    // Replaces the process-wide start hook (null removes it). Threads started earlier do not get the new hook.
    static void SetStartCallback(StartCallback callback);

protected:
    // The thread body.
    virtual void Run() = 0;

private:
    struct Lifetime;

    // Entry of the OS thread. It holds its own share of the lifetime record, so that it never needs the object
    // once the owner has given the thread up.
    static void ThreadProc(Thread* thread, std::shared_ptr<Lifetime> lifetime);

    const String m_name;
    std::thread m_osThread;
    std::atomic<uint32_t> m_osThreadId{0};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    WaitableEvent m_wakeEvent{EventReset::Automatic};
    // Shared with the OS thread started last; replaced by every Start.
    std::shared_ptr<Lifetime> m_lifetime;
};

// Names the calling OS thread, the main thread included. The kernel keeps the first 15 bytes, cut on a character
// boundary; a refusal is logged as a warning.
void SetCurrentThreadName(const String& name);

} // namespace orle
