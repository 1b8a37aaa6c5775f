#pragma once

#include <cstdint>

namespace orle
{

// The process's high-resolution counter: CLOCK_MONOTONIC read as whole nanoseconds. It never goes backwards and is
// not affected by changes to the wall clock. Callers turn counter readings into nanoseconds with the frequency,
// so the formula they use stays right if the counter ever ticks at another rate.
[[nodiscard]] int64_t ReadPerformanceCounter();

// Counter ticks per second.
[[nodiscard]] constexpr int64_t GetPerformanceFrequency()
{
    return 1'000'000'000;
}

// Nanoseconds for a counter difference d at the given frequency, split so that d * 1e9 never overflows:
// (d / f) * 1e9 + ((d mod f) * 1e9) / f.
[[nodiscard]] constexpr int64_t CounterToNanoseconds(int64_t delta, int64_t frequency)
{
    return (delta / frequency) * 1'000'000'000 + ((delta % frequency) * 1'000'000'000) / frequency;
}

} // namespace orle
