#pragma once

#include "Views/Widgets/Widget.h"

namespace orle
{

class WidgetView;

// The zoom tool, on every pointer movement: a wheel turn zooms about the pointer by 1 - wheel speed x wheel; a
// vertical movement with the left button held zooms about the point where that button was pressed by
// 1 - drag speed x dy (dragging downward zooms in). A speed of 0 turns its mode off. One movement may report both,
// the wheel's first. Draws nothing.
//
// Points to its view (not owned). Render thread.
class WidgetZoom final : public Widget
{
public:
    WidgetZoom(WidgetView& owner, float wheelSpeed, float dragSpeed);

    void OnPointerMoved(const PointerDelta& delta, const InputState& state) override;

private:
    WidgetView* m_owner; // not owned
    float m_wheelSpeed;
    float m_dragSpeed;
};

} // namespace orle
