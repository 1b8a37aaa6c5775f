#pragma once

#include "Views/Event.h"
#include "Views/Input/InputEventDispatcher.h"
#include "Views/Input/InputEventKey.h"
#include "Views/Input/InputEventMouseKey.h"
#include "Views/Input/InputEventMouseMovement.h"
#include "Views/Input/InputState.h"
#include "Views/WidgetView.h"
#include "Views/Widgets/WidgetEventBoxSelect.h"
#include "Views/Widgets/WidgetEventPan.h"
#include "Views/Widgets/WidgetEventZoom.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orle::views_test
{

using Kind = InputEventMouseMovement::Kind;

// One call a view or widget received, or one gesture it reported, as a comparable row: what, then up to four
// numbers (button or kind, positions, values, factors).
struct Call
{
    std::string what;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    bool operator==(const Call&) const = default;
    friend void PrintTo(const Call& call, std::ostream* stream)
    {
        *stream << call.what << "(" << call.a << ", " << call.b << ", " << call.c << ", " << call.d << ")";
    }
};

// The row of a reported gesture.
[[nodiscard]] inline Call ToCall(const Event& event)
{
    if(const auto* box = dynamic_cast<const WidgetEventBoxSelect*>(&event))
    {
        return {"box", box->x0, box->y0, box->x1, box->y1};
    }
    if(const auto* pan = dynamic_cast<const WidgetEventPan*>(&event))
    {
        return {"pan", float(pan->phase), pan->x, pan->y};
    }
    if(const auto* zoom = dynamic_cast<const WidgetEventZoom*>(&event))
    {
        return {"zoom", zoom->x, zoom->y, zoom->factor};
    }
    return {"unknown"};
}

// A view that records the gestures its widgets report, and, when asked, every input call before handing it on.
class RecordingView : public WidgetView
{
public:
    enum class Inputs : uint8_t
    {
        Ignore,
        Record,
    };

    explicit RecordingView(Inputs inputs = Inputs::Ignore)
        : m_inputs(inputs)
    {
    }

    void OnButtonPressed(int32_t button, const InputState& state) override
    {
        Record({"pressed", float(button), state.pointerX, state.pointerY});
        WidgetView::OnButtonPressed(button, state);
    }
    void OnPointerMoved(const PointerDelta& delta, const InputState& state) override
    {
        Record({"moved", delta.dx, delta.dy, delta.wheel, state.pointerX});
        WidgetView::OnPointerMoved(delta, state);
    }
    void OnButtonReleased(int32_t button, const InputState& state) override
    {
        Record({"released", float(button), state.pointerX, state.pointerY});
        WidgetView::OnButtonReleased(button, state);
    }
    void OnKeyPressed(const InputKey& key, const InputState& state) override
    {
        Record({"key pressed", float(std::get<int32_t>(key.key)), float(state.heldKeys.size())});
        WidgetView::OnKeyPressed(key, state);
    }
    void OnKeyReleased(const InputKey& key, const InputState& state) override
    {
        Record({"key released", float(std::get<int32_t>(key.key)), float(state.heldKeys.size())});
        WidgetView::OnKeyReleased(key, state);
    }
    void HandleWidgetEvent(const Event& event, const InputState& /*state*/) override { calls.push_back(ToCall(event)); }

    std::vector<Call> calls;

private:
    void Record(const Call& call)
    {
        if(m_inputs == Inputs::Record)
        {
            calls.push_back(call);
        }
    }

    Inputs m_inputs;
};

// Plays input at a view as the bridge and the dispatcher would: each event is applied to a running state, carries
// a copy of it and is dispatched at once.
class InputPlayer
{
public:
    explicit InputPlayer(WidgetView& view)
        : m_dispatcher(view)
    {
    }

    InputPlayer& Move(float dx, float dy)
    {
        if(dx != 0.0f)
        {
            Play(std::make_unique<InputEventMouseMovement>(nullptr, Kind::Horizontal, dx));
        }
        if(dy != 0.0f)
        {
            Play(std::make_unique<InputEventMouseMovement>(nullptr, Kind::Vertical, dy));
        }
        return *this;
    }
    // Moves to (x, y) from wherever the pointer is.
    InputPlayer& MoveTo(float x, float y) { return Move(x - m_state.pointerX, y - m_state.pointerY); }
    InputPlayer& Wheel(float value)
    {
        Play(std::make_unique<InputEventMouseMovement>(nullptr, Kind::Wheel, value));
        return *this;
    }
    InputPlayer& Press(int32_t button)
    {
        Play(std::make_unique<InputEventMouseKey>(nullptr, button, true));
        return *this;
    }
    InputPlayer& Release(int32_t button)
    {
        Play(std::make_unique<InputEventMouseKey>(nullptr, button, false));
        return *this;
    }

    [[nodiscard]] const InputState& GetState() const { return m_state; }

private:
    void Play(std::unique_ptr<InputEvent> event)
    {
        event->Accept(m_state);
        event->CopyState(m_state);
        event->Accept(m_dispatcher);
    }

    InputState m_state;
    InputEventDispatcher m_dispatcher;
};

} // namespace orle::views_test
