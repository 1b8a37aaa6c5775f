#pragma once

#include "Core/RecursiveLock.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <memory>
#include <span>

namespace orle
{

class VulkanDevice;

// One VkQueryPool of timestamp queries, which it owns and destroys, and a recursive lock for the code that shares
// the pool between threads (none of the pool's own operations takes it); points to the device. The frame graph
// creates one per frame, writes a timestamp per timed render task and reads them back once the frame's fence has
// signalled.
class VulkanQueryPool
{
public:
    // None after a logged failure. The pool holds timestamps whatever the statistics flags say; the frame graph
    // passes 0. A pool needs at least one query.
    [[nodiscard]] static std::unique_ptr<VulkanQueryPool> Create(const VulkanDevice& device, uint32_t queryCount,
                                                                 VkQueryPipelineStatisticFlags pipelineStatistics);
    ~VulkanQueryPool();

    VulkanQueryPool(const VulkanQueryPool&) = delete;
    VulkanQueryPool& operator=(const VulkanQueryPool&) = delete;

    // Makes every query of the pool unavailable from the host (hostQueryReset, which the engine requires), as
    // queries must be before a command buffer writes them.
    void ResetFromHost();

    // Reads the first results.size() timestamps in nanoseconds, waiting until the GPU has written all of them.
    // False after a logged failure, the span then untouched: more values asked for than the pool holds, or a driver
    // error.
    [[nodiscard]] bool GetTimestamps(std::span<uint64_t> results) const;

    // A timestamp in nanoseconds from GPU ticks, given the GPU's nanoseconds per tick (its timestampPeriod).
    [[nodiscard]] static uint64_t TicksToNanoseconds(uint64_t ticks, float timestampPeriod);

    [[nodiscard]] RecursiveLock& GetLock() { return m_lock; }
    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkQueryPool GetHandle() const { return m_handle; }
    [[nodiscard]] uint32_t GetQueryCount() const { return m_queryCount; }

private:
    VulkanQueryPool(const VulkanDevice& device, uint32_t queryCount);

    RecursiveLock m_lock{"orle::VulkanQueryPool"};
    const VulkanDevice* m_device; // not owned
    uint32_t m_queryCount;
    VkQueryPool m_handle = VK_NULL_HANDLE;
};

} // namespace orle
