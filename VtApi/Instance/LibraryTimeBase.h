#pragma once

#include <cstdint>
#include <string_view>

namespace orle
{

// Where the library's time stamps come from.
enum class TimeSource
{
    // clock_gettime(CLOCK_MONOTONIC).
    Monotonic,
    // The processor's time-stamp counter through the library's TscClock, kept within 100 us of CLOCK_MONOTONIC.
    TimeStampCounter,
};

// The library's clock: every time stamp it takes is a count of nanoseconds since the library was loaded. Before any
// other static object of the library is built, the load reads CLOCK_MONOTONIC (time 0) and chooses the source: the
// time-stamp counter where the processor says it is invariant and the kernel trusts it as a clock source, unless
// the environment variable VTAPI_CLOCK_MONOTONIC asks for CLOCK_MONOTONIC; then it calibrates the counter. Nothing
// is chosen again; instances come and go but share this time base, so their time stamps are comparable.
//
// Owns a few process-wide values and the library's TscClock. Any thread; the values are written only during load.
class LibraryTimeBase
{
public:
    // The environment variable that keeps the library on CLOCK_MONOTONIC: any value but empty or "0".
    static constexpr const char* kForceMonotonicVariable = "VTAPI_CLOCK_MONOTONIC";

    // The platform counter's ticks per second (Platform/Clock.h, CLOCK_MONOTONIC), as read at load.
    [[nodiscard]] static int64_t GetFrequency();
    // The platform counter's value at load: time 0.
    [[nodiscard]] static int64_t GetStart();

    // Nanoseconds since load, now: with the time-stamp counter a counter read, a few loads, a multiply and a shift;
    // with CLOCK_MONOTONIC a clock_gettime and a subtraction.
    [[nodiscard]] static int64_t NowNanoseconds();

    // Nanoseconds since load for a platform counter value, with the split formula (d / f) * 1e9 + ((d mod f) * 1e9)
    // / f that keeps the product from overflowing however long the program runs. It is NowNanoseconds's own
    // conversion on CLOCK_MONOTONIC; on the time-stamp counter the two differ by at most 100 us.
    [[nodiscard]] static int64_t CounterToLibraryNanoseconds(int64_t counterValue);

    // The source chosen at load.
    [[nodiscard]] static TimeSource GetSource();
    // The processor time the load spent choosing the source and calibrating the counter, in nanoseconds (a busy
    // machine may keep the loading thread waiting longer).
    [[nodiscard]] static int64_t GetCalibrationNanoseconds();

    // The choice made at load, from its inputs: the variable's value (null when unset), whether the processor
    // reports an invariant counter, and the text of the kernel's available_clocksource list (empty when unread).
    [[nodiscard]] static TimeSource ChooseSource(const char* forceMonotonic, bool invariantCounter,
                                                 std::string_view availableClocksources);
    // The same choice for this process as it is now: its environment, its processor and its kernel.
    [[nodiscard]] static TimeSource DetectSource();
};

} // namespace orle
