/*
 * Stores one font's glyph bitmaps in a hash map keyed by GlyphKey and builds the single-channel
 * image from them. The constructor seeds the missing glyph. AddGlyph and AddCodePoints rasterise
 * through the provider and set the dirty flag. Pack orders the glyphs and picks a start extent,
 * PackInto places them, and Upload fills a staging buffer, transfers the image and writes each
 * glyph's texture rectangle. Each of these steps takes the recursive lock, so their nested calls
 * re-enter it.
 */
#include "Draw2D/GlyphAtlas.h"

#include "Core/Logger.h"
#include "Draw2D/GlyphProvider.h"
#include "Engine/BufferManager.h"
#include "Engine/StagingHandle.h"
#include "Engine/TransferManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

// Starting bucket count; with a load factor of 1 the map rehashes once it holds more than 8
// glyphs.
constexpr size_t kInitialBuckets = 8;
constexpr char32_t kReplacementCharacter = 0xFFFD;

} // namespace

GlyphAtlas::GlyphAtlas(GlyphProvider& provider, TransferManager* transferManager)
    : m_provider(&provider)
    , m_transferManager(transferManager)
{
    m_glyphs.max_load_factor(1.0f);
    m_glyphs.rehash(kInitialBuckets);

    std::lock_guard<RecursiveLock> guard(m_lock);
    const std::optional<GlyphKey> replacement = provider.FindGlyphKey(kReplacementCharacter);
    // The replacement glyph is stored twice: under its own key and, as a copy, under
    // kMissingGlyphKey, so GetMissingGlyph needs no provider look-up.
    if(replacement.has_value() && AddGlyph(*replacement))
    {
        m_glyphs[kMissingGlyphKey] = m_glyphs.at(*replacement);
    }
    // Also reached when U+FFFD is mapped but cannot be rasterised, so after construction the
    // missing glyph always exists and GetMissingGlyph's at cannot throw.
    if(m_glyphs.find(kMissingGlyphKey) == m_glyphs.end())
    {
        const FontMetrics metrics = provider.GetMetrics();
        m_glyphs.emplace(kMissingGlyphKey, MakeHollowBox(metrics.ascender, metrics.descender));
    }
    // The first mesh built with the atlas packs it.
    m_dirty = true;
}

GlyphBitmap GlyphAtlas::MakeHollowBox(int32_t ascender, int32_t descender)
{
    // A negative sum clamps to 0, giving an empty box. Example: ascender 12 and descender 4 give
    // height 16 and width 8; rows 1..14 and columns 1..6 are visited, and only rows 1 and 14 and
    // columns 1 and 6 are set to 255.
    const int32_t height = std::max(0, ascender + descender);
    const int32_t width = height / 2;
    GlyphBitmap box;
    box.width = uint32_t(width);
    box.height = uint32_t(height);
    box.pixels.assign(size_t(width) * size_t(height), 0);
    for(int32_t row = 1; row <= height - 2; ++row)
    {
        for(int32_t column = 1; column <= width - 2; ++column)
        {
            if(row == 1 || row == height - 2 || column == 1 || column == width - 2)
            {
                box.pixels[size_t(row) * size_t(width) + size_t(column)] = 255;
            }
        }
    }
    box.advance = width;
    box.bearingX = 0;
    box.bearingY = ascender;
    return box;
}

bool GlyphAtlas::AddGlyph(GlyphKey key)
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    // A key that is already stored returns true without rasterising again or marking the atlas
    // dirty.
    if(m_glyphs.find(key) != m_glyphs.end())
    {
        return true;
    }
    std::optional<GlyphBitmap> glyph = m_provider->Rasterize(key);
    if(!glyph.has_value())
    {
        return false;
    }
    m_glyphs.emplace(key, std::move(*glyph));
    m_dirty = true;
    return true;
}

bool GlyphAtlas::AddCodePoints(std::span<const char32_t> codePoints)
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    // Sorting and removing duplicates means repeated code points in a text cost one provider
    // look-up, and glyphs are added in code point order.
    std::vector<char32_t> distinct(codePoints.begin(), codePoints.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    bool allStored = true;
    for(const char32_t codePoint : distinct)
    {
        const std::optional<GlyphKey> key = m_provider->FindGlyphKey(codePoint);
        if(!key.has_value() || !AddGlyph(*key))
        {
            allStored = false;
        }
    }
    return allStored;
}

bool GlyphAtlas::Pack()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    // The flag is cleared before anything can fail, so a failed packing is not tried again until
    // more glyphs are added.
    m_dirty = false;

    // Tallest first; equal heights by key, so that the same glyphs always give the same image.
    std::vector<std::pair<GlyphKey, GlyphBitmap*>> sorted;
    uint64_t area = 0;
    for(auto& [key, glyph] : m_glyphs)
    {
        // Zero-area glyphs such as spaces are left out of the image and keep whatever texture
        // coordinates they had.
        if(uint64_t(glyph.width) * glyph.height != 0)
        {
            sorted.emplace_back(key, &glyph);
            area += uint64_t(glyph.width) * glyph.height;
        }
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& left, const auto& right)
              {
                  if(left.second->height != right.second->height)
                  {
                      return left.second->height > right.second->height;
                  }
                  return left.first < right.first;
              });
    std::vector<GlyphBitmap*> glyphs;
    glyphs.reserve(sorted.size());
    for(const auto& entry : sorted)
    {
        glyphs.push_back(entry.second);
    }
    const AtlasRectanglePacker::Extent start = AtlasRectanglePacker::GetStartExtent(area);
    return PackInto(glyphs, start.width, start.height);
}

