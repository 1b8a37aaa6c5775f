#include "Instance/LibraryTimeBase.h"

#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace orle
{
namespace
{

TEST(LibraryTimeBaseTest, TimeBaseWasCapturedAtLoadAndNowCountsFromIt)
{
    EXPECT_EQ(LibraryTimeBase::GetFrequency(), GetPerformanceFrequency());
    EXPECT_GT(LibraryTimeBase::GetStart(), 0);
    const int64_t before = ReadPerformanceCounter();
    const int64_t now = LibraryTimeBase::NowNanoseconds();
    const int64_t after = ReadPerformanceCounter();
    EXPECT_GE(now, before - LibraryTimeBase::GetStart());
    EXPECT_LE(now, after - LibraryTimeBase::GetStart());
    EXPECT_GE(now, 0);
}

TEST(LibraryTimeBaseTest, SuccessiveTimeStampsNeverGoBackwards)
{
    int64_t previous = LibraryTimeBase::NowNanoseconds();
    for(int i = 0; i < 10000; ++i)
    {
        const int64_t now = LibraryTimeBase::NowNanoseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(LibraryTimeBaseTest, CounterValuesBecomeNanosecondsSinceLoadWithoutOverflowForLongRuns)
{
    struct Case
    {
        const char* what;
        int64_t seconds;
        int64_t extraNanoseconds;
    };
    const Case cases[] = {
        {"load itself", 0, 0},
        {"one second", 1, 0},
        {"a day and a bit", 86'400, 123'456'789},
        {"a year", 365LL * 86'400, 999'999'999},
        {"two centuries", 200LL * 365 * 86'400, 1},
    };
    for(const Case& testCase : cases)
    {
        const int64_t elapsed = testCase.seconds * 1'000'000'000 + testCase.extraNanoseconds;
        EXPECT_EQ(LibraryTimeBase::CounterToLibraryNanoseconds(LibraryTimeBase::GetStart() + elapsed), elapsed)
            << testCase.what;
    }
}

TEST(LibraryTimeBaseTest, SplitFormulaKeepsOtherFrequenciesExactForLongRuns)
{
    // The formula as the library applies it, at a 10 MHz counter as some systems have: 30 days of ticks times 1e9
    // would overflow a 64-bit product, the split one does not.
    constexpr int64_t kFrequency = 10'000'000;
    const int64_t ticks = 30LL * 86'400 * kFrequency + 7;
    EXPECT_EQ(CounterToNanoseconds(ticks, kFrequency), 30LL * 86'400 * 1'000'000'000 + 700);
}

} // namespace
} // namespace orle
