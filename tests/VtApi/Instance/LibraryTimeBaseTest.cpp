/*
 * Tests the time base the library sets up at load. Its frequency and start must match the platform
 * counter, and NowNanoseconds must count from that start without going backwards, whether one
 * thread or several read it. CounterToLibraryNanoseconds must stay exact over long runs, and
 * ChooseSource may pick the time-stamp counter only when the variable, the processor and the
 * kernel's clocksource list all allow it. Two tests also run a separately calibrated TscClock next
 * to the library clock. They check that it stays close to CLOCK_MONOTONIC, which
 * ReadPerformanceCounter supplies here in nanoseconds, and that it refines itself while threads
 * read it.
 */
#include "Instance/LibraryTimeBase.h"

#include "Instance/TscClock.h"
#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// How far the time stamps may be from CLOCK_MONOTONIC since load.
constexpr int64_t kMostOffset = 100'000;

// A clock under test: a name, its time now, and the CLOCK_MONOTONIC time it counts from.
struct NamedClock
{
    const char* what;
    std::function<int64_t()> now;
    // Subtracted from the reference reading so that a clock and CLOCK_MONOTONIC are compared from
    // the same zero; 0 where only the order of readings matters.
    int64_t origin;
};

TEST(LibraryTimeBaseTest, TimeBaseWasCapturedAtLoadAndNowCountsFromIt)
{
    EXPECT_EQ(LibraryTimeBase::GetFrequency(), GetPerformanceFrequency());
    EXPECT_GT(LibraryTimeBase::GetStart(), 0);
    // On CLOCK_MONOTONIC the time is the counter's own; the time-stamp counter keeps within 100 us of it.
    const int64_t tolerance = LibraryTimeBase::GetSource() == TimeSource::Monotonic ? 0 : kMostOffset;
    // Bracketing the read: with a start of 1000, before 5000 and after 5200, a monotonic source
    // must give a value in [4000, 4200].
    const int64_t before = ReadPerformanceCounter();
    const int64_t now = LibraryTimeBase::NowNanoseconds();
    const int64_t after = ReadPerformanceCounter();
    EXPECT_GE(now, before - LibraryTimeBase::GetStart() - tolerance);
    EXPECT_LE(now, after - LibraryTimeBase::GetStart() + tolerance);
    // Load happened before any test ran, so time since load cannot be negative.
    EXPECT_GE(now, 0);
}

TEST(LibraryTimeBaseTest, SuccessiveTimeStampsNeverGoBackwards)
{
    int64_t previous = LibraryTimeBase::NowNanoseconds();
    // ASSERT stops at the first backward step, so one failure does not flood the output.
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
        // For example, "a day and a bit" is 86,400,123,456,789 ns. "Two centuries" is
        // 6,307,200,000 s, about 6.3e18 ns, still below the int64 limit of about 9.2e18.
        const int64_t elapsed = testCase.seconds * 1'000'000'000 + testCase.extraNanoseconds;
        // The expected value is elapsed itself, so this relies on the counter ticking in
        // nanoseconds, as the first test's zero tolerance does too.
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
    // Expected: 2,592,000 s in nanoseconds, plus 700 ns for the 7 leftover ticks at 100 ns each.
    // The direct product, about 2.6e13 ticks times 1e9, is near 2.6e22, far past int64.
    EXPECT_EQ(CounterToNanoseconds(ticks, kFrequency), 30LL * 86'400 * 1'000'000'000 + 700);
}

TEST(LibraryTimeBaseTest, TheCounterIsChosenOnlyWhereProcessorAndKernelTrustItAndTheVariableAllowsIt)
{
    struct Case
    {
        const char* what;
        const char* forceMonotonic;
        bool invariantCounter;
        const char* availableClocksources;
        TimeSource expected;
    };
    // The variable is ignored only when unset, empty or "0"; any other text forces Monotonic. The
    // counter also needs the invariant flag and the exact token "tsc" somewhere in the list:
    // "tsc-early" does not count, and an empty list means Monotonic.
    const Case cases[] = {
        {"trusted counter", nullptr, true, "tsc hpet acpi_pm \n", TimeSource::TimeStampCounter},
        {"trusted counter last in the list", nullptr, true, "kvm-clock tsc\n", TimeSource::TimeStampCounter},
        {"variable empty", "", true, "tsc\n", TimeSource::TimeStampCounter},
        {"variable 0", "0", true, "tsc\n", TimeSource::TimeStampCounter},
        {"variable 1", "1", true, "tsc\n", TimeSource::Monotonic},
        {"variable any other text", "yes", true, "tsc\n", TimeSource::Monotonic},
        {"counter not invariant", nullptr, false, "tsc hpet\n", TimeSource::Monotonic},
        {"kernel marked it unstable", nullptr, true, "kvm-clock \n", TimeSource::Monotonic},
        {"only the early boot counter", nullptr, true, "tsc-early hpet\n", TimeSource::Monotonic},
        {"list unreadable", nullptr, true, "", TimeSource::Monotonic},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(LibraryTimeBase::ChooseSource(testCase.forceMonotonic, testCase.invariantCounter,
                                                testCase.availableClocksources),
                  testCase.expected)
            << testCase.what;
    }
}

