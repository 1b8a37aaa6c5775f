#pragma once

#include <mutex>

namespace orle
{

// The process-wide lock that keeps stack walks and symbol resolutions apart. A sampling session's thread and a
// process monitor's location lookup (on the sampling server's caller's thread) may both walk at the same time; the
// unwinder and symbol tables of elfutils are not made for concurrent use, and two walks at once would also double
// the time the sampled threads stand still. Holding this lock while a thread is stopped also guarantees that a
// thread is never stopped by two samplers at once.
//
// Owns one mutex for the life of the library. Any thread.
class SamplingLock
{
public:
    // Waits until no other walk or resolution runs; the walk or resolution runs while the returned lock is held.
    [[nodiscard]] static std::unique_lock<std::mutex> Acquire();
};

} // namespace orle
