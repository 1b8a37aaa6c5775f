#pragma once

#include "Core/RecursiveLock.h"
#include "Core/String.h"
#include "Draw2D/FontHandle.h"
#include "Draw2D/FontMetrics.h"
#include "Draw2D/GlyphBitmap.h"
#include "Draw2D/GlyphKey.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace orle
{

// Rasterises the glyphs of one font at one pixel size with FreeType: a list of faces (normally one; a code point is
// taken from the first face that maps it), their metrics, pair kerning and 8-bit coverage bitmaps.
//
// Owns its FreeType library (one per provider, so that providers never share FreeType state), the faces opened in
// it and, for faces opened from memory, a copy of the font bytes that each such face reads for its lifetime. Points
// to nothing. Any thread may call it: the provider's recursive lock serialises every FreeType call, and callers that
// need several calls to agree (the atlas) hold it around them through GetLock. Lock order: a GlyphAtlas's lock
// before its provider's, never the reverse.
class GlyphProvider
{
public:
    // Sizes FreeType can set; others are refused, since FreeType would silently clamp them.
    static constexpr int32_t kMinPixelSize = 1;
    static constexpr int32_t kMaxPixelSize = 65535;

    // A provider with the face of the file. None when a spread is given (only bitmap rasterisation exists), the size
    // is outside [kMinPixelSize, kMaxPixelSize], FreeType cannot start or the face cannot be opened.
    [[nodiscard]] static std::unique_ptr<GlyphProvider> Create(const String& path, int32_t faceIndex, int32_t pixelSize,
                                                               std::optional<int32_t> spread = std::nullopt);
    // A provider without faces, for faces added from memory. None when the size is refused or FreeType cannot
    // start.
    [[nodiscard]] static std::unique_ptr<GlyphProvider> CreateEmpty(int32_t pixelSize);

    ~GlyphProvider();
    GlyphProvider(const GlyphProvider&) = delete;
    GlyphProvider& operator=(const GlyphProvider&) = delete;

    // Opens a face of a file, or of a copy of the memory block, sets it to the provider's pixel size and appends it
    // to the face list. False, with nothing appended, for a negative face index and on any FreeType error.
    [[nodiscard]] bool AddFaceFromFile(const String& path, int32_t faceIndex);
    [[nodiscard]] bool AddFaceFromMemory(const void* address, uint64_t length, int32_t faceIndex);

    // Over all faces, the largest line height, ascender, descender and maximum advance, in whole pixels.
    [[nodiscard]] FontMetrics GetMetrics();

    // The key of the first face (in list order) that maps the code point; none when no face does.
    [[nodiscard]] std::optional<GlyphKey> FindGlyphKey(char32_t codePoint);

    // The glyph of the key rendered as 8-bit coverage, with its advance and bearings and a zero texture rectangle.
    // None when FreeType cannot load or render it, or renders it in a pixel mode other than 8-bit or 1-bit. The
    // key's face position must name a face of this provider.
    [[nodiscard]] std::optional<GlyphBitmap> Rasterize(GlyphKey key);
    // Rasterize for the first face that maps the code point; none when no face does.
    [[nodiscard]] std::optional<GlyphBitmap> RasterizeCodePoint(char32_t codePoint);

    // The advance of U+0020 in whole pixels, none when no face maps it. Looked up once per face list: layouts ask
    // for it with every text.
    [[nodiscard]] std::optional<int32_t> GetSpaceAdvance();

    // The pair kerning of the two code points in whole pixels (FreeType's default, grid-fitted kerning): taken from
    // the first face that maps both, 0 when that face has no kerning, when no face maps both or on an error.
    [[nodiscard]] int32_t GetKerning(char32_t left, char32_t right);

    // True when any face has a kerning table.
    [[nodiscard]] bool HasKerning() const { return m_hasKerning.load(std::memory_order_relaxed); }
    [[nodiscard]] int32_t GetPixelSize() const { return m_pixelSize; }
    [[nodiscard]] FontRasterMode GetRasterMode() const { return m_rasterMode; }
    [[nodiscard]] int32_t GetSpread() const { return m_spread; }
    [[nodiscard]] size_t GetFaceCount();

    // For callers that make several calls under one hold.
    [[nodiscard]] RecursiveLock& GetLock() { return m_lock; }

private:
    struct Face
    {
        std::vector<uint8_t> bytes; // the copy a memory face reads; empty for a file face
        FT_FaceRec_* face = nullptr;
        bool hasKerning = false;
    };

    explicit GlyphProvider(int32_t pixelSize);

    [[nodiscard]] bool StartFreeType();
    // Sets the size and appends the opened face; releases it on failure.
    [[nodiscard]] bool AppendFace(FT_FaceRec_* face, std::vector<uint8_t> bytes);

    RecursiveLock m_lock{"orle::GlyphProvider"};
    FT_LibraryRec_* m_library = nullptr;
    int32_t m_pixelSize;
    FontRasterMode m_rasterMode = FontRasterMode::Bitmap;
    int32_t m_spread = 0;
    std::vector<Face> m_faces;
    // Read without the lock by the layout's kerning test; faces are added before a provider is shared.
    std::atomic<bool> m_hasKerning{false};
    // GetSpaceAdvance's answer for the current face list; unset until asked.
    std::optional<std::optional<int32_t>> m_spaceAdvance;
};

} // namespace orle
