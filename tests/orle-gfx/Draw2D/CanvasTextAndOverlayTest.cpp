/*
 * Exercises text drawn through Canvas2D and the engine statistics overlay on the GPU. The
 * CanvasTextTest fixture makes a FontManager for each test and registers it with
 * VulkanServiceLocator under the engine's device; one test shows that a canvas without that entry
 * draws no text. Teardown, and RecreateEngine before it replaces the engine, clear the entry
 * before freeing the manager. FindPixels reduces a read-back image to the bounding box of the
 * pixels that a predicate accepts, and the tests compare these boxes with line heights, margins
 * and bar sizes. The overlay tests recreate the engine with offscreen outputs of chosen sizes and
 * add the overlay as a pass after clear passes.
 */
#include "Draw2DGpuTestSupport.h"
#include "Support/PixelBox.h"

#include "Draw2D/Canvas2D.h"
#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/EngineStatsOverlay.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace orle::draw2d_test
{
namespace
{

constexpr Colour kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Colour kRed{1.0f, 0.0f, 0.0f, 1.0f};

using image_test::PixelBox;

// The box of the pixels for which `matches` holds.
template <typename Matches>
PixelBox FindPixels(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, Matches matches)
{
    // Starts empty and grows through Add. The tests treat x1 and y1 as one past the last accepted
    // pixel, so x1 - x0 is a width in pixels.
    PixelBox box;
    for(uint32_t y = 0; y < height; ++y)
    {
        for(uint32_t x = 0; x < width; ++x)
        {
            if(matches(OffscreenReadBack::PixelAt(pixels, width, x, y)))
            {
                box.Add(x, y);
            }
        }
    }
    return box;
}

// Text and the statistics overlay drawn through a Canvas2D, with a font manager registered for the engine's device as
// the application registers its own.
class CanvasTextTest : public Draw2DGpuTest
{
protected:
    void SetUp() override
    {
        Draw2DGpuTest::SetUp();
        InstallFontManager();
    }

    void TearDown() override
    {
        RemoveFontManager();
        Draw2DGpuTest::TearDown();
    }

    void InstallFontManager()
    {
        m_fonts = std::make_unique<FontManager>(Engine().GetTransferManager(), std::vector<String>{});
        // The entry is keyed by the device, so it must be made again for every new engine.
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), m_fonts.get());
    }

    // The locator's entry goes before the manager does.
    void RemoveFontManager()
    {
        // Clearing the entry first means the locator never points at a destroyed manager.
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
        m_fonts.reset();
    }

    // A new engine without outputs, with the built-in programs and a font manager of its own.
    void RecreateEngine()
    {
        // Runs before CreateEngine because the entry belongs to the old engine's device.
        RemoveFontManager();
        CreateEngine({});
        auto& shaders = static_cast<ShaderManager&>(*Engine().GetShaderManager());
        ASSERT_NE(shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>()), nullptr);
        InstallFontManager();
    }

    [[nodiscard]] int32_t LineHeightOf(const FontSource& source, int32_t pixelSize)
    {
        // GetFont makes a handle for the face at that pixel size, and FindFont looks up its entry.
        // On failure the EXPECT records it and 0 is returned, which the two-line test then rejects
        // with ASSERT_GT.
        FontManager::FontEntry* entry = m_fonts->FindFont(m_fonts->GetFont(source, 0, pixelSize));
        EXPECT_NE(entry, nullptr);
        return entry != nullptr ? entry->provider->GetMetrics().lineHeight : 0;
    }

    std::unique_ptr<FontManager> m_fonts;
};

TEST_F(CanvasTextTest, ATextOfTwoLinesIsTwiceTheLineHeightWhateverItsAnchorAndRotation)
{
    struct Case
    {
        TextAnchor anchor;
        float rotation;
    };
    // Top-left unrotated, centred at a right angle, and bottom-right at an odd angle: the height
    // must not depend on either anchor or rotation.
    const Case cases[] = {{TextAnchor::TopLeft, 0.0f}, {TextAnchor::Center, 90.0f}, {TextAnchor::BottomRight, 33.0f}};
    const int32_t lineHeight = LineHeightOf(EmbeddedFonts::GetSans(), 20);
    ASSERT_GT(lineHeight, 0);
    for(const Case& c : cases)
    {
        float height = -1.0f;
        ASSERT_TRUE(RenderFrame(kBlack,
                                [&](PassProcessorGfx& processor)
                                {
                                    Canvas2D canvas(processor);
                                    // An ASSERT inside the callback only leaves the callback. The
                                    // height then stays -1 and the check below fails.
                                    ASSERT_TRUE(canvas.SetFontSize(20));
                                    height =
                                        canvas.DrawText("a\nb", 64.0f, 64.0f, c.rotation, c.anchor, TextJustify::Left);
                                }));
        // Two lines, so twice the face's line height at 20 pixels, compared as an exact float.
        EXPECT_EQ(height, float(2 * lineHeight)) << int(c.anchor);
    }
}

