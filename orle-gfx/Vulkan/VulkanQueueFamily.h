#pragma once

#include "Vulkan/AsyncSubmitQueue.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{

class AsyncSubmitThread;
class VulkanDevice;
class VulkanFence;

// One queue family of an opened device: its VulkanQueues (at most 16), its async submission queue and the submit
// thread that serves it. Created by the device for every family of the GPU, destroyed with it. Roles: the frame graph
// submits on queue 0, presentation on queue 0 of the present family, the submit thread on the last queue, and an
// immediate family submission on the first queue that is not busy.
class VulkanQueueFamily
{
public:
    static constexpr uint32_t kMaxQueues = 16;

    VulkanQueueFamily(VulkanDevice& device, uint32_t familyIndex, uint32_t queueCount);
    ~VulkanQueueFamily();

    VulkanQueueFamily(const VulkanQueueFamily&) = delete;
    VulkanQueueFamily& operator=(const VulkanQueueFamily&) = delete;

    // One immediate submission on a queue of this family that is not busy (queue 0 when all are).
    [[nodiscard]] bool Submit(const vk::SubmitInfo& submitInfo, const VulkanFence* fence);
    // Hands a copy of the submission to the submit thread; the caller owns the returned event, which is completed
    // once the submission has reached the driver (or failed to).
    [[nodiscard]] std::unique_ptr<AsyncSubmissionEvent> SubmitAsync(const VulkanSubmitInfo& submitInfo);

    [[nodiscard]] VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] uint32_t GetFamilyIndex() const { return m_familyIndex; }
    [[nodiscard]] const vk::QueueFamilyProperties& GetProperties() const { return m_properties; }
    [[nodiscard]] uint32_t GetQueueCount() const { return uint32_t(m_queues.size()); }
    [[nodiscard]] VulkanQueue& GetQueue(uint32_t index) const { return *m_queues[index]; }
    [[nodiscard]] AsyncSubmitQueue& GetAsyncQueue() { return *m_asyncQueue; }

private:
    VulkanDevice* m_device; // not owned
    uint32_t m_familyIndex;
    vk::QueueFamilyProperties m_properties;
    std::unique_ptr<AsyncSubmitQueue> m_asyncQueue;
    std::vector<std::unique_ptr<VulkanQueue>> m_queues;
    std::unique_ptr<AsyncSubmitThread> m_submitThread;
};

} // namespace orle
