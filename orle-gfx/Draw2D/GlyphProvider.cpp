/*
 * Wraps its own FreeType library and a list of faces at one pixel size. CreateEmpty checks the
 * size and starts FreeType. AddFaceFromFile and AddFaceFromMemory open a face, and AppendFace
 * sizes and appends it, so the face's position in the list becomes the low half of its glyph keys.
 * FindGlyphKey searches the faces in order, Rasterize renders a key into 8-bit coverage, and the
 * metrics take the largest value across the faces. Calls that touch FreeType hold the recursive
 * lock, which lets RasterizeCodePoint and GetSpaceAdvance call the other methods while holding it.
 */
#include "Draw2D/GlyphProvider.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace orle
{
namespace
{

// A 26.6 fixed-point value in whole pixels (an arithmetic shift, so negative values round down).
int32_t ToPixels(FT_Pos value)
{
    // Example: 832 (13 pixels in 26.6) gives 13, and -65 gives -2.
    return int32_t(value >> 6);
}

// The rows of a rendered bitmap as width bytes of 8-bit coverage each, top row first; none for pixel modes other
// than 8-bit grey and 1-bit monochrome (which fonts with embedded bitmaps may give).
std::optional<std::vector<uint8_t>> CopyCoverage(const FT_Bitmap& bitmap)
{
    const size_t width = bitmap.width;
    const size_t rows = bitmap.rows;
    std::vector<uint8_t> pixels(width * rows);
    // An empty bitmap, such as a space, returns no pixels before the pixel mode is checked, so any
    // mode is accepted for it.
    if(pixels.empty())
    {
        return pixels;
    }
    if(bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
    {
        return std::nullopt;
    }
    // With a negative pitch the rows run upwards in memory and the buffer starts at the bottom row.
    const ptrdiff_t pitch = bitmap.pitch;
    // Example: with 3 rows and pitch -4, the top row is read at buffer + 8, the next at buffer + 4
    // and the bottom row at buffer.
    const uint8_t* top = bitmap.buffer + (pitch < 0 ? -pitch * ptrdiff_t(rows - 1) : 0);
    for(size_t row = 0; row < rows; ++row)
    {
        const uint8_t* source = top + ptrdiff_t(row) * pitch;
        uint8_t* destination = pixels.data() + row * width;
        for(size_t column = 0; column < width; ++column)
        {
            if(bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            {
                destination[column] = source[column];
            }
            else
            {
                // Monochrome rows pack 8 pixels per byte, most significant bit first; for example,
                // column 10 is bit 0x20 of byte 1.
                const bool set = (source[column / 8] & (0x80 >> (column % 8))) != 0;
                destination[column] = set ? 255 : 0;
            }
        }
    }
    return pixels;
}

bool IsPixelSizeAccepted(int32_t pixelSize)
{
    return pixelSize >= GlyphProvider::kMinPixelSize && pixelSize <= GlyphProvider::kMaxPixelSize;
}

} // namespace

GlyphProvider::GlyphProvider(int32_t pixelSize)
    : m_pixelSize(pixelSize)
{
}

GlyphProvider::~GlyphProvider()
{
    for(Face& face : m_faces)
    {
        FT_Done_Face(face.face);
    }
    if(m_library != nullptr)
    {
        FT_Done_FreeType(m_library);
    }
}

std::unique_ptr<GlyphProvider> GlyphProvider::Create(const String& path, int32_t faceIndex, int32_t pixelSize,
                                                     std::optional<int32_t> spread)
{
    // Any spread makes creation fail, so this path only makes bitmap fonts.
    if(spread.has_value())
    {
        return nullptr;
    }
    std::unique_ptr<GlyphProvider> provider = CreateEmpty(pixelSize);
    // When the file cannot be opened or sized, the new provider and its FreeType library are
    // destroyed on return.
    if(provider == nullptr || !provider->AddFaceFromFile(path, faceIndex))
    {
        return nullptr;
    }
    return provider;
}

std::unique_ptr<GlyphProvider> GlyphProvider::CreateEmpty(int32_t pixelSize)
{
    if(!IsPixelSizeAccepted(pixelSize))
    {
        return nullptr;
    }
    std::unique_ptr<GlyphProvider> provider(new GlyphProvider(pixelSize));
    // Each provider starts its own FreeType library, so providers share no FreeType state.
    if(!provider->StartFreeType())
    {
        return nullptr;
    }
    return provider;
}

bool GlyphProvider::StartFreeType()
{
    FT_Library library = nullptr;
    if(FT_Init_FreeType(&library) != 0)
    {
        return false;
    }
    m_library = library;
    return true;
}

bool GlyphProvider::AddFaceFromFile(const String& path, int32_t faceIndex)
{
    // A negative index asks FreeType only to count the file's faces, which gives a face that cannot be drawn with.
    if(faceIndex < 0)
    {
        return false;
    }
    std::lock_guard<RecursiveLock> guard(m_lock);
    FT_Face face = nullptr;
    if(FT_New_Face(m_library, path.c_str(), FT_Long(faceIndex), &face) != 0)
    {
        return false;
    }
    return AppendFace(face, {});
}

bool GlyphProvider::AddFaceFromMemory(const void* address, uint64_t length, int32_t faceIndex)
{
    if(address == nullptr || length == 0 || faceIndex < 0)
    {
        return false;
    }
    std::lock_guard<RecursiveLock> guard(m_lock);
    // FreeType reads the bytes for as long as the face lives, so the face gets a copy the provider owns.
    const auto* bytes = static_cast<const uint8_t*>(address);
    std::vector<uint8_t> copy(bytes, bytes + length);
    FT_Face face = nullptr;
    if(FT_New_Memory_Face(m_library, copy.data(), FT_Long(copy.size()), FT_Long(faceIndex), &face) != 0)
    {
        return false;
    }
    return AppendFace(face, std::move(copy));
}

bool GlyphProvider::AppendFace(FT_FaceRec_* face, std::vector<uint8_t> bytes)
{
    // A face whose size cannot be set is closed here, so a false return leaves no face open.
    if(FT_Set_Pixel_Sizes(face, 0, FT_UInt(m_pixelSize)) != 0)
    {
        FT_Done_Face(face);
        return false;
    }
    const bool hasKerning = FT_HAS_KERNING(face);
    m_faces.push_back(Face{std::move(bytes), face, hasKerning});
    if(hasKerning)
    {
        // This provider-wide flag lets GetKerning return 0 without taking the lock when no face
        // has kerning.
        m_hasKerning = true;
    }
    // A new face may map a space that the earlier faces did not, so the cached space advance is
    // recomputed on the next request.
    m_spaceAdvance.reset();
    return true;
}

FontMetrics GlyphProvider::GetMetrics()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    FontMetrics metrics;
    metrics.spread = m_spread;
    for(const Face& face : m_faces)
    {
        // Example: faces whose line heights are 15 and 17 pixels give a lineHeight of 17. The
        // descender is negated because FreeType gives it as negative below the baseline.
        const FT_Size_Metrics& size = face.face->size->metrics;
        metrics.lineHeight = std::max(metrics.lineHeight, ToPixels(size.height));
        metrics.ascender = std::max(metrics.ascender, ToPixels(size.ascender));
        metrics.descender = std::max(metrics.descender, ToPixels(-size.descender));
        metrics.maxAdvance = std::max(metrics.maxAdvance, ToPixels(size.max_advance));
    }
    return metrics;
}

std::optional<GlyphKey> GlyphProvider::FindGlyphKey(char32_t codePoint)
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    for(size_t position = 0; position < m_faces.size(); ++position)
    {
        // Glyph index 0 is FreeType's missing glyph, so that face is skipped and the next one
        // tried; the first face that maps the code point wins.
        const FT_UInt glyphIndex = FT_Get_Char_Index(m_faces[position].face, FT_ULong(codePoint));
        if(glyphIndex != 0)
        {
            return MakeGlyphKey(uint32_t(position), uint32_t(glyphIndex));
        }
    }
    return std::nullopt;
}

std::optional<GlyphBitmap> GlyphProvider::Rasterize(GlyphKey key)
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    const uint32_t position = GetGlyphKeyFace(key);
    assert(position < m_faces.size() && "orle::GlyphProvider::Rasterize: the key names no face of this provider");
    if(position >= m_faces.size())
    {
        return std::nullopt;
    }
    FT_Face face = m_faces[position].face;
    // Default loading with normal rendering gives 8-bit anti-aliased coverage, though embedded
    // bitmaps may arrive monochrome.
    if(FT_Load_Glyph(face, FT_UInt(GetGlyphKeyIndex(key)), FT_LOAD_DEFAULT) != 0 ||
       FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
    {
        return std::nullopt;
    }
    const FT_GlyphSlot slot = face->glyph;
    std::optional<std::vector<uint8_t>> pixels = CopyCoverage(slot->bitmap);
    if(!pixels.has_value())
    {
        return std::nullopt;
    }
    GlyphBitmap glyph;
    glyph.width = slot->bitmap.width;
    glyph.height = slot->bitmap.rows;
    glyph.pixels = std::move(*pixels);
    glyph.advance = ToPixels(slot->advance.x);
    glyph.bearingX = ToPixels(slot->metrics.horiBearingX);
    glyph.bearingY = ToPixels(slot->metrics.horiBearingY);
    return glyph;
}

std::optional<GlyphBitmap> GlyphProvider::RasterizeCodePoint(char32_t codePoint)
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    const std::optional<GlyphKey> key = FindGlyphKey(codePoint);
    if(!key.has_value())
    {
        return std::nullopt;
    }
    return Rasterize(*key);
}

