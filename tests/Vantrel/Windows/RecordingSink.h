#pragma once

#include "App/EventSink.h"
#include "App/UIEvent.h"
#include "State/Action.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace orle::windows_test
{

// The application's event sink as the windows see it: keeps every event and action posted, in order, for the test to
// look at (with dynamic_cast to the kind it expects).
class RecordingSink : public EventSink
{
public:
    RecordingSink() = default;
    virtual ~RecordingSink() = default;
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    void Post(std::unique_ptr<UIEvent> event) override { events.push_back(std::move(event)); }
    void PostAction(std::unique_ptr<Action> action) override { actions.push_back(std::move(action)); }

    // The posted events of kind T, in order.
    template <typename T>
    [[nodiscard]] std::vector<const T*> EventsOf() const
    {
        return Filter<T>(events);
    }

    // The posted actions of kind T, in order.
    template <typename T>
    [[nodiscard]] std::vector<const T*> ActionsOf() const
    {
        return Filter<T>(actions);
    }

    void Clear()
    {
        events.clear();
        actions.clear();
    }

    std::vector<std::unique_ptr<UIEvent>> events;
    std::vector<std::unique_ptr<Action>> actions;

private:
    template <typename T, typename Base>
    [[nodiscard]] static std::vector<const T*> Filter(const std::vector<std::unique_ptr<Base>>& posted)
    {
        std::vector<const T*> found;
        for(const std::unique_ptr<Base>& item : posted)
        {
            if(const auto* typed = dynamic_cast<const T*>(item.get()))
            {
                found.push_back(typed);
            }
        }
        return found;
    }
};

// A component that is a recording sink, for windows that look up the nearest enclosing sink: the window under test is
// added as its child.
class RecordingSinkComponent final : public juce::Component, public RecordingSink
{
};

} // namespace orle::windows_test
