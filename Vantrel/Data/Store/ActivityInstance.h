#pragma once

#include <cstddef>
#include <cstdint>

namespace orle
{

// One completed activity as the timeline's instanced draw reads it: a vertex-buffer record of 24 bytes. The 64-bit
// start and duration are split into two 32-bit words each, high word first, because the vertex format reads them as
// unsigned integer pairs.
//
//   0         4         8         12        16  17  18  19  20        24
//   | start hi| start lo| dur hi  | dur lo  | r | g | b | d | reserved|
//
// The reserved word is never written: staging memory is not cleared, so its content is undefined.
#pragma pack(push, 1)
struct ActivityInstance
{
    uint32_t startHigh;
    uint32_t startLow;
    uint32_t durationHigh;
    uint32_t durationLow;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t depth;
    uint32_t reserved;
};
#pragma pack(pop)

static_assert(sizeof(ActivityInstance) == 24);
static_assert(offsetof(ActivityInstance, startHigh) == 0);
static_assert(offsetof(ActivityInstance, startLow) == 4);
static_assert(offsetof(ActivityInstance, durationHigh) == 8);
static_assert(offsetof(ActivityInstance, durationLow) == 12);
static_assert(offsetof(ActivityInstance, red) == 16);
static_assert(offsetof(ActivityInstance, green) == 17);
static_assert(offsetof(ActivityInstance, blue) == 18);
static_assert(offsetof(ActivityInstance, depth) == 19);
static_assert(offsetof(ActivityInstance, reserved) == 20);

} // namespace orle