TEST(LibraryTimeBaseTest, LoadChoseTheSourceThisProcessHasWithinTenMilliseconds)
{
    // DetectSource repeats the detection now, and it must agree with the choice made at load.
    EXPECT_EQ(LibraryTimeBase::GetSource(), LibraryTimeBase::DetectSource());
    EXPECT_GT(LibraryTimeBase::GetCalibrationNanoseconds(), 0);
    EXPECT_LE(LibraryTimeBase::GetCalibrationNanoseconds(), 10'000'000);
}

TEST(LibraryTimeBaseTest, EveryThreadSeesNonDecreasingTimesFromEitherSource)
{
    // The library's clock, whichever source this machine gives it, and the counter's conversion on its own, which
    // also crosses its first refinements while the threads read it.
    TscClock counterClock;
    const NamedClock clocks[] = {
        {"library clock", [] { return LibraryTimeBase::NowNanoseconds(); }, 0},
        {"time-stamp counter", [&counterClock] { return counterClock.Now(); }, 0},
    };
    constexpr int kThreads = 4;
    constexpr auto kDuration = std::chrono::milliseconds(800);
    // Calibrated before any thread reads it, since Now converts with the calibration's result.
    counterClock.Calibrate(ReadPerformanceCounter());
    for(const NamedClock& clock : clocks)
    {
        std::atomic<int64_t> backwardSteps{0};
        std::atomic<int64_t> reads{0};
        std::vector<std::thread> threads;
        for(int thread = 0; thread < kThreads; ++thread)
        {
            threads.emplace_back(
                [&clock, &backwardSteps, &reads, kDuration]
                {
                    const auto end = std::chrono::steady_clock::now() + kDuration;
                    // Each thread keeps its own previous value, so a step counts as backward only
                    // within one thread's sequence.
                    int64_t previous = clock.now();
                    int64_t count = 0;
                    int64_t backwards = 0;
                    while(std::chrono::steady_clock::now() < end)
                    {
                        // The deadline is checked once per 1000 reads, so reads stay dense and
                        // contend with the clock's refinements.
                        for(int i = 0; i < 1000; ++i)
                        {
                            const int64_t now = clock.now();
                            backwards += now < previous ? 1 : 0;
                            previous = now;
                        }
                        count += 1000;
                    }
                    // Counts are summed locally and added once, keeping the atomics out of the
                    // timed loop.
                    backwardSteps.fetch_add(backwards);
                    reads.fetch_add(count);
                });
        }
        for(std::thread& thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(backwardSteps.load(), 0) << clock.what;
        // More than 10,000 reads shows that the threads really exercised the clock.
        EXPECT_GT(reads.load(), 10'000) << clock.what;
    }
    // The refinements happen during the threads' reads, so monotonicity held across switches
    // between segments.
    EXPECT_GE(counterClock.GetRefinementCount(), 3u);
}

// Long: left out of the sanitizer build by its name (tools/run-tests.sh).
TEST(LibraryTimeBaseTest, BothSourcesStayWithinAHundredMicrosecondsOfMonotonicOverASixtySecondRun)
{
    TscClock counterClock;
    // The origin is taken before Calibrate, so the clock's Now counts from it, just as the library
    // clock counts from GetStart.
    const int64_t counterOrigin = ReadPerformanceCounter();
    counterClock.Calibrate(counterOrigin);
    const NamedClock clocks[] = {
        {"library clock", [] { return LibraryTimeBase::NowNanoseconds(); }, LibraryTimeBase::GetStart()},
        {"time-stamp counter", [&counterClock] { return counterClock.Now(); }, counterOrigin},
    };
    int64_t largestOffsets[std::size(clocks)] = {};
    // A run of 60 s on the nanosecond reference.
    const int64_t end = ReadPerformanceCounter() + 60'000'000'000;
    int samples = 0;
    while(ReadPerformanceCounter() < end)
    {
        for(size_t index = 0; index < std::size(clocks); ++index)
        {
            // CLOCK_MONOTONIC read on both sides: time this thread spends descheduled is not counted as an offset.
            const NamedClock& clock = clocks[index];
            const int64_t before = ReadPerformanceCounter() - clock.origin;
            const int64_t now = clock.now();
            const int64_t after = ReadPerformanceCounter() - clock.origin;
            // The distance outside [before, after], and zero inside it. For example, with before
            // 1000 and after 1040, a reading of 990 or 1050 gives 10.
            const int64_t offset = now < before ? before - now : now > after ? now - after : 0;
            largestOffsets[index] = std::max(largestOffsets[index], offset);
        }
        ++samples;
        // A 10 ms pause allows at most about 6000 samples in 60 s; more than 1000 must fit even on
        // a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(samples, 1000);
    for(size_t index = 0; index < std::size(clocks); ++index)
    {
        EXPECT_LE(largestOffsets[index], kMostOffset) << clocks[index].what;
        // Recorded in the test's output, so the margin each clock kept can be seen even when the
        // test passes.
        RecordProperty(std::string("largest offset ns, ") + clocks[index].what, std::to_string(largestOffsets[index]));
    }
    // Refined every 2 s once the intervals have grown.
    EXPECT_GE(counterClock.GetRefinementCount(), 20u);
}

} // namespace
} // namespace orle
