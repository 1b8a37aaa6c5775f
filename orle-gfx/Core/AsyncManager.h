#pragma once

#include "Core/ObserverAsyncManager.h"
#include "Core/RecursiveLock.h"
#include "Core/Subject.h"

namespace orle
{

// Runs the calls that other threads have requested on the main thread (see AsyncCallable). It owns only its list of
// registered callables (not the callables) and the recursive lock that serialises registration: any thread registers
// and unregisters through the Subject operations, while ProcessPendingCalls runs on the main thread and holds the
// lock for the whole pass, so a registration from another thread during a pass waits until the pass is over.
// It has no thread of its own; MainThread owns the process's instance and MainThread::Pump drives it.
class AsyncManager : public Subject<ObserverAsyncManager, RecursiveLock>
{
public:
    AsyncManager() = default;

    // Main thread only: calls every registered callable once (AsyncCallable::HandleAsyncCall), in registration
    // order. Each call consumes one pending call of its callable.
    void ProcessPendingCalls();
};

} // namespace orle
