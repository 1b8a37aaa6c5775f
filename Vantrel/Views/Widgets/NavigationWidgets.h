#pragma once

#include "State/WidgetKind.h"

namespace orle
{

class WidgetView;

// The zoom speeds of the session views: a wheel unit changes the span by 20 %, a dragged pixel by 2 %.
inline constexpr float kWheelZoomSpeed = 0.2f;
inline constexpr float kDragZoomSpeed = 0.02f;

// Appends the zoom and pan widgets a session view installs for a tool while paused, after the tool's own widget
// (box select, measure): select and measure zoom with the wheel and pan with the middle button; pan adds panning
// with the left button; zoom also zooms by dragging.
void AddNavigationWidgets(WidgetView& view, WidgetKind tool);

} // namespace orle
