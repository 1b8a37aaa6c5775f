#include "Core/ProcessTimeBase.h"

#include "Platform/Clock.h"

namespace orle
{

namespace
{

struct TimeBase
{
    int64_t frequency = GetPerformanceFrequency();
    int64_t start = ReadPerformanceCounter();
};

const TimeBase& GetTimeBase()
{
    // Built on first use, which the namespace-scope reference below makes happen during static initialisation.
    static const TimeBase timeBase;
    return timeBase;
}

[[maybe_unused]] const TimeBase& g_timeBaseAtStartup = GetTimeBase();

} // namespace

int64_t ProcessTimeBase::GetFrequency()
{
    return GetTimeBase().frequency;
}

int64_t ProcessTimeBase::GetStart()
{
    return GetTimeBase().start;
}

int64_t ProcessTimeBase::ToNanoseconds(int64_t counterReading)
{
    const TimeBase& base = GetTimeBase();
    return CounterToNanoseconds(counterReading - base.start, base.frequency);
}

int64_t ProcessTimeBase::NowNanoseconds()
{
    return ToNanoseconds(ReadPerformanceCounter());
}

} // namespace orle
