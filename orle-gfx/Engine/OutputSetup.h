#pragma once

#include "Engine/FrameGraphImageID.h"
#include "Engine/Outputs/GfxOutputID.h"

#include <cstddef>
#include <cstdint>

namespace orle
{

// The outputs one frame renders into, as the engine registered them with the frame's graph; found by the passes
// through FrameData::Get<OutputSetup>. A plain record built on the stack and copied into the frame data:
//
//   | count u64 | entry 0 (40 bytes) | entry 1 | ... | entry 50 |
//   entry: | output id (index u64, generation u64) | width u32 | height u32 | image id (index u64, generation u64) |
//
// Entries past the count are zero.
struct OutputSetup
{
    static constexpr uint64_t kMaxOutputs = 51;

    struct Entry
    {
        GfxOutputID output;
        uint32_t width = 0;
        uint32_t height = 0;
        FrameGraphImageID image;
    };

    uint64_t count = 0;
    Entry entries[kMaxOutputs] = {};
};

static_assert(sizeof(OutputSetup::Entry) == 40);
static_assert(offsetof(OutputSetup::Entry, width) == 16 && offsetof(OutputSetup::Entry, image) == 24);
static_assert(sizeof(OutputSetup) == 8 + 40 * OutputSetup::kMaxOutputs);

} // namespace orle
