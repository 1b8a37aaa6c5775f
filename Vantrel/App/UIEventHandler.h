#pragma once

#include "App/UIEvents.h"

namespace orle
{

// What the application does with each global event that needs more than the dispatcher itself knows: sessions,
// windows, the example program, saving, the sampler window, the view pass. The dispatcher recognises the event and
// calls the one member for its kind; every member does nothing unless overridden, so an owner implements only the
// kinds it can already handle.
//
// The dispatcher only points to its handler, which outlives it. Every member runs on the GUI thread, one event at a
// time; the event belongs to the dispatcher and is destroyed after the member returns.
class UIEventHandler
{
public:
    virtual ~UIEventHandler() = default;

    virtual void OnLaunchSampler(const SourceSelectionLaunchSampler&) {}
    virtual void OnToggleExampleRunning(const SourceSelectionToggleExampleRunning&) {}
    virtual void OnTraceFileDeleted(const SourceSelectionTraceFileDeleted&) {}
    virtual void OnSelectionCompleted(const SourceSelectionCompleted&) {}
    virtual void OnSamplingStarted(const RESTSamplingStarted&) {}
    virtual void OnDisconnectSession(const MenuDisconnectSession&) {}
    virtual void OnCloseSession(const MenuCloseSession&) {}
    virtual void OnVulkanViewChanged(const TimelineVulkanViewChanged&) {}
    virtual void OnPreferencesChanged(const PreferencesWindowChanged&) {}
    virtual void OnSaveSession(const SaveSessionDialogSave&) {}

    // After every drain of the queue, also when it was empty: the place to refresh the source list and hand the
    // newest session state to the panels.
    virtual void OnEventsDrained() {}
};

} // namespace orle
