/*
 * Checks TimeToX, which maps a time linearly so the visible span's start lands at 0 and its end at
 * the width, and yields no value for an empty or reversed span.
 */
#include "Views/Rows/TimeToX.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace orle::views_test
{
namespace
{

TEST(TimeToXTest, MapsTheVisibleSpanOntoTheWidth)
{
    const Timespan visible{1'000'000'000, 1'000'001'000};
    EXPECT_EQ(TimeToX(1'000'000'000, visible, 500.0f), 0.0f);
    EXPECT_EQ(TimeToX(1'000'000'500, visible, 500.0f), 250.0f);
    EXPECT_EQ(TimeToX(1'000'001'000, visible, 500.0f), 500.0f);
    // A time one span before the start lands one width to the left: results outside the width are
    // not clamped.
    EXPECT_EQ(TimeToX(999'999'000, visible, 500.0f), -500.0f);
    // Differences beyond the 64-bit range saturate instead of wrapping round to the other side.
    const std::optional<float> farRight = TimeToX(std::numeric_limits<int64_t>::max(), {-10, 10}, 500.0f);
    ASSERT_TRUE(farRight);
    EXPECT_GT(*farRight, 0.0f);
}

TEST(TimeToXTest, AnEmptyOrReversedSpanMapsNothing)
{
    EXPECT_EQ(TimeToX(5, {10, 10}, 500.0f), std::nullopt);
    EXPECT_EQ(TimeToX(5, {10, 9}, 500.0f), std::nullopt);
}

} // namespace
} // namespace orle::views_test
