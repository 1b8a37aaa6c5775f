/*
 * Derives the hot path's time range from the timeline's span and end, clipped into the reader's
 * data range, or nothing without data or a timeline.
 */
#include "State/HotPathSpan.h"

#include "Data/Store/SessionRecords.h"
#include "State/StateSnapshot.h"

namespace orle
{

namespace
{

int64_t ClipIntoData(int64_t value, int64_t dataStart, int64_t dataEnd)
{
    if(value > dataEnd)
    {
        return dataEnd;
    }
    return value < dataStart ? dataStart : value;
}

} // namespace

std::optional<Timespan> FindHotPathSpan(const StateSnapshot& snapshot)
{
    const int64_t dataStart = snapshot.reader.GetEarliestTime();
    const int64_t dataEnd = snapshot.reader.GetLatestTime();
    // Checked before any arithmetic, so the store's empty-data values never reach the subtraction
    // or the clipping.
    if(dataStart > dataEnd || !snapshot.timeline)
    {
        return std::nullopt;
    }
    const TimelineState& timeline = *snapshot.timeline;
    const int64_t end = timeline.paused ? timeline.endTime : dataEnd;
    // With data [0, 150], end 100 and span 300, begin is -200 and clips to 0, giving {0, 100}.
    const int64_t begin = SaturatingSubtract(end, timeline.span);
    return Timespan{ClipIntoData(begin, dataStart, dataEnd), ClipIntoData(end, dataStart, dataEnd)};
}

} // namespace orle
