#pragma once

#include "Core/RecursiveLock.h"
#include "Vulkan/DescriptorSetLayoutInfo.h"
#include "Vulkan/DescriptorTypeCounts.h"
#include "Vulkan/VulkanDescriptorPool.h"
#include "Vulkan/VulkanDescriptorSet.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace orle
{

class VulkanDevice;

// Gives every calling thread descriptor sets from descriptor pools of its own, a list per thread that grows by one
// pool of the cache's sizes whenever no pool of the list has room for a set, so that threads never share a pool
// (Vulkan lets one thread at a time allocate from one). Sets are not freed one by one: they go when the owner resets
// every pool, and the pools stay for the next frame. Owns the pools, destroyed only with the cache; points to the
// device. Any thread may allocate; the lock is held through each allocation, and the owner (the transient allocator
// of one frame context) takes it to reset all pools at once. Destroying the cache must not overlap any use of it.
class VulkanDescriptorPoolCache
{
public:
    // Lists in creation order, keyed by the kernel's thread id, which is unique among live threads.
    using PoolMap = std::unordered_map<uint32_t, std::vector<std::unique_ptr<VulkanDescriptorPool>>>;

    VulkanDescriptorPoolCache(const VulkanDevice& device, const DescriptorTypeCounts& poolSizes);
    ~VulkanDescriptorPoolCache();

    VulkanDescriptorPoolCache(const VulkanDescriptorPoolCache&) = delete;
    VulkanDescriptorPoolCache& operator=(const VulkanDescriptorPoolCache&) = delete;

    // A set from the first of the calling thread's pools that has room for it, or from a new pool appended to the
    // list. None after a logged failure, also for a set that needs more of some type than a whole pool holds.
    [[nodiscard]] std::unique_ptr<VulkanDescriptorSet> AllocateDescriptorSet(const DescriptorSetLayoutInfo& info);

    // Resets every pool of every thread under the lock; the sets handed out must not be used any more. False when
    // a reset failed (logged); the others are reset anyway.
    [[nodiscard]] bool ResetPools();

    [[nodiscard]] const DescriptorTypeCounts& GetPoolSizes() const { return m_poolSizes; }
    [[nodiscard]] RecursiveLock& GetLock() { return m_lock; }
    // Read or changed only under the lock.
    [[nodiscard]] PoolMap& GetPools() { return m_pools; }

private:
    RecursiveLock m_lock{"orle::VulkanDescriptorPoolCache"};
    const VulkanDevice* m_device; // not owned
    DescriptorTypeCounts m_poolSizes;
    PoolMap m_pools;
};

} // namespace orle
