/*
 * Tracks a selection rectangle through press, move and release of the left button and reports it
 * to the owning view as a WidgetEventBoxSelect. In drag mode the press fixes the start corner,
 * moves track the end corner while the button is down, and the release reports the box and resets
 * it. In instant mode the press reports a box of zero size, and nothing else changes it.
 */
#include "Views/Widgets/WidgetBoxSelect.h"

#include "Draw2D/Canvas2D.h"
#include "Views/WidgetView.h"
#include "Views/Widgets/WidgetEventBoxSelect.h"

#include <span>

namespace orle
{

WidgetBoxSelect::WidgetBoxSelect(WidgetView& owner, const std::array<float, 4>& colour, Mode mode)
    : m_owner(&owner)
    , m_colour(colour)
    , m_mode(mode)
{
}

void WidgetBoxSelect::OnButtonPressed(int32_t button, const InputState& state)
{
    if(button != InputState::kButtonLeft)
    {
        return;
    }
    m_box = {state.pointerX, state.pointerY, state.pointerX, state.pointerY};
    if(m_mode == Mode::Instant)
    {
        m_owner->HandleWidgetEvent(WidgetEventBoxSelect(m_box[0], m_box[1], m_box[2], m_box[3]), state);
    }
}

void WidgetBoxSelect::OnPointerMoved(const PointerDelta& /*delta*/, const InputState& state)
{
    // Moves made while the left button is up leave the box as it is.
    if(m_mode == Mode::Drag && state.IsButtonDown(InputState::kButtonLeft))
    {
        m_box[2] = state.pointerX;
        m_box[3] = state.pointerY;
    }
}

void WidgetBoxSelect::OnButtonReleased(int32_t button, const InputState& state)
{
    if(button != InputState::kButtonLeft || m_mode == Mode::Instant)
    {
        return;
    }
    m_owner->HandleWidgetEvent(WidgetEventBoxSelect(m_box[0], m_box[1], m_box[2], m_box[3]), state);
    // Resetting to zeros gives the box no area, so Draw stops drawing it.
    m_box = {};
}

void WidgetBoxSelect::Draw(PassProcessorGfx& processor)
{
    // The product is zero when either side is zero, so a click or a purely horizontal or vertical
    // drag draws nothing.
    if((m_box[2] - m_box[0]) * (m_box[3] - m_box[1]) == 0.0f)
    {
        return;
    }
    const Canvas2D::Rectangle box{m_box[0], m_box[1], m_box[2], m_box[3]};
    Canvas2D canvas(processor);
    // The fill moves each channel 20 % towards 1, at alpha 0.2; for example, red 0.5 becomes 0.5 *
    // 0.8 + 0.2 = 0.6.
    canvas.color = {m_colour[0] * 0.8f + 0.2f, m_colour[1] * 0.8f + 0.2f, m_colour[2] * 0.8f + 0.2f, 0.2f};
    canvas.FillRectangles(std::span(&box, 1));
    canvas.color = {m_colour[0], m_colour[1], m_colour[2], 1.0f};
    canvas.DrawRectangles(std::span(&box, 1));
}

} // namespace orle
