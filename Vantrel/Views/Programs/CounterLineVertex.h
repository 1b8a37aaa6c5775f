#pragma once

#include "Vulkan/RenderState.h"
#include "Vulkan/SamplerState.h"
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

// The ribbons' pipeline state: a triangle strip per line; overlapping lines keep the brighter value of each channel
// instead of adding up.
[[nodiscard]] inline RenderState MakeCounterLineRenderState()
{
    RenderState state;
    state.primitiveTopology = PrimitiveTopology::TRIANGLE_STRIP;
    state.blendEnabled = true;
    state.colorBlendEquation = BlendEquation::MAX;
    state.alphaBlendEquation = BlendEquation::MAX;
    state.sourceColorFactor = BlendFactor::ONE;
    state.sourceAlphaFactor = BlendFactor::ONE;
    state.targetColorFactor = BlendFactor::ONE;
    state.targetAlphaFactor = BlendFactor::ONE;
    return state;
}

// The sampler of the line-fade image at set 0 binding 0: the fade is interpolated across the ribbon.
[[nodiscard]] inline SamplerState MakeLineFadeSampler()
{
    SamplerState sampler;
    sampler.minFilter = FilterMode::Linear;
    sampler.magFilter = FilterMode::Linear;
    sampler.mipFilter = FilterMode::Nearest;
    return sampler;
}

} // namespace orle
