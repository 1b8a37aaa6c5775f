#include "Instance/TscClock.h"

#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <time.h>

namespace orle
{
namespace
{

constexpr int64_t kMillisecond = 1'000'000;

int64_t ReadThreadProcessorNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
constexpr int64_t kSecondsPerYear = 365LL * 86'400;

// A made-up 2 GHz counter whose time 0 lies half a second of its ticks before the real counter's present value, so
// that the switch points a refinement takes from the real counter fall just after the made-up readings. A clock
// started on it is read only with ToNanoseconds: Now would refine it from real readings.
class ModelCounter
{
public:
    static constexpr double kNanosecondsPerTick = 0.5;

    ModelCounter()
        : m_zero(TscClock::ReadCounter() - 1'000'000'000)
    {
    }

    // The readings of a calibration over its first 2 ms, exact.
    void StartClock(TscClock& clock) const { clock.Start(0, {m_zero, 0}, {m_zero + 4'000'000, 2 * kMillisecond}); }

    // CLOCK_MONOTONIC as the model has it at a counter value, plus an offset.
    [[nodiscard]] TscClock::Reading ReadingAt(uint64_t counter, int64_t offset = 0) const
    {
        return {counter, int64_t(double(counter - m_zero) * kNanosecondsPerTick) + offset};
    }

    [[nodiscard]] uint64_t GetZero() const { return m_zero; }

private:
    uint64_t m_zero;
};

TEST(TscClockTest, ACalibratedClockCountsFromItsOriginAlongsideMonotonicWithinTenMilliseconds)
{
    TscClock clock;
    const int64_t origin = ReadPerformanceCounter();
    // Processor time: a busy machine may keep the thread waiting, which is not the calibration's cost.
    const int64_t processorBefore = ReadThreadProcessorNanoseconds();
    clock.Calibrate(origin);
    EXPECT_LE(ReadThreadProcessorNanoseconds() - processorBefore, 10 * kMillisecond);
    EXPECT_GE(clock.GetCalibrationNanoseconds(), TscClock::kCalibrationNanoseconds);
    // Right after the calibration its rate error has had no time to add up: only the readings' own error shows.
    constexpr int64_t kTolerance = 10'000;
    const int64_t before = ReadPerformanceCounter() - origin;
    const int64_t now = clock.Now();
    const int64_t after = ReadPerformanceCounter() - origin;
    EXPECT_GE(now, before - kTolerance);
    EXPECT_LE(now, after + kTolerance);
}

TEST(TscClockTest, CounterValuesBecomeNanosecondsWithoutOverflowForOverACenturyAtAnyRate)
{
    struct Rate
    {
        const char* what;
        uint64_t ticksPerSecond;
    };
    const Rate rates[] = {
        {"100 MHz", 100'000'000}, {"1 GHz", 1'000'000'000}, {"2.1 GHz", 2'100'000'000}, {"3.3 GHz", 3'300'000'000}};
    struct Duration
    {
        const char* what;
        uint64_t seconds;
    };
    // A century and a half is as long as a 64-bit counter at 3.3 GHz runs before it wraps.
    const Duration durations[] = {{"a second", 1},
                                  {"a day", 86'400},
                                  {"a year", kSecondsPerYear},
                                  {"a century and a half", 150 * kSecondsPerYear}};
    constexpr uint64_t kFirstCounter = 1'000;
    for(const Rate& rate : rates)
    {
        TscClock clock;
        clock.Start(0, {kFirstCounter, 0}, {kFirstCounter + rate.ticksPerSecond / 500, 2 * kMillisecond});
        for(const Duration& duration : durations)
        {
            const int64_t expected = int64_t(duration.seconds) * 1'000'000'000;
            const int64_t converted = clock.ToNanoseconds(kFirstCounter + duration.seconds * rate.ticksPerSecond);
            // The multiplier's 40 fraction bits hold a tick's length to within a few 1e-12 of itself.
            EXPECT_NEAR(double(converted), double(expected), 1.0 + double(expected) * 1e-11)
                << rate.what << ", " << duration.what;
        }
    }
}

TEST(TscClockTest, ARefinementContinuesTheConversionAndSteersItOntoMonotonicByTheNextRefinement)
{
    // The offset CLOCK_MONOTONIC shows at the refinement's reading, and the offset the clock should keep at the
    // next refinement point: none, unless closing it would change the rate by more than the steering bound allows
    // over the 100 ms until then (500 ppm of 100 ms is 50 us).
    struct Case
    {
        const char* what;
        int64_t monotonicOffset;
        int64_t remainingOffset;
    };
    const Case cases[] = {
        {"in step", 0, 0},
        {"monotonic 30 us ahead", 30'000, 0},
        {"monotonic 30 us behind", -30'000, 0},
        {"monotonic 1 ms ahead", 1'000'000, -950'000},
        {"monotonic 1 ms behind", -1'000'000, 950'000},
    };
    for(const Case& testCase : cases)
    {
        const ModelCounter model;
        TscClock clock;
        model.StartClock(clock);
        const TscClock::Reading reading = model.ReadingAt(TscClock::ReadCounter(), testCase.monotonicOffset);
        clock.Refine(reading);
        const uint64_t refined = TscClock::ReadCounter();
        EXPECT_EQ(clock.GetRefinementCount(), 1u) << testCase.what;

        // Where CLOCK_MONOTONIC is by the rate measured from the start to the reading.
        const double rate = double(reading.monotonic) / double(reading.counter - model.GetZero());
        const uint64_t next = clock.GetNextRefinementCounter();
        const double expected = double(reading.monotonic) + double(next - reading.counter) * rate;
        // The new segment starts when Refine runs, after the reading: the steering then has that much less time
        // before the next refinement, at most 500 ppm of it less correction (a slow or busy machine, or a
        // sanitizer build, can put a few hundred microseconds between the two).
        const double lateStart = double(refined - reading.counter) * rate;
        EXPECT_NEAR(double(clock.ToNanoseconds(next)) - expected, double(testCase.remainingOffset),
                    100.0 + lateStart * 500e-6)
            << testCase.what;

        // The new segment starts some microseconds after the reading: over the next 10 ms of ticks, every tick
        // adds 0 or 1 ns (a tick is half a nanosecond), with no step where the segments meet.
        int64_t previous = clock.ToNanoseconds(reading.counter);
        int64_t smallestStep = 1;
        int64_t largestStep = 0;
        for(uint64_t counter = reading.counter + 1; counter < reading.counter + 20'000'000; ++counter)
        {
            const int64_t now = clock.ToNanoseconds(counter);
            smallestStep = std::min(smallestStep, now - previous);
            largestStep = std::max(largestStep, now - previous);
            previous = now;
        }
        EXPECT_EQ(smallestStep, 0) << testCase.what;
        EXPECT_EQ(largestStep, 1) << testCase.what;
    }
}

TEST(TscClockTest, RefinementIntervalsDoubleFromFiftyMillisecondsUpToTwoSeconds)
{
    const ModelCounter model;
    TscClock clock;
    model.StartClock(clock);
    // Each interval is counted from the refinement's switch, which lies 10 us after the counter read inside the
    // refinement: between this thread's reads before and after it, however long a busy machine keeps the thread.
    constexpr int64_t kSwitchDelayTicks = 20'000;
    EXPECT_NEAR(double(clock.GetNextRefinementCounter() - (model.GetZero() + 4'000'000)) *
                    ModelCounter::kNanosecondsPerTick,
                50.0 * kMillisecond, 1.0);
    const int64_t intervals[] = {100, 200, 400, 800, 1600, 2000, 2000};
    for(const int64_t interval : intervals)
    {
        const uint64_t before = TscClock::ReadCounter();
        clock.Refine(model.ReadingAt(before));
        const uint64_t after = TscClock::ReadCounter();
        const uint64_t switchCounter = clock.GetNextRefinementCounter() -
                                       uint64_t(double(interval * kMillisecond) / ModelCounter::kNanosecondsPerTick);
        EXPECT_GE(switchCounter + 1, before) << interval << " ms";
        EXPECT_LE(switchCounter, after + kSwitchDelayTicks) << interval << " ms";
    }
}

} // namespace
} // namespace orle
