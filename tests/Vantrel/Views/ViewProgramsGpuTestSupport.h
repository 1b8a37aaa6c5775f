#pragma once

#include "ShippedShaders.h"

#include "../../orle-gfx/Draw2D/Draw2DGpuTestSupport.h"

#include "Core/File.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "Shaders/ShaderManager.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orle::view_programs_test
{

using draw2d_test::Colour;

// The views' programs as the viewer ships them: the engine of the 2D layer's GPU tests (software GPU, validation on,
// so any validation message fails the running test; one 128 x 128 offscreen output cleared before each test's pass)
// with the built-in bin and then a directory bin over the copied "Resources/Shaders/" folder of the build, as the
// application adds them. Each test records its draw directly: pipeline, uniforms, vertex buffers, push constants,
// draw.
class ViewProgramsGpuTest : public draw2d_test::Draw2DGpuTest
{
protected:
    void SetUp() override
    {
        Draw2DGpuTest::SetUp();
        ASSERT_TRUE(views_test::AddShippedShaders(Shaders()));
    }

    [[nodiscard]] ShaderManager& Shaders() const { return static_cast<ShaderManager&>(*Engine().GetShaderManager()); }

    // All of the value as push constants of the bound pipeline, all stages, offset 0 (validation fails a value
    // larger than the program's range).
    template <typename T>
    static void Push(PassProcessorGfx& processor, const T& constants)
    {
        ASSERT_NE(processor.GetBoundPipeline(), nullptr);
        VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
        commandBuffer.GetDevice().GetDispatch().vkCmdPushConstants(commandBuffer.GetHandle(),
                                                                   processor.GetBoundPipeline()->GetLayout(),
                                                                   VK_SHADER_STAGE_ALL, 0, sizeof(T), &constants);
    }

    static void Draw(PassProcessorGfx& processor, uint32_t vertexCount, uint32_t instanceCount)
    {
        VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
        commandBuffer.GetDevice().GetDispatch().vkCmdDraw(commandBuffer.GetHandle(), vertexCount, instanceCount, 0, 0);
    }

    // The values copied into this frame's streaming memory.
    template <typename T>
    [[nodiscard]] static SoftAllocation Stream(PassProcessorGfx& processor, std::span<const T> values)
    {
        const SoftAllocation allocation = processor.GetTransientAllocator().AllocateSoftBuffer(values.size_bytes());
        EXPECT_TRUE(allocation.IsValid() && allocation.address != nullptr);
        if(allocation.address != nullptr)
        {
            std::memcpy(allocation.address, values.data(), values.size_bytes());
        }
        return allocation;
    }

    // Red, green and blue of a pixel as 0..255.
    [[nodiscard]] static std::array<int, 3> Rgb(uint32_t pixel)
    {
        return {int(pixel & 0xFF), int((pixel >> 8) & 0xFF), int((pixel >> 16) & 0xFF)};
    }

    // The bytes a colour of 0..1 floats (scaled by factor) reads back as.
    [[nodiscard]] static std::array<int, 3> Rgb(const Colour& colour, float factor = 1.0f)
    {
        const auto channel = [factor](float value)
        {
            return int(std::lround(std::fmin(std::fmax(value * factor, 0.0f), 1.0f) * 255));
        };
        return {channel(colour[0]), channel(colour[1]), channel(colour[2])};
    }

    // Every channel within tolerance steps of 1/255.
    [[nodiscard]] static bool IsNear(const std::array<int, 3>& pixel, const std::array<int, 3>& expected,
                                     int tolerance = 1)
    {
        for(size_t channel = 0; channel < 3; ++channel)
        {
            if(std::abs(pixel[channel] - expected[channel]) > tolerance)
            {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] static std::string Describe(const std::array<int, 3>& pixel)
    {
        return "(" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]) + ")";
    }
};

} // namespace orle::view_programs_test
