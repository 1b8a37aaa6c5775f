#pragma once

#include "Core/Matrix4x4.h"
#include "Draw2D/FontMetrics.h"

#include <cstdint>

namespace orle
{

// The point of a text block placed at the text's position: row x 3 + column, with rows top, centre, baseline (of the
// first line), bottom and columns left, centre, right. Left and top are the layout's origin (the pen's start and the
// top of the first line), centre, right and bottom come from the block's box. Values outside 0-11 are read as
// TopLeft.
enum class TextAnchor : int32_t
{
    TopLeft = 0,
    TopCenter = 1,
    TopRight = 2,
    CenterLeft = 3,
    Center = 4,
    CenterRight = 5,
    BaselineLeft = 6,
    BaselineCenter = 7,
    BaselineRight = 8,
    BottomLeft = 9,
    BottomCenter = 10,
    BottomRight = 11,
};

// How the lines of a block of several lines are aligned within the block's width; other values are read as Left.
enum class TextJustify : int32_t
{
    Left = 0,
    Center = 1,
    Right = 2,
};

// A box of glyph quads in whole pixels, y downwards: x0, y0 inclusive, x1, y1 exclusive. The empty box (what a
// layout starts from) has its minimum corner at the largest coordinates and its maximum corner at the smallest.
struct TextBox
{
    int32_t x0 = INT32_MAX;
    int32_t y0 = INT32_MAX;
    int32_t x1 = INT32_MIN;
    int32_t y1 = INT32_MIN;

    [[nodiscard]] bool IsEmpty() const { return x0 > x1 || y0 > y1; }
    // Widened to include the point.
    void Include(int32_t x, int32_t y);

    bool operator==(const TextBox&) const = default;
};

// The translation that moves a block whose glyphs cover `box` so that the anchor's point lies at the origin:
//
//   column  left: 0    centre: -cx    right: -x1        cx = round((x1 - x0) / 2 + x0)
//   row     top:  0    centre: -cy    baseline: -ascender    bottom: -y1        cy = round((y1 - y0) / 2 + y0)
//
// (rounded to the nearest integer, halves away from zero), as a 4 x 4 matrix for row vectors: the identity with the
// offset in its last row. The box must not be empty.
[[nodiscard]] Matrix4x4 TextAnchorTransform(TextAnchor anchor, const FontMetrics& metrics, const TextBox& box);

} // namespace orle
