#include "Sampler/SamplingLock.h"

namespace orle
{

std::unique_lock<std::mutex> SamplingLock::Acquire()
{
    // A function-local object: built on first use, so that no order of static construction matters.
    static std::mutex mutex;
    return std::unique_lock<std::mutex>(mutex);
}

} // namespace orle
