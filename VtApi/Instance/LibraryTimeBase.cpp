#include "Instance/LibraryTimeBase.h"

#include "Platform/Clock.h"

namespace orle
{

namespace
{

// Constant-initialised to 0, then filled by CaptureLibraryTimeBase below.
int64_t g_frequency = 0;
int64_t g_start = 0;

// Runs before the library's C++ static objects (which use the default priority), so that time 0 is the first thing
// the library does when it is loaded and every object built afterwards may take time stamps.
__attribute__((constructor(101))) void CaptureLibraryTimeBase()
{
    g_frequency = GetPerformanceFrequency();
    g_start = ReadPerformanceCounter();
}

} // namespace

int64_t LibraryTimeBase::GetFrequency()
{
    return g_frequency;
}

int64_t LibraryTimeBase::GetStart()
{
    return g_start;
}

int64_t LibraryTimeBase::NowNanoseconds()
{
    return CounterToLibraryNanoseconds(ReadPerformanceCounter());
}

int64_t LibraryTimeBase::CounterToLibraryNanoseconds(int64_t counterValue)
{
    // The platform's frequency is a compile-time constant, so the two divisions become multiplications; the value
    // read at load is the same number.
    return CounterToNanoseconds(counterValue - g_start, GetPerformanceFrequency());
}

} // namespace orle
