/*
 * Reads now from an installable function pointer, else from the process time base.
 */
#include "State/ViewerClock.h"

#include "Core/ProcessTimeBase.h"

#include <atomic>

namespace orle
{

namespace
{

std::atomic<ViewerClock::Function> g_clock{nullptr};

} // namespace

int64_t ViewerClock::Now()
{
    // Loaded once, so a concurrent Set takes effect from the next call.
    const Function function = g_clock.load(std::memory_order_acquire);
    return function != nullptr ? function() : ProcessTimeBase::NowNanoseconds();
}

void ViewerClock::Set(Function function)
{
    g_clock.store(function, std::memory_order_release);
}

} // namespace orle
