/*
 * Events are queued under a mutex from any thread and handled on the GUI thread, each taken out in
 * its own short lock, so no handler runs while the lock is held. Post pushes an event and then
 * triggers the wake-up, whose callback runs DrainEvents. DrainEvents pulls events through
 * TakeFront until it returns null and dispatches each one by dynamic_cast in HandleEvent. The
 * command line is applied even with no handler set, and the saved session it names is posted back
 * into the same queue. Actions skip the queue and reach the state controller through an atomic
 * pointer.
 */
#include "App/EventDispatcher.h"

#include "App/CommandLine.h"
#include "App/UIEventHandler.h"
#include "App/UIEvents.h"
#include "State/AsyncUpdateTrigger.h"
#include "State/StateController.h"

#include <cassert>
#include <utility>

namespace orle
{

EventDispatcher::EventDispatcher(AsyncUpdateTrigger& wakeUp)
    : m_wakeUp(wakeUp)
    , m_guiThread(std::this_thread::get_id())
{
}

EventDispatcher::~EventDispatcher() = default;

void EventDispatcher::SetEventHandler(UIEventHandler* handler)
{
    assert(IsGuiThread() && "the event handler is set on the GUI thread");
    m_handler = handler;
}

void EventDispatcher::SetStateController(StateController* controller)
{
    assert(IsGuiThread() && "the state controller is set on the GUI thread");
    // Release here pairs with the acquire load in PostAction, so a thread that sees the pointer
    // also sees the controller as it was set.
    m_stateController.store(controller, std::memory_order_release);
}

void EventDispatcher::Post(std::unique_ptr<UIEvent> event)
{
    assert(event != nullptr && "a posted event exists");
    if(event == nullptr)
    {
        // Checked again for builds without assert: a null event is neither queued nor wakes the
        // GUI thread.
        return;
    }
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(std::move(event));
    }
    // Triggered only after the push and outside the lock, so the woken drain finds the event, and
    // the trigger is never called with the lock held.
    m_wakeUp.TriggerAsyncUpdate();
}

void EventDispatcher::PostAction(std::unique_ptr<Action> action)
{
    // Without a session the action is simply destroyed here.
    if(StateController* controller = m_stateController.load(std::memory_order_acquire))
    {
        controller->PushAction(std::move(action));
    }
}

void EventDispatcher::DrainEvents()
{
    assert(IsGuiThread() && "events are drained on the GUI thread");
    while(std::unique_ptr<UIEvent> event = TakeFront())
    {
        HandleEvent(*event);
    }
    if(m_handler != nullptr)
    {
        // Called once per drain, also when the queue was already empty.
        m_handler->OnEventsDrained();
    }
}

std::unique_ptr<UIEvent> EventDispatcher::TakeFront()
{
    std::lock_guard lock(m_queueLock);
    if(m_queue.empty())
    {
        return nullptr;
    }
    std::unique_ptr<UIEvent> event = std::move(m_queue.front());
    m_queue.pop_front();
    return event;
}

void EventDispatcher::HandleEvent(const UIEvent& event)
{
    assert(IsGuiThread() && "events are handled on the GUI thread");
    if(const auto* command = dynamic_cast<const CLICommand*>(&event))
    {
        // Posts the saved session it names through this sink, so that it opens later in the same drain.
        ApplyCommandLine(command->arguments, *this);
        return;
    }
    // Checked after the command line, which needs no handler; every other kind is dropped here
    // when no handler is set.
    if(m_handler == nullptr)
    {
        return;
    }
    // The order of the tests is the order in which the kinds are matched; a later kind derived from an earlier one
    // would be taken for the earlier.
    if(const auto* launch = dynamic_cast<const SourceSelectionLaunchSampler*>(&event))
    {
        m_handler->OnLaunchSampler(*launch);
    }
    else if(const auto* toggle = dynamic_cast<const SourceSelectionToggleExampleRunning*>(&event))
    {
        m_handler->OnToggleExampleRunning(*toggle);
    }
    else if(const auto* deleted = dynamic_cast<const SourceSelectionTraceFileDeleted*>(&event))
    {
        m_handler->OnTraceFileDeleted(*deleted);
    }
    else if(const auto* selection = dynamic_cast<const SourceSelectionCompleted*>(&event))
    {
        m_handler->OnSelectionCompleted(*selection);
    }
    else if(const auto* sampling = dynamic_cast<const RESTSamplingStarted*>(&event))
    {
        m_handler->OnSamplingStarted(*sampling);
    }
    else if(const auto* disconnect = dynamic_cast<const MenuDisconnectSession*>(&event))
    {
        m_handler->OnDisconnectSession(*disconnect);
    }
    else if(const auto* close = dynamic_cast<const MenuCloseSession*>(&event))
    {
        m_handler->OnCloseSession(*close);
    }
    else if(const auto* viewChanged = dynamic_cast<const TimelineVulkanViewChanged*>(&event))
    {
        m_handler->OnVulkanViewChanged(*viewChanged);
    }
    else if(const auto* preferences = dynamic_cast<const PreferencesWindowChanged*>(&event))
    {
        m_handler->OnPreferencesChanged(*preferences);
    }
    else if(const auto* save = dynamic_cast<const SaveSessionDialogSave*>(&event))
    {
        m_handler->OnSaveSession(*save);
    }
}

} // namespace orle
