/*
 * Translates JUCE mouse callbacks into queued engine events. Each callback first moves the
 * bridge's state to the event's position by queuing per-axis deltas, then queues any button
 * change. Every event is applied to m_state before the state is copied into it and pushed, so each
 * event carries the state after itself.
 */
#include "Views/Juce/JuceInputBridge.h"

#include "Views/Input/InputEventMouseKey.h"
#include "Views/Input/InputQueue.h"

#include <memory>

namespace orle
{

JuceInputBridge::JuceInputBridge(InputQueue& inputQueue, juce::Component& component)
    : Mouse(inputQueue)
    , m_component(&component)
{
    // The destructor removes this listener, so the component never calls into a destroyed bridge.
    m_component->addMouseListener(this, true);
}

JuceInputBridge::~JuceInputBridge()
{
    m_component->removeMouseListener(this);
}

void JuceInputBridge::mouseMove(const juce::MouseEvent& event)
{
    MoveTo(event);
}

void JuceInputBridge::mouseDown(const juce::MouseEvent& event)
{
    // Moving first puts the pointer where the press happened, so InputState records that spot as
    // the button's press position.
    MoveTo(event);
    QueueButton(event, true);
}

void JuceInputBridge::mouseUp(const juce::MouseEvent& event)
{
    MoveTo(event);
    QueueButton(event, false);
}

void JuceInputBridge::mouseWheelMove(const juce::MouseEvent& /*event*/, const juce::MouseWheelDetails& wheel)
{
    // Only the vertical delta is used, so a purely horizontal wheel turn queues nothing.
    if(wheel.deltaY != 0.0f)
    {
        QueueMovement(InputEventMouseMovement::Kind::Wheel, wheel.deltaY);
    }
}

void JuceInputBridge::MoveTo(const juce::MouseEvent& event)
{
    // Events of nested children come relative to the child; the state's pointer is relative to the component.
    const juce::Point<float> position = event.getEventRelativeTo(m_component).position;
    const float scale = GetDisplayScale();
    // Deltas are measured against the state's pointer rather than the previous event, so float
    // rounding does not build up. For example, at scale 2, a position of 50.5 with a pointer at 90
    // queues +11.
    const float dx = scale * position.x - m_state.pointerX;
    const float dy = scale * position.y - m_state.pointerY;
    // An axis that did not change queues nothing, so a purely horizontal move adds one event.
    if(dx != 0.0f)
    {
        QueueMovement(InputEventMouseMovement::Kind::Horizontal, dx);
    }
    if(dy != 0.0f)
    {
        QueueMovement(InputEventMouseMovement::Kind::Vertical, dy);
    }
}

void JuceInputBridge::QueueButton(const juce::MouseEvent& event, bool pressed)
{
    if(event.mods.isLeftButtonDown())
    {
        QueueMouseKey(InputState::kButtonLeft, pressed);
    }
    else if(event.mods.isRightButtonDown())
    {
        QueueMouseKey(InputState::kButtonRight, pressed);
    }
    else if(event.mods.isMiddleButtonDown())
    {
        QueueMouseKey(InputState::kButtonMiddle, pressed);
    }
}

void JuceInputBridge::QueueMovement(InputEventMouseMovement::Kind kind, float value)
{
    auto event = std::make_unique<InputEventMouseMovement>(this, kind, value);
    // Applying before copying gives the event the state it leaves behind; in the reverse order,
    // each event would carry the state from before itself.
    event->Accept(m_state);
    event->CopyState(m_state);
    GetInputQueue().Push(std::move(event));
}

void JuceInputBridge::QueueMouseKey(int32_t button, bool pressed)
{
    auto event = std::make_unique<InputEventMouseKey>(this, button, pressed);
    event->Accept(m_state);
    event->CopyState(m_state);
    GetInputQueue().Push(std::move(event));
}

float JuceInputBridge::GetDisplayScale() const
{
    const juce::Displays::Display* display =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect(m_component->getScreenBounds());
    // When no display matches the component's bounds, a scale of 1 keeps positions in logical
    // pixels.
    return display != nullptr ? float(display->scale) : 1.0f;
}

} // namespace orle
