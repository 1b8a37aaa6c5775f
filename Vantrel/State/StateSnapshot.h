#pragma once

#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/Timespan.h"
#include "State/DataServerState.h"
#include "State/HotPathSelectionState.h"
#include "State/HotPathState.h"
#include "State/SessionState.h"
#include "State/TimelineSelectionState.h"
#include "State/TimelineState.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orle
{

// Everything the viewer shows of one profiling session: six separately shared sub-states, the data reader the
// views asked for, and the render thread's view parameters.
//
// The state controller thread owns the working snapshot and hands copies to the GUI and render threads. A copy
// shares the sub-states (a few reference counts) and copies the reader; whoever changes a sub-state first takes
// it private with MakeWritable, so a published copy never changes under its readers. Only the render thread's
// copy has renderReady set: it fills visibleSpan and pixelScale there and writes nothing else.
//
// The members are declared so that the reader is destroyed before the sub-states are released.
struct StateSnapshot
{
    // A rectangle or, with x0 == x1, a vertical line, in the view's coordinates (y downward).
    struct Rect
    {
        float x0 = 0.0f;
        float y0 = 0.0f;
        float x1 = 0.0f;
        float y1 = 0.0f;

        bool operator==(const Rect& other) const = default;
    };

    std::shared_ptr<DataServerState> dataServer = std::make_shared<DataServerState>();
    std::shared_ptr<SessionState> session = std::make_shared<SessionState>();
    std::shared_ptr<TimelineState> timeline = std::make_shared<TimelineState>();
    std::shared_ptr<TimelineSelectionState> timelineSelection = std::make_shared<TimelineSelectionState>();
    std::shared_ptr<HotPathState> hotPath = std::make_shared<HotPathState>();
    std::shared_ptr<HotPathSelectionState> hotPathSelection = HotPathSelectionState::Create();
    // What to add to the viewer's clock to get the data source's time, in ns; 0 until one is measured.
    int64_t clockOffset = 0;
    // The data the views asked for, as the data server last published it; empty at first.
    ProfilerDataReader reader;
    // The id that the next new metric row receives.
    int32_t nextMetricId = 1;
    // The visible timeline span; zero, and meaningless, unless renderReady.
    Timespan visibleSpan;
    // The pixel scale of the timeline's output; zero, and meaningless, unless renderReady.
    float pixelScale = 0.0f;
    // Set by the render thread on its own copy once visibleSpan and pixelScale are filled in.
    bool renderReady = false;

    // The id of a new metric row: requested when it is not 0 (a row restored with the id it had), else the next
    // free one. Either way nextMetricId moves past it, so that no later row gets the same id.
    [[nodiscard]] int32_t TakeMetricId(int32_t requested);

    // The box of the last timeline selection in a view width pixels wide: x from the selection's start and end on
    // the visible span, y from its top and bottom below the time bar, less the scroll offset. Empty unless
    // renderReady, the selection has a row and the visible span is longer than zero.
    [[nodiscard]] std::optional<Rect> GetTimelineSelectionBox(int32_t viewWidth) const;

    // The vertical line marking the last hot-path selection in a view width pixels wide: x from the selection's
    // time on the hot-path window; from the selection's y (below the time bar, less the scroll offset) down to the
    // bottom of the metric row there, or a single point when no row is there. Empty unless renderReady, the
    // selection has a children or stack row and the window is longer than zero.
    [[nodiscard]] std::optional<Rect> GetHotPathSelectionMarker(int32_t viewWidth) const;
};

} // namespace orle
