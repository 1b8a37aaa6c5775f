/*
 * Owns a timestamp query pool. Create checks the count and makes the VkQueryPool. ResetFromHost
 * clears the queries before a command buffer writes them, and GetTimestamps reads the first values
 * back and scales them from ticks to nanoseconds with the GPU's timestampPeriod. The destructor
 * releases the pool only when creation gave it a handle.
 */
#include "Vulkan/VulkanQueryPool.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <vector>

namespace orle
{

std::unique_ptr<VulkanQueryPool> VulkanQueryPool::Create(const VulkanDevice& device, uint32_t queryCount,
                                                         VkQueryPipelineStatisticFlags pipelineStatistics)
{
    const VkQueryPoolCreateInfo createInfo{
        .sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
        .queryType = VK_QUERY_TYPE_TIMESTAMP,
        .queryCount = queryCount,
        .pipelineStatistics = pipelineStatistics,
    };
    if(queryCount == 0)
    {
        // Vulkan does not allow an empty pool; refusing here gives the reason instead of a driver's answer.
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating VulkanQueryPool with creation flags ",
                                  vk::to_string(vk::QueryPoolCreateFlags(createInfo.flags)),
                                  ", error: a pool needs at least one query.");
        return nullptr;
    }

    // Created before the driver call so that the handle is written straight into the member the
    // destructor checks.
    std::unique_ptr<VulkanQueryPool> pool(new VulkanQueryPool(device, queryCount));
    const VkResult result =
        device.GetDispatch().vkCreateQueryPool(device.GetHandle(), &createInfo, nullptr, &pool->m_handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating VulkanQueryPool with creation flags ",
                                  vk::to_string(vk::QueryPoolCreateFlags(createInfo.flags)),
                                  ", error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    return pool;
}

VulkanQueryPool::VulkanQueryPool(const VulkanDevice& device, uint32_t queryCount)
    : m_device(&device)
    , m_queryCount(queryCount)
{
}

VulkanQueryPool::~VulkanQueryPool()
{
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkDestroyQueryPool(m_device->GetHandle(), m_handle, nullptr);
    }
}

void VulkanQueryPool::ResetFromHost()
{
    // Resets queries 0 through m_queryCount-1, all of them: a pool of 6 queries resets indices 0
    // to 5.
    m_device->GetDispatch().vkResetQueryPool(m_device->GetHandle(), m_handle, 0, m_queryCount);
}

bool VulkanQueryPool::GetTimestamps(std::span<uint64_t> results) const
{
    // Only the first results.size() queries are read, so asking for 4 values from a pool of 6
    // works and asking for 7 fails.
    if(results.size() > m_queryCount)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed fetching timestamp values. Not enough active queries.");
        return false;
    }
    if(results.empty())
    {
        // With nothing to read, it returns before vkGetQueryPoolResults, which would otherwise get
        // a query count of zero.
        return true;
    }

    // Read into a copy first, so that a failing call leaves the caller's values as they were.
    std::vector<uint64_t> ticks(results.size());
    // Stride and element size are both 8 bytes to match the 64-bit flag. WAIT blocks until every
    // requested query is available instead of returning VK_NOT_READY.
    const VkResult result = m_device->GetDispatch().vkGetQueryPoolResults(
        m_device->GetHandle(), m_handle, 0, uint32_t(ticks.size()), ticks.size() * sizeof(uint64_t), ticks.data(),
        sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed fetching timestamp values: ", vk::to_string(vk::Result(result)));
        return false;
    }

    const float timestampPeriod = m_device->GetPhysicalDevice().GetLimits().timestampPeriod;
    for(size_t index = 0; index < ticks.size(); ++index)
    {
        results[index] = TicksToNanoseconds(ticks[index], timestampPeriod);
    }
    return true;
}

uint64_t VulkanQueryPool::TicksToNanoseconds(uint64_t ticks, float timestampPeriod)
{
    // Computed in double and truncated toward zero: a period of 1.5 and 1000 ticks give 1500, and
    // a period of 0.5 and 3 ticks give 1.5, stored as 1.
    return uint64_t(double(timestampPeriod) * double(ticks));
}

} // namespace orle
