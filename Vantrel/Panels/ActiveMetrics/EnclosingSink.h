#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orle
{

class Action;
class EventSink;

// The event sink a panel posts through: the nearest component from `component` up its parent chain that is an
// EventSink (the main window), or null when none encloses it. Looked up at each post, so that a panel moved to
// another window posts there. GUI thread only.
[[nodiscard]] EventSink* FindEnclosingSink(juce::Component& component);

// Hands action to the enclosing sink of component; without one the action is destroyed unapplied, as a sink does
// while no session runs.
void PostToEnclosingSink(juce::Component& component, std::unique_ptr<Action> action);

} // namespace orle
