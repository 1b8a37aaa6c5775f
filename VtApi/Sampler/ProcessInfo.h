#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// One process of the machine as the system monitor lists it.
//
// A plain value; owns its texts. Copied by the sampling server into session configurations and process monitors.
struct ProcessInfo
{
    uint64_t pid = 0;
    // The process can be sampled: a 64-bit x86-64 ELF program that this process may trace.
    bool compatible = false;
    // The executable's file name (the kernel's short command name when the executable cannot be read).
    String name;
    // The full path of the executable; empty when it could not be read.
    String imagePath;
    // Share of the whole machine's processor time since the previous listing, 0 to 1 (0 on the first listing).
    float cpu = 0.0f;
};

} // namespace orle
