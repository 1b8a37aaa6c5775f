/*
 * Checks how CounterValueRange turns included floats into a display range, how ComputeStep picks
 * the rounding step, and how ValueToY maps a value into a row's height. Every range case goes
 * through RangeOf, which feeds the values to a fresh Collector in order and returns what
 * ComputeValueRange gives back, so an empty optional means no value was placed. Each table row
 * carries a label that is streamed into the failure message.
 */
#include "Views/Rows/CounterValueRange.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

// One range check: a label for the failure message, the values included in order, and the range
// they must give.
struct RangeCase
{
    std::string what;
    std::vector<float> values;
    CounterValueRange expected;
};

// A new collector per call, so no values carry over between cases.
std::optional<CounterValueRange> RangeOf(const std::vector<float>& values)
{
    CounterValueRange::Collector collector;
    for(const float value : values)
    {
        collector.Include(value);
    }
    return collector.ComputeValueRange();
}

TEST(CounterValueRangeTest, RoundsTheValuesOutwardsToQuartersOfThePowerOfTenAbove)
{
    // Worked cases: "3 to 7" has largest magnitude 7, power of ten above 10, step 2.5, so 3 rounds
    // down to 2.5 and 7 up to 7.5; "0 to 42" uses step 25, giving 0 to 50; "1,234 to 5,678" uses
    // step 2,500, giving 0 to 7,500.
    const std::vector<RangeCase> cases = {
        {"all 0.5", {0.5f, 0.5f}, {0.0f, 1.0f}},
        {"all -0.5", {-0.5f}, {-1.0f, 0.0f}},
        {"all 0", {0.0f, 0.0f}, {-1.0f, 1.0f}},
        {"3 to 7", {3.0f, 7.0f, 4.0f}, {2.5f, 7.5f}},
        {"-0.5 to 0.5", {-0.5f, 0.5f}, {-1.0f, 1.0f}},
        {"0 to 0.3", {0.0f, 0.3f}, {0.0f, 1.0f}},
        {"1 is still a unit value", {1.0f}, {0.0f, 1.0f}},
        {"-7 to -3", {-7.0f, -3.0f}, {-7.5f, -2.5f}},
        {"-3 to 7", {-3.0f, 7.0f}, {-5.0f, 7.5f}},
        {"0 to 42", {0.0f, 42.0f}, {0.0f, 50.0f}},
        {"the larger magnitude sets the step", {-0.3f, 420.0f}, {-250.0f, 500.0f}},
        {"1,234 to 5,678", {1234.0f, 5678.0f}, {0.0f, 7500.0f}},
        {"order of inclusion does not matter", {7.0f, 3.0f}, {2.5f, 7.5f}},
        {"infinities and NaNs are left out",
         {std::numeric_limits<float>::infinity(), 3.0f, std::numeric_limits<float>::quiet_NaN(), 7.0f},
         {2.5f, 7.5f}},
    };
    for(const RangeCase& rangeCase : cases)
    {
        EXPECT_EQ(RangeOf(rangeCase.values), rangeCase.expected) << rangeCase.what;
    }
}

TEST(CounterValueRangeTest, WidensAConstantAtAMultipleOfTheStepByOneStepEachSide)
{
    // A constant that is already a multiple of its step gets one step on each side: 100 has step
    // 25, so 75 to 125; -2,500 has step 2,500, so -5,000 to 0.
    const std::vector<RangeCase> cases = {
        {"5", {5.0f}, {2.5f, 7.5f}},
        {"10", {10.0f, 10.0f}, {7.5f, 12.5f}},
        {"-5", {-5.0f}, {-7.5f, -2.5f}},
        {"100", {100.0f}, {75.0f, 125.0f}},
        {"-2,500", {-2500.0f}, {-5000.0f, 0.0f}},
        {"250 million", {2.5e8f}, {0.0f, 5e8f}},
    };
    for(const RangeCase& rangeCase : cases)
    {
        const std::optional<CounterValueRange> range = RangeOf(rangeCase.values);
        // ASSERT so the dereferences below never touch an empty optional.
        ASSERT_TRUE(range) << rangeCase.what;
        EXPECT_EQ(*range, rangeCase.expected) << rangeCase.what;
        // Guards against a constant collapsing to a zero-height range.
        EXPECT_LT(range->min, range->max) << rangeCase.what;
    }
}

TEST(CounterValueRangeTest, ARowWithoutValuesHasNoRangeWhileTheLargestFloatsStillHaveAFiniteOne)
{
    CounterValueRange::Collector empty;
    EXPECT_FALSE(empty.HasValue());
    EXPECT_EQ(empty.ComputeValueRange(), std::nullopt);

    // Only values that cannot be placed: still no value.
    EXPECT_EQ(RangeOf({std::numeric_limits<float>::quiet_NaN()}), std::nullopt);

    // 10^39 does not fit in a float: the range must not overflow into a NaN that would read as "no value".
    constexpr float kLargest = std::numeric_limits<float>::max();
    // Step 2.5e38 puts the upper end at 5e38, past the float maximum, so the expected upper end is
    // the largest float.
    EXPECT_EQ(RangeOf({3e38f}), (CounterValueRange{2.5e38f, kLargest}));
    EXPECT_EQ(RangeOf({-kLargest, kLargest}), (CounterValueRange{-kLargest, kLargest}));
}

struct StepCase
{
    float lowest;
    float highest;
    double expected;
};

TEST(CounterValueRangeTest, TheStepIsAQuarterOfThePowerOfTenAboveTheLargestMagnitude)
{
    const std::vector<StepCase> cases = {
        {0.0f, 0.0f, 0.25},         {-1.0f, 1.0f, 0.25},    {0.001f, 0.5f, 0.25}, {1.5f, 2.0f, 2.5},
        {3.0f, 7.0f, 2.5},          {0.0f, 10.0f, 2.5},     {0.0f, 10.5f, 25.0},  {-420.0f, 3.0f, 250.0},
        {1234.0f, 5678.0f, 2500.0}, {3e38f, 3e38f, 2.5e38},
    };
    for(const StepCase& stepCase : cases)
    {
        EXPECT_DOUBLE_EQ(CounterValueRange::ComputeStep(stepCase.lowest, stepCase.highest), stepCase.expected)
            << stepCase.lowest << " to " << stepCase.highest;
    }
}

// Height 103 leaves 100 pixels between the 1.5-pixel margins. y grows downwards: 2.5 maps to
// 101.5, 7.5 to 1.5, and the midpoint 5 to 51.5.
TEST(CounterValueRangeTest, PlacesTheRangeInsideTheRowWithOneAndAHalfPixelsFreeAtEachEnd)
{
    const CounterValueRange range{2.5f, 7.5f};
    EXPECT_FLOAT_EQ(range.ValueToY(2.5f, 103.0f), 101.5f);
    EXPECT_FLOAT_EQ(range.ValueToY(7.5f, 103.0f), 1.5f);
    EXPECT_FLOAT_EQ(range.ValueToY(5.0f, 103.0f), 51.5f);

    // The widest range keeps its ends apart instead of collapsing to NaN.
    constexpr float kLargest = std::numeric_limits<float>::max();
    // max minus -max overflows a float, yet the midpoint and the top must still land at 51.5 and
    // 1.5.
    const CounterValueRange widest{-kLargest, kLargest};
    EXPECT_FLOAT_EQ(widest.ValueToY(0.0f, 103.0f), 51.5f);
    EXPECT_FLOAT_EQ(widest.ValueToY(kLargest, 103.0f), 1.5f);
}

} // namespace
} // namespace orle::views_test
