#pragma once

#include <cstdint>

namespace orle
{

// A flow from the innermost running activity of a source channel to that of a target channel. Kept by value in the
// instance's flow map from its start to its stop; the outputs receive the complete record.
struct FlowRecord
{
    uint64_t flowId = ~uint64_t(0);
    uint16_t sourceChannelId = 0xFFFF;
    uint64_t startTime = 0;
    // Nesting level of the source channel's innermost running activity (0 also when none runs).
    uint8_t sourceDepth = 0;
    uint16_t targetChannelId = 0xFFFF;
    uint64_t endTime = 0;
    uint8_t targetDepth = 0;
};

} // namespace orle
