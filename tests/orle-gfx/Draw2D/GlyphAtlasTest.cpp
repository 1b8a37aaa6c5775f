/*
 * Checks GlyphAtlas on top of a GlyphProvider, with fonts opened through TestFont and no transfer
 * manager, so Pack lays out glyphs but makes no image. The tests cover the glyph shown for code
 * points a font lacks. They also cover how AddCodePoints stores new glyphs, skips repeats and
 * reports code points no face maps.
 */
#include "Draw2DTestSupport.h"

#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/GlyphAtlas.h"
#include "Draw2D/GlyphProvider.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace orle
{
namespace
{

// A code point of the last private-use plane, which no face of these tests maps.
constexpr char32_t kUnmappedCodePoint = 0x10FFFD;

using draw2d_test::kDejaVuMath;
using draw2d_test::kDejaVuSans;
using draw2d_test::TestFont;

TEST(GlyphAtlasTest, AFontWithoutTheReplacementCharacterGetsAHollowBoxAsItsMissingGlyph)
{
    // At 19 pixels DejaVu Math TeX Gyre's ascender and descender add up to b = 20 (16 + 4).
    TestFont font = TestFont::OpenFile(kDejaVuMath, 19);
    ASSERT_NE(font.atlas, nullptr);
    // Precondition: the face has no U+FFFD, so the atlas must draw its own box.
    ASSERT_FALSE(font.provider->FindGlyphKey(0xFFFD).has_value());

    const GlyphBitmap& box = font.atlas->GetMissingGlyph();

    // The box is 10 x 20, as tall as b and half as wide. Its one-pixel outline sits one pixel in
    // from each edge, at rows 1 and 18 and columns 1 and 8, and every other pixel is 0.
    ASSERT_EQ(box.width, 10u);
    ASSERT_EQ(box.height, 20u);
    for(uint32_t row = 0; row < box.height; ++row)
    {
        for(uint32_t column = 0; column < box.width; ++column)
        {
            const bool inside = row >= 1 && row <= 18 && column >= 1 && column <= 8;
            const bool outline = inside && (row == 1 || row == 18 || column == 1 || column == 8);
            EXPECT_EQ(box.pixels[row * box.width + column], outline ? 255 : 0)
                << "row " << row << ", column " << column;
        }
    }
    EXPECT_EQ(box.advance, 10);
    EXPECT_EQ(box.bearingX, 0);
    // bearingY equals the ascender, 16, and the remaining 4 rows of the 20 cover the descender.
    EXPECT_EQ(box.bearingY, 16);
}

TEST(GlyphAtlasTest, AFontWithTheReplacementCharacterShowsItForMissingGlyphs)
{
    for(const FontSource& source : {FontSource::FromFile(kDejaVuSans), EmbeddedFonts::GetSans()})
    {
        TestFont font = TestFont::Open(source, 24);
        ASSERT_NE(font.atlas, nullptr);
        const std::optional<GlyphBitmap> replacement = font.provider->RasterizeCodePoint(0xFFFD);
        ASSERT_TRUE(replacement.has_value());

        const GlyphBitmap& missing = font.atlas->GetMissingGlyph();

        EXPECT_EQ(missing.width, replacement->width);
        EXPECT_EQ(missing.height, replacement->height);
        EXPECT_EQ(missing.pixels, replacement->pixels);
        EXPECT_EQ(missing.advance, replacement->advance);
        // No Pack has run yet, so the atlas still reports dirty.
        EXPECT_TRUE(font.atlas->IsDirty());
    }
}

TEST(GlyphAtlasTest, ACodePointAddedTwiceIsRasterisedOnce)
{
    TestFont font = TestFont::OpenFile(kDejaVuSans, 24);
    ASSERT_NE(font.atlas, nullptr);
    // The lock is held across all of the test's calls, so counts read between adds cannot change
    // under it.
    std::lock_guard<RecursiveLock> guard(font.atlas->GetLock());
    // Counts are taken relative to this, since the atlas may already hold glyphs such as the
    // missing one.
    const size_t initial = font.atlas->GetGlyphCount();

    // 'A' given twice counts once, so three code points add 2 glyphs.
    EXPECT_TRUE(font.atlas->AddCodePoints(std::vector<char32_t>{U'A', U'A', U'b'}));
    EXPECT_EQ(font.atlas->GetGlyphCount(), initial + 2);
    // Without a GPU the atlas makes no image, but packing still ends the atlas's dirty state.
    EXPECT_FALSE(font.atlas->Pack());
    EXPECT_FALSE(font.atlas->IsDirty());

    // A code point already stored adds nothing and does not make the atlas dirty again.
    EXPECT_TRUE(font.atlas->AddCodePoints(std::vector<char32_t>{U'A'}));

    EXPECT_EQ(font.atlas->GetGlyphCount(), initial + 2);
    EXPECT_FALSE(font.atlas->IsDirty());
}

TEST(GlyphAtlasTest, CodePointsNoFaceMapsAreReportedAndTheOthersStored)
{
    TestFont font = TestFont::OpenFile(kDejaVuSans, 24);
    ASSERT_NE(font.atlas, nullptr);
    std::lock_guard<RecursiveLock> guard(font.atlas->GetLock());
    const size_t initial = font.atlas->GetGlyphCount();

    // The result is false because one code point is unmapped, yet 'x' and the space are still
    // stored, adding 2.
    EXPECT_FALSE(font.atlas->AddCodePoints(std::vector<char32_t>{kUnmappedCodePoint, U'x', U' '}));

    EXPECT_EQ(font.atlas->GetGlyphCount(), initial + 2);
    const GlyphBitmap* space = font.atlas->FindGlyph(*font.provider->FindGlyphKey(U' '));
    ASSERT_NE(space, nullptr);
    // The space is stored as a glyph whose bitmap is empty.
    EXPECT_EQ(space->width * space->height, 0u);
}

} // namespace
} // namespace orle
