#pragma once

#include "Views/Input/InputKey.h"
#include "Views/Input/InputState.h"
#include "Views/Input/PointerDelta.h"
#include "Views/Widgets/Widget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

class Event;
class FrameData;
class PassProcessorGfx;

// Base of the views the engine draws: it receives the frame's input events (InputEventDispatcher), hands them to
// its widgets in installation order, receives the gestures they report (HandleWidgetEvent) and draws them
// (Render). Also holds the colour its pass clears to and its size in output pixels, which the WidgetViewPass sets
// every frame before the view draws.
//
// Owns its widgets. Render thread only.
class WidgetView
{
public:
    // Red, green, blue, alpha in 0..1.
    using Colour = std::array<float, 4>;

    WidgetView();
    virtual ~WidgetView();

    WidgetView(const WidgetView&) = delete;
    WidgetView& operator=(const WidgetView&) = delete;

    // Each passes its arguments to the same operation of every installed widget, in installation order. Views
    // that override them hand the events to their widgets themselves.
    virtual void OnButtonPressed(int32_t button, const InputState& state);
    virtual void OnPointerMoved(const PointerDelta& delta, const InputState& state);
    virtual void OnButtonReleased(int32_t button, const InputState& state);
    virtual void OnKeyPressed(const InputKey& key, const InputState& state);
    virtual void OnKeyReleased(const InputKey& key, const InputState& state);
    // A gesture one of the widgets recognised, reported from inside the input call; the base ignores it.
    virtual void HandleWidgetEvent(const Event& /*event*/, const InputState& /*state*/) {}
    // Draws every installed widget, in installation order. Views that draw themselves override it and draw their
    // widgets last (DrawWidgets).
    virtual void Render(PassProcessorGfx& processor, FrameData& frameData);

    // Installs a widget after the others.
    void AddWidget(std::unique_ptr<Widget> widget);
    // Deletes every widget; a gesture in progress simply ends.
    void ClearWidgets();
    [[nodiscard]] size_t GetWidgetCount() const { return m_widgets.size(); }

    [[nodiscard]] const Colour& GetClearColour() const { return m_clearColour; }
    void SetClearColour(const Colour& colour) { m_clearColour = colour; }
    [[nodiscard]] int32_t GetWidth() const { return m_width; }
    [[nodiscard]] int32_t GetHeight() const { return m_height; }
    void SetSize(int32_t width, int32_t height);

protected:
    void DrawWidgets(PassProcessorGfx& processor);

private:
    Colour m_clearColour{};
    int32_t m_width = 0;
    int32_t m_height = 0;
    // Room for four widgets is taken at construction, so that installing a view's usual set does not allocate.
    std::vector<std::unique_ptr<Widget>> m_widgets;
};

} // namespace orle
