/*
 * Hands each thread command buffers from its own pool, created lazily in a map keyed by thread id;
 * resetting and destroying walk or clear that map under the same lock.
 */
#include "Vulkan/VulkanCommandPoolCache.h"

#include "Platform/OsThread.h"
#include "Vulkan/VulkanCommandBuffer.h"

#include <mutex>

namespace orle
{

VulkanCommandPoolCache::VulkanCommandPoolCache(const VulkanDevice& device, VulkanQueueFamily& family,
                                               CommandBufferReset reset)
    : m_device(&device)
    , m_family(&family)
    , m_reset(reset)
{
}

VulkanCommandPoolCache::~VulkanCommandPoolCache()
{
    DestroyPools();
}

std::unique_ptr<VulkanCommandBuffer> VulkanCommandPoolCache::AllocateCommandBuffer()
{
    VulkanCommandPool* pool = nullptr;
    {
        std::lock_guard<RecursiveLock> guard(m_lock);
        // operator[] inserts an empty slot for a new thread. If Create fails the slot stays empty,
        // so the thread's next call tries again.
        std::unique_ptr<VulkanCommandPool>& slot = m_pools[GetCurrentOsThreadId()];
        if(!slot)
        {
            slot = VulkanCommandPool::Create(*m_device, *m_family, m_reset);
        }
        pool = slot.get();
    }
    if(pool == nullptr)
    {
        return nullptr;
    }
    // The pool is this thread's alone, so the allocation needs neither the cache's lock nor the pool's.
    return VulkanCommandBuffer::Create(*pool);
}

bool VulkanCommandPoolCache::ResetPools()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    bool allReset = true;
    for(auto& [threadId, pool] : m_pools)
    {
        // Empty slots left by failed creations are skipped, and one failed reset does not stop the
        // rest.
        if(pool && !pool->Reset())
        {
            allReset = false;
        }
    }
    return allReset;
}

void VulkanCommandPoolCache::DestroyPools()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    m_pools.clear();
}

} // namespace orle
