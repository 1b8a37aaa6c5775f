#pragma once

namespace orle
{

// Interface of what an AsyncManager calls on the main thread during its pass; AsyncCallable is its one
// implementation. It exists so that the manager's observer list (Subject) has a single member function to call.
class ObserverAsyncManager
{
public:
    // Called once per pass of AsyncManager::ProcessPendingCalls, on the main thread, under the manager's lock.
    virtual void HandleAsyncCall() = 0;

protected:
    // The manager only points to its observers and never destroys them.
    virtual ~ObserverAsyncManager() = default;
};

} // namespace orle
