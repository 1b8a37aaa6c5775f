#pragma once

#include "App/EventSink.h"
#include "App/UIEvent.h"
#include "State/Action.h"

#include <memory>
#include <utility>
#include <vector>

namespace orle::savedialog_test
{

// The application's event sink as the dialog sees it: keeps every event posted, in order, for the test to look at.
class RecordingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> event) override { events.push_back(std::move(event)); }
    void PostAction(std::unique_ptr<Action> action) override { actions.push_back(std::move(action)); }

    // The posted events of kind T, in order.
    template <typename T>
    [[nodiscard]] std::vector<const T*> EventsOf() const
    {
        std::vector<const T*> found;
        for(const std::unique_ptr<UIEvent>& event : events)
        {
            if(const auto* typed = dynamic_cast<const T*>(event.get()))
            {
                found.push_back(typed);
            }
        }
        return found;
    }

    std::vector<std::unique_ptr<UIEvent>> events;
    std::vector<std::unique_ptr<Action>> actions;
};

} // namespace orle::savedialog_test
