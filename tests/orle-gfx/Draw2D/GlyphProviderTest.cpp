/*
 * Exercises GlyphProvider through its two ways of getting faces: Create from a file path, and
 * CreateEmpty followed by AddFaceFromMemory or AddFaceFromFile. It checks what the provider
 * answers about glyph keys, kerning, metrics and rasterised bitmaps. Faces stack in the order they
 * are added, and a glyph key records the index of the face that mapped its code point. Kerning
 * between two code points is taken from the first face that maps both. The expected metrics and
 * kerning are exact whole-pixel values for the font files the test support names, so they follow
 * those files.
 */
#include "Draw2DTestSupport.h"

#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/GlyphProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace orle
{
namespace
{

// A code point of the last private-use plane, which no face of these tests maps.
constexpr char32_t kUnmappedCodePoint = 0x10FFFD;

using draw2d_test::kDejaVuMath;
using draw2d_test::kDejaVuSans;

// Builds a provider with no faces and adds face 0 of the in-memory font. A null provider passes
// straight through, and a failed add turns into null, so callers need only one null check.
std::unique_ptr<GlyphProvider> OpenMemory(const FontSource& source, int32_t pixelSize)
{
    std::unique_ptr<GlyphProvider> provider = GlyphProvider::CreateEmpty(pixelSize);
    if(provider != nullptr && !provider->AddFaceFromMemory(source.GetMemory().address, source.GetMemory().length, 0))
    {
        return nullptr;
    }
    return provider;
}

TEST(GlyphProviderTest, TheEmbeddedFacesMapTheReplacementCharacterAndNeverKern)
{
    for(const FontSource& source : {EmbeddedFonts::GetSans(), EmbeddedFonts::GetMono()})
    {
        // The embedded fonts have no path, so they go through OpenMemory rather than Create.
        std::unique_ptr<GlyphProvider> provider = OpenMemory(source, 48);
        ASSERT_NE(provider, nullptr);

        // 0xFFFD is the Unicode replacement character; each embedded face must map it.
        EXPECT_TRUE(provider->FindGlyphKey(0xFFFD).has_value());
        EXPECT_FALSE(provider->HasKerning());
        // Without kerning, GetKerning answers 0 even for A and V, the pair that kDejaVuSans kerns
        // by -3 in the next test.
        EXPECT_EQ(provider->GetKerning(U'A', U'V'), 0);
    }
}

TEST(GlyphProviderTest, DejaVuSansKernsTheLettersAAndVByMinusThreePixelsAt48Pixels)
{
    std::unique_ptr<GlyphProvider> provider = GlyphProvider::Create(kDejaVuSans, 0, 48);
    ASSERT_NE(provider, nullptr);

    EXPECT_TRUE(provider->HasKerning());
    EXPECT_EQ(provider->GetKerning(U'A', U'V'), -3);
    // A pair with no kerning entry gives 0, and a pair with an unmapped code point also gives 0
    // rather than failing.
    EXPECT_EQ(provider->GetKerning(U'A', U'B'), 0);
    EXPECT_EQ(provider->GetKerning(U'A', kUnmappedCodePoint), 0);
}

TEST(GlyphProviderTest, KerningComesFromTheFirstFaceThatMapsBothCodePoints)
{
    // DejaVu Math TeX Gyre maps A and V but has no kerning table: it decides, although the second face kerns.
    std::unique_ptr<GlyphProvider> provider = GlyphProvider::Create(kDejaVuMath, 0, 48);
    ASSERT_NE(provider, nullptr);
    // The second face gets index 1, which GetGlyphKeyFace reports below.
    ASSERT_TRUE(provider->AddFaceFromFile(kDejaVuSans, 0));

    // HasKerning is true here although only the second face kerns.
    EXPECT_TRUE(provider->HasKerning());
    EXPECT_EQ(provider->GetKerning(U'A', U'V'), 0);
    const std::optional<GlyphKey> replacement = provider->FindGlyphKey(0xFFFD);
    ASSERT_TRUE(replacement.has_value());
    // The replacement character comes from face 1 and A from face 0: a code point resolves to the
    // first face, in adding order, that maps it.
    EXPECT_EQ(GetGlyphKeyFace(*replacement), 1u);
    EXPECT_EQ(GetGlyphKeyFace(*provider->FindGlyphKey(U'A')), 0u);
}

TEST(GlyphProviderTest, MetricsAreTheFacesSizeMetricsInWholePixels)
{
    struct Case
    {
        const char* path;
        int32_t pixelSize;
        // FontMetrics is compared whole with ==; the last of its five values is 0 in every case.
        FontMetrics metrics;
    };
    // FreeType 2.12's size metrics of the Debian 12 faces.
    const std::vector<Case> cases = {
        {kDejaVuSans, 12, {14, 12, 3, 22, 0}},
        {kDejaVuSans, 48, {56, 45, 12, 90, 0}},
        {kDejaVuMath, 48, {58, 39, 10, 172, 0}},
    };
    for(const Case& testCase : cases)
    {
        std::unique_ptr<GlyphProvider> provider = GlyphProvider::Create(testCase.path, 0, testCase.pixelSize);
        ASSERT_NE(provider, nullptr);

        // The path and size are streamed so a failure names its case.
        EXPECT_EQ(provider->GetMetrics(), testCase.metrics) << testCase.path << " at " << testCase.pixelSize;
    }
}

TEST(GlyphProviderTest, ARasterisedGlyphHasOneCoverageBytePerPixelAndItsPenMetrics)
{
    std::unique_ptr<GlyphProvider> provider = GlyphProvider::Create(kDejaVuSans, 0, 48);
    ASSERT_NE(provider, nullptr);

    // RasterizeCodePoint gives an empty optional only for an unmapped code point; a space still
    // gives a bitmap, just one without pixels.
    const std::optional<GlyphBitmap> glyph = provider->RasterizeCodePoint(U'I');
    const std::optional<GlyphBitmap> space = provider->RasterizeCodePoint(U' ');

    ASSERT_TRUE(glyph.has_value());
    // An upright stem from the baseline up to the cap height, fully covered in its middle.
    EXPECT_GT(glyph->width, 0u);
    // The coverage bytes are stored row by row, width times height; the size_t cast makes the
    // product in size_t.
    EXPECT_EQ(glyph->pixels.size(), size_t(glyph->width) * glyph->height);
    // The stem's bottom sits on the baseline, so its top is exactly height pixels above it. There
    // is a gap on the left, and the advance reaches past the ink.
    EXPECT_EQ(glyph->bearingY, int32_t(glyph->height));
    EXPECT_GT(glyph->bearingX, 0);
    EXPECT_GT(glyph->advance, int32_t(glyph->width));
    // The middle pixel sits at row height / 2 and column width / 2, that is index row * width +
    // column. A value of 255 means full coverage.
    EXPECT_EQ(glyph->pixels[size_t(glyph->height / 2) * glyph->width + glyph->width / 2], 255);
    // The provider leaves the atlas texture coordinates at zero.
    EXPECT_EQ(glyph->u1, 0.0f);
    ASSERT_TRUE(space.has_value());
    // A zero product means that width or height is 0.
    EXPECT_EQ(space->width * space->height, 0u);
    EXPECT_EQ(space->advance, provider->GetSpaceAdvance());
    EXPECT_FALSE(provider->RasterizeCodePoint(kUnmappedCodePoint).has_value());
}

TEST(GlyphProviderTest, ProvidersAreRefusedForSizesFreeTypeWouldClampSpreadsAndFacesThatDoNotOpen)
{
    struct Case
    {
        const char* name;
        int32_t pixelSize;
        std::optional<int32_t> spread;
        const char* path;
        int32_t faceIndex;
    };
    const std::vector<Case> cases = {
        {"size 0", 0, std::nullopt, kDejaVuSans, 0},
        {"a negative size", -12, std::nullopt, kDejaVuSans, 0},
        {"a size above 65535", 65536, std::nullopt, kDejaVuSans, 0},
        {"a spread", 12, 4, kDejaVuSans, 0},
        {"a missing file", 12, std::nullopt, "/nonexistent/font.ttf", 0},
        {"a face the file does not have", 12, std::nullopt, kDejaVuSans, 3},
        {"a negative face index", 12, std::nullopt, kDejaVuSans, -1},
    };
    for(const Case& testCase : cases)
    {
        // Every case must give null. The fourth argument, a spread, is refused whenever it is
        // given at all.
        EXPECT_EQ(GlyphProvider::Create(testCase.path, testCase.faceIndex, testCase.pixelSize, testCase.spread),
                  nullptr)
            << testCase.name;
    }
    std::unique_ptr<GlyphProvider> provider = GlyphProvider::CreateEmpty(12);
    ASSERT_NE(provider, nullptr);
    // 1000 copies of one byte make no valid font, so the add must fail and leave no face behind.
    const std::vector<uint8_t> notAFont(1000, 0x5A);
    EXPECT_FALSE(provider->AddFaceFromMemory(notAFont.data(), notAFont.size(), 0));
    EXPECT_EQ(provider->GetFaceCount(), 0u);
}

} // namespace
} // namespace orle
