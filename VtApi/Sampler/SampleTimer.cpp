#include "Sampler/SampleTimer.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <ctime>

namespace orle
{

bool SampleTimer::IsValidRate(uint64_t sampleRateHz)
{
    return sampleRateHz != 0 && sampleRateHz <= uint64_t(GetPerformanceFrequency());
}

std::optional<SampleTimer> SampleTimer::Create(uint32_t sampleRateHz)
{
    if(!IsValidRate(sampleRateHz))
    {
        return std::nullopt;
    }
    const int64_t period = GetPerformanceFrequency() / int64_t(sampleRateHz);
    return SampleTimer(period, ReadPerformanceCounter() + period);
}

SampleTimer::SampleTimer(int64_t period, int64_t nextDue)
    : m_period(period)
    , m_nextDue(nextDue)
{
    const int64_t frequency = GetPerformanceFrequency();
    m_minimumSpinMargin = std::min(period / 2, kMinimumSpinNanoseconds * frequency / 1'000'000'000);
    m_spinMargin = std::clamp(kInitialSpinNanoseconds * frequency / 1'000'000'000, m_minimumSpinMargin, period / 2);
}

void SampleTimer::Wait()
{
    const int64_t wakeAt = m_nextDue - m_spinMargin;
    if(ReadPerformanceCounter() < wakeAt)
    {
        const int64_t nanoseconds = CounterToNanoseconds(wakeAt, GetPerformanceFrequency());
        const timespec until = {time_t(nanoseconds / 1'000'000'000), long(nanoseconds % 1'000'000'000)};
        // The counter is the monotonic clock; an interrupted sleep only shortens the wait, which the spin covers.
        static_cast<void>(clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr));
        // The stretch adapts to how late sleeps end: one and a half times the latest lateness, decaying slowly
        // towards the minimum when wake-ups are punctual.
        const int64_t late = ReadPerformanceCounter() - wakeAt;
        const int64_t wanted = late + late / 2;
        m_spinMargin =
            std::clamp(std::max(wanted, m_spinMargin - m_spinMargin / 64), m_minimumSpinMargin, m_period / 2);
    }
    while(ReadPerformanceCounter() < m_nextDue)
    {
        __builtin_ia32_pause();
    }
    m_nextDue += m_period;
}

} // namespace orle
