/*
 * Draws text through the whole path onto a GPU output and reads the pixels back. FontManager gives
 * a font entry holding a GlyphProvider and a GlyphAtlas. Inside a pass, TextLayout lays the text
 * out against the atlas and the face metrics and builds a TextMesh. TextMesh::Draw then places it
 * at a pixel origin, with an optional rotation. Most checks compare the box of non-black pixels
 * with the mesh's box shifted by the origin. The atlas tests call AddCodePoints and Pack directly
 * while holding the atlas lock.
 */
#include "Draw2DTestSupport.h"

#include "Draw2D/AtlasRectanglePacker.h"
#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/TextLayout.h"
#include "Draw2D/TextMesh.h"
#include "Engine/OutputSetup.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Support/PngFile.h"

#include "../FrameGraph/FrameGraphGpuTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
namespace
{

using framegraph_test::FrameGraphGpuTest;
using framegraph_test::OffscreenReadBack;
using framegraph_test::TestPass;

// Every output is 256 x 256, and FindInk scans exactly that size.
constexpr uint32_t kSize = 256;
constexpr std::array<float, 4> kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// A box of whole pixels, x0 and y0 inclusive, x1 and y1 exclusive.
struct PixelBox
{
    // The box starts inverted, so the first inked pixel sets all four sides. A box with no ink
    // stays equal to PixelBox(), which the empty-text test compares against.
    int32_t x0 = INT32_MAX;
    int32_t y0 = INT32_MAX;
    int32_t x1 = INT32_MIN;
    int32_t y1 = INT32_MIN;

    bool operator==(const PixelBox&) const = default;
    // GoogleTest calls PrintTo to show a box in failure messages, as half-open ranges.
    friend void PrintTo(const PixelBox& box, std::ostream* stream)
    {
        *stream << "[" << box.x0 << ", " << box.x1 << ") x [" << box.y0 << ", " << box.y1 << ")";
    }
};

// The box of every pixel that is not the black clear colour.
PixelBox FindInk(const std::vector<uint8_t>& pixels)
{
    PixelBox ink;
    for(uint32_t y = 0; y < kSize; ++y)
    {
        for(uint32_t x = 0; x < kSize; ++x)
        {
            // The mask drops the highest byte so only the colour channels count; the clear
            // colour's full alpha would otherwise mark every pixel.
            if((OffscreenReadBack::PixelAt(pixels, kSize, x, y) & 0x00FFFFFFu) != 0)
            {
                ink.x0 = std::min(ink.x0, int32_t(x));
                ink.y0 = std::min(ink.y0, int32_t(y));
                // x1 and y1 are exclusive, hence the + 1.
                ink.x1 = std::max(ink.x1, int32_t(x) + 1);
                ink.y1 = std::max(ink.y1, int32_t(y) + 1);
            }
        }
    }
    return ink;
}

// With ORLE_TEST_IMAGE_DIR set, writes the pixels as "<name>.png" into that folder.
void SaveTestImage(const std::vector<uint8_t>& pixels, const std::string& name)
{
    EXPECT_TRUE(image_test::SaveTestImage(name, kSize, kSize, pixels)) << name;
}

// What one text drawn in a frame gave.
struct DrawnText
{
    bool meshBuilt = false;
    bool drawn = false;
    TextBox box;
    uint64_t glyphCount = 0;
    // box and glyphCount keep their defaults when no mesh was built.
    std::vector<uint8_t> pixels;
};

// An engine with the real frame graph and the built-in programs on the software GPU with validation, one 256 x 256
// offscreen output cleared to black every frame, and a font manager whose atlases upload through the engine.
class TextDrawingTest : public FrameGraphGpuTest
{
protected:
    void SetUp() override
    {
        FrameGraphGpuTest::SetUp();
        // Registers the built-in shader bin, so the programs that draw text are available.
        ShaderManager& shaders = static_cast<ShaderManager&>(*Engine().GetShaderManager());
        (void)shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
        m_output = &AddOutput(kSize, kSize);
        m_fonts = std::make_unique<FontManager>(Engine().GetTransferManager(), std::vector<String>{});
    }

    void TearDown() override
    {
        // The fonts go first, before the base class tears down the engine their atlases upload
        // through.
        m_fonts.reset();
        FrameGraphGpuTest::TearDown();
    }

    FontManager::FontEntry& Font(const FontSource& source, int32_t pixelSize)
    {
        // GetFont gives what FindFont looks up: the entry for face 0 of the source at this size.
        FontManager::FontEntry* entry = m_fonts->FindFont(m_fonts->GetFont(source, 0, pixelSize));
        EXPECT_NE(entry, nullptr);
        return *entry;
    }

