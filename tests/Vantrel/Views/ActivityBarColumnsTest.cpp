/*
 * Checks ActivityBarColumns::Compute, which maps a bar's start and duration in ns onto the pixel
 * columns of a row 1,000 pixels wide for a visible timespan. It gives a half-open column range, or
 * nullopt when no part of the bar shows. Each table row is one case with its expected range.
 */
#include "Views/Rows/ActivityBarColumns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

struct BarCase
{
    std::string what;
    int64_t start;
    int64_t duration;
    Timespan visible;
    std::optional<ActivityBarColumns> expected;
};

TEST(ActivityBarColumnsTest, BarsCoverFromTheFloorOfTheirStartToTheCeilingOfTheirEndAndAtLeastOnePixel)
{
    // Over 1,000 pixels: 1 ns per pixel, 2 ns per pixel, and a second per 1,000 pixels.
    const Timespan fine{1000, 2000};
    // 2,000 ns over 1,000 pixels: in "fractions grow outwards", start 201 falls at 100.5 and
    // floors to 100, and end 601 falls at 300.5 and ceils to 301.
    const Timespan half{0, 2000};
    // 1 ms per pixel: start 500,000,000 falls on column 500, and the 1 ns bar still gets the one
    // column 500 to 501.
    const Timespan coarse{0, 1'000'000'000};
    // Bars running past either edge are clamped to one column beyond it (-1 or 1001). A bar ending
    // exactly at column 0 or starting at column 1000 shows nothing, as does an empty or reversed
    // visible span.
    const std::vector<BarCase> cases = {
        {"whole pixels", 1100, 200, fine, ActivityBarColumns{100, 300}},
        {"fractions grow outwards", 201, 400, half, ActivityBarColumns{100, 301}},
        {"1 ns at 1 ns per pixel", 1100, 1, fine, ActivityBarColumns{100, 101}},
        {"1 ns at 1 ms per pixel", 500'000'000, 1, coarse, ActivityBarColumns{500, 501}},
        {"no duration", 1100, 0, fine, ActivityBarColumns{100, 101}},
        {"leaves the right edge", 1900, 500, fine, ActivityBarColumns{900, 1001}},
        {"covers the whole row", 0, 10'000, fine, ActivityBarColumns{-1, 1001}},
        {"starts in the first column", 1000, 1, fine, ActivityBarColumns{0, 1}},
        {"ends in the first column", 900, 101, fine, ActivityBarColumns{-1, 1}},
        {"ends at the left edge", 900, 100, fine, std::nullopt},
        {"wholly left", 0, 500, fine, std::nullopt},
        {"starts at the right edge", 2000, 10, fine, std::nullopt},
        {"empty visible span", 1100, 200, {1000, 1000}, std::nullopt},
        {"reversed visible span", 1100, 200, {2000, 1000}, std::nullopt},
    };
    for(const BarCase& barCase : cases)
    {
        // 1000.0f is the row width in pixels that all the cases above are worked out for.
        EXPECT_EQ(ActivityBarColumns::Compute(barCase.start, barCase.duration, barCase.visible, 1000.0f),
                  barCase.expected)
            << barCase.what;
    }
}

} // namespace
} // namespace orle::views_test
