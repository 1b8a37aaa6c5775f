/*
 * Checks how TimelineState picks the visible window. While paused, the window ends at endTime.
 * While live, it ends at the viewer clock plus the clock offset. In both cases it starts one span
 * earlier, and both ends are clamped to the int64 range.
 */
#include "State/TimelineState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace orle::state_test
{
namespace
{

TEST(TimelineStateTest, TheVisibleSpanEndsAtTheEndTimeWhilePausedAndAtTheSourceClockOtherwise)
{
    struct Case
    {
        const char* what;
        bool paused;
        int64_t endTime;
        int64_t span;
        int64_t viewerClock;
        int64_t clockOffset;
        Timespan expected;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Live case: 50'000 + 2'000 = 52'000, so the window is [51'000, 52'000]. At kMax + 5 the end
    // is clamped to kMax. When paused, kMin + 10 - 1'000 is clamped to kMin.
    const Case cases[] = {
        {"live", false, 7'000, 1'000, 50'000, 2'000, {51'000, 52'000}},
        {"live before an offset is measured", false, 7'000, 1'000, 50'000, 0, {49'000, 50'000}},
        {"live with a source clock behind the viewer's", false, 7'000, 1'000, 50'000, -45'000, {4'000, 5'000}},
        {"paused", true, 7'000, 1'000, 50'000, 2'000, {6'000, 7'000}},
        {"paused near the start", true, 500, 1'000, 50'000, 2'000, {-500, 500}},
        {"live at the end of the clock", false, 0, 1'000, kMax, 5, {kMax - 1'000, kMax}},
        {"paused with a span wider than the axis", true, kMin + 10, 1'000, 0, 0, {kMin, kMin + 10}},
    };
    for(const Case& entry : cases)
    {
        TimelineState timeline;
        timeline.paused = entry.paused;
        timeline.endTime = entry.endTime;
        timeline.span = entry.span;
        EXPECT_EQ(timeline.GetVisibleSpan(entry.viewerClock, entry.clockOffset), entry.expected) << entry.what;
    }
}

} // namespace
} // namespace orle::state_test
