#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"

#include "OffscreenRenderer.h"
#include "ShaderGpuTestSupport.h"
#include "Support/PngFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using shaders_test::OffscreenDraw;
using shaders_test::OffscreenRenderer;
using shaders_test::RenderedImage;
using shaders_test::ShaderGpuTest;
using shaders_test::StorageBufferData;
using shaders_test::TextureData;

using Rgba8 = std::array<uint8_t, 4>;
using Rgba = std::array<float, 4>;

// The rendered pictures are tiny; the enlarged copy shows each pixel as a square of this many pixels a side.
constexpr uint32_t kEnlargement = 16;

// Appends the bytes of plain values as the std430 blocks of the shaders lay them out (the caller adds padding).
class Bytes
{
public:
    template <typename Value>
    Bytes& Add(const Value& value)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof(value));
        return *this;
    }

    Bytes& Floats(std::initializer_list<float> values)
    {
        for(const float value : values)
        {
            Add(value);
        }
        return *this;
    }

    Bytes& Zeros(size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, 0);
        return *this;
    }

    [[nodiscard]] const std::vector<uint8_t>& Get() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A column-major matrix that maps pixel coordinates of a width x height target (origin top left, y down) to clip
// space, where Vulkan also has y down.
std::array<float, 16> PixelsToClip(uint32_t width, uint32_t height)
{
    return {2.0f / float(width), 0, 0, 0, 0, 2.0f / float(height), 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
}

// The same channel value everywhere: an RGBA8 texture of one texel.
TextureData SingleTexel(const Rgba8& texel)
{
    return TextureData{vk::Format::eR8G8B8A8Unorm, 1, 1, {texel.begin(), texel.end()}, {}};
}

// Each pixel of the image as a kEnlargement x kEnlargement square.
RenderedImage Enlarge(const RenderedImage& image)
{
    RenderedImage large{image.width * kEnlargement, image.height * kEnlargement, {}};
    large.texels.reserve(size_t(large.width) * large.height * 4);
    for(uint32_t y = 0; y < large.height; ++y)
    {
        for(uint32_t x = 0; x < large.width; ++x)
        {
            const Rgba8 texel = image.At(x / kEnlargement, y / kEnlargement);
            large.texels.insert(large.texels.end(), texel.begin(), texel.end());
        }
    }
    return large;
}

// With ORLE_TEST_IMAGE_DIR set, writes the picture as "<name>.png" and an enlarged copy as "<name>-x16.png" into
// that folder, so that a person can look at what the GPU drew; nothing otherwise.
void SaveTestImage(const RenderedImage& image, const std::string& name)
{
    const RenderedImage large = Enlarge(image);
    EXPECT_TRUE(image_test::SaveTestImage(name, image.width, image.height, image.texels)) << name;
    EXPECT_TRUE(image_test::SaveTestImage(name + "-x16", large.width, large.height, large.texels)) << name;
}

// Every channel of the pixel within `tolerance` of the expected value in 0..1.
testing::AssertionResult PixelNear(const RenderedImage& image, uint32_t x, uint32_t y, const Rgba& expected,
                                   float tolerance)
{
    const Rgba8 texel = image.At(x, y);
    for(size_t channel = 0; channel < texel.size(); ++channel)
    {
        if(std::fabs(float(texel[channel]) / 255.0f - expected[channel]) > tolerance)
        {
            return testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is (" << int(texel[0]) << ", " << int(texel[1]) << ", "
                   << int(texel[2]) << ", " << int(texel[3]) << ") / 255, expected (" << expected[0] << ", "
                   << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
        }
    }
    return testing::AssertionSuccess();
}

// One unit of an 8-bit channel, the precision of the target.
constexpr float kOneStep = 1.0f / 255.0f;
// A little more, for values that fall between two 8-bit steps and may be rounded either way.
constexpr float kOneStepAndRounding = kOneStep + 1e-4f;

// The built-in programs drawn into an offscreen target on the software GPU and read back, with their pixels checked
// against what their formulas give.
class BuiltinProgramPixelsTest : public ShaderGpuTest
{
protected:
    void SetUp() override
    {
        ShaderGpuTest::SetUp();
        (void)Manager().AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
        m_renderer = std::make_unique<OffscreenRenderer>(Device(), Manager());
        ASSERT_TRUE(m_renderer->IsValid());
    }

    void TearDown() override
    {
        m_renderer.reset();
        ShaderGpuTest::TearDown();
    }

    [[nodiscard]] OffscreenRenderer& Renderer() { return *m_renderer; }

    // A draw of one of the image passes, which cover the whole target with 6 vertices and no vertex buffer.
    [[nodiscard]] static OffscreenDraw FullScreenDraw(const char* program)
    {
        OffscreenDraw draw;
        draw.program = program;
        draw.vertexCount = 6;
        return draw;
    }

    // A horizontal wide line, 3 pixels wide with a feather of 1, across the middle row of a 16 x 16 target, from
    // pixel centre (2, 8) to (13, 8), over a covering area of the whole target. Blending is off, so a fragment the
    // program does not discard replaces the clear colour whatever its alpha.
    [[nodiscard]] std::optional<RenderedImage> DrawWideLine(float alpha)
    {
        OffscreenDraw draw;
        draw.program = "ORLE_WIDE_LINES";
        draw.streams = {{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8}};
        draw.vertexData = {Bytes().Floats({0, 0, 16, 0, 0, 16, 0, 16, 16, 0, 16, 16}).Get()};
        draw.vertexCount = 6;
        Bytes points;
        points.Add(uint32_t(2)).Zeros(12).Floats({2, 8, 13, 8}).Zeros(126 * 8);
        draw.bindings = {StorageBufferData{points.Get()}};
        // transform, colour, viewportOffset, halfLineWidth, feather, sharpCorners: 100 bytes.
        draw.pushConstants = Bytes()
                                 .Add(PixelsToClip(kLineTargetSize, kLineTargetSize))
                                 .Floats({kLineColor[0], kLineColor[1], kLineColor[2], alpha})
                                 .Floats({0, 0, 1.5f, 1.0f})
                                 .Add(uint32_t(0))
                                 .Get();
        return Renderer().Render(draw, kLineTargetSize, kLineTargetSize, kLineClearColor);
    }

    static constexpr uint32_t kLineTargetSize = 16;
    static constexpr Rgba kLineColor{1.0f, 0.8f, 0.2f, 1.0f};
    static constexpr Rgba kLineClearColor{0.0f, 0.0f, 0.2f, 1.0f};

private:
    std::unique_ptr<OffscreenRenderer> m_renderer;
};

TEST_F(BuiltinProgramPixelsTest, TheFullScreenCopyPutsEachTexelOfATwoByTwoTextureIntoItsQuadrant)
{
    // Rows from the top: red, green; blue, yellow.
    const std::array<Rgba8, 4> texels{{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}}};
    OffscreenDraw draw = FullScreenDraw("ORLE_FULL_SCREEN_TEXTURED");
    TextureData texture{vk::Format::eR8G8B8A8Unorm, 2, 2, {}, {}};
    for(const Rgba8& texel : texels)
    {
        texture.texels.insert(texture.texels.end(), texel.begin(), texel.end());
    }
    draw.bindings = {texture};

    const std::optional<RenderedImage> image = Renderer().Render(draw, 8, 8, {0, 0, 0, 0});

    ASSERT_TRUE(image);
    SaveTestImage(*image, "FullScreenTextured");
    for(uint32_t y = 0; y < image->height; ++y)
    {
        for(uint32_t x = 0; x < image->width; ++x)
        {
            EXPECT_EQ(image->At(x, y), texels[(y / 4) * 2 + x / 4]) << "pixel (" << x << ", " << y << ")";
        }
    }
}

TEST_F(BuiltinProgramPixelsTest, TheLumaPackingEncodesTheColourAsItsModeSaysAndPutsRec709LumaInAlpha)
{
    // The input's channels: 0.5 and 0.25 on the power curve of the encodings, and 0.002 on the linear segment of
    // the sRGB encoding (below 0.0031308).
    struct Case
    {
        int32_t mode;
        Rgba expected;
    };
    static constexpr Case kCases[] = {
        {0, {0.5f, 0.25f, 0.002f, 0.2852f}},
        {1, {0.7297f, 0.5325f, 0.0593f, 0.5403f}},
        {2, {0.7354f, 0.5371f, 0.0258f, 0.5423f}},
    };
    TextureData input{vk::Format::eR32G32B32A32Sfloat, 1, 1, Bytes().Floats({0.5f, 0.25f, 0.002f, 1.0f}).Get(), {}};
    for(const Case& testCase : kCases)
    {
        SCOPED_TRACE("LINEAR_TO_SRGB_MODE " + std::to_string(testCase.mode));
        OffscreenDraw draw = FullScreenDraw("ORLE_RGBA_TO_RGBL");
        draw.constants.constants = {{0, testCase.mode}};
        draw.bindings = {input};
        draw.pushConstants = Bytes().Floats({0.2126f, 0.7152f, 0.0722f}).Get();

        const std::optional<RenderedImage> image = Renderer().Render(draw, 4, 4, {0, 0, 0, 0});

        ASSERT_TRUE(image);
        SaveTestImage(*image, "RgbaToRgblMode" + std::to_string(testCase.mode));
        for(uint32_t y = 0; y < image->height; ++y)
        {
            for(uint32_t x = 0; x < image->width; ++x)
            {
                EXPECT_TRUE(PixelNear(*image, x, y, testCase.expected, kOneStepAndRounding));
            }
        }
    }
}

TEST_F(BuiltinProgramPixelsTest, TheVignetteKeepsTheCentreAndGivesTheCornersItsColourAtFullOpacity)
{
    // A 65 x 65 target has a pixel at its exact centre, and its corner pixels lie so close to the corners that the
    // pattern there (0.0012 at size 0.75) moves no channel by a visible step. The pixels a quarter in from the left
    // and from the bottom get the pattern 0.8065, which depends on the size (and would be 0.9260 if size and
    // 1 - size were swapped).
    constexpr uint32_t kSize = 65;
    constexpr Rgba kInput{0.2f, 0.4f, 0.8f, 1.0f};
    constexpr Rgba kVignette{1.0f, 0.6f, 0.0f, 1.0f};
    constexpr Rgba kQuarter{0.3548f, 0.4387f, 0.6452f, 1.0f};
    struct Probe
    {
        uint32_t x;
        uint32_t y;
        Rgba expected;
    };
    struct Case
    {
        float opacity;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {1.0f,
         {{32, 32, kInput},
          {0, 0, kVignette},
          {64, 0, kVignette},
          {0, 64, kVignette},
          {64, 64, kVignette},
          {16, 32, kQuarter},
          {32, 48, kQuarter}}},
        {0.0f, {{32, 32, kInput}, {0, 0, kInput}, {64, 64, kInput}, {16, 32, kInput}}},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE("opacity " + std::to_string(testCase.opacity));
        OffscreenDraw draw = FullScreenDraw("ORLE_VIGNETTE");
        draw.bindings = {SingleTexel({51, 102, 204, 255})};
        // vignetteColor (vec3), opacity, size: 20 bytes.
        draw.pushConstants = Bytes().Floats({kVignette[0], kVignette[1], kVignette[2], testCase.opacity, 0.75f}).Get();

        const std::optional<RenderedImage> image = Renderer().Render(draw, kSize, kSize, {0, 0, 0, 0});

        ASSERT_TRUE(image);
        SaveTestImage(*image, testCase.opacity == 1.0f ? "VignetteOpacity1" : "VignetteOpacity0");
        for(const Probe& probe : testCase.probes)
        {
            EXPECT_TRUE(PixelNear(*image, probe.x, probe.y, probe.expected, kOneStepAndRounding));
        }
    }
}

TEST_F(BuiltinProgramPixelsTest, AWideLineOfZeroAlphaWritesNoPixelAtAll)
{
    const std::optional<RenderedImage> image = DrawWideLine(0.0f);

    ASSERT_TRUE(image);
    SaveTestImage(*image, "WideLinesAlpha0");
    for(uint32_t y = 0; y < image->height; ++y)
    {
        for(uint32_t x = 0; x < image->width; ++x)
        {
            EXPECT_TRUE(PixelNear(*image, x, y, kLineClearColor, kOneStep));
        }
    }
}

TEST_F(BuiltinProgramPixelsTest, AWideLineOfFullAlphaWritesThePixelsAlongItAndNoOthers)
{
    const std::optional<RenderedImage> image = DrawWideLine(1.0f);

    ASSERT_TRUE(image);
    SaveTestImage(*image, "WideLinesAlpha1");
    for(uint32_t x = 2; x <= 13; ++x)
    {
        EXPECT_TRUE(PixelNear(*image, x, 8, kLineColor, kOneStep));
    }
    // From half the width (1.5 pixels) on, coverage is 0 and the fragment is dropped: pixel centres 2 or more
    // pixels from the line keep the clear colour.
    for(uint32_t y = 0; y < image->height; ++y)
    {
        for(uint32_t x = 0; x < image->width; ++x)
        {
            const bool farFromLine = y <= 6 || y >= 10 || x == 0 || x == 15;
            if(farFromLine)
            {
                EXPECT_TRUE(PixelNear(*image, x, y, kLineClearColor, kOneStep));
            }
        }
    }
}

} // namespace
} // namespace orle
