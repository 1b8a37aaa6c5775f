#pragma once

#include "Views/Widgets/Widget.h"

#include <array>

namespace orle
{

class WidgetView;

// The select tool: a drag with the left button draws a box, reported as a WidgetEventBoxSelect when the button is
// released. An instant select reports the press point (a box of coinciding corners) at the press and ignores the
// drag, so that a click selects. While a box is being drawn it is filled in a light tint of the colour and outlined
// in the colour.
//
// Points to its view (not owned). Render thread.
class WidgetBoxSelect final : public Widget
{
public:
    enum class Mode : uint8_t
    {
        Drag,
        Instant,
    };

    // colour: red, green, blue, alpha in 0..1.
    WidgetBoxSelect(WidgetView& owner, const std::array<float, 4>& colour, Mode mode);

    void OnButtonPressed(int32_t button, const InputState& state) override;
    void OnPointerMoved(const PointerDelta& delta, const InputState& state) override;
    void OnButtonReleased(int32_t button, const InputState& state) override;
    // Nothing while the box has no area.
    void Draw(PassProcessorGfx& processor) override;

    // The box being drawn, x0, y0, x1, y1; zero when idle.
    [[nodiscard]] const std::array<float, 4>& GetBox() const { return m_box; }

private:
    WidgetView* m_owner; // not owned
    std::array<float, 4> m_colour;
    Mode m_mode;
    std::array<float, 4> m_box{};
};

} // namespace orle
