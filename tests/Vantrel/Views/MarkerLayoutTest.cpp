#include "Views/Rows/MarkerLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

TEST(MarkerLayoutTest, TheTriangleHangsFromTheTimeBarWithItsTipOnePixelBelowIt)
{
    // A 24-unit bar at scale 2 ends at y 48; the triangle is 0.3 of it high (14.4) and 0.48235 of that wide each side.
    const std::array<MarkerLayout::Point, 3> corners = MarkerLayout::ComputeTriangle(100.0f, 48.0f, 24.0f, 2.0f);
    EXPECT_NEAR(corners[0].x, 100.5f - 6.94584f, 1e-3f);
    EXPECT_FLOAT_EQ(corners[0].y, 33.6f);
    EXPECT_NEAR(corners[1].x, 100.5f + 6.94584f, 1e-3f);
    EXPECT_FLOAT_EQ(corners[1].y, 33.6f);
    EXPECT_EQ(corners[2], (MarkerLayout::Point{100.5f, 49.0f}));
}

struct WindowCase
{
    std::string what;
    float x;
    float y;
    Timespan visible;
    float passWidth;
    std::optional<Timespan> expected;
};

TEST(MarkerLayoutTest, TooltipsShowForMarkersWithinTenPixelsWhileThePointerIsOnTheTimeBar)
{
    // 1 ns per pixel; the time bar's bottom edge at y 48.
    const Timespan visible{5000, 6000};
    const std::vector<WindowCase> cases = {
        // Two markers 15 px apart (at 5492 and 5507) both lie in the window of a pointer between them.
        {"between two markers", 500.0f, 20.0f, visible, 1000.0f, Timespan{5490, 5510}},
        {"on the bar's bottom line", 500.0f, 48.0f, visible, 1000.0f, Timespan{5490, 5510}},
        {"at the left edge", 0.0f, 0.0f, visible, 1000.0f, Timespan{4990, 5010}},
        {"one pixel below the bar", 500.0f, 49.0f, visible, 1000.0f, std::nullopt},
        {"above the pass", 500.0f, -1.0f, visible, 1000.0f, std::nullopt},
        {"left of the pass", -1.0f, 20.0f, visible, 1000.0f, std::nullopt},
        {"right of the pass", 1001.0f, 20.0f, visible, 1000.0f, std::nullopt},
        {"empty visible span", 500.0f, 20.0f, {5000, 5000}, 1000.0f, std::nullopt},
        {"pass without width", 0.0f, 20.0f, visible, 0.0f, std::nullopt},
    };
    for(const WindowCase& windowCase : cases)
    {
        EXPECT_EQ(MarkerLayout::ComputeTooltipWindow(windowCase.x, windowCase.y, 48.0f, windowCase.passWidth,
                                                     windowCase.visible),
                  windowCase.expected)
            << windowCase.what;
    }
}

TEST(MarkerLayoutTest, TheConnectorIsNarrowerThanItsBoxAndFlatterNearTheBar)
{
    EXPECT_FLOAT_EQ(MarkerLayout::ComputeConnectorHalfWidth(100.0f, 88.0f, 48.0f), 10.0f);
    EXPECT_FLOAT_EQ(MarkerLayout::ComputeConnectorHalfWidth(10.0f, 88.0f, 48.0f), 4.0f);
}

} // namespace
} // namespace orle::views_test
