/*
 * Creates a family's queues and the thread that drains its async submission queue, and sends each
 * immediate submission to whichever queue is free. Teardown order matters. The submit thread stops
 * first, then the remaining posted entries are submitted on queue 0 and their events completed,
 * and then the queues are destroyed before the async queue that fed them.
 */
#include "Vulkan/VulkanQueueFamily.h"

#include "Core/Assert.h"
#include "Vulkan/AsyncSubmitThread.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

namespace orle
{

namespace
{

// What the family's destructor waits for each entry still posted once the submit thread has stopped.
constexpr uint32_t kDrainWaitMilliseconds = 1;

} // namespace

VulkanQueueFamily::VulkanQueueFamily(VulkanDevice& device, uint32_t familyIndex, uint32_t queueCount)
    : m_device(&device)
    , m_familyIndex(familyIndex)
    , m_properties(device.GetPhysicalDevice().GetQueueFamilies()[familyIndex])
    , m_asyncQueue(std::make_unique<AsyncSubmitQueue>())
{
    Require(queueCount >= 1 && queueCount <= kMaxQueues, "orle::VulkanQueueFamily: a family holds 1 to 16 queues");
    m_queues.reserve(queueCount);
    for(uint32_t i = 0; i < queueCount; ++i)
    {
        m_queues.push_back(std::make_unique<VulkanQueue>(*this, i));
    }
    // Started last, once every queue it may submit on exists.
    m_submitThread = std::make_unique<AsyncSubmitThread>(*this, *m_asyncQueue);
}

VulkanQueueFamily::~VulkanQueueFamily()
{
    m_submitThread.reset();
    // Nothing takes entries off the queue now but this loop: what was posted still reaches the driver, on queue 0,
    // and every poster's event is completed.
    VulkanQueue& queue = *m_queues.front();
    // The loop stops at the first wait that returns no entry.
    while(std::unique_ptr<AsyncSubmitQueue::Entry> entry = m_asyncQueue->WaitDequeue(kDrainWaitMilliseconds))
    {
        bool submitted = false;
        {
            ScopedRecursiveLock lock(&queue.GetLock());
            const vk::SubmitInfo& info = entry->submission.BuildSubmitInfo();
            submitted = queue.FlushAndSubmit(info, entry->submission.fence);
        }
        if(entry->event != nullptr)
        {
            entry->event->Complete(submitted);
        }
    }
    m_queues.clear();
    m_asyncQueue.reset();
}

bool VulkanQueueFamily::Submit(const vk::SubmitInfo& submitInfo, const VulkanFence* fence)
{
    for(const std::unique_ptr<VulkanQueue>& queue : m_queues)
    {
        // Tries the queues in order without blocking: with queue 0 held by another thread and
        // queue 1 free, the submission goes to queue 1.
        if(queue->GetLock().TryLock())
        {
            const bool submitted = queue->FlushAndSubmit(submitInfo, fence);
            queue->GetLock().Unlock();
            return submitted;
        }
    }
    // Every queue was busy, so this blocks on queue 0.
    VulkanQueue& first = *m_queues.front();
    ScopedRecursiveLock lock(&first.GetLock());
    return first.FlushAndSubmit(submitInfo, fence);
}

std::unique_ptr<AsyncSubmissionEvent> VulkanQueueFamily::SubmitAsync(const VulkanSubmitInfo& submitInfo)
{
    auto event = std::make_unique<AsyncSubmissionEvent>();
    // The entry keeps only the raw event pointer, so the caller must keep the returned event alive
    // until it is completed.
    m_asyncQueue->Enqueue(std::make_unique<AsyncSubmitQueue::Entry>(submitInfo, event.get()));
    return event;
}

} // namespace orle
