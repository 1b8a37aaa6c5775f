#pragma once

#include "../../orle-gfx/Draw2D/Draw2DGpuTestSupport.h"
#include "../State/StateTestSupport.h"

#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Views/WidgetView.h"
#include "Views/WidgetViewPass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orle::views_test
{

// A view drawn by the widget-view pass on the software GPU with validation, into one offscreen output of the size
// the fixture asks for, with the built-in programs and a font manager registered for the device as the application
// registers its own. The theme's colours are the fixture's; by default "Layer0" is 0x336699, so the session views
// clear to (0.2, 0.4, 0.6).
class ViewGpuTest : public framegraph_test::FrameGraphGpuTest
{
protected:
    static constexpr uint32_t kLayer0 = 0xFF336699;

    // An output of width x height pixels at the display scale (the pass processor's output scale), with the theme's
    // colours.
    ViewGpuTest(uint32_t width, uint32_t height, float scale = 1.0f,
                state_test::ThemeColours colours = {{"Layer0", kLayer0}})
        : m_theme({}, std::move(colours))
        , m_width(width)
        , m_height(height)
        , m_scale(scale)
    {
    }

    void SetUp() override
    {
        FrameGraphGpuTest::SetUp();
        auto& shaders = static_cast<ShaderManager&>(*Engine().GetShaderManager());
        ASSERT_NE(shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>()), nullptr);
        m_output = &AddOutput(m_width, m_height, m_scale);
        m_fonts = std::make_unique<FontManager>(Engine().GetTransferManager(), std::vector<String>{});
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), m_fonts.get());
    }

    // The locator's entry goes before the manager does, and the manager before the engine.
    void TearDown() override
    {
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
        m_fonts.reset();
        FrameGraphGpuTest::TearDown();
    }

    // One frame in which the pass draws the view into the output; the output's pixels, RGBA8, row by row. With
    // ORLE_TEST_IMAGE_DIR set they are also written there as "<name>.png".
    std::vector<uint8_t> RenderView(WidgetView& view, const std::string& name)
    {
        m_pass.SetOutput(GfxOutputID{0, 1});
        bool added = false;
        const bool rendered = RunFrame([&](FrameGraphBuilder& builder, FrameData& frameData)
                                       { added = m_pass.AddToFrame(builder, frameData, view); });
        EXPECT_TRUE(rendered);
        EXPECT_TRUE(added);
        std::optional<std::vector<uint8_t>> pixels = framegraph_test::OffscreenReadBack::ReadRGBA8(*m_output);
        EXPECT_TRUE(pixels.has_value());
        std::vector<uint8_t> result = pixels.value_or(std::vector<uint8_t>(size_t(m_width) * m_height * 4));
        EXPECT_TRUE(image_test::SaveTestImage(name, m_width, m_height, result)) << name;
        return result;
    }

    [[nodiscard]] uint32_t PixelAt(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y) const
    {
        return framegraph_test::OffscreenReadBack::PixelAt(pixels, m_width, x, y);
    }

    const state_test::ScopedThemeIntegers m_theme;
    const uint32_t m_width;
    const uint32_t m_height;
    const float m_scale;
    GfxOutputOffscreen* m_output = nullptr;
    std::unique_ptr<FontManager> m_fonts;
    WidgetViewPass m_pass;
};

// The red, green and blue bytes of a read-back pixel (as PackRGBA8 packs them), 0..255.
struct Rgb
{
    int red = 0;
    int green = 0;
    int blue = 0;

    [[nodiscard]] static Rgb Of(uint32_t pixel)
    {
        return {int(pixel & 0xFF), int((pixel >> 8) & 0xFF), int((pixel >> 16) & 0xFF)};
    }
};

} // namespace orle::views_test
