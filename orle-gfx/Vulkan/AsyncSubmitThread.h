#pragma once

#include "Core/Thread.h"

namespace orle
{

class AsyncSubmitQueue;
class VulkanQueue;
class VulkanQueueFamily;

// The submit thread of one queue family ("AsyncSubmitThread QF<index>"): takes posted submissions off the family's
// async queue and submits them on the family's last queue by the queue protocol, then completes each poster's event.
// It checks for a stop request at least every 50 ms. Owned by the family, which starts it at construction and stops
// it first at destruction.
class AsyncSubmitThread : public Thread
{
public:
    static constexpr uint32_t kWaitMilliseconds = 50;

    AsyncSubmitThread(VulkanQueueFamily& family, AsyncSubmitQueue& asyncQueue);
    ~AsyncSubmitThread() override;

protected:
    void Run() override;

private:
    VulkanQueueFamily* m_family; // not owned
    AsyncSubmitQueue* m_queue;   // not owned
    VulkanQueue* m_submitQueue;  // not owned: the family's last queue
};

} // namespace orle
