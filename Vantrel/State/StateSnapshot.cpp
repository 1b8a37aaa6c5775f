#include "State/StateSnapshot.h"

#include "Data/Store/SessionRecords.h"
#include "State/StateTheme.h"

#include <limits>

namespace orle
{

namespace
{

// The x of time on an axis from begin to end that is width pixels wide, in single precision as the views draw it.
float TimeToX(int64_t time, int64_t begin, int64_t end, int32_t width)
{
    const float offset = float(SaturatingSubtract(time, begin)) * 1e-9f;
    const float length = float(SaturatingSubtract(end, begin)) * 1e-9f;
    return offset / length * float(width);
}

// The first row's top in logical pixels: below the time bar, moved up by the scroll offset.
int64_t GetFirstRowTop(const StateSnapshot& snapshot)
{
    const int64_t scroll = snapshot.session && snapshot.session->metrics ? snapshot.session->metrics->scroll : 0;
    return int64_t(StateTheme::GetTimebarHeight()) - scroll;
}

} // namespace

int32_t StateSnapshot::TakeMetricId(int32_t requested)
{
    const int32_t id = requested != 0 ? requested : nextMetricId;
    if(id >= nextMetricId && id < std::numeric_limits<int32_t>::max())
    {
        nextMetricId = id + 1;
    }
    return id;
}

std::optional<StateSnapshot::Rect> StateSnapshot::GetTimelineSelectionBox(int32_t viewWidth) const
{
    if(!renderReady || !timelineSelection || timelineSelection->rows.empty() || visibleSpan.end <= visibleSpan.begin)
    {
        return std::nullopt;
    }
    const int64_t firstTop = GetFirstRowTop(*this);
    return Rect{TimeToX(timelineSelection->start, visibleSpan.begin, visibleSpan.end, viewWidth),
                float(timelineSelection->top + firstTop),
                TimeToX(timelineSelection->end, visibleSpan.begin, visibleSpan.end, viewWidth),
                float(timelineSelection->bottom + firstTop)};
}

std::optional<StateSnapshot::Rect> StateSnapshot::GetHotPathSelectionMarker(int32_t viewWidth) const
{
    if(!renderReady || !hotPathSelection || hotPathSelection->IsEmpty() || !hotPath ||
       hotPath->windowEnd <= hotPath->windowStart)
    {
        return std::nullopt;
    }
    const float x = TimeToX(hotPathSelection->time, hotPath->windowStart, hotPath->windowEnd, viewWidth);
    const float top = float(hotPathSelection->y + GetFirstRowTop(*this));
    const float bottom = session && session->metrics ? session->metrics->GetRowBottomAt(top) : top;
    return Rect{x, top, x, bottom};
}

} // namespace orle
