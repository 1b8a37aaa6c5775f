#include "FrameGraph/PassProcessorGfx.h"

#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFramebuffer.h"
#include "Vulkan/VulkanRenderPass.h"

namespace orle
{

PassProcessorGfx::PassProcessorGfx(TransientAllocator& transientAllocator, VulkanCommandBuffer& commandBuffer,
                                   const EngineServices& services, const std::vector<ImageHandle>& inputImages,
                                   const std::vector<StorageImageHandle>& inputStorageImages,
                                   ReferencedHandles& referencedHandles, float outputScale, const Rectangle& viewport)
    : PassProcessor(transientAllocator, commandBuffer, services, inputImages, inputStorageImages, referencedHandles)
    , m_outputScale(outputScale)
    , m_viewport(viewport)
{
}

std::vector<vk::ClearValue>
PassProcessorGfx::MakeClearValues(std::span<const vk::ClearValue> colourClearValues,
                                  const std::optional<vk::ClearValue>& depthStencilClearValue, uint32_t colourViewCount,
                                  uint32_t sampleCount, bool hasDepthStencil)
{
    const bool multisampled = sampleCount != VK_SAMPLE_COUNT_1_BIT;
    std::vector<vk::ClearValue> values;
    values.reserve(size_t(colourViewCount) * 2 + 2);
    const auto appendColours = [&]
    {
        for(uint32_t index = 0; index < colourViewCount; ++index)
        {
            values.push_back(index < colourClearValues.size() ? colourClearValues[index] : vk::ClearValue{});
        }
    };
    appendColours();
    if(multisampled)
    {
        appendColours();
    }
    if(hasDepthStencil)
    {
        const vk::ClearValue depth =
            depthStencilClearValue.value_or(vk::ClearValue(vk::ClearDepthStencilValue(1.0f, 0)));
        values.push_back(depth);
        if(multisampled)
        {
            values.push_back(depth);
        }
    }
    return values;
}

void PassProcessorGfx::BeginRenderPass(const VulkanRenderPass& renderPass, const VulkanFramebuffer& framebuffer,
                                       std::span<const vk::ClearValue> colourClearValues,
                                       const std::optional<vk::ClearValue>& depthStencilClearValue)
{
    const FramebufferLayout& layout = framebuffer.GetLayout();
    m_renderArea = VkRect2D{{0, 0}, {layout.width, layout.height}};
    const std::vector<vk::ClearValue> clearValues =
        MakeClearValues(colourClearValues, depthStencilClearValue, layout.colorViewCount,
                        renderPass.GetLayout().numMultiSamples, layout.depthStencilView != VK_NULL_HANDLE);

    const VkRenderPassBeginInfo beginInfo{
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .renderPass = renderPass.GetHandle(),
        .framebuffer = framebuffer.GetHandle(),
        .renderArea = m_renderArea,
        .clearValueCount = uint32_t(clearValues.size()),
        .pClearValues = reinterpret_cast<const VkClearValue*>(clearValues.data()),
    };
    const VkSubpassBeginInfo subpassInfo{.sType = VK_STRUCTURE_TYPE_SUBPASS_BEGIN_INFO,
                                         .contents = VK_SUBPASS_CONTENTS_INLINE};
    const VulkanDevice& device = m_commandBuffer->GetDevice();
    device.GetDispatch().vkCmdBeginRenderPass2(m_commandBuffer->GetHandle(), &beginInfo, &subpassInfo);
    m_activeRenderPass = &renderPass;
}

void PassProcessorGfx::EndRenderPass()
{
    m_activeRenderPass = nullptr;
    const VkSubpassEndInfo endInfo{.sType = VK_STRUCTURE_TYPE_SUBPASS_END_INFO};
    const VulkanDevice& device = m_commandBuffer->GetDevice();
    device.GetDispatch().vkCmdEndRenderPass2(m_commandBuffer->GetHandle(), &endInfo);
}

} // namespace orle
