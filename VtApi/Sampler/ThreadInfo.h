#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// One thread of a watched process as the process monitor lists it.
//
// A plain value; owns its texts. Read by the sampling server for its thread list and by the sampling session for
// its labels and CPU counters.
struct ThreadInfo
{
    uint64_t tid = 0;
    // The innermost function at the moment of the update, or "Unknown".
    String location;
    // Smoothed share of one processor, 0 to 1.
    float cpu = 0.0f;
    // The thread's own name, or the process name followed by " Thread".
    String name;
};

} // namespace orle
