/*
 * Drives a swap chain with a fixed colour for window tests. Create records one command buffer per
 * swap chain image, which clears the image and moves it to the present layout, and pairs each
 * buffer with a fence. RunFrame acquires an image and waits on that image's fence only if its last
 * submission is marked pending. It then either presents without submitting, or submits the
 * recorded clear, signalling the acquire's semaphore, and presents. The destructor waits for the
 * device to go idle, so no recorded work is still running when the buffers and fences are
 * destroyed.
 */
#include "Support/SwapChainClearLoop.h"

#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <gtest/gtest.h>

namespace orle::window_test
{
namespace
{

VkImageMemoryBarrier2 MakeBarrier(VkImage image, VkImageLayout from, VkImageLayout to)
{
    // Only two transitions are built. Going into the transfer layout, nothing earlier is waited on
    // and the clear's writes wait for the barrier. Going out of it, the clear's writes are the
    // source and no later stage is named.
    const bool toTransfer = to == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    return {
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = toTransfer ? VK_PIPELINE_STAGE_2_NONE : VK_PIPELINE_STAGE_2_CLEAR_BIT,
        .srcAccessMask = toTransfer ? VK_ACCESS_2_NONE : VK_ACCESS_2_TRANSFER_WRITE_BIT,
        .dstStageMask = toTransfer ? VK_PIPELINE_STAGE_2_CLEAR_BIT : VK_PIPELINE_STAGE_2_NONE,
        .dstAccessMask = toTransfer ? VK_ACCESS_2_TRANSFER_WRITE_BIT : VK_ACCESS_2_NONE,
        .oldLayout = from,
        .newLayout = to,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
    };
}

} // namespace

void RecordClear(const VulkanDispatch& dispatch, VkCommandBuffer commandBuffer, VkImage image,
                 VkImageLayout finalLayout, const VkClearColorValue& colour)
{
    // Starting from UNDEFINED lets the old contents be discarded, which the clear overwrites
    // anyway.
    const VkImageMemoryBarrier2 toTransfer =
        MakeBarrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkDependencyInfo before{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .imageMemoryBarrierCount = 1, .pImageMemoryBarriers = &toTransfer};
    dispatch.vkCmdPipelineBarrier2KHR(commandBuffer, &before);
    // One mip level and one array layer of the colour aspect, matching the barriers.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    dispatch.vkCmdClearColorImage(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    const VkImageMemoryBarrier2 toFinal = MakeBarrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, finalLayout);
    const VkDependencyInfo after{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .imageMemoryBarrierCount = 1, .pImageMemoryBarriers = &toFinal};
    dispatch.vkCmdPipelineBarrier2KHR(commandBuffer, &after);
}

SwapChainClearLoop::SwapChainClearLoop(VulkanDevice& device, VulkanSwapChain& swapChain)
    : m_device(&device)
    , m_swapChain(&swapChain)
{
}

// Waits here because the members' destructors run after this body; a failed wait is ignored.
SwapChainClearLoop::~SwapChainClearLoop()
{
    (void)m_device->WaitIdle();
}

std::unique_ptr<SwapChainClearLoop> SwapChainClearLoop::Create(VulkanDevice& device, VulkanSwapChain& swapChain,
                                                               const VkClearColorValue& colour)
{
    std::unique_ptr<SwapChainClearLoop> loop(new SwapChainClearLoop(device, swapChain));
    // The pool and later submissions use the present family, since command buffers must go to a
    // queue of the family their pool was made for.
    VulkanQueueFamily& family = device.GetQueueFamily(uint32_t(swapChain.GetPresentFamilyIndex()));
    loop->m_pool = VulkanCommandPool::Create(device, family, CommandBufferReset::Individually);
    if(!loop->m_pool)
    {
        ADD_FAILURE() << "no command pool";
        return nullptr;
    }
    const VulkanDispatch& dispatch = device.GetDispatch();
    // Recording happens once here; each buffer is resubmitted unchanged every frame, so RunFrame
    // never re-records.
    for(uint32_t i = 0; i < swapChain.GetImageCount(); ++i)
    {
        std::unique_ptr<VulkanCommandBuffer> commandBuffer = VulkanCommandBuffer::Create(*loop->m_pool);
        std::unique_ptr<VulkanFence> fence = VulkanFence::Create(device);
        if(!commandBuffer || !fence || !commandBuffer->Begin(0))
        {
            ADD_FAILURE() << "no command buffer or fence for image " << i;
            return nullptr;
        }
        RecordClear(dispatch, commandBuffer->GetHandle(), swapChain.GetImage(i).GetImage(),
                    VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, colour);
        if(!commandBuffer->End())
        {
            ADD_FAILURE() << "recording failed for image " << i;
            return nullptr;
        }
        loop->m_commandBuffers.push_back(std::move(commandBuffer));
        loop->m_fences.push_back(std::move(fence));
        // Every image starts unpending, so the first frame on it does not wait on its fence.
        loop->m_pending.push_back(false);
    }
    return loop;
}

bool SwapChainClearLoop::RunFrame(bool present)
{
    VulkanImage* image = nullptr;
    VulkanSemaphore* outputReady = nullptr;
    if(!m_swapChain->AcquireNextImage(image, outputReady))
    {
        return false;
    }
    // Finds the acquired image's index by comparing addresses with the swap chain's images.
    uint32_t index = 0;
    while(&m_swapChain->GetImage(index) != image)
    {
        ++index;
    }
    // A pending fence means this image's buffer may still be in flight; the fence is waited on and
    // reset before the buffer and fence are reused.
    if(m_pending[index])
    {
        if(!m_fences[index]->Wait() || !m_fences[index]->Reset())
        {
            return false;
        }
        m_pending[index] = false;
    }
    if(!present)
    {
        // Presents without submitting the clear; the pending flag stays false.
        return m_swapChain->Present(false);
    }
    VulkanSubmitInfo submitInfo(m_commandBuffers[index].get());
    // The submission signals the semaphore returned with the acquired image.
    submitInfo.AddSignalSemaphore(*outputReady);
    submitInfo.fence = m_fences[index].get();
    VulkanQueue& queue = m_device->GetQueueFamily(uint32_t(m_swapChain->GetPresentFamilyIndex())).GetQueue(0);
    if(!queue.Submit(std::move(submitInfo)))
    {
        return false;
    }
    // Marked pending even if Present then fails, so the next use of this image still waits.
    m_pending[index] = true;
    return m_swapChain->Present(true);
}

} // namespace orle::window_test
