#pragma once

#include <cstdint>

namespace orle
{

// An image of one frame's graph: index and generation, handed out by the frame graph when an image or an output is
// registered; generation 0 is the empty identifier that refusals return. Valid only within the frame and the graph
// that issued it. A plain value.
struct FrameGraphImageID
{
    uint64_t index = 0;
    uint64_t generation = 0;

    bool operator==(const FrameGraphImageID&) const = default;
    [[nodiscard]] bool IsEmpty() const { return generation == 0; }
};

} // namespace orle