bool GlyphAtlas::PackInto(std::span<GlyphBitmap* const> glyphs, uint32_t width, uint32_t height)
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    if(m_transferManager == nullptr)
    {
        return false;
    }
    std::vector<AtlasRectanglePacker::Rectangle> rectangles;
    rectangles.reserve(glyphs.size());
    for(const GlyphBitmap* glyph : glyphs)
    {
        rectangles.push_back({glyph->width, glyph->height});
    }
    // Place writes each rectangle's corner, which Upload reads as x and y, and returns the extent
    // it used. No value means the glyphs do not fit even at kMaxExtent.
    const std::optional<AtlasRectanglePacker::Extent> extent =
        AtlasRectanglePacker::Place(rectangles, AtlasRectanglePacker::Extent{width, height});
    if(!extent.has_value())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::GlyphAtlas::PackInto"), "The ",
                                  glyphs.size(), " glyphs do not fit into an image of at most ",
                                  AtlasRectanglePacker::kMaxExtent, " x ", AtlasRectanglePacker::kMaxExtent,
                                  " texels.");
        return false;
    }
    return Upload(glyphs, rectangles, *extent);
}

bool GlyphAtlas::Upload(std::span<GlyphBitmap* const> glyphs, std::span<const AtlasRectanglePacker::Rectangle> placed,
                        AtlasRectanglePacker::Extent extent)
{
    // One byte per texel, so the staging size equals the texel count; for example, 256 x 128 needs
    // 32768 bytes.
    const uint64_t size = uint64_t(extent.width) * extent.height;
    const StagingHandle staging = m_transferManager->GetBufferManager().CreateStagingBuffer(size);
    if(!staging.IsValid() || staging.GetAddress() == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::GlyphAtlas::Pack"),
                                  "Failed creating a staging buffer of ", size, " bytes for the glyph atlas.");
        return false;
    }
    // Texels between the glyphs are never sampled (texture coordinates stay half a texel inside each glyph); they
    // are cleared all the same, so that a dumped atlas image shows only the glyphs.
    auto* texels = static_cast<uint8_t*>(staging.GetAddress());
    std::memset(texels, 0, size);
    for(size_t index = 0; index < glyphs.size(); ++index)
    {
        const GlyphBitmap& glyph = *glyphs[index];
        for(uint32_t row = 0; row < glyph.height; ++row)
        {
            // The copy goes row by row because the image is wider than the glyph. The destination
            // offset is (y + row) * image width + x, and the source offset is row * glyph width.
            std::memcpy(texels + uint64_t(placed[index].y + row) * extent.width + placed[index].x,
                        glyph.pixels.data() + size_t(row) * glyph.width, glyph.width);
        }
    }

    ImageFormat format;
    format.type = ImageType::Type2D;
    format.width = extent.width;
    format.height = extent.height;
    format.format = vk::Format::eR8Unorm;
    format.mipMapped = false;
    const TransferHandle<ImageHandle> transfer =
        m_transferManager->StartImageTransfer(std::span<const StagingHandle>(&staging, 1), format);
    if(!transfer.IsValid())
    {
        return false;
    }
    const ImageHandle image = m_transferManager->FinishImageTransfer(transfer);
    if(!image.IsValid())
    {
        return false;
    }

    // Texture coordinates are written only after the new image exists, so a failed transfer leaves
    // every glyph's rectangle matching the old image.
    m_image = image;
    m_image.SetDirty(false);
    m_imageFormat = format;
    const auto width = float(extent.width);
    const auto height = float(extent.height);
    for(size_t index = 0; index < glyphs.size(); ++index)
    {
        GlyphBitmap& glyph = *glyphs[index];
        // Example: a glyph 10 wide placed at x 20 in a 256-wide image gets u0 0.078125 and u1
        // 0.1171875.
        glyph.u0 = float(placed[index].x) / width;
        glyph.v0 = float(placed[index].y) / height;
        glyph.u1 = float(placed[index].x + glyph.width) / width;
        glyph.v1 = float(placed[index].y + glyph.height) / height;
    }
    return true;
}

const GlyphBitmap* GlyphAtlas::FindGlyph(GlyphKey key) const
{
    const auto found = m_glyphs.find(key);
    return found != m_glyphs.end() ? &found->second : nullptr;
}

const GlyphBitmap& GlyphAtlas::GetMissingGlyph() const
{
    return m_glyphs.at(kMissingGlyphKey);
}

} // namespace orle
