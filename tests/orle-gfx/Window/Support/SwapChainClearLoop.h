#pragma once

#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanSwapChain.h"

#include <memory>
#include <vector>

namespace orle::window_test
{

// Records the clear of a whole one-level colour image to `colour`: from undefined to a transfer destination, the
// clear, then to `finalLayout` (present or transfer source), with the barriers a lone clear needs.
void RecordClear(const VulkanDispatch& dispatch, VkCommandBuffer commandBuffer, VkImage image,
                 VkImageLayout finalLayout, const VkClearColorValue& colour);

// The smallest frame loop a swapchain can run: each frame acquires an image, clears it to one colour with a command
// buffer recorded once per image, signals the image's output-ready semaphore and presents. A command buffer is only
// submitted again after the fence of its last submission, so the loop never waits for the GPU otherwise.
class SwapChainClearLoop
{
public:
    // Null after a test failure that says why.
    [[nodiscard]] static std::unique_ptr<SwapChainClearLoop> Create(VulkanDevice& device, VulkanSwapChain& swapChain,
                                                                    const VkClearColorValue& colour);
    ~SwapChainClearLoop();

    // Acquire, clear and present (or, with present false, leave the image acquired). False when a step failed.
    [[nodiscard]] bool RunFrame(bool present = true);

private:
    SwapChainClearLoop(VulkanDevice& device, VulkanSwapChain& swapChain);

    VulkanDevice* m_device;
    VulkanSwapChain* m_swapChain;
    std::unique_ptr<VulkanCommandPool> m_pool;
    std::vector<std::unique_ptr<VulkanCommandBuffer>> m_commandBuffers; // one per swapchain image
    std::vector<std::unique_ptr<VulkanFence>> m_fences;                 // one per swapchain image
    std::vector<bool> m_pending;
};

} // namespace orle::window_test
