#pragma once

#include <cstdint>

namespace orle
{

// The vertical metrics of one font at its pixel size, in whole pixels (the largest of its faces' values): the
// distance from one baseline to the next, the ascender above the baseline, the descender below it (positive), the
// widest advance of any glyph, and the spread of signed-distance glyphs (0 for bitmap fonts). A plain value.
struct FontMetrics
{
    int32_t lineHeight = 0;
    int32_t ascender = 0;
    int32_t descender = 0;
    int32_t maxAdvance = 0;
    int32_t spread = 0;

    bool operator==(const FontMetrics&) const = default;
};

} // namespace orle
