#pragma once

namespace orle
{

// Interface of an observer of the main-thread context (MainThread keeps a list of them). It exists so that a window
// or a service can be told about main-thread events without MainThread knowing its type; nothing in the viewer
// registers one yet. Observers are only pointed to by the list and are called on the main thread.
class ObserverMainThread
{
public:
    // Called on the main thread when the context notifies its observers.
    virtual void OnMainThreadNotification() = 0;

protected:
    // Observers are never destroyed through this interface.
    virtual ~ObserverMainThread() = default;
};

} // namespace orle
