#pragma once

#include "Views/Programs/FlowPushConstants.h"
#include "Views/Rows/FlowInstance.h"
#include "Vulkan/VertexStreamFormat.h"

#include <array>

namespace orle
{

// The two vertex streams of the "Flows" program, in binding order: stream 0 per vertex, location 0 the curve
// parameter t (one float, stride 4); stream 1 per instance, FlowInstance (stride 24): location 1 the width, location
// 2 x, y, dx and dy, location 3 the intensity.
[[nodiscard]] inline std::array<VertexStreamFormat, 2> MakeFlowVertexStreamFormats()
{
    VertexStreamFormat curve;
    curve.attributes = {VertexAttribute{0, vk::Format::eR32Sfloat, 4}};
    curve.stride = sizeof(float);
    VertexStreamFormat instances;
    instances.isPerInstance = true;
    instances.attributes = {
        VertexAttribute{1, vk::Format::eR32Sfloat, 4},
        VertexAttribute{2, vk::Format::eR32G32B32A32Sfloat, 16},
        VertexAttribute{3, vk::Format::eR32Sfloat, 4},
    };
    instances.stride = sizeof(FlowInstance);
    return {curve, instances};
}

// The values of the per-vertex stream: t = i / 31 for i = 0 ... 31 (128 bytes, uploaded once).
[[nodiscard]] inline std::array<float, kFlowCurveVertexCount> MakeFlowCurveParameters()
{
    std::array<float, kFlowCurveVertexCount> parameters{};
    for(uint32_t index = 0; index < kFlowCurveVertexCount; ++index)
    {
        parameters[index] = float(index) / float(kFlowCurveVertexCount - 1);
    }
    return parameters;
}

} // namespace orle
