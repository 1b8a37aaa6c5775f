#pragma once

#include "FrameGraph/PassProcessor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orle
{

class VulkanFramebuffer;
class VulkanRenderPass;

// The recording context of a graphics pass's Render, inside the Vulkan render pass of the pass's attachments: a
// PassProcessor with the render-pass state (the active render pass and its render area), the scale of the output the
// pass reaches (its pixels per inch / 96; the 2D layer scales its font sizes by it) and the viewport rectangle, which
// starts as the whole framebuffer. The render task begins and ends the render pass through it.
//
// Threads and lifetime as PassProcessor.
class PassProcessorGfx final : public PassProcessor
{
public:
    // An integer rectangle {x0, y0, x1, y1}; viewports are recorded as x0, y0, x1 - x0, y1 - y0 with depths 0 to 1.
    struct Rectangle
    {
        int32_t x0 = 0;
        int32_t y0 = 0;
        int32_t x1 = 0;
        int32_t y1 = 0;

        bool operator==(const Rectangle&) const = default;
    };

    PassProcessorGfx(TransientAllocator& transientAllocator, VulkanCommandBuffer& commandBuffer,
                     const EngineServices& services, const std::vector<ImageHandle>& inputImages,
                     const std::vector<StorageImageHandle>& inputStorageImages, ReferencedHandles& referencedHandles,
                     float outputScale, const Rectangle& viewport);

    // Records vkCmdBeginRenderPass2 (inline contents) over the whole framebuffer and makes the render pass the active
    // one; for the render task only.
    void BeginRenderPass(const VulkanRenderPass& renderPass, const VulkanFramebuffer& framebuffer,
                         std::span<const vk::ClearValue> colourClearValues,
                         const std::optional<vk::ClearValue>& depthStencilClearValue);
    // Records vkCmdEndRenderPass2 and leaves no render pass active; for the render task only.
    void EndRenderPass();

    // The clear values of a render pass's attachments in the render pass's attachment order: the colour values cut
    // or padded with zeros to the colour view count, the same again for the resolve attachments of a multisampled
    // pass, then the depth-stencil value (given, else depth 1 and stencil 0), twice when multisampled. Pure.
    [[nodiscard]] static std::vector<vk::ClearValue>
    MakeClearValues(std::span<const vk::ClearValue> colourClearValues,
                    const std::optional<vk::ClearValue>& depthStencilClearValue, uint32_t colourViewCount,
                    uint32_t sampleCount, bool hasDepthStencil);

    // Null outside the render pass.
    [[nodiscard]] const VulkanRenderPass* GetActiveRenderPass() const { return m_activeRenderPass; }
    [[nodiscard]] bool IsRenderPassActive() const { return m_activeRenderPass != nullptr; }
    // Offset and extent of the active (or last) render pass; zero before BeginRenderPass.
    [[nodiscard]] const VkRect2D& GetRenderArea() const { return m_renderArea; }
    [[nodiscard]] float GetOutputScale() const { return m_outputScale; }
    [[nodiscard]] const Rectangle& GetViewport() const { return m_viewport; }

private:
    const VulkanRenderPass* m_activeRenderPass = nullptr; // not owned; kept by the pipeline manager
    VkRect2D m_renderArea{};
    float m_outputScale;
    Rectangle m_viewport;
};

} // namespace orle
