/*
 * Runs a queue family's submit thread. The thread takes entries that any thread posted to the
 * family's async queue and submits each on the family's last queue while holding that queue's
 * lock. It then completes the poster's event with whether the submission reached the driver.
 */
#include "Vulkan/AsyncSubmitThread.h"

#include "Core/RecursiveLock.h"
#include "Vulkan/AsyncSubmitQueue.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"

#include <string>

namespace orle
{

AsyncSubmitThread::AsyncSubmitThread(VulkanQueueFamily& family, AsyncSubmitQueue& asyncQueue)
    : Thread(String("AsyncSubmitThread QF" + std::to_string(family.GetFamilyIndex())))
    , m_family(&family)
    , m_queue(&asyncQueue)
    , m_submitQueue(&family.GetQueue(family.GetQueueCount() - 1))
{
    // Start comes only after every member that Run reads has been set.
    Start();
}

AsyncSubmitThread::~AsyncSubmitThread()
{
    (void)StopAndWait(kNoTimeout);
}

void AsyncSubmitThread::Run()
{
    while(!IsStopRequested())
    {
        // The timeout bounds how long a stop request can go unnoticed while nothing is posted; an
        // empty wait simply loops back to the stop check.
        std::unique_ptr<AsyncSubmitQueue::Entry> entry = m_queue->WaitDequeue(kWaitMilliseconds);
        if(!entry)
        {
            continue;
        }
        bool submitted = false;
        {
            ScopedRecursiveLock lock(&m_submitQueue->GetLock());
            const vk::SubmitInfo& info = entry->submission.BuildSubmitInfo();
            submitted = m_submitQueue->FlushAndSubmit(info, entry->submission.fence);
        }
        // The event's own lock is taken only after the queue's has been released.
        if(entry->event != nullptr)
        {
            entry->event->Complete(submitted);
        }
    }
}

} // namespace orle
