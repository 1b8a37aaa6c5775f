#pragma once

#include "Vulkan/AnonymousStructureChain.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <vector>

namespace orle
{

class VulkanCommandBuffer;
class VulkanFence;
class VulkanSemaphore;

// One submission as every part of the engine passes it: one command buffer, its wait semaphores (with stage masks
// and values), its signal semaphores (with values) and an optional fence. The vk::SubmitInfo it builds lives in its
// own chain and points into its own lists, so a built submit info stays valid only while this object is unchanged.
class VulkanSubmitInfo
{
public:
    explicit VulkanSubmitInfo(const VulkanCommandBuffer* commandBuffer);

    VulkanSubmitInfo(const VulkanSubmitInfo&) = default;
    VulkanSubmitInfo& operator=(const VulkanSubmitInfo&) = default;
    VulkanSubmitInfo(VulkanSubmitInfo&&) = default;
    VulkanSubmitInfo& operator=(VulkanSubmitInfo&&) = default;

    void AddWaitSemaphore(const VulkanSemaphore& semaphore, uint32_t stageMask);
    void AddWaitSemaphore(VkSemaphore semaphore, uint32_t stageMask);
    void AddSignalSemaphore(const VulkanSemaphore& semaphore);
    void AddSignalSemaphore(VkSemaphore semaphore);

    // Fills and links the chain's vk::SubmitInfo from the lists and returns it.
    [[nodiscard]] const vk::SubmitInfo& BuildSubmitInfo();

    [[nodiscard]] const VulkanCommandBuffer* GetCommandBuffer() const { return m_commandBuffer; }
    [[nodiscard]] AnonymousStructureChain<vk::SubmitInfo>& GetChain() { return m_chain; }

    const VulkanFence* fence = nullptr; // not owned; signalled when the submission's work is done

private:
    const VulkanCommandBuffer* m_commandBuffer; // not owned
    VkCommandBuffer m_commandBufferHandle = VK_NULL_HANDLE;
    std::vector<VkSemaphore> m_waitSemaphores;
    std::vector<uint32_t> m_waitStages;
    std::vector<uint64_t> m_waitValues;
    std::vector<VkSemaphore> m_signalSemaphores;
    std::vector<uint64_t> m_signalValues;
    AnonymousStructureChain<vk::SubmitInfo> m_chain;
};

} // namespace orle
