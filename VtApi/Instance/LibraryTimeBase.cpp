#include "Instance/LibraryTimeBase.h"

#include "Instance/TscClock.h"
#include "Platform/Clock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace orle
{

namespace
{

// The clock sources the kernel could use. It drops "tsc" from the list when its watchdog or a boot option marks
// the counter unstable (unsynchronised between processors, or stopping in deep sleep).
constexpr const char* kAvailableClocksourcePath = "/sys/devices/system/clocksource/clocksource0/available_clocksource";

// Constant-initialised, then filled by CaptureLibraryTimeBase below.
int64_t g_frequency = 0;
int64_t g_start = 0;
TimeSource g_source = TimeSource::Monotonic;
int64_t g_calibrationNanoseconds = 0;
constinit TscClock g_tscClock;

// The list's text, read with plain system calls: it runs before the library's static objects.
std::string_view ReadAvailableClocksources(char (&buffer)[512])
{
    const int file = open(kAvailableClocksourcePath, O_RDONLY | O_CLOEXEC);
    if(file < 0)
    {
        return {};
    }
    const ssize_t length = read(file, buffer, sizeof(buffer));
    close(file);
    return length > 0 ? std::string_view(buffer, size_t(length)) : std::string_view();
}

bool ListsWord(std::string_view list, std::string_view word)
{
    size_t position = 0;
    while(position < list.size())
    {
        const size_t end = list.find_first_of(" \t\n", position);
        const std::string_view entry = list.substr(position, end == std::string_view::npos ? end : end - position);
        if(entry == word)
        {
            return true;
        }
        if(end == std::string_view::npos)
        {
            break;
        }
        position = end + 1;
    }
    return false;
}

// The loading thread's processor time: what the load itself costs, without the time a busy machine keeps the
// thread waiting.
int64_t ReadThreadProcessorNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Runs before the library's C++ static objects (which use the default priority), so that time 0 is the first thing
// the library does when it is loaded and every object built afterwards may take time stamps.
__attribute__((constructor(101))) void CaptureLibraryTimeBase()
{
    g_frequency = GetPerformanceFrequency();
    g_start = ReadPerformanceCounter();
    const int64_t processorBefore = ReadThreadProcessorNanoseconds();
    g_source = LibraryTimeBase::DetectSource();
    if(g_source == TimeSource::TimeStampCounter)
    {
        g_tscClock.Calibrate(g_start);
    }
    g_calibrationNanoseconds = ReadThreadProcessorNanoseconds() - processorBefore;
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
    if(g_source == TimeSource::TimeStampCounter)
    {
        return g_tscClock.Now();
    }
    return CounterToLibraryNanoseconds(ReadPerformanceCounter());
}

int64_t LibraryTimeBase::CounterToLibraryNanoseconds(int64_t counterValue)
{
    // The platform's frequency is a compile-time constant, so the two divisions become multiplications; the value
    // read at load is the same number.
    return CounterToNanoseconds(counterValue - g_start, GetPerformanceFrequency());
}

TimeSource LibraryTimeBase::GetSource()
{
    return g_source;
}

int64_t LibraryTimeBase::GetCalibrationNanoseconds()
{
    return g_calibrationNanoseconds;
}

TimeSource LibraryTimeBase::ChooseSource(const char* forceMonotonic, bool invariantCounter,
                                         std::string_view availableClocksources)
{
    const std::string_view forced = forceMonotonic != nullptr ? forceMonotonic : "";
    if(!forced.empty() && forced != "0")
    {
        return TimeSource::Monotonic;
    }
    return invariantCounter && ListsWord(availableClocksources, "tsc") ? TimeSource::TimeStampCounter
                                                                       : TimeSource::Monotonic;
}

TimeSource LibraryTimeBase::DetectSource()
{
    const char* forceMonotonic = std::getenv(kForceMonotonicVariable);
    // The cheap checks first: the list is read only when the answer depends on it.
    if(ChooseSource(forceMonotonic, TscClock::ProcessorHasInvariantCounter(), "tsc") == TimeSource::Monotonic)
    {
        return TimeSource::Monotonic;
    }
    char buffer[512];
    return ChooseSource(forceMonotonic, true, ReadAvailableClocksources(buffer));
}

} // namespace orle
