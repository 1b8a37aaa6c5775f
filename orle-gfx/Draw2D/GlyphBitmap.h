#pragma once

#include <cstdint>
#include <vector>

namespace orle
{

// One rasterised glyph: its 8-bit coverage (width x height bytes, rows from the top with no gaps), its pen metrics
// in whole pixels and the rectangle it occupies in its atlas image in texture coordinates (0..1), which every
// packing of the atlas sets (zero until the first one). A glyph without pixels (a space) has width or height 0.
//
//        bearingX
//        |-->|
//        .   +-------+  ---
//        .   | pixels|   | bearingY (from the baseline up to the top edge)
//   pen  o...|.......|..---  baseline
//        .   +-------+
//        |----------------->| advance
//
// A plain value, owned by the GlyphAtlas that stores it.
struct GlyphBitmap
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    int32_t advance = 0;
    int32_t bearingX = 0;
    int32_t bearingY = 0;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 0.0f;
    float v1 = 0.0f;
};

} // namespace orle
