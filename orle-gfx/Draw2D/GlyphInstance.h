#pragma once

#include "Vulkan/VertexStreamFormat.h"

#include <cstddef>
#include <cstdint>

namespace orle
{

// One glyph quad of a text mesh, the per-instance vertex of the text programs (ORLE_VS_TEXT.vert reads iBounds at
// location 0 and iUVBounds at location 1):
//
//   offset  0: i32 x0, y0, x1, y1   the quad in pixels relative to the text's origin, y downwards
//   offset 16: f32 u0, v0, u1, v1   the glyph's rectangle in the atlas image
//
// A plain value written straight into streaming or staging memory.
struct GlyphInstance
{
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;

    bool operator==(const GlyphInstance&) const = default;
};

static_assert(sizeof(GlyphInstance) == 32);
static_assert(offsetof(GlyphInstance, x0) == 0);
static_assert(offsetof(GlyphInstance, u0) == 16);

// The instance stream of the text programs: per instance, stride 32, location 0 four i32 (16 bytes) and location 1
// four f32 (16 bytes).
[[nodiscard]] VertexStreamFormat MakeGlyphInstanceStreamFormat();

} // namespace orle
