#pragma once

#include <cstddef>
#include <cstdint>

namespace orle
{

// Names one glyph of a GlyphProvider:
//
//   bits 63..32  FreeType's glyph index within the face
//   bits 31..0   the face's position in the provider's face list
//
// The key with every bit set names a GlyphAtlas's missing glyph, which stands in for code points no face maps.
using GlyphKey = uint64_t;

inline constexpr GlyphKey kMissingGlyphKey = ~GlyphKey(0);

[[nodiscard]] constexpr GlyphKey MakeGlyphKey(uint32_t facePosition, uint32_t glyphIndex)
{
    return (GlyphKey(glyphIndex) << 32) | facePosition;
}

[[nodiscard]] constexpr uint32_t GetGlyphKeyFace(GlyphKey key)
{
    return uint32_t(key);
}

[[nodiscard]] constexpr uint32_t GetGlyphKeyIndex(GlyphKey key)
{
    return uint32_t(key >> 32);
}

// Hashes a key with its two halves swapped, so that the glyph index, which varies most, lands in the low bits the
// hash map uses for its buckets.
struct GlyphKeyHash
{
    size_t operator()(GlyphKey key) const { return size_t((key << 32) | (key >> 32)); }
};

} // namespace orle
