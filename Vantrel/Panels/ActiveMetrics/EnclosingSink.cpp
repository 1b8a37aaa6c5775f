/*
 * Finds the nearest EventSink by walking from a component up its parents, and posts actions to it.
 */
#include "Panels/ActiveMetrics/EnclosingSink.h"

#include "App/EventSink.h"
#include "State/Action.h"

#include <utility>

namespace orle
{

EventSink* FindEnclosingSink(juce::Component& component)
{
    // The walk starts at the component itself, so a component that is itself a sink finds itself.
    for(juce::Component* current = &component; current != nullptr; current = current->getParentComponent())
    {
        if(auto* sink = dynamic_cast<EventSink*>(current))
        {
            return sink;
        }
    }
    return nullptr;
}

void PostToEnclosingSink(juce::Component& component, std::unique_ptr<Action> action)
{
    if(EventSink* sink = FindEnclosingSink(component))
    {
        sink->PostAction(std::move(action));
    }
}

} // namespace orle
