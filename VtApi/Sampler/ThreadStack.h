#pragma once

#include "Sampler/SymbolInfo.h"

#include <cstdint>
#include <vector>

namespace orle
{

// The call stack of one thread at one sampling tick: the code addresses of its frames, outermost first, and, once
// resolved, the function of each. The innermost address is the thread's instruction pointer; every other one is a
// return address minus one, so that it lies inside the calling instruction and therefore inside the caller even when
// the call was the last instruction of a function that never returns.
//
// A plain value; owns its lists. Built by the sampling thread, read by whoever takes the sample set.
struct ThreadStack
{
    // A stack keeps at most this many addresses, the innermost ones.
    static constexpr size_t kMaxAddresses = 255;

    uint64_t threadId = 0;
    // Outermost first.
    std::vector<uint64_t> addresses;
    // The addresses resolved, same order; empty until the sample set is resolved.
    std::vector<SymbolInfo> frames;
    // How long the thread stood still for this stack, in nanoseconds, bounded from both sides: it stopped at some
    // moment between the interrupt (at most) and the report of its stop (at least), and ran again at its release.
    int64_t stoppedAtMostNanoseconds = 0;
    int64_t stoppedAtLeastNanoseconds = 0;
};

} // namespace orle
