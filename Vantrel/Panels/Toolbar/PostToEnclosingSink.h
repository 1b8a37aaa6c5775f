#pragma once

#include "App/EventSink.h"
#include "State/Action.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orle
{

// Hands the action to the nearest component above component that is an event sink (the main window in the viewer),
// looked up now, so that a toolbar moved into another window posts there. Without one the action is dropped, as the
// sink itself drops actions while no session runs. GUI thread.
inline void PostToEnclosingSink(const juce::Component& component, std::unique_ptr<Action> action)
{
    if(EventSink* sink = component.findParentComponentOfClass<EventSink>())
    {
        sink->PostAction(std::move(action));
    }
}

} // namespace orle
