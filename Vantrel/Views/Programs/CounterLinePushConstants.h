#pragma once

#include "Views/Programs/PixelToDeviceMatrix.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace orle
{

// The name of the program that draws the counter lines.
inline constexpr const char* kCounterLinesProgram = "CounterLines";

// The push constants of the "CounterLines" program (std430, all stages, offset 0):
//
//   offset  0: f32 x16  matrix   column-major; viewport pixels through pixel centres to device coordinates,
//                                ndc = (2 p + 1) / size - 1
//   offset 64: f32 x4   colour   red, green, blue of the counter and 1.0
struct CounterLinePushConstants
{
    float matrix[16] = {};
    float colour[4] = {};

    // The constants for a viewport of width x height pixels and the counter's colour.
    [[nodiscard]] static CounterLinePushConstants Make(float width, float height, const std::array<float, 3>& colour)
    {
        CounterLinePushConstants constants;
        WritePixelToDeviceMatrix(constants.matrix, width, height, PixelOrigin::Centre);
        constants.colour[0] = colour[0];
        constants.colour[1] = colour[1];
        constants.colour[2] = colour[2];
        constants.colour[3] = 1.0f;
        return constants;
    }
};

static_assert(sizeof(CounterLinePushConstants) == 80);
static_assert(offsetof(CounterLinePushConstants, colour) == 64);

} // namespace orle