std::optional<int32_t> GlyphProvider::GetSpaceAdvance()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    // The space advance is computed once and cached, including an answer of no value; AppendFace
    // resets the cache.
    if(!m_spaceAdvance.has_value())
    {
        std::optional<int32_t> advance;
        const std::optional<GlyphKey> key = FindGlyphKey(U' ');
        if(key.has_value())
        {
            FT_Face face = m_faces[GetGlyphKeyFace(*key)].face;
            // The glyph is only loaded, not rendered, since the advance needs no bitmap.
            if(FT_Load_Glyph(face, FT_UInt(GetGlyphKeyIndex(*key)), FT_LOAD_DEFAULT) == 0)
            {
                advance = ToPixels(face->glyph->advance.x);
            }
        }
        m_spaceAdvance = advance;
    }
    return *m_spaceAdvance;
}

int32_t GlyphProvider::GetKerning(char32_t left, char32_t right)
{
    // The atomic flag is read without the lock; in this code it is only ever set to true, in
    // AppendFace.
    if(!m_hasKerning.load(std::memory_order_relaxed))
    {
        return 0;
    }
    std::lock_guard<RecursiveLock> guard(m_lock);
    for(const Face& face : m_faces)
    {
        const FT_UInt leftIndex = FT_Get_Char_Index(face.face, FT_ULong(left));
        const FT_UInt rightIndex = FT_Get_Char_Index(face.face, FT_ULong(right));
        // Only a face that maps both code points is asked, so a pair whose glyphs come from
        // different faces ends with 0.
        if(leftIndex == 0 || rightIndex == 0)
        {
            continue;
        }
        FT_Vector kerning{};
        // The first face that maps both code points decides: if it has no kerning data or FreeType
        // fails, the result is 0 and later faces are not tried.
        if(!face.hasKerning || FT_Get_Kerning(face.face, leftIndex, rightIndex, FT_KERNING_DEFAULT, &kerning) != 0)
        {
            return 0;
        }
        // Example: a kerning x of -128 in 26.6 gives -2 pixels.
        return ToPixels(kerning.x);
    }
    return 0;
}

size_t GlyphProvider::GetFaceCount()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    return m_faces.size();
}

} // namespace orle
