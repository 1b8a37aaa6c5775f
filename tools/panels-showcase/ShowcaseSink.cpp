/*
 * Implements the showcase sink. A timeline output announcement retargets the clear strategy and is
 * printed as one flushed line on standard output. Posted actions are only counted.
 */
#include "ShowcaseSink.h"

#include "App/UIEvents.h"
#include "State/Action.h"
#include "TimelineClearStrategy.h"

#include <cstdio>

namespace orle::panels_showcase
{

void PrintLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ShowcaseSink::Post(std::unique_ptr<UIEvent> event)
{
    // Any other event type is dropped. The cast only checks the dynamic type, and the event is
    // destroyed on return either way.
    if(const auto* changed = dynamic_cast<const TimelineVulkanViewChanged*>(event.get()))
    {
        m_strategy->SetTarget(changed->outputID);
        PrintLine("TimelineOutput " + std::to_string(changed->outputID.index) + " " +
                  std::to_string(changed->outputID.generation));
    }
}

void ShowcaseSink::PostAction(std::unique_ptr<Action> action)
{
    // A null action is not counted.
    if(action != nullptr)
    {
        ++m_droppedActions;
    }
}

} // namespace orle::panels_showcase
