#pragma once

#include "Sampler/ProcessInfo.h"

#include "Core/String.h"

#include <cstdint>
#include <vector>

namespace orle
{

// What a sampling session is asked to do: which process, which of its threads, how often, and under which name the
// session's TCP output announces itself.
//
// A plain value; owns its texts and lists. Built by the sampling server from a start request and copied into the
// session, which keeps it for its whole life.
struct SamplingSessionConfig
{
    static constexpr uint32_t kDefaultSampleRateHz = 10000;

    ProcessInfo process;
    // In request order; empty samples every thread of the process and follows threads as they come and go.
    std::vector<uint64_t> threadIds;
    // The process name followed by " Sampler".
    String name;
    // Fold directly recursive calls into one frame.
    bool foldRecursions = false;
    // Ticks per second; the server accepts 1 to the clock's frequency.
    uint32_t sampleRateHz = kDefaultSampleRateHz;
};

} // namespace orle
