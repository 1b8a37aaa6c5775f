#pragma once

#include "State/Action.h"
#include "State/WidgetKind.h"

namespace orle
{

// Makes another tool the one that turns pointer gestures on the timeline into actions.
//
// Posted by the toolbar; applied on the state controller thread. Owns nothing but the tool to activate.
class ActionChangeWidget : public Action
{
public:
    explicit ActionChangeWidget(WidgetKind widget);

    // Always true.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    WidgetKind m_widget = WidgetKind::Select;
};

} // namespace orle
