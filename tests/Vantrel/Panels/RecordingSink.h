#pragma once

#include "App/EventSink.h"
#include "App/UIEvent.h"
#include "State/Action.h"

#include <memory>
#include <utility>
#include <vector>

namespace orle::panels_test
{

// The application's event sink as the panels see it: keeps every event and action posted, in order, for the test to
// look at (with dynamic_cast to the kind it expects).
class RecordingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> event) override { events.push_back(std::move(event)); }
    void PostAction(std::unique_ptr<Action> action) override { actions.push_back(std::move(action)); }

    // The posted actions of kind T, in order.
    template <typename T>
    [[nodiscard]] std::vector<const T*> ActionsOf() const
    {
        std::vector<const T*> found;
        for(const std::unique_ptr<Action>& action : actions)
        {
            if(const auto* typed = dynamic_cast<const T*>(action.get()))
            {
                found.push_back(typed);
            }
        }
        return found;
    }

    void Clear()
    {
        events.clear();
        actions.clear();
    }

    std::vector<std::unique_ptr<UIEvent>> events;
    std::vector<std::unique_ptr<Action>> actions;
};

} // namespace orle::panels_test
