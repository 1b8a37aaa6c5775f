#pragma once

#include "Panels/AvailableMetrics/CounterList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace orle
{

// One counter of a counters area: its name in its own colour and a button that takes the counter off the row.
//
// Owns its label and button; points to nothing. Created and owned by ComponentCountersArea, shown as a child of
// the area's counter stack. GUI thread only. The remove button posts RemoveCounter and takes the row out of the
// stack at once, so the counter disappears without waiting for the next snapshot; the area keeps owning it.
class ComponentRemovableCounter : public juce::Component, public juce::Button::Listener
{
public:
    // Every counter row is this high: the vertical stack keeps it and gives the row the stack's width.
    static constexpr int kHeight = 23;

    ComponentRemovableCounter(int32_t metricId, const CounterList::Entry& counter);
    ~ComponentRemovableCounter() override;

    ComponentRemovableCounter(const ComponentRemovableCounter&) = delete;
    ComponentRemovableCounter& operator=(const ComponentRemovableCounter&) = delete;

    void paint(juce::Graphics& graphics) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    [[nodiscard]] int32_t GetMetricId() const { return m_metricId; }
    [[nodiscard]] uint16_t GetCounterId() const { return m_counterId; }

private:
    int32_t m_metricId = 0;
    uint16_t m_counterId = 0;
    juce::Label m_name;
    juce::DrawableButton m_removeButton{"RemoveCounter", juce::DrawableButton::ImageFitted};
};

} // namespace orle
