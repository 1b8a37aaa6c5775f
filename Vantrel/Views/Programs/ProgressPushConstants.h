#pragma once

#include "Views/Programs/PixelToDeviceMatrix.h"
#include "Vulkan/RenderState.h"

#include <cstddef>
#include <cstdint>

namespace orle
{

// The name of the program that draws the busy spinner, and its vertices (one quad, no vertex streams).
inline constexpr const char* kProgressProgram = "Progress";
inline constexpr uint32_t kProgressVertexCount = 6;

// The push constants of the "Progress" program (std430, all stages, offset 0):
//
//   offset  0: f32 x16  matrix                    column-major; pixels to device coordinates: 2 / width and
//                                                 2 / height on the diagonal, translation -1, -1
//   offset 64: f32 x4   width, height, left, top  the spinner's rectangle in pixels
//   offset 80: f32      angle                     radians of the spinner's head (one turn per second)
struct ProgressPushConstants
{
    float matrix[16] = {};
    float width = 0.0f;
    float height = 0.0f;
    float left = 0.0f;
    float top = 0.0f;
    float angle = 0.0f;

    // The constants for an output of outputWidth x outputHeight pixels, the rectangle {x0, y0, x1, y1} and the
    // angle.
    [[nodiscard]] static ProgressPushConstants Make(float outputWidth, float outputHeight, float x0, float y0, float x1,
                                                    float y1, float angle)
    {
        ProgressPushConstants constants;
        WritePixelToDeviceMatrix(constants.matrix, outputWidth, outputHeight, PixelOrigin::Corner);
        constants.width = x1 - x0;
        constants.height = y1 - y0;
        constants.left = x0;
        constants.top = y0;
        constants.angle = angle;
        return constants;
    }
};

// The spinner's pipeline state: one quad of two triangles, blended premultiplied (the program writes its colour
// already multiplied by its opacity, so the target keeps one minus that opacity of its own).
[[nodiscard]] inline RenderState MakeProgressRenderState()
{
    RenderState state;
    state.primitiveTopology = PrimitiveTopology::TRIANGLE_LIST;
    state.blendEnabled = true;
    state.colorBlendEquation = BlendEquation::ADD;
    state.alphaBlendEquation = BlendEquation::ADD;
    state.sourceColorFactor = BlendFactor::ONE;
    state.sourceAlphaFactor = BlendFactor::ONE;
    state.targetColorFactor = BlendFactor::THEIR_ALPHA_INVERSE;
    state.targetAlphaFactor = BlendFactor::THEIR_ALPHA_INVERSE;
    return state;
}

static_assert(sizeof(ProgressPushConstants) == 84);
static_assert(offsetof(ProgressPushConstants, width) == 64);
static_assert(offsetof(ProgressPushConstants, left) == 72);
static_assert(offsetof(ProgressPushConstants, angle) == 80);

} // namespace orle
