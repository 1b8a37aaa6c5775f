#pragma once

#include "Core/RecursiveLock.h"
#include "Vulkan/VulkanCommandPool.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace orle
{

class VulkanCommandBuffer;
class VulkanDevice;
class VulkanQueueFamily;

// Gives every calling thread command buffers from a VkCommandPool of its own, all serving one queue family, so that
// threads record without ever sharing a pool (Vulkan lets one thread at a time use one). Owns the pools, created on
// a thread's first call and destroyed only with the cache or by DestroyPools; points to the device and the family.
// Any thread may allocate; the lock guards the map only, and its owner (the transient allocator of one frame
// context) takes it to reset all pools at once. Destroying the cache must not overlap any use of it.
class VulkanCommandPoolCache
{
public:
    // Pools are keyed by the kernel's thread id, which is unique among live threads.
    using PoolMap = std::unordered_map<uint32_t, std::unique_ptr<VulkanCommandPool>>;

    VulkanCommandPoolCache(const VulkanDevice& device, VulkanQueueFamily& family, CommandBufferReset reset);
    ~VulkanCommandPoolCache();

    VulkanCommandPoolCache(const VulkanCommandPoolCache&) = delete;
    VulkanCommandPoolCache& operator=(const VulkanCommandPoolCache&) = delete;

    // A primary command buffer from the calling thread's pool, creating the pool on first use. None after a logged
    // failure; a pool that could not be created is tried again on the next call.
    [[nodiscard]] std::unique_ptr<VulkanCommandBuffer> AllocateCommandBuffer();

    // Resets every thread's pool under the lock; none of their command buffers may be pending on the GPU. False
    // when a reset failed (logged); the others are reset anyway.
    [[nodiscard]] bool ResetPools();

    // Destroys every pool; their command buffers must be gone already.
    void DestroyPools();

    [[nodiscard]] RecursiveLock& GetLock() { return m_lock; }
    // Read or changed only under the lock.
    [[nodiscard]] PoolMap& GetPools() { return m_pools; }

private:
    RecursiveLock m_lock{"orle::VulkanCommandPoolCache"};
    const VulkanDevice* m_device; // not owned
    VulkanQueueFamily* m_family;  // not owned
    CommandBufferReset m_reset;
    PoolMap m_pools;
};

} // namespace orle
