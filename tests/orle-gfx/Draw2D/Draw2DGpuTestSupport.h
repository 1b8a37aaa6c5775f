#pragma once

#include "../FrameGraph/FrameGraphGpuTestSupport.h"

#include "Draw2D/ClearPass.h"
#include "Engine/OutputSetup.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Support/PngFile.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orle::draw2d_test
{

using framegraph_test::OffscreenReadBack;
using Colour = std::array<float, 4>;

// Whether the drawing pass also renders into a depth-stencil image of its own, as the application's widget-view
// pass does; the stencil path of lines needs one.
enum class DepthStencil : uint8_t
{
    Without,
    With,
};

// An engine with the real frame graph on the software GPU with validation, the built-in programs, and one offscreen
// output of kSize x kSize pixels. Each frame clears the output to a background colour with a ClearPass and then
// runs the test's drawing in a second pass's Render.
class Draw2DGpuTest : public framegraph_test::FrameGraphGpuTest
{
protected:
    static constexpr uint32_t kSize = 128;

    void SetUp() override
    {
        FrameGraphGpuTest::SetUp();
        auto& shaders = static_cast<ShaderManager&>(*Engine().GetShaderManager());
        ASSERT_NE(shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>()), nullptr);
        m_output = &AddOutput(kSize, kSize);
    }

    // One frame: the clear to `background`, then a pass whose Render runs `render`. True when the frame was
    // rendered and `render` ran.
    bool RenderFrame(const Colour& background, const std::function<void(PassProcessorGfx&)>& render,
                     DepthStencil depthStencil = DepthStencil::With)
    {
        const ImageFormat depthFormat = Engine().GetDevice()->GetPhysicalDevice().ChooseDepthStencilFormat(
            framegraph_test::MakeColourFormat(kSize, kSize));
        bool rendered = false;
        const bool frame = RunFrame(
            [&](FrameGraphBuilder& builder, FrameData& frameData)
            {
                const FrameGraphImageID output = frameData.Get<OutputSetup>()->entries[0].image;
                (void)builder.AddPass(std::make_unique<ClearPass>(uint64_t(0), background));
                (void)builder.AddPass(std::make_unique<framegraph_test::TestPass>(
                    [output, depthStencil, depthFormat](PassBuilder& passBuilder, FrameData&)
                    {
                        (void)passBuilder.UseOutputImage(output, std::nullopt,
                                                         vk::PipelineStageFlagBits2::eColorAttachmentOutput);
                        if(depthStencil == DepthStencil::With)
                        {
                            (void)passBuilder.CreateOutputImage(depthFormat,
                                                                vk::ClearValue(vk::ClearDepthStencilValue(1.0f, 0)),
                                                                vk::PipelineStageFlagBits2::eLateFragmentTests,
                                                                vk::ImageLayout::eDepthStencilAttachmentOptimal);
                        }
                    },
                    [&](PassProcessorGfx& processor)
                    {
                        rendered = true;
                        render(processor);
                    }));
            });
        return frame && rendered;
    }

    [[nodiscard]] std::vector<uint8_t> ReadPixels() const
    {
        std::optional<std::vector<uint8_t>> pixels = OffscreenReadBack::ReadRGBA8(*m_output);
        EXPECT_TRUE(pixels.has_value());
        return pixels.value_or(std::vector<uint8_t>(size_t(kSize) * kSize * 4));
    }

    // With ORLE_TEST_IMAGE_DIR set, writes the pixels as "<name>.png" into that folder, so that a person can look at
    // what the GPU drew; nothing otherwise.
    static void SaveTestImage(const std::vector<uint8_t>& pixels, const std::string& name)
    {
        EXPECT_TRUE(image_test::SaveTestImage(name, kSize, kSize, pixels)) << name;
    }

    [[nodiscard]] static uint32_t PixelAt(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        return OffscreenReadBack::PixelAt(pixels, kSize, x, y);
    }

    GfxOutputOffscreen* m_output = nullptr;
};

// The RGBA8 value a colour of 0..1 floats is stored as, packed as PixelAt returns it.
[[nodiscard]] inline uint32_t ToPixel(const Colour& colour)
{
    const auto channel = [](float value)
    {
        return uint8_t(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255));
    };
    return OffscreenReadBack::PackRGBA8(channel(colour[0]), channel(colour[1]), channel(colour[2]), channel(colour[3]));
}

// True when every channel of the two pixels differs by at most one step of 1/255.
[[nodiscard]] inline bool IsNear(uint32_t pixel, uint32_t expected)
{
    for(uint32_t shift = 0; shift < 32; shift += 8)
    {
        if(std::abs(int((pixel >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 1)
        {
            return false;
        }
    }
    return true;
}

} // namespace orle::draw2d_test
