#pragma once

#include <memory>

namespace orle
{

class Action;
struct UIEvent;

// Where windows, panels, views, the REST server and the start-up code send what they want done: global events,
// handled later on the GUI thread, and changes of the session state, applied by the running session's state
// controller. Nothing posts to anything else to change the session or the windows.
//
// Posters keep a plain, non-owning pointer to their sink; the sink outlives every poster, and no poster ever destroys
// it through this interface (hence the protected destructor). Both operations may be called from any thread.
class EventSink
{
public:
    // Takes the event and queues it for the GUI thread.
    virtual void Post(std::unique_ptr<UIEvent> event) = 0;

    // Takes the action and hands it to the running session; without a session it is destroyed unapplied.
    virtual void PostAction(std::unique_ptr<Action> action) = 0;

protected:
    EventSink() = default;
    ~EventSink() = default;
    EventSink(const EventSink&) = default;
    EventSink& operator=(const EventSink&) = default;
};

} // namespace orle
