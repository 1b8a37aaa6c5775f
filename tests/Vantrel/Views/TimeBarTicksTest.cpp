/*
 * Checks the time bar's tick maths. FindMajorStep picks a power-of-ten major step from the span
 * and the logical width. Compute walks ticks from the first step multiple after the visible end
 * back towards its start, giving each a bar x, an alpha and a label. FormatLabel writes a time in
 * the step's unit. Each test runs a table of cases, and the PrintTo overload lets a failing vector
 * comparison show its ticks as table rows.
 */
#include "Views/Rows/TimeBarTicks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace orle
{

// Prints a tick as a row of the tables below.
void PrintTo(const TimeBarTicks::Tick& tick, std::ostream* stream)
{
    *stream << "{" << tick.time << ", x " << tick.x << ", alpha " << tick.alpha << ", \"" << tick.label << "\"}";
}

namespace views_test
{
namespace
{

using Tick = TimeBarTicks::Tick;

// Every time, span and step in these tables is in nanoseconds.
constexpr int64_t kSecond = 1'000'000'000;

TEST(TimeBarTicksTest, TicksRunFromTheFirstStepAfterTheEndBackToTheStart)
{
    // span and logicalWidth choose the step and how finely it is split; visible and barWidth place
    // each tick, its x being its time's fraction of the visible span times the bar width.
    struct Case
    {
        const char* name;
        int64_t span;
        int32_t logicalWidth;
        Timespan visible;
        float barWidth;
        std::vector<Tick> ticks;
    };
    // First case traced: 10 s over 1920 logical pixels is 0.52 s per 100 px, so the step is 1 s;
    // 10 visible seconds over 1920 bar pixels put 192 px between seconds, so 100 s sits at 1920
    // and 101 s at 2112. In the third case, 1 ms is 400 logical pixels of the 5 ms span, but 200
    // bar pixels of the 3 ms visible span, so ticks of 0.2 ms land 40 px apart.
    const std::vector<Case> cases = {
        {"10 s ending at 100 s on 1920 pixels: a tick a second, 192 pixels apart, the first two beyond the bar",
         10 * kSecond,
         1920,
         {90 * kSecond, 100 * kSecond},
         1920.0f,
         {
             {101 * kSecond, 2112, 1.0f, "101.0 S"},
             {100 * kSecond, 1920, 1.0f, "100.0 S"},
             {99 * kSecond, 1728, 1.0f, "99.0 S"},
             {98 * kSecond, 1536, 1.0f, "98.0 S"},
             {97 * kSecond, 1344, 1.0f, "97.0 S"},
             {96 * kSecond, 1152, 1.0f, "96.0 S"},
             {95 * kSecond, 960, 1.0f, "95.0 S"},
             {94 * kSecond, 768, 1.0f, "94.0 S"},
             {93 * kSecond, 576, 1.0f, "93.0 S"},
             {92 * kSecond, 384, 1.0f, "92.0 S"},
             {91 * kSecond, 192, 1.0f, "91.0 S"},
         }},
        {"a second 900 logical pixels wide shows tenths: fifths at full strength, the others half faded",
         2 * kSecond,
         1800,
         {11'500'000'000, 12 * kSecond},
         450.0f,
         {
             {12'100'000'000, 540, 0.5f, "12.1 S"},
             {12'000'000'000, 450, 1.0f, "12.0 S"},
             {11'900'000'000, 360, 0.5f, "11.9 S"},
             {11'800'000'000, 270, 1.0f, "11.8 S"},
             {11'700'000'000, 180, 0.5f, "11.7 S"},
             {11'600'000'000, 90, 1.0f, "11.6 S"},
         }},
        {"a major step 400 pixels wide shows fifths, faded in to 1",
         5'000'000,
         2000,
         {10'000'000, 13'000'000},
         600.0f,
         {
             {13'200'000, 640, 1.0f, "13.2 mS"},
             {13'000'000, 600, 1.0f, "13.0 mS"},
             {12'800'000, 560, 1.0f, "12.8 mS"},
             {12'600'000, 520, 1.0f, "12.6 mS"},
             {12'400'000, 480, 1.0f, "12.4 mS"},
             {12'200'000, 440, 1.0f, "12.2 mS"},
             {12'000'000, 400, 1.0f, "12.0 mS"},
             {11'800'000, 360, 1.0f, "11.8 mS"},
             {11'600'000, 320, 1.0f, "11.6 mS"},
             {11'400'000, 280, 1.0f, "11.4 mS"},
             {11'200'000, 240, 1.0f, "11.2 mS"},
             {11'000'000, 200, 1.0f, "11.0 mS"},
             {10'800'000, 160, 1.0f, "10.8 mS"},
             {10'600'000, 120, 1.0f, "10.6 mS"},
             {10'400'000, 80, 1.0f, "10.4 mS"},
             {10'200'000, 40, 1.0f, "10.2 mS"},
         }},
        {"below 1000 ns per 100 pixels the step stays 1 us, in tenths labelled in microseconds",
         500,
         1000,
         {10'000, 10'500},
         1000.0f,
         {
             {10'600, 1200, 1.0f, "10.6 uS"},
             {10'500, 1000, 1.0f, "10.5 uS"},
             {10'400, 800, 1.0f, "10.4 uS"},
             {10'300, 600, 1.0f, "10.3 uS"},
             {10'200, 400, 1.0f, "10.2 uS"},
             {10'100, 200, 1.0f, "10.1 uS"},
         }},
        // Single precision leaves 10.5 / 10 and 8.5 / 10 of the width a hair below their whole pixels.
        {"an end off the step's grid: the first tick is the next multiple, not one step after the end",
         10 * kSecond,
         1920,
         {90'500'000'000, 100'500'000'000},
         1920.0f,
         {
             {101 * kSecond, 2015, 1.0f, "101.0 S"},
             {100 * kSecond, 1824, 1.0f, "100.0 S"},
             {99 * kSecond, 1631, 1.0f, "99.0 S"},
             {98 * kSecond, 1440, 1.0f, "98.0 S"},
             {97 * kSecond, 1248, 1.0f, "97.0 S"},
             {96 * kSecond, 1056, 1.0f, "96.0 S"},
             {95 * kSecond, 864, 1.0f, "95.0 S"},
             {94 * kSecond, 672, 1.0f, "94.0 S"},
             {93 * kSecond, 480, 1.0f, "93.0 S"},
             {92 * kSecond, 288, 1.0f, "92.0 S"},
             {91 * kSecond, 96, 1.0f, "91.0 S"},
         }},
        {"an empty visible span draws none", 10 * kSecond, 1920, {5, 5}, 1920.0f, {}},
        {"a reversed visible span draws none", 10 * kSecond, 1920, {6, 5}, 1920.0f, {}},
        {"no timeline width draws none", 10 * kSecond, 0, {0, 10 * kSecond}, 1920.0f, {}},
        {"no span draws none", 0, 1920, {0, 10 * kSecond}, 1920.0f, {}},
        {"more ticks than the bar has pixels draws none", 10'000, 1000, {0, 10 * kSecond}, 1000.0f, {}},
    };
    // Each case is traced by name so a failure shows which table row broke.
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The ticks are compared as whole vectors, in order, so an extra or missing tick fails as
        // well as a wrong field.
        EXPECT_EQ(TimeBarTicks::Compute(test.span, test.logicalWidth, test.visible, test.barWidth), test.ticks);
    }
}

// The cases show the step is the smallest power of ten strictly above the nanoseconds per 100
// logical pixels (span × 100 / logicalWidth), never below 1 µs or above 100 s: 999 ns gives 1 µs,
// 1000 ns gives 10 µs. A zero span or negative width gives 0.
TEST(TimeBarTicksTest, TheMajorStepIsAPowerOfTenFromOneMicrosecondToOneHundredSeconds)
{
    struct Case
    {
        int64_t span;
        int32_t logicalWidth;
        int64_t step;
    };
    const std::vector<Case> cases = {
        {500, 1000, 1'000},                        // 50 ns per 100 px
        {9'990, 1000, 1'000},                      // 999 ns per 100 px
        {10'000, 1000, 10'000},                    // exactly 1 us per 100 px moves up
        {10 * kSecond, 1920, kSecond},             // 0.52 s per 100 px
        {1'000'000 * kSecond, 100, 100 * kSecond}, // far above 1e11 ns per 100 px
        {0, 100, 0},
        {100, -1, 0},
    };
    for(const Case& test : cases)
    {
        EXPECT_EQ(TimeBarTicks::FindMajorStep(test.span, test.logicalWidth), test.step)
            << test.span << " ns over " << test.logicalWidth;
    }
}

// The unit is the largest one the step is at least a tenth of. For example, a 100 ms step gives
// seconds, and 99,999,999 ns gives milliseconds. The value is shown to one decimal and only its
// last three digits before the point are kept: 1234.5 s reads "234.5 S". A negative time keeps its
// sign.
TEST(TimeBarTicksTest, LabelsWrapEveryThousandUnitsOfTheStepsUnit)
{
    struct Case
    {
        int64_t time;
        int64_t step;
        std::string label;
    };
    const std::vector<Case> cases = {
        {1'234'500'000'000, kSecond, "234.5 S"},
        {1'234'500'000, 100'000'000, "1.2 S"},
        {1'234'500'000, 99'999'999, "234.5 mS"},
        {1'234'500, 100'000, "1.2 mS"},
        {1'234'500, 99'999, "234.5 uS"},
        {0, 1'000, "0.0 uS"},
        {-2'500, 1'000, "-2.5 uS"},
    };
    for(const Case& test : cases)
    {
        EXPECT_EQ(TimeBarTicks::FormatLabel(test.time, test.step), test.label) << test.time;
    }
}

} // namespace
} // namespace views_test
} // namespace orle
