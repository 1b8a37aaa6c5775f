/*
 * Collects one queue submission's command buffer and its wait and signal semaphores in parallel
 * lists; BuildSubmitInfo then points the chain's vk::SubmitInfo, and a chained timeline-semaphore
 * struct when there is one, at those lists. Every Add call must come before the build, because a
 * later push_back can reallocate a list and move the data the built pointers refer to.
 */
#include "Vulkan/VulkanSubmitInfo.h"

#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanSemaphore.h"

namespace orle
{

VulkanSubmitInfo::VulkanSubmitInfo(const VulkanCommandBuffer* commandBuffer)
    : m_commandBuffer(commandBuffer)
{
}

void VulkanSubmitInfo::AddWaitSemaphore(const VulkanSemaphore& semaphore, uint32_t stageMask)
{
    AddWaitSemaphore(semaphore.GetHandle(), stageMask);
}

void VulkanSubmitInfo::AddWaitSemaphore(VkSemaphore semaphore, uint32_t stageMask)
{
    // The three wait lists grow together, so index i of each describes the same wait; the 0 value
    // keeps the value list as long as the semaphore list, as a chained timeline struct needs.
    m_waitSemaphores.push_back(semaphore);
    m_waitStages.push_back(stageMask);
    m_waitValues.push_back(0);
}

void VulkanSubmitInfo::AddSignalSemaphore(const VulkanSemaphore& semaphore)
{
    AddSignalSemaphore(semaphore.GetHandle());
}

void VulkanSubmitInfo::AddSignalSemaphore(VkSemaphore semaphore)
{
    m_signalSemaphores.push_back(semaphore);
    m_signalValues.push_back(0);
}

const vk::SubmitInfo& VulkanSubmitInfo::BuildSubmitInfo()
{
    // This applies only when a timeline struct was added through GetChain; otherwise the value
    // lists are never handed to Vulkan.
    if(auto* timeline = m_chain.GetStruct<vk::TimelineSemaphoreSubmitInfo>())
    {
        timeline->waitSemaphoreValueCount = uint32_t(m_waitValues.size());
        timeline->pWaitSemaphoreValues = m_waitValues.data();
        timeline->signalSemaphoreValueCount = uint32_t(m_signalValues.size());
        timeline->pSignalSemaphoreValues = m_signalValues.data();
    }

    vk::SubmitInfo& info = m_chain.GetHead();
    // The handle is copied into a member so pCommandBuffers points at storage that outlives this
    // call; a null command buffer gives VK_NULL_HANDLE.
    m_commandBufferHandle = m_commandBuffer != nullptr ? m_commandBuffer->GetHandle() : VK_NULL_HANDLE;
    info.commandBufferCount = 1;
    info.pCommandBuffers = reinterpret_cast<const vk::CommandBuffer*>(&m_commandBufferHandle);
    info.waitSemaphoreCount = uint32_t(m_waitSemaphores.size());
    info.pWaitSemaphores =
        m_waitSemaphores.empty() ? nullptr : reinterpret_cast<const vk::Semaphore*>(m_waitSemaphores.data());
    info.pWaitDstStageMask =
        m_waitStages.empty() ? nullptr : reinterpret_cast<const vk::PipelineStageFlags*>(m_waitStages.data());
    info.signalSemaphoreCount = uint32_t(m_signalSemaphores.size());
    info.pSignalSemaphores =
        m_signalSemaphores.empty() ? nullptr : reinterpret_cast<const vk::Semaphore*>(m_signalSemaphores.data());

    // A chain links once; a copy of a submission starts unlinked and a moved one is linked again to its own
    // structures, so a linked chain here already points into this object.
    if(!m_chain.IsLinked())
    {
        (void)m_chain.Link();
    }
    return info;
}

} // namespace orle