    // One frame that clears the output to black and draws the text in white, with its origin at (x, y).
    DrawnText Draw(FontManager::FontEntry& font, std::string_view text, TextAnchor anchor, int32_t x, int32_t y,
                   float rotation = 0.0f)
    {
        DrawnText result;
        // The two passes are added in order: the first clears the output to black, the second
        // draws the text over it.
        const bool rendered = RunFrame(
            [&](FrameGraphBuilder& builder, FrameData& frameData)
            {
                const FrameGraphImageID output = frameData.Get<OutputSetup>()->entries[0].image;
                (void)builder.AddPass(std::make_unique<TestPass>(
                    framegraph_test::UseImage(output, framegraph_test::ClearColour(0.0f, 0.0f, 0.0f, 1.0f))));
                (void)builder.AddPass(
                    std::make_unique<TestPass>(framegraph_test::UseImage(output, std::nullopt),
                                               [&](PassProcessorGfx& processor)
                                               {
                                                   // The layout is built inside the pass callback,
                                                   // because BuildMesh needs that pass's processor.
                                                   TextLayout layout(*font.atlas, font.provider->GetMetrics());
                                                   (void)layout.AddText(text, anchor, TextJustify::Left);
                                                   const std::unique_ptr<TextMesh> mesh = layout.BuildMesh(processor);
                                                   result.meshBuilt = mesh != nullptr;
                                                   if(mesh != nullptr)
                                                   {
                                                       result.box = mesh->GetBox();
                                                       result.glyphCount = mesh->GetGlyphCount();
                                                       // The mesh is placed with its origin at (x, y) and
                                                       // turned by rotation, in degrees, as the rotated
                                                       // test's 90 shows.
                                                       result.drawn = mesh->Draw(processor, kWhite, x, y, rotation);
                                                   }
                                               }));
            });
        EXPECT_TRUE(rendered);
        std::optional<std::vector<uint8_t>> pixels = OffscreenReadBack::ReadRGBA8(*m_output);
        EXPECT_TRUE(pixels.has_value());
        // If the read-back fails, an all-zero image of full size keeps the checks below running:
        // they fail on the ink instead of reading out of range.
        result.pixels = pixels.value_or(std::vector<uint8_t>(size_t(kSize) * kSize * 4));
        return result;
    }

