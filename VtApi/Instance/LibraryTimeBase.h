#pragma once

#include <cstdint>

namespace orle
{

// The library's clock: every time stamp it takes is a count of nanoseconds since the library was loaded. The
// counter frequency and the counter value at load are read once, before any other static object of the library is
// built, and never again; instances come and go but share this time base, so their time stamps are comparable.
//
// Owns two process-wide integers. Any thread; they are written only during load.
class LibraryTimeBase
{
public:
    // Counter ticks per second, as read at load.
    [[nodiscard]] static int64_t GetFrequency();
    // The counter value at load: time 0.
    [[nodiscard]] static int64_t GetStart();

    // Nanoseconds since load, now. One counter read and a division by a constant.
    [[nodiscard]] static int64_t NowNanoseconds();

    // Nanoseconds since load for a counter value, with the split formula (d / f) * 1e9 + ((d mod f) * 1e9) / f that
    // keeps the product from overflowing however long the program runs.
    [[nodiscard]] static int64_t CounterToLibraryNanoseconds(int64_t counterValue);
};

} // namespace orle
