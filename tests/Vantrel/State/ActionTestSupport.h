#pragma once

#include "State/Action.h"
#include "State/StateSnapshot.h"
#include "State/UndoAction.h"
#include "State/ViewerClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orle::state_test
{

// The values of a snapshot that actions may change, copied out so that they can be compared after the change.
struct SnapshotValues
{
    int32_t status = 0;
    ViewKind view = ViewKind::Timeline;
    WidgetKind activeWidget = WidgetKind::Select;
    int32_t sessionWidth = 0;
    int32_t sessionHeight = 0;
    int32_t metricsWidth = 0;
    int32_t metricsHeight = 0;
    std::vector<Metric> rows;
    int32_t scroll = 0;
    bool flowsVisible = false;
    bool markersVisible = false;
    int64_t endTime = 0;
    bool paused = false;
    int64_t span = 0;
    std::vector<HotPathSelectionState::Entry> hotPathChildren;
    std::vector<HotPathSelectionState::Entry> hotPathStack;
    int64_t hotPathTime = 0;
    int32_t hotPathY = 0;
    int32_t nextMetricId = 0;

    static SnapshotValues Of(const StateSnapshot& snapshot)
    {
        const MetricsState& metrics = *snapshot.session->metrics;
        const TimelineState& timeline = *snapshot.timeline;
        const HotPathSelectionState& selection = *snapshot.hotPathSelection;
        return SnapshotValues{snapshot.dataServer->status,
                              snapshot.session->view,
                              snapshot.session->activeWidget,
                              snapshot.session->timelineWidth,
                              snapshot.session->timelineHeight,
                              metrics.timelineWidth,
                              metrics.timelineHeight,
                              metrics.rows,
                              metrics.scroll,
                              timeline.flowsVisible,
                              timeline.markersVisible,
                              timeline.endTime,
                              timeline.paused,
                              timeline.span,
                              selection.children,
                              selection.stack,
                              selection.time,
                              selection.y,
                              snapshot.nextMetricId};
    }

    bool operator==(const SnapshotValues& other) const = default;
};

// Which objects hold a snapshot's sub-states. A change that changes nothing keeps them: a needless copy would tell
// the panels, which compare sub-states by identity, that something changed.
struct SubStateObjects
{
    const void* dataServer = nullptr;
    const void* session = nullptr;
    const void* metrics = nullptr;
    const void* timeline = nullptr;
    const void* hotPathSelection = nullptr;

    static SubStateObjects Of(const StateSnapshot& snapshot)
    {
        return SubStateObjects{snapshot.dataServer.get(), snapshot.session.get(), snapshot.session->metrics.get(),
                               snapshot.timeline.get(), snapshot.hotPathSelection.get()};
    }

    bool operator==(const SubStateObjects& other) const = default;
};

// Runs change on working while a copy of it published before is held, as the controller's published snapshots
// are, and checks that the published copy keeps every value.
inline void ChangeWhilePublished(StateSnapshot& working, const std::function<void(StateSnapshot&)>& change)
{
    const StateSnapshot published = working;
    const SnapshotValues before = SnapshotValues::Of(published);
    change(working);
    EXPECT_TRUE(SnapshotValues::Of(published) == before) << "a copy published before the change was changed";
}

// action.Apply on working while a published copy is held (see ChangeWhilePublished); its result.
inline bool ApplyWhilePublished(Action& action, StateSnapshot& working)
{
    bool applied = false;
    ChangeWhilePublished(working, [&](StateSnapshot& snapshot) { applied = action.Apply(snapshot); });
    return applied;
}

inline void DoWhilePublished(UndoAction& action, StateSnapshot& working)
{
    ChangeWhilePublished(working, [&](StateSnapshot& snapshot) { action.Do(snapshot); });
}

inline void UndoWhilePublished(UndoAction& action, StateSnapshot& working)
{
    ChangeWhilePublished(working, [&](StateSnapshot& snapshot) { action.Undo(snapshot); });
}

// Checks that change leaves working as it was: the same values in the same objects.
inline void ExpectNoChange(StateSnapshot& working, const std::function<void(StateSnapshot&)>& change)
{
    const SnapshotValues values = SnapshotValues::Of(working);
    const SubStateObjects objects = SubStateObjects::Of(working);
    ChangeWhilePublished(working, change);
    EXPECT_TRUE(SnapshotValues::Of(working) == values) << "a value changed";
    EXPECT_TRUE(SubStateObjects::Of(working) == objects) << "a sub-state was copied";
}

// Checks that Apply refuses action on working and leaves it as it was.
inline void ExpectRefused(Action& action, StateSnapshot& working)
{
    ExpectNoChange(working, [&](StateSnapshot& snapshot) { EXPECT_FALSE(action.Apply(snapshot)); });
}

// Fixes the viewer's clock at a given time for its lifetime, then restores the process's time base.
class ScopedViewerClock
{
public:
    explicit ScopedViewerClock(int64_t now)
    {
        s_now = now;
        ViewerClock::Set([] { return s_now; });
    }
    ~ScopedViewerClock() { ViewerClock::Set(nullptr); }

    ScopedViewerClock(const ScopedViewerClock&) = delete;
    ScopedViewerClock& operator=(const ScopedViewerClock&) = delete;

private:
    static inline int64_t s_now = 0;
};

} // namespace orle::state_test
