#pragma once

#include "Views/Widgets/Widget.h"

namespace orle
{

class WidgetView;

// The pan tool: a drag with its own button reports WidgetEventPan steps (start at the press, a move for every
// movement while dragging, wheel turns included, end at the release). Other buttons neither start nor end a drag.
// Draws nothing.
//
// Points to its view (not owned). Render thread.
class WidgetPan final : public Widget
{
public:
    WidgetPan(WidgetView& owner, int32_t button);

    void OnButtonPressed(int32_t button, const InputState& state) override;
    void OnPointerMoved(const PointerDelta& delta, const InputState& state) override;
    void OnButtonReleased(int32_t button, const InputState& state) override;

    [[nodiscard]] bool IsDragging() const { return m_dragging; }

private:
    WidgetView* m_owner; // not owned
    int32_t m_button;
    bool m_dragging = false;
};

} // namespace orle