TEST_F(CanvasTextTest, WithoutAFontSizeTheTextUsesTheSansFaceAtElevenPixelsTimesTheOutputScale)
{
    // The engine's only output has scale 1.
    float height = -1.0f;
    bool inked = false;
    ASSERT_TRUE(RenderFrame(kBlack,
                            [&](PassProcessorGfx& processor)
                            {
                                Canvas2D canvas(processor);
                                // Before any drawing the context holds no usable font, so DrawText
                                // has to fall back to the default.
                                EXPECT_FALSE(canvas.font.IsUsable());
                                height = canvas.DrawText("Hello", 4.0f, 4.0f, 0.0f, TextAnchor::TopLeft);
                                // The default is not kept in the context.
                                inked = !canvas.font.IsUsable();
                            }));
    // The default at 11 pixels must give the same height as looking up the sans face at 11
    // directly.
    EXPECT_EQ(height, float(LineHeightOf(EmbeddedFonts::GetSans(), 11)));
    EXPECT_TRUE(inked);
    // On the black clear colour, any non-zero value in the low 24 bits counts as ink.
    const PixelBox ink = FindPixels(ReadPixels(), kSize, kSize, [](uint32_t pixel) { return (pixel & 0xFFFFFF) != 0; });
    ASSERT_FALSE(ink.IsEmpty());
    // With the TopLeft anchor, no ink may lie to the left of or above the anchor point (4, 4).
    EXPECT_GE(ink.x0, 4);
    EXPECT_GE(ink.y0, 4);
}

TEST_F(CanvasTextTest, TheBackgroundBoxSurroundsTheGlyphsByItsMarginsAndIsDrawnBeforeThem)
{
    ASSERT_TRUE(RenderFrame(kBlack,
                            [&](PassProcessorGfx& processor)
                            {
                                Canvas2D canvas(processor);
                                ASSERT_TRUE(canvas.SetFontSize(24));
                                canvas.textBackgroundColor = kRed;
                                canvas.textMargin = {5.0f, 3.0f};
                                canvas.color = kWhite;
                                (void)canvas.DrawText("HI", 64.0f, 64.0f, 0.0f, TextAnchor::Center, TextJustify::Left);
                            }));
    const std::vector<uint8_t> pixels = ReadPixels();
    SaveTestImage(pixels, "CanvasTextBackground");
    const uint32_t red = ToPixel(kRed);
    const PixelBox box = FindPixels(pixels, kSize, kSize, [red](uint32_t pixel) { return pixel == red; });
    // The glyphs' ink: white or anti-aliased over the red box, never the black clear colour.
    const PixelBox ink =
        FindPixels(pixels, kSize, kSize, [red](uint32_t pixel) { return (pixel & 0xFF00) != 0 && pixel != red; });
    ASSERT_FALSE(box.IsEmpty());
    ASSERT_FALSE(ink.IsEmpty());
    // Every pixel of the box's rectangle is red or ink: the glyphs went over it, and the box is whole.
    for(int32_t y = box.y0; y < box.y1; ++y)
    {
        for(int32_t x = box.x0; x < box.x1; ++x)
        {
            const uint32_t pixel = PixelAt(pixels, uint32_t(x), uint32_t(y));
            ASSERT_TRUE(pixel == red || (pixel & 0xFF00) != 0) << x << ", " << y;
        }
    }
    // The margins lie between the ink and the box's edges (the mesh box may be a pixel wider than the ink).
    EXPECT_GE(ink.x0 - box.x0, 5);
    EXPECT_GE(box.x1 - ink.x1, 5);
    EXPECT_GE(ink.y0 - box.y0, 3);
    EXPECT_GE(box.y1 - ink.y1, 3);
    // Horizontally there are up to two pixels of slack beyond the 5-pixel margin; the vertical
    // margins are bounded only from below.
    EXPECT_LE(ink.x0 - box.x0, 7);
    EXPECT_LE(box.x1 - ink.x1, 7);
    // Centred on (64, 64).
    EXPECT_NEAR((box.x0 + box.x1) * 0.5, 64.0, 1.0);
    EXPECT_NEAR((box.y0 + box.y1) * 0.5, 64.0, 1.0);
}

