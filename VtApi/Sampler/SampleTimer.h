#pragma once

#include <cstdint>
#include <optional>

namespace orle
{

// Paces the sampling thread at a fixed rate on the performance counter. The first wait returns one period after
// construction; a tick that overruns its period makes the following waits return at once until the
// schedule has caught up, so no tick is skipped and late ticks run back to back.
//
// The wait spins on the counter rather than sleeping: at thousands of ticks per second the scheduler's sleep
// granularity would be coarser than a period. The sampling thread therefore keeps one processor busy.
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

private:
    SampleTimer(int64_t period, int64_t nextDue)
        : m_period(period)
        , m_nextDue(nextDue)
    {
    }

    // Counter ticks between two ticks of the sampler.
    int64_t m_period;
    // Counter value at which the next wait returns.
    int64_t m_nextDue;
};

} // namespace orle
