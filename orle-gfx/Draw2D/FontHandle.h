#pragma once

#include "Draw2D/FontSource.h"
#include "Engine/Handle.h"

#include <cstddef>
#include <cstdint>

namespace orle
{

// How a font's glyphs are rasterised: 8-bit coverage, or signed distances (alone, or computed over a coverage
// rendering) whose range is the font's spread. The FontManager makes Bitmap fonts only.
enum class FontRasterMode : int32_t
{
    Bitmap = 0,
    SignedDistance = 1,
    BitmapSignedDistance = 2,
};

// A font of the FontManager: the Handle part carries the font's id in the manager's font table (0: no font) and the
// use count shared by all copies; the description says which font it is: the source, the face within the font file,
// the pixel size (FreeType's pixel height), the raster mode and the spread of signed-distance modes (0 otherwise).
// A handle with id 0 and the same fields is the font's description, the FontManager's cache key.
//
// Owns its share of the use count and its copy of the source (for a memory source only the block's address: a
// handle never reads the block). Thread rules as for Handle: copied and destroyed on any thread, one object written
// by one thread at a time.
class FontHandle : public Handle
{
public:
    // The empty handle: id 0, an empty memory block as source, zeros elsewhere.
    FontHandle();

    // A description (id 0). A memory source keeps its address only; its length reads 0.
    [[nodiscard]] static FontHandle MakeDescription(const FontSource& source, int32_t faceIndex, int32_t pixelSize,
                                                    FontRasterMode rasterMode, int32_t spread);
    // The handle of a registered font: the id, with a fresh use count, and the description's fields.
    FontHandle(uint64_t fontId, const FontHandle& description);

    FontHandle(const FontHandle& other) = default;
    FontHandle& operator=(const FontHandle& other) = default;
    // Moving hands over id, count and description and leaves the source an empty handle.
    FontHandle(FontHandle&& other);
    FontHandle& operator=(FontHandle&& other);
    ~FontHandle() override = default;

    // Back to the empty handle (id 0, empty memory block, zero fields).
    void Reset();

    [[nodiscard]] const FontSource& GetSource() const { return m_source; }
    [[nodiscard]] int32_t GetFaceIndex() const { return m_faceIndex; }
    [[nodiscard]] int32_t GetPixelSize() const { return m_pixelSize; }
    [[nodiscard]] FontRasterMode GetRasterMode() const { return m_rasterMode; }
    [[nodiscard]] int32_t GetSpread() const { return m_spread; }

    // A font can be drawn with the handle: its id is not 0, its pixel size is not 0, and it has a spread exactly
    // when its raster mode is a signed-distance mode.
    [[nodiscard]] bool IsUsable() const;

    // The same description (ids and use counts are not compared): sources equal as FontSource compares them, and
    // the four fields equal.
    [[nodiscard]] bool HasSameDescription(const FontHandle& other) const;

private:
    FontSource m_source = FontSource::FromMemory(nullptr, 0);
    int32_t m_faceIndex = 0;
    int32_t m_pixelSize = 0;
    FontRasterMode m_rasterMode = FontRasterMode::Bitmap;
    int32_t m_spread = 0;
};

// The hash of a font's description, consistent with FontHandle::HasSameDescription:
//
//   h = FNV-1a-64 of the path's bytes | of the block address's 8 bytes, least significant first | 0 without source
//   for f in (face index, pixel size, raster mode, spread):
//       g = FNV-1a-64 of f's 4 bytes, least significant first
//       h = h ^ (g + 0x9E3779B9 + (h << 6) + (h >> 2))          (unsigned 64-bit arithmetic)
[[nodiscard]] uint64_t HashFontHandle(const FontHandle& handle);

// The FontManager's cache keys its fonts by description with these.
struct FontDescriptionHash
{
    size_t operator()(const FontHandle& handle) const { return size_t(HashFontHandle(handle)); }
};

struct FontDescriptionEqual
{
    bool operator()(const FontHandle& left, const FontHandle& right) const { return left.HasSameDescription(right); }
};

} // namespace orle
