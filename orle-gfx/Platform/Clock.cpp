#include "Platform/Clock.h"

#include <ctime>

namespace orle
{

int64_t ReadPerformanceCounter()
{
    timespec now{};
    // CLOCK_MONOTONIC cannot fail with a valid pointer on Linux; a zero reading would only stall the clock.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace orle
