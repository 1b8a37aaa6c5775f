#pragma once

#include "App/EventSink.h"

#include <cstddef>
#include <memory>
#include <string>

namespace orle::panels_showcase
{

class TimelineClearStrategy;

// The showcase's event sink, standing in for the application. The one event it acts on is the timeline's
// announcement of its output, which makes that output the strategy's target and is printed as "TimelineOutput
// <index> <generation>". Actions are dropped unapplied, as the application does while no session runs, and only
// counted. Points to the strategy (not owned; it outlives the sink). GUI thread.
class ShowcaseSink final : public EventSink
{
public:
    explicit ShowcaseSink(TimelineClearStrategy& strategy)
        : m_strategy(&strategy)
    {
    }

    void Post(std::unique_ptr<UIEvent> event) override;
    void PostAction(std::unique_ptr<Action> action) override;

    [[nodiscard]] size_t GetDroppedActionCount() const { return m_droppedActions; }

private:
    TimelineClearStrategy* m_strategy; // not owned
    size_t m_droppedActions = 0;
};

// Writes the line and a line feed to standard output and flushes it, so that a driver reading the pipe sees each
// line at once.
void PrintLine(const std::string& line);

} // namespace orle::panels_showcase
