/*
 * Checks FormatCounterValue against tables of floats and their expected strings. Below a thousand
 * the decimals grow as the magnitude shrinks (12.3456 gives 12.35, 0.005 gives 0.00500); from a
 * thousand up, digits are comma-grouped with one decimal.
 */
#include "Views/Rows/FormatCounterValue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

struct FormatCase
{
    float value;
    std::string expected;
};

TEST(FormatCounterValueTest, WritesThreeSignificantPlacesBelowAThousandAndGroupsDigitsAbove)
{
    // Negative zero prints without a sign, the same as 0.0.
    const std::vector<FormatCase> cases = {
        {0.0f, "0.000"},
        {-0.0f, "0.000"},
        {1.0f, "1.000"},
        {9.5f, "9.500"},
        {12.3456f, "12.35"},
        {-12.3456f, "-12.35"},
        {123.375f, "123.4"},
        {0.5f, "0.500"},
        // log10 0.005 truncates to -2: two more decimals than for 1 to 10.
        {0.005f, "0.00500"},
        {-0.005f, "-0.00500"},
        {999.0f, "999.0"},
        {1000.0f, "1,000.0"},
        {1234.5f, "1,234.5"},
        {12345.5f, "12,345.5"},
        {123456.5f, "123,456.5"},
        {1234567.5f, "1,234,567.5"},
        // The minus sign stands before the first group, never in a group of its own.
        {-1234.5f, "-1,234.5"},
        {-123456.5f, "-123,456.5"},
        {-12345.5f, "-12,345.5"},
    };
    for(const FormatCase& formatCase : cases)
    {
        // Streaming the input into the failure message names the failing row.
        EXPECT_EQ(FormatCounterValue(formatCase.value), formatCase.expected) << formatCase.value;
    }
}

TEST(FormatCounterValueTest, WritesTheExtremesOfTheFloatRange)
{
    // Grouping runs across every integer digit of the largest float, not only the first few
    // groups.
    EXPECT_EQ(FormatCounterValue(std::numeric_limits<float>::max()),
              "340,282,346,638,528,859,811,704,183,484,516,925,440.0");
    EXPECT_EQ(FormatCounterValue(-std::numeric_limits<float>::max()),
              "-340,282,346,638,528,859,811,704,183,484,516,925,440.0");
    // The smallest denormal, 1.4e-45: log10 truncates to -44, so 47 decimals.
    EXPECT_EQ(FormatCounterValue(std::numeric_limits<float>::denorm_min()),
              "0.00000000000000000000000000000000000000000000140");
    // Infinities and NaN get no grouping and no decimals.
    EXPECT_EQ(FormatCounterValue(std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ(FormatCounterValue(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(FormatCounterValue(std::numeric_limits<float>::quiet_NaN()), "nan");
}

} // namespace
} // namespace orle::views_test
