/*
 * Checks CounterAxisLabels: the top and bottom scale labels that Make builds from a value range,
 * the absence of labels for a row without values, and how ClampHoverY keeps a hover read-out
 * within the row.
 */
#include "Views/Rows/CounterAxisLabels.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orle::views_test
{
namespace
{

TEST(CounterAxisLabelsTest, LabelsTheTopWithTheMaximumAndTheBottomWithTheMinimum)
{
    EXPECT_EQ(CounterAxisLabels::Make(CounterValueRange{2.5f, 7.5f}), (CounterAxisLabels{"7.500", "2.500"}));
    // Here a magnitude in the thousands gets a group separator and one decimal, against three
    // decimals for 7.5.
    EXPECT_EQ(CounterAxisLabels::Make(CounterValueRange{-5000.0f, 2500.0f}),
              (CounterAxisLabels{"2,500.0", "-5,000.0"}));
}

TEST(CounterAxisLabelsTest, ARowWithoutValuesHasNoLabels)
{
    EXPECT_EQ(CounterAxisLabels::Make(std::nullopt), std::nullopt);
    EXPECT_EQ(CounterAxisLabels::kNoValueText, "No Value");
}

struct HoverCase
{
    float y;
    float halfLineHeight;
    float height;
    float expected;
};

TEST(CounterAxisLabelsTest, KeepsHoverReadOutsInsideTheRow)
{
    // Each y is held in [halfLineHeight, height - halfLineHeight]: 1.5 rises to 7, 98.5 drops to
    // 100 - 7 = 93.
    const std::vector<HoverCase> cases = {
        {50.0f, 7.0f, 100.0f, 50.0f},
        {1.5f, 7.0f, 100.0f, 7.0f},
        {98.5f, 7.0f, 100.0f, 93.0f},
        // A row lower than one line: the read-out is centred instead.
        {1.0f, 7.0f, 10.0f, 5.0f},
    };
    for(const HoverCase& hoverCase : cases)
    {
        EXPECT_FLOAT_EQ(CounterAxisLabels::ClampHoverY(hoverCase.y, hoverCase.halfLineHeight, hoverCase.height),
                        hoverCase.expected)
            << hoverCase.y << " in " << hoverCase.height;
    }
}

} // namespace
} // namespace orle::views_test
