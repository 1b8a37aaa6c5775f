/*
 * Picks the zoom and pan widgets for each tool and installs zoom before pan in every case, so zoom
 * sees each event first. A WidgetKind without a case adds nothing.
 */
#include "Views/Widgets/NavigationWidgets.h"

#include "Views/Input/InputState.h"
#include "Views/WidgetView.h"
#include "Views/Widgets/WidgetPan.h"
#include "Views/Widgets/WidgetZoom.h"

#include <memory>

namespace orle
{

void AddNavigationWidgets(WidgetView& view, WidgetKind tool)
{
    switch(tool)
    {
        case WidgetKind::Select:
        case WidgetKind::Measure:
            // A drag speed of 0 leaves wheel zoom only.
            view.AddWidget(std::make_unique<WidgetZoom>(view, kWheelZoomSpeed, 0.0f));
            view.AddWidget(std::make_unique<WidgetPan>(view, InputState::kButtonMiddle));
            break;
        case WidgetKind::Pan:
            view.AddWidget(std::make_unique<WidgetZoom>(view, kWheelZoomSpeed, 0.0f));
            // Two pan widgets, one per button, so dragging with either button pans.
            view.AddWidget(std::make_unique<WidgetPan>(view, InputState::kButtonLeft));
            view.AddWidget(std::make_unique<WidgetPan>(view, InputState::kButtonMiddle));
            break;
        case WidgetKind::Zoom:
            view.AddWidget(std::make_unique<WidgetZoom>(view, kWheelZoomSpeed, kDragZoomSpeed));
            view.AddWidget(std::make_unique<WidgetPan>(view, InputState::kButtonMiddle));
            break;
    }
}

} // namespace orle
