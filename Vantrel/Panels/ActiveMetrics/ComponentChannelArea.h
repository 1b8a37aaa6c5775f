#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace orle
{

// The panel beside an activity-channel row of the timeline: the channel's name in a header and a close button that
// asks for the row to be taken off the metric list.
//
// Owns its label and button; points to nothing. Built by ActiveMetricsList for each channel row it can name and
// owned by the list's stack. GUI thread only. The close button only posts RemoveMetric: the panel stays until the
// next snapshot without the row rebuilds the list.
class ComponentChannelArea : public juce::Component, public juce::Button::Listener
{
public:
    ComponentChannelArea(int32_t metricId, const juce::String& channelName);
    ~ComponentChannelArea() override;

    ComponentChannelArea(const ComponentChannelArea&) = delete;
    ComponentChannelArea& operator=(const ComponentChannelArea&) = delete;

    void paint(juce::Graphics& graphics) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    [[nodiscard]] int32_t GetMetricId() const { return m_metricId; }

private:
    juce::Label m_title;
    juce::DrawableButton m_closeButton{"CloseButton", juce::DrawableButton::ImageFitted};
    int32_t m_metricId = 0;
};

} // namespace orle
