#pragma once

#include "App/EventSink.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace orle
{

class Action;
class AsyncUpdateTrigger;
class StateController;
class UIEventHandler;
struct UIEvent;

// The application's event sink: queues the global events that any thread posts, wakes the GUI thread through the
// trigger, and there drains the queue, recognising each event by its dynamic type. The command line it applies
// itself; every other kind goes to the handler the application gives it. Actions go straight to the running
// session's state controller.
//
// Owns the queued events (destroyed unhandled when the dispatcher goes). Only points to the trigger, the handler and
// the state controller, which outlive it (the controller while it is set). Post and PostAction run on any thread;
// everything else on the GUI thread, the thread that built the dispatcher.
class EventDispatcher final : public EventSink
{
public:
    // wakeUp is triggered once per posted event; the application binds it to its asynchronous updater, whose
    // callback calls DrainEvents.
    explicit EventDispatcher(AsyncUpdateTrigger& wakeUp);
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    // The handler of the events the dispatcher does not handle itself; without one (null) they are dropped.
    void SetEventHandler(UIEventHandler* handler);

    // The running session's controller, or null when no session runs. Whoever destroys the controller resets it
    // here first, and stops every thread that posts actions (the render thread) before that.
    void SetStateController(StateController* controller);

    // Any thread: appends the event to the queue, then triggers the wake-up.
    void Post(std::unique_ptr<UIEvent> event) override;

    // Any thread: hands the action to the running session's controller, or destroys it when no session runs.
    void PostAction(std::unique_ptr<Action> action) override;

    // Takes the queued events one by one, front first, handling and destroying each before the next is taken, until
    // the queue is empty; events posted meanwhile (also by the handlers) are handled in the same drain. Then tells
    // the handler that the queue was drained. A handler may drain again from inside (a nested message loop).
    void DrainEvents();

    // Handles one event by its dynamic type: the command line here, the other known kinds through the handler. An
    // event of any other type has no effect.
    void HandleEvent(const UIEvent& event);

private:
    [[nodiscard]] std::unique_ptr<UIEvent> TakeFront();
    [[nodiscard]] bool IsGuiThread() const { return std::this_thread::get_id() == m_guiThread; }

    AsyncUpdateTrigger& m_wakeUp;                      // not owned
    UIEventHandler* m_handler = nullptr;               // not owned; GUI thread only
    std::atomic<StateController*> m_stateController{}; // not owned; read by every thread posting actions
    const std::thread::id m_guiThread;
    std::mutex m_queueLock;                       // held for one push or one removal, never while handling
    std::deque<std::unique_ptr<UIEvent>> m_queue; // under m_queueLock
};

} // namespace orle
