/*
 * Checks that a line spacer paints one line of its colour, one pixel wide, through the middle of
 * its width (vertical) or height (horizontal), and leaves every other pixel transparent. Each case
 * sizes a spacer, snapshots it and compares every pixel. The cases show where the middle falls:
 * widths 9 and 8 both give column 4, height 7 gives row 3, and width 1 gives column 0.
 */
#include "Components/ComponentLineSpacer.h"

#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orle
{
namespace
{

using components_test::PixelAt;
using components_test::Snapshot;

constexpr uint32_t kLine = 0xFF20C040;

struct SpacerCase
{
    const char* description;
    ComponentLineSpacer::Orientation orientation;
    int width;
    int height;
    // The one column (vertical) or row (horizontal) the line covers.
    int line;
};

class ComponentLineSpacerTest : public ::testing::TestWithParam<SpacerCase>
{
};

TEST_P(ComponentLineSpacerTest, DrawsOnePixelLineThroughTheMiddle)
{
    const SpacerCase& testCase = GetParam();
    ComponentLineSpacer spacer;
    spacer.orientation = testCase.orientation;
    spacer.colour = juce::Colour(kLine);
    spacer.setSize(testCase.width, testCase.height);

    const juce::Image image = Snapshot(spacer);
    for(int y = 0; y < testCase.height; ++y)
    {
        for(int x = 0; x < testCase.width; ++x)
        {
            // A vertical line is a column, so x is compared; a horizontal line is a row, so y is.
            const int along = testCase.orientation == ComponentLineSpacer::Vertical ? x : y;
            // Pixels the spacer leaves unpainted read as 0 from the cleared snapshot.
            EXPECT_EQ(PixelAt(image, x, y), along == testCase.line ? kLine : 0u) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, ComponentLineSpacerTest,
                         ::testing::Values(SpacerCase{"VerticalOddWidth", ComponentLineSpacer::Vertical, 9, 5, 4},
                                           SpacerCase{"VerticalEvenWidth", ComponentLineSpacer::Vertical, 8, 5, 4},
                                           SpacerCase{"HorizontalOddHeight", ComponentLineSpacer::Horizontal, 6, 7, 3},
                                           SpacerCase{"VerticalOnePixel", ComponentLineSpacer::Vertical, 1, 4, 0}),
                         [](const ::testing::TestParamInfo<SpacerCase>& testCase)
                         { return std::string(testCase.param.description); });

TEST(ComponentLineSpacerDefaultsTest, StartsAsATransparentVerticalLine)
{
    const ComponentLineSpacer spacer;
    EXPECT_EQ(spacer.orientation, ComponentLineSpacer::Vertical);
    // A colour of 0 is fully transparent, so a spacer left at its defaults draws nothing visible.
    EXPECT_EQ(spacer.colour.getARGB(), 0u);
}

} // namespace
} // namespace orle
