#pragma once

#include "Views/Input/InputEventMouseMovement.h"
#include "Views/Input/InputState.h"
#include "Views/Input/Mouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace orle
{

class InputQueue;

// Turns the mouse callbacks of the JUCE component that hosts the timeline's output window into engine input events
// for the render thread. Positions become physical pixels (times the scale of the display that shows most of the
// component) relative to the component; a movement is queued as one event per axis that changed, a press or
// release after the movement that brings the pointer to where it happened, a wheel turn as its vertical delta.
// Each event carries the bridge's state as the event leaves it. Keys are declined and left to other listeners.
//
// Listens to the component and its nested children from construction to destruction; points to the component and
// the queue (neither owned; both outlive it). Owns its input state. GUI thread only.
class JuceInputBridge final : public Mouse, public juce::MouseListener, public juce::KeyListener
{
public:
    JuceInputBridge(InputQueue& inputQueue, juce::Component& component);
    ~JuceInputBridge() override;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override { mouseMove(event); }
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseEnter(const juce::MouseEvent& /*event*/) override {}
    void mouseExit(const juce::MouseEvent& /*event*/) override {}
    void mouseDoubleClick(const juce::MouseEvent& /*event*/) override {}
    void mouseMagnify(const juce::MouseEvent& /*event*/, float /*scaleFactor*/) override {}
    bool keyPressed(const juce::KeyPress& /*key*/, juce::Component* /*originatingComponent*/) override { return false; }
    bool keyStateChanged(bool /*isKeyDown*/, juce::Component* /*originatingComponent*/) override { return false; }

    [[nodiscard]] const InputState& GetState() const { return m_state; }

private:
    // Queues the movements that bring the state's pointer to the event's position.
    void MoveTo(const juce::MouseEvent& event);
    // Queues a press or release of the button the event's modifiers name (left before right before middle); none
    // named, nothing.
    void QueueButton(const juce::MouseEvent& event, bool pressed);
    void QueueMovement(InputEventMouseMovement::Kind kind, float value);
    void QueueMouseKey(int32_t button, bool pressed);
    // The scale of the display that shows the largest part of the component (the later of equal ones); 1 without
    // displays.
    [[nodiscard]] float GetDisplayScale() const;

    juce::Component* m_component; // not owned
    InputState m_state;
};

} // namespace orle
