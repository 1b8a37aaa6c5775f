#pragma once

#include "Core/RecursiveLock.h"
#include "Draw2D/AtlasRectanglePacker.h"
#include "Draw2D/GlyphBitmap.h"
#include "Draw2D/GlyphKey.h"
#include "Engine/ResourceHandles.h"
#include "Vulkan/ImageFormat.h"

#include <cstdint>
#include <span>
#include <unordered_map>

namespace orle
{

class GlyphProvider;
class TransferManager;

// The glyphs of one font that texts have asked for, and the single-channel image they are packed into, which text
// meshes sample. Glyphs are rasterised by the font's GlyphProvider when first added and kept for the atlas's life;
// the image is rebuilt from all of them (placed by AtlasRectanglePacker, tallest first) and uploaded the next time a
// mesh needs it after glyphs were added. A missing glyph, stored at construction, stands in for code points no face
// maps: the font's U+FFFD, or a hollow box when no face has one.
//
// Owns its glyphs and a handle of its current image (earlier images stay alive while recorded frames reference
// them); points to the provider and the transfer manager, which outlive it. Without a transfer manager the atlas
// still stores and places glyphs but never makes an image (for measuring text without a GPU).
//
// Any thread, under the atlas's recursive lock: callers of AddGlyph, AddCodePoints and Pack, and readers of the
// glyphs, the dirty flag and the image, hold it (TextLayout does, around adding a text and around building a mesh).
// Lock order: the atlas lock, then the provider's lock. Packing waits for the image upload while holding the atlas
// lock.
class GlyphAtlas
{
public:
    GlyphAtlas(GlyphProvider& provider, TransferManager* transferManager);

    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Stores the glyph of the key, rasterising it unless it is stored already. False when it cannot be rasterised
    // (nothing is stored; texts show the missing glyph instead).
    [[nodiscard]] bool AddGlyph(GlyphKey key);

    // Stores the glyph of every distinct code point (each looked up once, in the first face that maps it). False
    // when a code point has no face or its glyph cannot be rasterised; the others are stored all the same.
    [[nodiscard]] bool AddCodePoints(std::span<const char32_t> codePoints);

    // Rebuilds the image from every stored glyph that has pixels: clears the dirty flag, places the glyphs tallest
    // first into the start extent for their area (growing it until they fit), copies them into a staging buffer
    // and uploads it, waiting for the upload. Each glyph's texture rectangle is updated when the new image is in
    // place. False, keeping the previous image and rectangles, without a transfer manager or when the image cannot
    // grow large enough, the staging buffer cannot be had or the upload fails (each logged where it happens).
    [[nodiscard]] bool Pack();

    // The part of Pack after the start extent: places the glyphs (in their order) into width x height or the first
    // grown extent they fit in, then uploads.
    [[nodiscard]] bool PackInto(std::span<GlyphBitmap* const> glyphs, uint32_t width, uint32_t height);

    // The stored glyph of the key, or null.
    [[nodiscard]] const GlyphBitmap* FindGlyph(GlyphKey key) const;
    // The glyph shown for code points no face maps.
    [[nodiscard]] const GlyphBitmap& GetMissingGlyph() const;
    [[nodiscard]] size_t GetGlyphCount() const { return m_glyphs.size(); }

    // True when glyphs were added since the last packing.
    [[nodiscard]] bool IsDirty() const { return m_dirty; }
    // The image of the last successful packing (empty before it), and its format.
    [[nodiscard]] const DirtyFlaggable<ImageHandle, 0>& GetImage() const { return m_image; }
    [[nodiscard]] const ImageFormat& GetImageFormat() const { return m_imageFormat; }

    [[nodiscard]] GlyphProvider& GetProvider() const { return *m_provider; }
    // Null for an atlas without GPU.
    [[nodiscard]] TransferManager* GetTransferManager() const { return m_transferManager; }
    [[nodiscard]] RecursiveLock& GetLock() { return m_lock; }

    // The hollow box that stands in for U+FFFD in fonts without it: b = ascender + descender texels high, b / 2
    // wide, transparent but for a one-texel outline inset by one texel; advance b / 2, bearings 0 and ascender.
    [[nodiscard]] static GlyphBitmap MakeHollowBox(int32_t ascender, int32_t descender);

private:
    // Texel rows of the glyphs at their placed corners in a W x H image of one byte per texel.
    [[nodiscard]] bool Upload(std::span<GlyphBitmap* const> glyphs,
                              std::span<const AtlasRectanglePacker::Rectangle> placed,
                              AtlasRectanglePacker::Extent extent);

    RecursiveLock m_lock{"orle::GlyphAtlas"};
    GlyphProvider* m_provider;          // not owned
    TransferManager* m_transferManager; // not owned; may be null
    std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash> m_glyphs;
    ImageFormat m_imageFormat;
    DirtyFlaggable<ImageHandle, 0> m_image;
    bool m_dirty = false;
};

} // namespace orle
