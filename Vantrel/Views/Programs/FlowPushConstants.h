#pragma once

#include "Views/Programs/PixelToDeviceMatrix.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orle
{

// The name of the program that draws the flows, and the vertices of its line strip per flow.
inline constexpr const char* kFlowsProgram = "Flows";
inline constexpr uint32_t kFlowCurveVertexCount = 32;

// The push constants of the "Flows" program (std430, all stages, offset 0):
//
//   offset  0: f32 x16  matrix   column-major; pass pixels to device coordinates, ndc = 2 p / size - 1
//   offset 64: f32 x3   colour   red, green, blue of the flows
struct FlowPushConstants
{
    float matrix[16] = {};
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;

    // The constants for a pass of width x height pixels and the flows' colour.
    [[nodiscard]] static FlowPushConstants Make(float width, float height, const std::array<float, 3>& colour)
    {
        FlowPushConstants constants;
        WritePixelToDeviceMatrix(constants.matrix, width, height, PixelOrigin::Corner);
        constants.red = colour[0];
        constants.green = colour[1];
        constants.blue = colour[2];
        return constants;
    }
};

static_assert(sizeof(FlowPushConstants) == 76);
static_assert(offsetof(FlowPushConstants, red) == 64);
static_assert(offsetof(FlowPushConstants, green) == 68);
static_assert(offsetof(FlowPushConstants, blue) == 72);

} // namespace orle
