/*
 * Checks the static helpers of FlowInstance. ComputeWidth maps a flow's horizontal pixel length to
 * a line width, and ComputeIntensity reads a TimelineSelectionState. Make combines a FlowRecord,
 * the visible span, the pass width and both ends' row centres into an optional instance.
 * RowCentreY finds a channel lane's centre among MetricsState rows. Make's cases all use a pass
 * width of 1,000 and an empty selection, so every expected intensity is 1.
 */
#include "Views/Rows/FlowInstance.h"

#include "State/Metric.h"
#include "State/MetricsState.h"
#include "State/TimelineSelectionState.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

// Every flow made here has the same other fields, so two flows differ only by their times or
// reserved bytes.
FlowRecord MakeFlow(int64_t start, int64_t end, uint8_t reserved = 0)
{
    return FlowRecord{start, 1, 0, reserved, end, 2, 1, reserved};
}

struct WidthCase
{
    float dx;
    float expected;
};

// Between 50 and 600 pixels the width falls linearly: 325 is halfway, so 3 - 0.5 × 1.9 = 2.05.
TEST(FlowInstanceTest, FlowsThinFromThreePixelsAtFiftyToOnePointOneAtSixHundred)
{
    const std::vector<WidthCase> cases = {
        {0.0f, 3.0f},   {50.0f, 3.0f},   {325.0f, 2.05f},
        {600.0f, 1.1f}, {2000.0f, 1.1f}, {-600.0f, 3.0f}, // a flow running backwards keeps the full width
    };
    for(const WidthCase& widthCase : cases)
    {
        EXPECT_FLOAT_EQ(FlowInstance::ComputeWidth(widthCase.dx), widthCase.expected) << widthCase.dx;
    }
}

TEST(FlowInstanceTest, ASelectionDimsUnrelatedFlowsAndBrightensTheFlowsItCollectedMatchedByValue)
{
    const FlowRecord selected = MakeFlow(100, 200);
    TimelineSelectionState selection;
    // With nothing selected, a flow keeps full intensity 1.
    EXPECT_FLOAT_EQ(FlowInstance::ComputeIntensity(selection, selected), 1.0f);

    selection.FindOrAddEntry("Update").flows.insert(MakeFlow(10, 20));
    selection.FindOrAddEntry("Render").flows.insert(selected);
    // Once a selection exists, a flow it did not collect (end 201 instead of 200) is dimmed to
    // 0.8.
    EXPECT_FLOAT_EQ(FlowInstance::ComputeIntensity(selection, MakeFlow(100, 201)), 0.8f);
    // A copy of the record (here from another reader, with other reserved bytes) is the same flow.
    const FlowRecord copy = MakeFlow(100, 200, 0xFF);
    // The match ignores the differing reserved bytes, so this copy gets the selected intensity
    // 1.3.
    EXPECT_FLOAT_EQ(FlowInstance::ComputeIntensity(selection, copy), 1.3f);
}

struct MakeCase
{
    std::string what;
    FlowRecord flow;
    Timespan visible;
    std::optional<float> sourceY;
    std::optional<float> targetY;
    std::optional<FlowInstance> expected;
};

