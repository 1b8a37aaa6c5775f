#pragma once

#include "Views/Input/InputKey.h"
#include "Views/Input/InputState.h"
#include "Views/Input/PointerDelta.h"

#include <cstdint>

namespace orle
{

class PassProcessorGfx;

// A tool installed in a view: it reads the view's input events, reports the gestures it recognises to its view
// (WidgetView::HandleWidgetEvent, synchronously, inside the input call) and may draw over the view. Buttons are
// 0 left, 1 right, 2 middle; positions are the pointer positions of the states.
//
// Owned by its view, to which it points (not owned). Render thread.
class Widget
{
public:
    virtual ~Widget() = default;

    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    virtual void OnButtonPressed(int32_t /*button*/, const InputState& /*state*/) {}
    virtual void OnPointerMoved(const PointerDelta& /*delta*/, const InputState& /*state*/) {}
    virtual void OnButtonReleased(int32_t /*button*/, const InputState& /*state*/) {}
    // Each widget receives its own copy of the key.
    virtual void OnKeyPressed(InputKey /*key*/, const InputState& /*state*/) {}
    virtual void OnKeyReleased(InputKey /*key*/, const InputState& /*state*/) {}
    // Records the widget's drawing into the view's pass.
    virtual void Draw(PassProcessorGfx& /*processor*/) {}

protected:
    Widget() = default;
};

} // namespace orle