TEST_F(CanvasTextTest, MalformedUtf8DrawsAndANullStringDrawsNothing)
{
    float malformed = 0.0f;
    float null = -1.0f;
    ASSERT_TRUE(RenderFrame(kBlack,
                            [&](PassProcessorGfx& processor)
                            {
                                Canvas2D canvas(processor);
                                ASSERT_TRUE(canvas.SetFontSize(16));
                                // The length is given explicitly so that exactly these three bytes
                                // are passed.
                                malformed = canvas.DrawText(std::string_view("\xC3\x28\xFF", 3), 10.0f, 10.0f, 0.0f,
                                                            TextAnchor::TopLeft, TextJustify::Left);
                                // The cast selects the pointer overload with a null argument.
                                null = canvas.DrawText(static_cast<const char*>(nullptr), 80.0f, 80.0f, 0.0f,
                                                       TextAnchor::TopLeft);
                            }));
    EXPECT_GT(malformed, 0.0f);
    // An empty text is still one line.
    EXPECT_EQ(null, malformed);
    const PixelBox ink = FindPixels(ReadPixels(), kSize, kSize, [](uint32_t pixel) { return (pixel & 0xFFFFFF) != 0; });
    ASSERT_FALSE(ink.IsEmpty());
    // All ink lies to the left of x 80, so the null string anchored at (80, 80) drew nothing.
    EXPECT_LT(ink.x1, 80);
}

TEST_F(CanvasTextTest, WithoutAFontManagerNoFontIsSetAndNoTextIsDrawn)
{
    // Only the locator entry is cleared. m_fonts stays alive, so GetFont below can still make a
    // handle.
    VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
    ASSERT_TRUE(RenderFrame(kBlack,
                            [&](PassProcessorGfx& processor)
                            {
                                Canvas2D canvas(processor);
                                canvas.font = m_fonts->GetFont(EmbeddedFonts::GetSans(), 0, 12);
                                const uint64_t id = canvas.font.GetID();
                                EXPECT_FALSE(canvas.SetFontSize(30));
                                // A failed SetFontSize leaves the font that was set before
                                // untouched.
                                EXPECT_EQ(canvas.font.GetID(), id);
                                EXPECT_EQ(canvas.ResolveFont(), nullptr);
                                // Without a manager the canvas resolves no font, and DrawText
                                // returns a height of 0.
                                EXPECT_EQ(canvas.DrawText("Hello", 10.0f, 10.0f, 0.0f, TextAnchor::TopLeft), 0.0f);
                            }));
    const PixelBox ink = FindPixels(ReadPixels(), kSize, kSize, [](uint32_t pixel) { return (pixel & 0xFFFFFF) != 0; });
    EXPECT_TRUE(ink.IsEmpty());
}

// --- The statistics overlay ----------------------------------------------------------------------------------------

TEST(EngineStatsOverlayTextTest, AHeapLineShowsWholeMebibytes)
{
    // Sizes are shown in whole mebibytes: 1 << 30 bytes is 1024 and 8 << 30 is 8192. One byte
    // short of a mebibyte shows as 0, so the value is truncated rather than rounded.
    EXPECT_EQ(EngineStatsOverlay::MakeHeapLine(0, {uint64_t(1) << 30, uint64_t(8) << 30}), "Heap 0 - 1024/8192");
    EXPECT_EQ(EngineStatsOverlay::MakeHeapLine(3, {(uint64_t(1) << 20) - 1, 0}), "Heap 3 - 0/0");
}

using CanvasOverlayTest = CanvasTextTest;

