#include "ViewProgramsGpuTestSupport.h"

#include "Engine/TransferManager.h"
#include "FrameGraph/UniformBindings.h"
#include "Views/Programs/CounterLinePushConstants.h"
#include "Views/Programs/CounterLineVertex.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SamplerState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace orle::view_programs_test
{
namespace
{

constexpr Colour kBackground{0.0f, 0.0f, 0.0f, 1.0f};
// The timeline's line-fade image: one column of five texels, top to bottom.
constexpr std::array<uint8_t, 5> kLineFade{46, 162, 255, 162, 46};

// The fade the program reads at v with linear filtering and clamped edges, from the texel values.
float Fade(float v)
{
    const float texel = std::clamp(v * 5.0f - 0.5f, 0.0f, 4.0f);
    const auto low = size_t(texel);
    const size_t high = std::min<size_t>(low + 1, 4);
    const float share = texel - float(low);
    return (kLineFade[low] * (1.0f - share) + kLineFade[high] * share) / 255.0f;
}

class CounterLinesTest : public ViewProgramsGpuTest
{
protected:
    void SetUp() override
    {
        ViewProgramsGpuTest::SetUp();
        ImageFormat format;
        format.width = 1;
        format.height = 5;
        format.format = vk::Format::eR8Unorm;
        TransferManager& transfers = *Engine().GetTransferManager();
        m_lineFade =
            transfers.FinishImageTransfer(transfers.StartImageTransfer(kLineFade.data(), kLineFade.size(), format));
        ASSERT_TRUE(m_lineFade.IsValid());
    }

    // Each line a ribbon drawn as the counters row draws it: strip, MAX blending, the fade image, its colour.
    std::vector<uint8_t> DrawLines(const std::vector<std::pair<std::vector<CounterLineVertex>, Colour>>& lines)
    {
        const RenderState state = MakeCounterLineRenderState();
        const SamplerState sampler = MakeLineFadeSampler();
        const bool rendered = RenderFrame(
            kBackground,
            [&](PassProcessorGfx& processor)
            {
                for(const auto& [vertices, colour] : lines)
                {
                    ASSERT_TRUE(processor.SetupPipelineSingleStream(kCounterLinesProgram,
                                                                    MakeCounterLineVertexStreamFormat(), state));
                    UniformBindings bindings;
                    bindings.At(0, 0).SetImage(m_lineFade, sampler);
                    ASSERT_TRUE(processor.BindUniforms(bindings));
                    ASSERT_TRUE(processor.BindStreamingVertexBuffer(
                        Stream(processor, std::span<const CounterLineVertex>(vertices))));
                    Push(processor,
                         CounterLinePushConstants::Make(float(kSize), float(kSize), {colour[0], colour[1], colour[2]}));
                    Draw(processor, uint32_t(vertices.size()), 1);
                }
            });
        EXPECT_TRUE(rendered);
        return ReadPixels();
    }

    // The ribbon of a horizontal line from (x0, y) to (x1, y): first and last point of the rows' vertex table.
    static std::vector<CounterLineVertex> HorizontalRibbon(float x0, float x1, float y)
    {
        return {{x0 - 1.5f, y - 1.5f, 0.0f},
                {x0 - 1.5f, y + 1.5f, 1.0f},
                {x1 + 1.5f, y - 1.5f, 0.0f},
                {x1 + 1.5f, y + 1.5f, 1.0f}};
    }

    ImageHandle m_lineFade;
};

TEST_F(CounterLinesTest, ARibbonIsTheColourFadedAcrossItsWidthByTheLineFadeImage)
{
    const Colour colour{0.2f, 0.8f, 1.0f, 1.0f};
    const std::vector<uint8_t> pixels = DrawLines({{HorizontalRibbon(10.0f, 100.0f, 40.0f), colour}});
    SaveTestImage(pixels, "CounterLinesRibbon");

    // Coordinates are pixel centres: the ribbon spans 38.5 to 41.5, so rows 39, 40 and 41 at u = 1/6, 1/2, 5/6.
    struct Probe
    {
        uint32_t y;
        float fade;
    };
    const std::vector<Probe> probes = {
        {37, 0.0f}, {38, 0.0f}, {39, Fade(1.0f / 6.0f)}, {40, Fade(0.5f)}, {41, Fade(5.0f / 6.0f)}, {42, 0.0f},
    };
    for(uint32_t x : {9u, 30u, 64u, 101u})
    {
        for(const Probe& probe : probes)
        {
            const std::array<int, 3> pixel = Rgb(PixelAt(pixels, x, probe.y));
            EXPECT_TRUE(IsNear(pixel, Rgb(colour, probe.fade), 2))
                << "(" << x << ", " << probe.y << "): " << Describe(pixel) << " instead of "
                << Describe(Rgb(colour, probe.fade));
        }
    }
    EXPECT_EQ(Rgb(PixelAt(pixels, 7, 40)), Rgb(kBackground)) << "left of the ribbon's end";
    EXPECT_EQ(Rgb(PixelAt(pixels, 103, 40)), Rgb(kBackground)) << "right of the ribbon's end";
    EXPECT_NEAR(Fade(0.5f), 1.0f, 1e-6f);
}

TEST_F(CounterLinesTest, WhereLinesOverlapEachChannelKeepsTheBrighterValue)
{
    const Colour first{0.9f, 0.2f, 0.1f, 1.0f};
    const Colour second{0.1f, 0.3f, 0.9f, 1.0f};
    // The second line one row lower: on row 40 the first line is at its middle and the second at its upper side.
    const std::vector<uint8_t> pixels =
        DrawLines({{HorizontalRibbon(10.0f, 100.0f, 40.0f), first}, {HorizontalRibbon(10.0f, 100.0f, 41.0f), second}});
    SaveTestImage(pixels, "CounterLinesOverlap");

    for(const auto& [y, firstFade, secondFade] : std::vector<std::tuple<uint32_t, float, float>>{
            {39, Fade(1.0f / 6.0f), 0.0f},
            {40, Fade(0.5f), Fade(1.0f / 6.0f)},
            {41, Fade(5.0f / 6.0f), Fade(0.5f)},
            {42, 0.0f, Fade(5.0f / 6.0f)},
        })
    {
        const std::array<int, 3> a = Rgb(first, firstFade);
        const std::array<int, 3> b = Rgb(second, secondFade);
        const std::array<int, 3> expected{std::max(a[0], b[0]), std::max(a[1], b[1]), std::max(a[2], b[2])};
        const std::array<int, 3> pixel = Rgb(PixelAt(pixels, 50, y));
        EXPECT_TRUE(IsNear(pixel, expected, 2))
            << "row " << y << ": " << Describe(pixel) << " instead of " << Describe(expected);
    }
}

} // namespace
} // namespace orle::view_programs_test
