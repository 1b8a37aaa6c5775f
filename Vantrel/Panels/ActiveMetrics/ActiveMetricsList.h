#pragma once

#include "Layout/StackingViewport.h"
#include "Layout/ViewportWithAutoSize.h"
#include "Panels/AvailableMetrics/ActivityChannelList.h"
#include "Panels/AvailableMetrics/CounterList.h"
#include "State/Metric.h"
#include "State/SessionState.h"
#include "State/StateSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

// The left column of the session view below the connection status: one panel per row of the session's metric list
// (a ComponentChannelArea per channel row, a ComponentCountersArea per counters row), in the list's order and with
// its heights, in a scrolling stack kept at the session's scroll offset so that each panel stands beside the
// timeline row it labels. Scrolling by the user goes out as PanTimeline; the panels' buttons and drops go out as
// actions too, and the list changes only with the snapshots that follow.
//
// Owns the stacking viewport, which owns the panels, and shares the session state of the last snapshot. Points to
// the session view's counter and channel lists (not owned), which the view keeps as long as this list. GUI thread
// only: the panel refresh hands it every snapshot there.
//
// The panels are rebuilt only when the rows change by value (ids, kinds, payloads, heights), or when a channel or
// counter that the last build could not name has appeared in the lists since. Every applied scroll step publishes a
// new metric state, so a new state whose rows are equal only moves the viewport to its offset.
class ActiveMetricsList : public juce::Component, public ViewportWithAutoSize::Listener
{
public:
    ActiveMetricsList(const CounterList* counterList, const ActivityChannelList* channelList);
    ~ActiveMetricsList() override;

    ActiveMetricsList(const ActiveMetricsList&) = delete;
    ActiveMetricsList& operator=(const ActiveMetricsList&) = delete;

    // Takes the paused end time of every snapshot, and the rows and scroll offset of a new session state.
    void SetState(const StateSnapshot& snapshot);

    // Back to the state of a new list: a fresh, empty session state, no panels, scroll offset 0. Posts nothing.
    void Clear();

    void paint(juce::Graphics& graphics) override;
    void resized() override;
    void VisibleAreaChanged(ViewportWithAutoSize& viewport, juce::Rectangle<int> newVisibleArea) override;

    // The panels shown, top to bottom.
    [[nodiscard]] const juce::Array<juce::Component*>& GetPanels() const { return m_viewport.stack.getChildren(); }
    [[nodiscard]] ViewportWithAutoSize& GetViewport() { return m_viewport.viewport; }
    [[nodiscard]] int32_t GetLastScrollOffset() const { return m_lastScrollOffset; }

private:
    // Replaces every panel by one per row that can be shown, then scrolls to the last scroll offset.
    void Rebuild(const std::vector<Metric>& rows);
    // Moves the viewport to the last scroll offset, as far as its content allows; the caller stops listening to the
    // viewport meanwhile, so that this posts no PanTimeline.
    void ScrollToLastOffset();
    // True when a channel or counter that the last build skipped is in the lists now.
    [[nodiscard]] bool SkippedEntriesAppeared() const;

    const CounterList* m_counterList = nullptr;
    const ActivityChannelList* m_channelList = nullptr;
    std::shared_ptr<const SessionState> m_session = std::make_shared<SessionState>();
    // The timeline's end time while paused, 0 while it follows live data, so that scrolling leaves it where it is.
    int64_t m_pausedEndTime = 0;
    StackingViewport m_viewport;
    int32_t m_lastScrollOffset = 0;
    // The channels and counters of the rows that the lists did not name at the last build.
    std::vector<uint16_t> m_skippedChannelIds;
    std::vector<uint16_t> m_skippedCounterIds;
};

} // namespace orle
