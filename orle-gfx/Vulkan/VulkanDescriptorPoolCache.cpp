#include "Vulkan/VulkanDescriptorPoolCache.h"

#include "Core/Logger.h"
#include "Platform/OsThread.h"

#include <mutex>

namespace orle
{

VulkanDescriptorPoolCache::VulkanDescriptorPoolCache(const VulkanDevice& device, const DescriptorTypeCounts& poolSizes)
    : m_device(&device)
    , m_poolSizes(poolSizes)
{
}

VulkanDescriptorPoolCache::~VulkanDescriptorPoolCache()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    m_pools.clear();
}

std::unique_ptr<VulkanDescriptorSet>
VulkanDescriptorPoolCache::AllocateDescriptorSet(const DescriptorSetLayoutInfo& info)
{
    std::lock_guard<RecursiveLock> guard(m_lock);

    // No pool of this cache could ever hold such a set; creating one would only add an empty pool per call.
    if(!m_poolSizes.CanHold(DescriptorTypeCounts{}, info.counts))
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed creating descriptor set, it needs more descriptors than a whole pool holds.");
        return nullptr;
    }

    std::vector<std::unique_ptr<VulkanDescriptorPool>>& pools = m_pools[GetCurrentOsThreadId()];
    for(const std::unique_ptr<VulkanDescriptorPool>& pool : pools)
    {
        if(pool->HasRoomFor(info.counts))
        {
            // A pool the driver refuses stays in the list: after the next reset it serves again.
            if(std::unique_ptr<VulkanDescriptorSet> set = pool->AllocateDescriptorSet(info))
            {
                return set;
            }
        }
    }

    std::unique_ptr<VulkanDescriptorPool> newPool =
        VulkanDescriptorPool::Create(*m_device, m_poolSizes, DescriptorSetFree::WithPool);
    if(!newPool)
    {
        return nullptr;
    }
    std::unique_ptr<VulkanDescriptorSet> set = newPool->AllocateDescriptorSet(info);
    if(set)
    {
        // A new pool that cannot serve even its first set is dropped, so that later calls do not try it in vain.
        pools.push_back(std::move(newPool));
    }
    return set;
}

bool VulkanDescriptorPoolCache::ResetPools()
{
    std::lock_guard<RecursiveLock> guard(m_lock);
    bool allReset = true;
    for(auto& [threadId, pools] : m_pools)
    {
        for(const std::unique_ptr<VulkanDescriptorPool>& pool : pools)
        {
            if(!pool->Reset())
            {
                allReset = false;
            }
        }
    }
    return allReset;
}

} // namespace orle
