#pragma once

#include "Core/ObserverAsyncManager.h"

#include <atomic>
#include <cstdint>

namespace orle
{

class AsyncManager;

// Base of objects that request work on the main thread from other threads (the output manager's render-thread
// operations use it for native window changes). Every TriggerAsyncCall, from any thread, leads to exactly one
// OnAsyncCall on the main thread: an object with n pending calls is called on n consecutive passes of its manager,
// once per pass, and is registered with the manager exactly while it has a pending call.
// Only points to its manager, which must outlive it. The owner must not destroy it while calls are pending (a
// programming error that stops the process).
class AsyncCallable : public ObserverAsyncManager
{
public:
    AsyncCallable(const AsyncCallable&) = delete;
    AsyncCallable& operator=(const AsyncCallable&) = delete;

    // Any thread: requests one more call of OnAsyncCall on the main thread.
    void TriggerAsyncCall();

    // Main thread, during AsyncManager::ProcessPendingCalls: runs OnAsyncCall and consumes one pending call;
    // unregisters the object when that was the last.
    void HandleAsyncCall() final;

    [[nodiscard]] int64_t GetPendingCallCount() const { return m_pendingCalls.load(std::memory_order_acquire); }

protected:
    // Uses the main thread's manager (MainThread::GetAsyncManager).
    AsyncCallable();

    // Uses the given manager; for objects pumped by a manager of their own, such as in tests.
    explicit AsyncCallable(AsyncManager& manager);

    // Stops the process when calls are still pending: the manager would call a destroyed object.
    ~AsyncCallable() override;

    // The subclass's main-thread work, once per triggered call.
    virtual void OnAsyncCall() = 0;

    // Forgets every pending call and leaves the manager's list, for an owner whose destructor makes the pending
    // work pointless (the output manager deletes its outputs itself). Main thread, outside the manager's pass, and
    // not concurrently with TriggerAsyncCall.
    void CancelAsyncCalls();

private:
    // Not owned.
    AsyncManager* m_manager;
    std::atomic<int64_t> m_pendingCalls{0};
};

} // namespace orle
