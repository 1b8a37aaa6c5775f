#include "Panels/EnclosingSink.h"

#include "App/EventSink.h"
#include "State/Action.h"

#include <utility>

namespace orle
{

EventSink* FindEnclosingSink(const juce::Component& component)
{
    for(const juce::Component* current = &component; current != nullptr; current = current->getParentComponent())
    {
        // The sink is the window object itself, which is not const to whoever posts.
        if(auto* sink = dynamic_cast<EventSink*>(const_cast<juce::Component*>(current)))
        {
            return sink;
        }
    }
    return nullptr;
}

void PostToEnclosingSink(const juce::Component& component, std::unique_ptr<Action> action)
{
    if(EventSink* sink = FindEnclosingSink(component))
    {
        sink->PostAction(std::move(action));
    }
}

} // namespace orle
