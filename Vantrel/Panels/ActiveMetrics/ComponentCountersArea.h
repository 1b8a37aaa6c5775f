#pragma once

#include "Layout/ComponentStack.h"
#include "Panels/ActiveMetrics/ComponentRemovableCounter.h"
#include "Panels/AvailableMetrics/CounterList.h"
#include "State/Metric.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

// The panel beside a counters row of the timeline: a "Counters" header with a close button and one removable row
// per counter. Counters dragged from the available metrics list ("Counters" list box) and dropped here are added to
// this row.
//
// Owns its label, button, counter stack and the counter rows it created; the rows are children of the stack, which
// only points to them, so a row taken out of the stack stays owned here until the area goes. Points to the session
// view's counter list (not owned), which outlives it. Built by ActiveMetricsList and owned by the list's stack.
// GUI thread only. Every change goes out as an action; the row itself changes with the next snapshot.
class ComponentCountersArea : public juce::Component, public juce::DragAndDropTarget, public juce::Button::Listener
{
public:
    // The name of the list box whose rows may be dropped here.
    static constexpr const char* kCountersSourceName = "Counters";
    // The height asked for on a drop: the header and one empty counter row plus a row per counter shown.
    static constexpr int32_t kDropBaseHeight = 51;

    // A row for each of counterIds in order that the counter list names, each counter once.
    ComponentCountersArea(const CounterList* counterList, int32_t metricId, const Metric::CounterIds& counterIds);
    ~ComponentCountersArea() override;

    ComponentCountersArea(const ComponentCountersArea&) = delete;
    ComponentCountersArea& operator=(const ComponentCountersArea&) = delete;

    void paint(juce::Graphics& graphics) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    bool isInterestedInDragSource(const SourceDetails& dragSourceDetails) override;
    void itemDropped(const SourceDetails& dragSourceDetails) override;

    [[nodiscard]] int32_t GetMetricId() const { return m_metricId; }
    // The counter rows still shown, top to bottom.
    [[nodiscard]] const juce::Array<juce::Component*>& GetShownCounters() const { return m_counterStack.getChildren(); }

private:
    [[nodiscard]] bool HasCounterRow(uint16_t counterId) const;

    const CounterList* m_counterList = nullptr;
    juce::Label m_title;
    juce::DrawableButton m_closeButton{"CloseButton", juce::DrawableButton::ImageFitted};
    ComponentStack m_counterStack{ComponentStack::Orientation::Vertical};
    int32_t m_metricId = 0;
    std::vector<std::unique_ptr<ComponentRemovableCounter>> m_counterRows;
};

} // namespace orle
