#pragma once

#include <cstdint>

namespace orle
{

// How a 2D primitive is combined with what the target already holds. Fills use straight alpha and lines
// premultiplied colour, so each maps a mode to its own blend factors (Canvas2D::MakeFillRenderState,
// Polyline::MakeRenderState). The values are stable: callers may store them.
//
//   None      0  replace, blending off
//   Alpha     1  source over
//   Additive  2  add the colour weighted by its alpha
//   Multiply  3  multiply the target by the colour
enum class BlendMode2D : uint8_t
{
    None = 0,
    Alpha = 1,
    Additive = 2,
    Multiply = 3,
};

} // namespace orle
