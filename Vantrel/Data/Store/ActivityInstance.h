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
// The reserved word is never written into an upload's staging memory (WriteActivityInstance), so its content there
// is undefined; a record made as a value (MakeActivityInstance) has it 0.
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

// Writes the record of an activity from start for duration nanoseconds in the colour (red, green, blue) on lane
// depth into instance, all but the reserved word.
inline void WriteActivityInstance(ActivityInstance& instance, int64_t start, int64_t duration, uint8_t red,
                                  uint8_t green, uint8_t blue, uint8_t depth)
{
    instance.startHigh = uint32_t(uint64_t(start) >> 32);
    instance.startLow = uint32_t(uint64_t(start));
    instance.durationHigh = uint32_t(uint64_t(duration) >> 32);
    instance.durationLow = uint32_t(uint64_t(duration));
    instance.red = red;
    instance.green = green;
    instance.blue = blue;
    instance.depth = depth;
}

// The same record as a value, its reserved word 0.
[[nodiscard]] inline ActivityInstance MakeActivityInstance(int64_t start, int64_t duration, uint8_t red, uint8_t green,
                                                           uint8_t blue, uint8_t depth)
{
    ActivityInstance instance{};
    WriteActivityInstance(instance, start, duration, red, green, blue, depth);
    return instance;
}

} // namespace orle
