#pragma once

#include "Core/RecursiveLock.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <array>
#include <cstdint>
#include <optional>

namespace orle
{

class VulkanFence;
class VulkanQueueFamily;

// One VkQueue with its recursive lock and a batch of up to eight pending submissions that it merges into one
// vkQueueSubmit. Owned by its VulkanQueueFamily. Any thread may submit; everything that touches the VkQueue holds
// the lock. Whoever calls vkQueueSubmit or vkQueuePresentKHR on it directly follows the queue protocol: take the
// lock, Flush, make the call, release the lock, so that submissions reach the driver in the order they were handed
// to this queue.
class VulkanQueue
{
public:
    static constexpr uint32_t kMaxBatchSize = 8;

    VulkanQueue(VulkanQueueFamily& family, uint64_t index);

    VulkanQueue(const VulkanQueue&) = delete;
    VulkanQueue& operator=(const VulkanQueue&) = delete;

    // Adds the submission to the batch and submits the batch when it is full. A submission with a fence cannot
    // wait in a batch and is submitted at once, after the batch. False when a submission this call made failed.
    [[nodiscard]] bool SubmitBatched(VulkanSubmitInfo submitInfo);
    // Submits at once, after whatever is batched on this queue.
    [[nodiscard]] bool Submit(VulkanSubmitInfo submitInfo);
    // Submits the batch in one vkQueueSubmit; true when it was empty or the call succeeded. The batch is emptied
    // either way.
    [[nodiscard]] bool Flush();

    // The queue protocol's call itself, for callers that already hold the lock: Flush, then vkQueueSubmit of one
    // submit info. Logs a failure.
    [[nodiscard]] bool FlushAndSubmit(const vk::SubmitInfo& submitInfo, const VulkanFence* fence);

    [[nodiscard]] RecursiveLock& GetLock() { return m_lock; }
    [[nodiscard]] VkQueue GetHandle() const { return m_queue; }
    [[nodiscard]] VulkanQueueFamily& GetFamily() const { return *m_family; }
    [[nodiscard]] uint64_t GetIndex() const { return m_index; }
    [[nodiscard]] uint32_t GetBatchSize();

private:
    RecursiveLock m_lock{"orle::VulkanQueue"};
    VulkanQueueFamily* m_family; // not owned
    uint64_t m_index;
    VkQueue m_queue = VK_NULL_HANDLE;
    std::array<std::optional<VulkanSubmitInfo>, kMaxBatchSize> m_batch;
    uint32_t m_batchSize = 0;
};

} // namespace orle