TEST_F(CanvasOverlayTest, TheMemoryBarHasItsSizeByScaleAndLightsSegmentsByTheShareOfTheBudget)
{
    const Colour green{0.05f, 0.5f, 0.05f, 1.0f};
    const Colour yellow{0.5f, 0.5f, 0.05f, 1.0f};
    const Colour red{0.5f, 0.05f, 0.05f, 1.0f};
    const Colour unlit{0.24f, 0.21f, 0.27f, 1.0f};
    struct Case
    {
        float scale;
        uint64_t used;
        uint64_t budget;
        int32_t width;
        int32_t height;
        int litSegments;
        Colour lit;
    };
    // The width is 10 segments plus 11 gaps: 10 x 6 + 11 x 2 = 82 at scale 1, and 10 x 9 + 11 x 3
    // = 123 at scale 1.5, where the height of 32 becomes 48. Lit segments follow tenths of the
    // budget: 700 of 1000 lights 7, and 1000 lights all 10.
    const Case cases[] = {
        {1.0f, 700, 1000, 82, 32, 7, yellow}, // 0.65 < 0.7 < 0.75
        {1.0f, 600, 1000, 82, 32, 6, yellow}, // exactly 60 % is yellow
        {1.5f, 100, 1000, 123, 48, 1, green}, // f = 9, g = 3, k = 42
        {1.0f, 1000, 1000, 82, 32, 10, red},  //
        {1.0f, 500, 0, 82, 32, 0, green},     // no budget: nothing lit
        {1.0f, 0, uint64_t(8) << 30, 82, 32, 0, green},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.used << "/" << c.budget << " at scale " << c.scale);
        float returned = 0.0f;
        ASSERT_TRUE(RenderFrame(kBlack,
                                [&](PassProcessorGfx& processor)
                                {
                                    Canvas2D canvas(processor);
                                    returned = EngineStatsOverlay::DrawMemoryBar(canvas, 64.0f, 10.0f, c.used, c.budget,
                                                                                 c.scale);
                                }));
        const std::vector<uint8_t> pixels = ReadPixels();
        // The clear colour is black, so every non-black pixel belongs to the bar, unlit segments
        // included.
        const PixelBox bar = FindPixels(pixels, kSize, kSize, [](uint32_t pixel) { return (pixel & 0xFFFFFF) != 0; });
        EXPECT_EQ(bar.x1 - bar.x0, c.width);
        EXPECT_EQ(bar.y1 - bar.y0, c.height);
        // The bar's top row is the y passed in, and the returned value is the bar's height.
        EXPECT_EQ(bar.y0, 10);
        EXPECT_EQ(returned, float(c.height));
        // Each segment's centre pixel, left to right.
        const float gap = std::floor(2.0f * c.scale);
        const float segmentWidth = std::floor(6.0f * c.scale);
        for(int segment = 0; segment < 10; ++segment)
        {
            // Centre of segment i: the left edge, one gap, i steps of a gap plus a segment, then
            // half a segment. At scale 1, segment 0 is at x0 + 5 and segment 9 at x0 + 77.
            const uint32_t x = uint32_t(float(bar.x0) + gap + float(segment) * (gap + segmentWidth) + segmentWidth / 2);
            const uint32_t y = uint32_t(bar.y0 + c.height / 2);
            const Colour& expected = segment < c.litSegments ? c.lit : unlit;
            EXPECT_TRUE(IsNear(PixelAt(pixels, x, y), ToPixel(expected))) << "segment " << segment;
        }
    }
}

TEST_F(CanvasOverlayTest, TheOverlayDrawsOnTheLargestOutputAndTheFirstOfEqualOnes)
{
    struct Case
    {
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        size_t expected;
    };
    // The last case has two outputs of the same 60000 pixels, one the transpose of the other, and
    // the overlay must pick index 0.
    const Case cases[] = {
        {{{1920, 1080}, {1920, 1080}, {2560, 1440}}, 2},
        {{{640, 480}, {640, 480}}, 0},
        {{{300, 200}, {200, 300}, {100, 100}}, 0},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        // Each case starts from a fresh engine, so its own outputs are the only ones.
        RecreateEngine();
        std::vector<GfxOutputOffscreen*> outputs;
        for(const auto& [width, height] : c.sizes)
        {
            outputs.push_back(&AddOutput(width, height));
        }
        EngineStatsOverlay overlay(Engine(), *m_fonts);
        // An opaque red background lets the corner pixel show which output the overlay drew on.
        overlay.backgroundColour = kRed;
        // An empty budget list, so there are no heaps to report here.
        overlay.SetBudgetSource([] { return std::vector<EngineStatsOverlay::HeapBudget>{}; });
        ASSERT_TRUE(RunFrame(
            [&](FrameGraphBuilder& builder, FrameData&)
            {
                for(size_t index = 0; index < outputs.size(); ++index)
                {
                    (void)builder.AddPass(std::make_unique<ClearPass>(uint64_t(index), kBlack));
                }
                (void)builder.AddPass(overlay);
            }));
        for(size_t index = 0; index < outputs.size(); ++index)
        {
            const std::optional<std::vector<uint8_t>> pixels = OffscreenReadBack::ReadRGBA8(*outputs[index]);
            ASSERT_TRUE(pixels.has_value());
            const uint32_t width = c.sizes[index].first;
            // The background fills the whole output: its last pixel tells which output the overlay drew on.
            const uint32_t corner = OffscreenReadBack::PixelAt(*pixels, width, width - 1, c.sizes[index].second - 1);
            // Red must appear on the expected output and on no other.
            EXPECT_EQ(corner == ToPixel(kRed), index == c.expected) << "output " << index;
        }
    }
}

