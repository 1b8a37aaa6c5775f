#pragma once

#include "Components/ComponentLineSpacer.h"
#include "Layout/ComponentStack.h"
#include "Panels/Toolbar/ComponentZoomSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace orle
{

struct StateSnapshot;

// The strip at the top of the timeline component: the tools (select, pan, zoom, measure), the flow and marker
// switches, the pause button and the window-length selector. Every click posts an action to the nearest enclosing
// event sink (the main window) and changes nothing here: the tool highlight, the pause image and the window length
// follow the session state when the panel refresh hands the next snapshot to SetState. The flow and marker switches
// are the exception, keeping the state of their last click (flows off and markers on at first, as the session
// starts).
//
// Owns its buttons, the button row that places them, the spacer and the zoom selector. GUI thread only.
class ComponentToolbar : public juce::Component, public juce::Button::Listener
{
public:
    enum class ButtonId : int32_t
    {
        Select,
        Pan,
        Zoom,
        Measure,
        Flows,
        Markers,
        PlayPause,
    };

    ComponentToolbar();
    ~ComponentToolbar() override;

    ComponentToolbar(const ComponentToolbar&) = delete;
    ComponentToolbar& operator=(const ComponentToolbar&) = delete;

    // Shows the snapshot's pause state, window length and tool, and enables the measure, flow and marker buttons
    // only in the timeline view.
    void SetState(const StateSnapshot& snapshot);

    [[nodiscard]] juce::DrawableButton& GetButton(ButtonId id);
    [[nodiscard]] const juce::Component& GetSpacer() const { return m_spacer; }
    [[nodiscard]] const juce::Component& GetButtonRow() const { return m_buttonRow; }
    [[nodiscard]] ComponentZoomSelector& GetZoomSelector() { return m_zoomSelector; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

private:
    juce::DrawableButton m_select{{}, juce::DrawableButton::ImageFitted};
    juce::DrawableButton m_pan{{}, juce::DrawableButton::ImageFitted};
    juce::DrawableButton m_zoom{{}, juce::DrawableButton::ImageFitted};
    juce::DrawableButton m_measure{{}, juce::DrawableButton::ImageFitted};
    ComponentLineSpacer m_spacer;
    juce::DrawableButton m_flows{{}, juce::DrawableButton::ImageFitted};
    juce::DrawableButton m_markers{{}, juce::DrawableButton::ImageFitted};
    ComponentStack m_buttonRow{ComponentStack::Orientation::Horizontal};
    juce::DrawableButton m_playPause{{}, juce::DrawableButton::ImageFitted};
    ComponentZoomSelector m_zoomSelector;
    // The tool of the last snapshot (a WidgetKind value); the highlight marks it.
    int32_t m_shownWidget = 0;
};

} // namespace orle
