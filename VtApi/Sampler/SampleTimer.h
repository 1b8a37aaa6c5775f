#pragma once

#include <cstdint>
#include <optional>

namespace orle
{

// Paces the sampling thread at a fixed rate on the performance counter. The first wait returns one period after
// construction; a tick that overruns its period makes the following waits return at once until the
// schedule has caught up, so no tick is skipped and late ticks run back to back.
//
// The wait sleeps until shortly before the due time (an absolute sleep on the monotonic clock) and spins only the
// last stretch, because a sleep ends late by the scheduler's wake-up latency (tens to a hundred microseconds), which
// at a thousand ticks per second would be a tenth of a period. The stretch follows the latencies seen: it is a little
// longer than the latest late wake-ups, so ticks stay as punctual as a pure spin while the sampling thread sleeps
// most of the period instead of keeping a processor busy.
//
// Owns nothing but its schedule. Used only by the sampling session's thread.
class SampleTimer
{
public:
    // None when the rate is 0 or above the counter's frequency (the period would be 0 ticks or a division by zero).
    [[nodiscard]] static std::optional<SampleTimer> Create(uint32_t sampleRateHz);

    // Whether a rate can pace a timer.
    [[nodiscard]] static bool IsValidRate(uint64_t sampleRateHz);

    // Returns at the next due time, then moves the due time one period on.
    void Wait();

    [[nodiscard]] int64_t GetPeriod() const { return m_period; }
    // The stretch before a due time that is spun rather than slept, in counter ticks.
    [[nodiscard]] int64_t GetSpinMargin() const { return m_spinMargin; }

private:
    // The shortest and the first spun stretch, in nanoseconds; the stretch never exceeds half a period.
    static constexpr int64_t kMinimumSpinNanoseconds = 20'000;
    static constexpr int64_t kInitialSpinNanoseconds = 200'000;

    SampleTimer(int64_t period, int64_t nextDue);

    // Counter ticks between two ticks of the sampler.
    int64_t m_period;
    // Counter value at which the next wait returns.
    int64_t m_nextDue;
    int64_t m_spinMargin;
    int64_t m_minimumSpinMargin;
};

} // namespace orle
