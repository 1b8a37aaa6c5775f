#pragma once

#include "Vulkan/VertexStreamFormat.h"

#include <cstddef>

namespace orle
{

// One vertex of a counter line's ribbon, the per-vertex input of the "CounterLines" program (location 0, three
// floats, R32G32B32_SFLOAT):
//
//   offset 0: f32 x, y   viewport pixels (whole numbers are pixel centres)
//   offset 8: f32 u      0 on one side of the line, 1 on the other
struct CounterLineVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;

    bool operator==(const CounterLineVertex&) const = default;
};

static_assert(sizeof(CounterLineVertex) == 12);
static_assert(offsetof(CounterLineVertex, u) == 8);

// The ribbon's stream: per vertex, stride 12, location 0 three floats.
[[nodiscard]] inline VertexStreamFormat MakeCounterLineVertexStreamFormat()
{
    VertexStreamFormat format;
    format.attributes = {VertexAttribute{0, vk::Format::eR32G32B32Sfloat, 12}};
    format.stride = sizeof(CounterLineVertex);
    return format;
}

} // namespace orle
