#pragma once

#include <cstdint>

namespace orle
{

// The viewer's clock as the session state reads it: nanoseconds since the process's time base
// (ProcessTimeBase::NowNanoseconds) unless another function is installed. The live timeline ends at this clock
// plus the snapshot's clock offset.
//
// Process-wide and read on the state controller thread; the function pointer is swapped atomically, so a test may
// install a fixed "now" while a controller runs.
class ViewerClock
{
public:
    using Function = int64_t (*)();

    // The installed clock's reading now.
    [[nodiscard]] static int64_t Now();

    // Installs function as the clock; null restores the process's time base.
    static void Set(Function function);
};

} // namespace orle