    GfxOutputOffscreen* m_output = nullptr;
    std::unique_ptr<FontManager> m_fonts;
};

TEST_F(TextDrawingTest, PackingUploadsTheGlyphsWithTheirRectanglesAndGivesEmptyGlyphsNoRoom)
{
    FontManager::FontEntry& font = Font(FontSource::FromFile(draw2d_test::kDejaVuSans), 48);
    GlyphAtlas& atlas = *font.atlas;
    // The atlas lock is held across adding the code points and packing them.
    std::lock_guard<RecursiveLock> guard(atlas.GetLock());
    ASSERT_TRUE(atlas.AddCodePoints(std::vector<char32_t>{U'A', U'g', U'W'}));

    // Packing uploads the glyphs into the atlas image and clears its dirty flag.
    ASSERT_TRUE(atlas.Pack());

    const ImageFormat format = atlas.GetImageFormat();
    EXPECT_TRUE(atlas.GetImage().IsValid());
    EXPECT_FALSE(atlas.IsDirty());
    // One byte per texel, matching the provider's coverage bytes.
    EXPECT_EQ(format.format, vk::Format::eR8Unorm);
    const GlyphBitmap& w = *atlas.FindGlyph(*font.provider->FindGlyphKey(U'W'));
    // The texture span times the atlas size gives back the glyph's pixel size, so each glyph
    // occupies a rectangle of exactly its own size.
    EXPECT_FLOAT_EQ((w.u1 - w.u0) * float(format.width), float(w.width));
    EXPECT_FLOAT_EQ((w.v1 - w.v0) * float(format.height), float(w.height));

    // A space adds a glyph without pixels: it is stored but takes no room, and keeps a zero rectangle.
    ASSERT_TRUE(atlas.AddCodePoints(std::vector<char32_t>{U' '}));
    // Adding a glyph marks the atlas dirty again, even a glyph without pixels.
    ASSERT_TRUE(atlas.IsDirty());
    ASSERT_TRUE(atlas.Pack());

    // The space takes no room, so the image format stays the same.
    EXPECT_EQ(atlas.GetImageFormat(), format);
    const GlyphBitmap& space = *atlas.FindGlyph(*font.provider->FindGlyphKey(U' '));
    EXPECT_EQ(space.u0, 0.0f);
    EXPECT_EQ(space.u1, 0.0f);
}

TEST_F(TextDrawingTest, AnAtlasWhoseOnlyGlyphCoversFewerThanFourTexelsPacks)
{
    // At one pixel the embedded sans face's replacement glyph, the atlas's only glyph with pixels, is that small.
    FontManager::FontEntry& font = Font(EmbeddedFonts::GetSans(), 1);
    const GlyphBitmap& missing = font.atlas->GetMissingGlyph();
    // The glyph covers at least one texel but fewer than four.
    ASSERT_LT(missing.width * missing.height, 4u);
    ASSERT_GT(missing.width * missing.height, 0u);
    std::lock_guard<RecursiveLock> guard(font.atlas->GetLock());

    ASSERT_TRUE(font.atlas->Pack());

    // Even so small a glyph packs, into an atlas of at most 2 x 2 texels.
    EXPECT_LE(font.atlas->GetImageFormat().width, 2u);
    EXPECT_LE(font.atlas->GetImageFormat().height, 2u);
}

TEST_F(TextDrawingTest, TheInkOfAnchoredTextFillsItsMeshBoxAtTheTextsPosition)
{
    FontManager::FontEntry& font = Font(FontSource::FromFile(draw2d_test::kDejaVuSans), 32);
    struct Case
    {
        const char* name;
        std::string_view text;
        TextAnchor anchor;
        int32_t x;
        int32_t y;
    };
    const std::vector<Case> cases = {
        {"Centre", "Hg", TextAnchor::Center, 128, 128},
        {"BaselineLeft", "Hx", TextAnchor::BaselineLeft, 20, 100},
        {"BottomRight", "Wy", TextAnchor::BottomRight, 240, 250},
        {"MalformedUtf8",
         "a\xFF"
         "b",
         TextAnchor::TopLeft, 10, 10},
    };
    for(const Case& testCase : cases)
    {
        const DrawnText drawn = Draw(font, testCase.text, testCase.anchor, testCase.x, testCase.y);
        SaveTestImage(drawn.pixels, std::string("TextDrawing") + testCase.name);

        ASSERT_TRUE(drawn.meshBuilt) << testCase.name;
        EXPECT_TRUE(drawn.drawn) << testCase.name;
        const PixelBox ink = FindInk(drawn.pixels);
        // The ink must match the mesh box exactly, shifted by the origin.
        EXPECT_EQ(ink, (PixelBox{drawn.box.x0 + testCase.x, drawn.box.y0 + testCase.y, drawn.box.x1 + testCase.x,
                                 drawn.box.y1 + testCase.y}))
            << testCase.name;
        if(testCase.anchor == TextAnchor::Center)
        {
            // Each pair of edges sums to within one pixel of twice the origin, so the ink's centre
            // lies within half a pixel of it.
            EXPECT_LE(std::abs(ink.x0 + ink.x1 - 2 * testCase.x), 1) << testCase.name;
            EXPECT_LE(std::abs(ink.y0 + ink.y1 - 2 * testCase.y), 1) << testCase.name;
        }
        if(testCase.anchor == TextAnchor::BaselineLeft)
        {
            // "H" stands on the baseline, which is the text's y; the pen starts at its x.
            const std::optional<GlyphBitmap> h = font.provider->RasterizeCodePoint(U'H');
            // Neither H nor x reaches below the baseline, so the ink ends exactly at y.
            EXPECT_EQ(ink.y1, testCase.y) << testCase.name;
            EXPECT_EQ(ink.x0, testCase.x + h->bearingX) << testCase.name;
            // The top of the ink is the top of H, bearingY pixels above the baseline.
            EXPECT_EQ(ink.y0, testCase.y - h->bearingY) << testCase.name;
        }
    }
}

TEST_F(TextDrawingTest, TextTurnedByNinetyDegreesReadsUpwardsFromItsOrigin)
{
    FontManager::FontEntry& font = Font(FontSource::FromFile(draw2d_test::kDejaVuSans), 32);
    const int32_t x = 100;
    // The origin sits near the bottom of the output, leaving room for the line to run upwards.
    const int32_t y = 230;

    const DrawnText drawn = Draw(font, "Hello", TextAnchor::TopLeft, x, y, 90.0f);
    SaveTestImage(drawn.pixels, "TextDrawingRotated");

    ASSERT_TRUE(drawn.meshBuilt);
    EXPECT_TRUE(drawn.drawn);
    // A glyph corner (gx, gy) lands at (x + gy, y - gx): the line runs up the screen from the origin and its top
    // edge faces right.
    const PixelBox ink = FindInk(drawn.pixels);
    // The mesh's x range turns into a y range above y. A line w pixels long covers rows from 230 -
    // w up to 230.
    const PixelBox expected{x + drawn.box.y0, y - drawn.box.x1, x + drawn.box.y1, y - drawn.box.x0};
    // Each edge may be off by one pixel once the text is turned.
    EXPECT_LE(std::abs(ink.x0 - expected.x0), 1);
    EXPECT_LE(std::abs(ink.x1 - expected.x1), 1);
    EXPECT_LE(std::abs(ink.y0 - expected.y0), 1);
    EXPECT_LE(std::abs(ink.y1 - expected.y1), 1);
}

TEST_F(TextDrawingTest, ATextWithoutVisibleGlyphsBuildsAnEmptyMeshThatDrawsNothing)
{
    FontManager::FontEntry& font = Font(EmbeddedFonts::GetSans(), 16);

    // Spaces and a tab give no visible glyphs. The mesh is still built and draws successfully,
    // holding no glyphs and leaving no ink.
    const DrawnText drawn = Draw(font, " \t ", TextAnchor::Center, 128, 128);

    EXPECT_TRUE(drawn.meshBuilt);
    EXPECT_TRUE(drawn.drawn);
    EXPECT_EQ(drawn.glyphCount, 0u);
    EXPECT_EQ(FindInk(drawn.pixels), PixelBox());
}

} // namespace
} // namespace orle
