#pragma once

#include "Vulkan/RenderState.h"
#include "Vulkan/SamplerState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanHpp.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orle
{
class ShaderManager;
class ShaderProgram;
class VulkanDevice;
class VulkanPipeline;
class VulkanRenderPass;
} // namespace orle

namespace orle::shaders_test
{

// Texels read back from a render target: RGBA with 8 bits per channel, rows from the top without padding.
struct RenderedImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> texels;

    [[nodiscard]] std::array<uint8_t, 4> At(uint32_t x, uint32_t y) const;
};

// The image of a combined image sampler: texels of the format, rows from the top without padding, sampled with the
// image manager's sampler of the state.
struct TextureData
{
    vk::Format format = vk::Format::eR8G8B8A8Unorm;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> texels;
    SamplerState sampler;
};

// The contents of a storage buffer.
struct StorageBufferData
{
    std::vector<uint8_t> bytes;
};

using BindingData = std::variant<TextureData, StorageBufferData>;

// One draw of a program by name: its pipeline state, the data of its vertex streams (one block per stream format),
// what each binding of set 0 holds (binding i from element i), the push-constant bytes (from offset 0) and the
// vertex and instance counts.
struct OffscreenDraw
{
    std::string program;
    std::vector<VertexStreamFormat> streams;
    std::vector<std::vector<uint8_t>> vertexData;
    RenderState renderState;
    SpecializationConstants constants;
    std::vector<BindingData> bindings;
    std::vector<uint8_t> pushConstants;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 1;
};

// Draws the programs of a shader manager on the device the way the engine will, but without the frame graph: a
// single-pass render pass with one colour attachment of kTargetFormat (which every built-in program can write), a
// pipeline built by VulkanGraphicsPipelineBuilder from the program's set layouts and push-constant range, one
// command buffer that uploads the inputs, clears and draws the target once and copies it into a host-visible
// buffer, and the texels read back from there.
//
// Owns its render pass; points to the device and the shader manager (whose image manager lends the samplers), which
// outlive it. Everything else a render makes lives only until that render returns, after the GPU has finished with
// it. Used by one test thread; its failures are reported to GoogleTest as they happen.
class OffscreenRenderer
{
public:
    static constexpr vk::Format kTargetFormat = vk::Format::eR8G8B8A8Unorm;

    OffscreenRenderer(const VulkanDevice& device, ShaderManager& manager);
    ~OffscreenRenderer();

    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // False when the render pass could not be made (a test failure has been reported).
    [[nodiscard]] bool IsValid() const { return m_renderPass != nullptr; }

    // The graphics pipeline of the program for the renderer's render pass: the program's modules by stage, its set
    // layouts and push-constant range, the vertex streams in binding order, the render state and the constants.
    // Null after the builder has logged why.
    [[nodiscard]] std::unique_ptr<VulkanPipeline> CreatePipeline(const ShaderProgram& program,
                                                                 std::span<const VertexStreamFormat> streams,
                                                                 const RenderState& state,
                                                                 const SpecializationConstants& constants) const;

    // Clears a width x height target to the colour, records the draw into it and reads the target back. No value
    // after a failure, which has been reported.
    [[nodiscard]] std::optional<RenderedImage> Render(const OffscreenDraw& draw, uint32_t width, uint32_t height,
                                                      const std::array<float, 4>& clearColor);

private:
    const VulkanDevice* m_device; // not owned
    ShaderManager* m_manager;     // not owned
    std::unique_ptr<VulkanRenderPass> m_renderPass;
};

} // namespace orle::shaders_test
