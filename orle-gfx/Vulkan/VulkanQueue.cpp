/*
 * Serializes one VkQueue behind a recursive lock and merges submissions. SubmitBatched stores
 * submissions until eight have gathered. Submit and FlushAndSubmit first flush what is stored and
 * then submit their own info, so the driver sees submissions in the order they were handed in. The
 * lock is recursive because Submit and SubmitBatched reach Flush or FlushAndSubmit, which lock
 * again, while already holding it.
 */
#include "Vulkan/VulkanQueue.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanEnumeration.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanQueueFamily.h"

namespace orle
{

VulkanQueue::VulkanQueue(VulkanQueueFamily& family, uint64_t index)
    : m_family(&family)
    , m_index(index)
{
    const VulkanDevice& device = family.GetDevice();
    device.GetDispatch().vkGetDeviceQueue(device.GetHandle(), family.GetFamilyIndex(), uint32_t(index), &m_queue);
}

uint32_t VulkanQueue::GetBatchSize()
{
    // Locked so that the count is not read while another thread is adding to or flushing the
    // batch.
    ScopedRecursiveLock lock(&m_lock);
    return m_batchSize;
}

bool VulkanQueue::SubmitBatched(VulkanSubmitInfo submitInfo)
{
    // A fenced submission goes to Submit because the batch is always sent with no fence.
    if(submitInfo.fence != nullptr)
    {
        Logger::GetInstance().Log(LogLevel::WARN,
                                  "Batched submission degraded to unbatched due to signal fence usage.");
        return Submit(std::move(submitInfo));
    }
    ScopedRecursiveLock lock(&m_lock);
    m_batch[m_batchSize].emplace(std::move(submitInfo));
    ++m_batchSize;
    // The eighth stored submission raises the size to 8 and sends all eight in one call.
    if(m_batchSize == kMaxBatchSize)
    {
        return Flush();
    }
    return true;
}

bool VulkanQueue::Submit(VulkanSubmitInfo submitInfo)
{
    // Built from the by-value parameter, which lives until this function returns, after the driver
    // call.
    const vk::SubmitInfo& info = submitInfo.BuildSubmitInfo();
    ScopedRecursiveLock lock(&m_lock);
    return FlushAndSubmit(info, submitInfo.fence);
}

bool VulkanQueue::FlushAndSubmit(const vk::SubmitInfo& submitInfo, const VulkanFence* fence)
{
    ScopedRecursiveLock lock(&m_lock);
    // What was batched earlier on this queue goes to the driver first; a failed batch is logged by Flush and does
    // not stop this submission.
    (void)Flush();
    const VulkanDevice& device = m_family->GetDevice();
    const VkResult result =
        device.GetDispatch().vkQueueSubmit(m_queue, 1, reinterpret_cast<const VkSubmitInfo*>(&submitInfo),
                                           fence != nullptr ? fence->GetHandle() : VK_NULL_HANDLE);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::VulkanQueue::Submit",
                                  ": Submission failed. Error = ", VulkanResultText(result));
        return false;
    }
    return true;
}

bool VulkanQueue::Flush()
{
    ScopedRecursiveLock lock(&m_lock);
    if(m_batchSize == 0)
    {
        return true;
    }
    VkSubmitInfo infos[kMaxBatchSize];
    for(uint32_t i = 0; i < m_batchSize; ++i)
    {
        infos[i] = m_batch[i]->BuildSubmitInfo();
    }
    const VulkanDevice& device = m_family->GetDevice();
    const VkResult result = device.GetDispatch().vkQueueSubmit(m_queue, m_batchSize, infos, VK_NULL_HANDLE);
    // Submissions of a failed batch are dropped, not retried.
    for(uint32_t i = 0; i < m_batchSize; ++i)
    {
        m_batch[i].reset();
    }
    m_batchSize = 0;
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::VulkanQueue::Flush",
                                  ": Batched submission failed. Error = ", VulkanResultText(result));
        return false;
    }
    return true;
}

} // namespace orle
