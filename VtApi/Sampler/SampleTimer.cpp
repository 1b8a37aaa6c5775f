#include "Sampler/SampleTimer.h"

#include "Platform/Clock.h"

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

void SampleTimer::Wait()
{
    while(ReadPerformanceCounter() < m_nextDue)
    {
        __builtin_ia32_pause();
    }
    m_nextDue += m_period;
}

} // namespace orle
