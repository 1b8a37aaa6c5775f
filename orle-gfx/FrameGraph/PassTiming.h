#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// How long one pass of a timed frame took (FrameGraph::GetPassTimings), for the graph dump: the pass's label, its
// set-up time, the CPU time its render task spent recording and the GPU time between the task's two timestamps, all
// in nanoseconds. A plain value.
struct PassTiming
{
    String label;
    uint64_t setupTime = 0;
    uint64_t cpuTime = 0;
    uint64_t gpuTime = 0;
};

} // namespace orle
