#pragma once

#include <cstdint>

namespace orle
{

// The viewer's clock: nanoseconds since the process started, from the performance counter. The counter's start
// value and frequency are read once during static initialisation and never change, so every thread converts
// readings the same way. Used by the timers, the live client's statistics and the discovery service.
class ProcessTimeBase
{
public:
    // Performance-counter ticks per second.
    [[nodiscard]] static int64_t GetFrequency();

    // The performance-counter value at start-up.
    [[nodiscard]] static int64_t GetStart();

    // Nanoseconds since start-up for a counter reading q:
    // d = q - start, (d / frequency) * 1e9 + ((d mod frequency) * 1e9) / frequency.
    [[nodiscard]] static int64_t ToNanoseconds(int64_t counterReading);

    // Nanoseconds since start-up now.
    [[nodiscard]] static int64_t NowNanoseconds();
};

} // namespace orle