TEST_F(CanvasOverlayTest, TheOverlayShowsTheTextsAndOneLineAndBarPerHeap)
{
    // An output wide enough for the statistics, its pictures saved for a person to look at.
    RecreateEngine();
    constexpr uint32_t kWidth = 1024;
    constexpr uint32_t kHeight = 600;
    GfxOutputOffscreen& output = AddOutput(kWidth, kHeight);
    EngineStatsOverlay overlay(Engine(), *m_fonts);
    // A half-transparent black background, so the blue clear colour still shows through it.
    overlay.backgroundColour = {0.0f, 0.0f, 0.0f, 0.5f};
    const Colour blue{0.1f, 0.2f, 0.6f, 1.0f};
    const auto frame = [&]
    {
        return RunFrame(
            [&](FrameGraphBuilder& builder, FrameData&)
            {
                (void)builder.AddPass(std::make_unique<ClearPass>(uint64_t(0), blue));
                (void)builder.AddPass(overlay);
            });
    };
    // The device's own budgets first (lavapipe has VK_EXT_memory_budget), then two heaps of known shares.
    ASSERT_TRUE(frame());
    std::optional<std::vector<uint8_t>> pixels = OffscreenReadBack::ReadRGBA8(output);
    ASSERT_TRUE(pixels.has_value());
    EXPECT_TRUE(image_test::SaveTestImage("EngineStatsOverlay", kWidth, kHeight, *pixels));
    // Known shares: 700 of 1000 lights 7 yellow segments, matching the bar test, and 900 of 1000
    // lights 9 red ones.
    overlay.SetBudgetSource([] { return std::vector<EngineStatsOverlay::HeapBudget>{{700, 1000}, {900, 1000}}; });
    ASSERT_TRUE(frame());
    pixels = OffscreenReadBack::ReadRGBA8(output);
    ASSERT_TRUE(pixels.has_value());
    const auto count = [&](const Colour& colour)
    {
        const uint32_t wanted = ToPixel(colour);
        size_t found = 0;
        for(uint32_t y = 0; y < kHeight; ++y)
        {
            for(uint32_t x = 0; x < kWidth; ++x)
            {
                // IsNear tolerates rounding; only the opaque segment colours are being counted.
                found += IsNear(OffscreenReadBack::PixelAt(*pixels, kWidth, x, y), wanted) ? 1 : 0;
            }
        }
        return found;
    };
    // Seven yellow segments of the first heap and nine red ones of the second, 6 x 28 pixels each.
    EXPECT_EQ(count({0.5f, 0.5f, 0.05f, 1.0f}), size_t(7 * 6 * 28));
    EXPECT_EQ(count({0.5f, 0.05f, 0.05f, 1.0f}), size_t(9 * 6 * 28));
    // White text in the three corners' regions: top left, top right and bottom centre.
    const auto inked = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
    {
        for(uint32_t y = y0; y < y1; ++y)
        {
            for(uint32_t x = x0; x < x1; ++x)
            {
                if(OffscreenReadBack::PixelAt(*pixels, kWidth, x, y) == ToPixel(kWhite))
                {
                    return true;
                }
            }
        }
        return false;
    };
    // Each region is 200 pixels wide. The first two span the top 40 rows, and the third spans the
    // bottom 60 rows around the centre.
    EXPECT_TRUE(inked(0, 0, 200, 40));
    EXPECT_TRUE(inked(kWidth - 200, 0, kWidth, 40));
    EXPECT_TRUE(inked(kWidth / 2 - 100, kHeight - 60, kWidth / 2 + 100, kHeight));
}

} // namespace
} // namespace orle::draw2d_test