TEST(FlowInstanceTest, DrawsFlowsWithBothEndsOnRowsThatReachIntoTheView)
{
    // 1 ns per pixel over a 1,000-pixel pass.
    const Timespan visible{1000, 2000};
    const TimelineSelectionState noSelection;
    // "inside": x = 1100 - 1000 = 100, dx = 600 and dy = 90 - 50 = 40, and the width is 1.1
    // because dx reaches 600. In the rounding case, -5 ns at 2 ns per pixel is -2.5, rounded to
    // -3, and 9 ns is 4.5, rounded to 5, so dx = 8 and the width stays 3.
    const std::vector<MakeCase> cases = {
        {"inside", MakeFlow(1100, 1700), visible, 50.0f, 90.0f, FlowInstance{1.1f, 100.0f, 50.0f, 600.0f, 40.0f, 1.0f}},
        // 2 ns per pixel: -2.5 and 4.5 pixels.
        {"x is rounded half away from zero",
         MakeFlow(-5, 9),
         {0, 2000},
         50.0f,
         50.0f,
         FlowInstance{3.0f, -3.0f, 50.0f, 8.0f, 0.0f, 1.0f}},
        {"leaves the left edge", MakeFlow(980, 1030), visible, 50.0f, 20.0f,
         FlowInstance{3.0f, -20.0f, 50.0f, 50.0f, -30.0f, 1.0f}},
        {"ends at the left edge", MakeFlow(960, 1000), visible, 50.0f, 50.0f,
         FlowInstance{3.0f, -40.0f, 50.0f, 40.0f, 0.0f, 1.0f}},
        {"starts at the right edge", MakeFlow(2000, 2040), visible, 50.0f, 50.0f,
         FlowInstance{3.0f, 1000.0f, 50.0f, 40.0f, 0.0f, 1.0f}},
        {"a lane centred on y 0 is still a row", MakeFlow(1100, 1140), visible, 0.0f, 30.0f,
         FlowInstance{3.0f, 100.0f, 0.0f, 40.0f, 30.0f, 1.0f}},
        {"ends left of the view", MakeFlow(500, 999), visible, 50.0f, 50.0f, std::nullopt},
        {"starts right of the view", MakeFlow(2001, 2500), visible, 50.0f, 50.0f, std::nullopt},
        {"source channel without a row", MakeFlow(1100, 1200), visible, std::nullopt, 50.0f, std::nullopt},
        {"target channel without a row", MakeFlow(1100, 1200), visible, 50.0f, std::nullopt, std::nullopt},
        {"empty visible span", MakeFlow(1100, 1200), {1000, 1000}, 50.0f, 50.0f, std::nullopt},
        {"reversed visible span", MakeFlow(1100, 1200), {2000, 1000}, 50.0f, 50.0f, std::nullopt},
    };
    for(const MakeCase& makeCase : cases)
    {
        const std::optional<FlowInstance> instance = FlowInstance::Make(
            makeCase.flow, makeCase.visible, 1000.0f, makeCase.sourceY, makeCase.targetY, noSelection);
        // The two optionals must agree first, so the expected value is only dereferenced when both
        // exist.
        ASSERT_EQ(instance.has_value(), makeCase.expected.has_value()) << makeCase.what;
        if(instance)
        {
            EXPECT_FLOAT_EQ(instance->width, makeCase.expected->width) << makeCase.what;
            // Exact comparisons, because every expected coordinate here is a whole number.
            EXPECT_EQ(instance->x, makeCase.expected->x) << makeCase.what;
            EXPECT_EQ(instance->y, makeCase.expected->y) << makeCase.what;
            EXPECT_EQ(instance->dx, makeCase.expected->dx) << makeCase.what;
            EXPECT_EQ(instance->dy, makeCase.expected->dy) << makeCase.what;
            EXPECT_EQ(instance->intensity, makeCase.expected->intensity) << makeCase.what;
        }
    }
}

TEST(FlowInstanceTest, FindsTheLaneCentreOfTheChannelsFirstRowCountingLanesFromItsBottom)
{
    MetricsState metrics;
    // Both channel rows carry 3 as their second argument and the first of them is used, so its
    // bottom counts only the counter row and one channel row.
    metrics.rows = {Metric::ForCounters(1, 7, 100), Metric::ForChannel(2, 3, 144), Metric::ForChannel(3, 3, 144)};
    metrics.scroll = 10;
    // bottom = 24 - 10 + 100 + 144 = 258 logical pixels; lane 1's centre lies 24 + 12 above it.
    EXPECT_EQ(FlowInstance::RowCentreY(metrics, 3, 0, 24, 24, 2.0f), 492.0f);
    EXPECT_EQ(FlowInstance::RowCentreY(metrics, 3, 1, 24, 24, 2.0f), 444.0f);
    // The lane height's half is truncated.
    EXPECT_EQ(FlowInstance::RowCentreY(metrics, 3, 0, 24, 25, 1.0f), 246.0f);
    // 7 appears only on a counter row, which is not taken as a channel row, so nothing is found.
    EXPECT_EQ(FlowInstance::RowCentreY(metrics, 7, 0, 24, 24, 1.0f), std::nullopt);
    EXPECT_EQ(FlowInstance::RowCentreY(metrics, 4, 0, 24, 24, 1.0f), std::nullopt);

    // A row scrolled so that its bottom lane's centre sits at y 0 is still found.
    metrics.rows = {Metric::ForChannel(1, 3, 48)};
    // Bottom = 24 - 60 + 48 = 12, and the lane centre is 12 - 12 = 0, which must still count as
    // found.
    metrics.scroll = 60;
    EXPECT_EQ(FlowInstance::RowCentreY(metrics, 3, 0, 24, 24, 1.0f), 0.0f);
}

} // namespace
} // namespace orle::views_test
