#pragma once

#include "Vulkan/GpuAllocator.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>

namespace orle
{

// What a buffer or image tells its users about the memory behind it: the VkDeviceMemory it is bound to, the size of
// its allocation and whether the CPU sees GPU writes (and the GPU CPU writes) without flushing or invalidating. A
// plain value copied from the allocator when the resource is made; it owns nothing.
struct VulkanMemoryRecord
{
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t size = 0;
    bool hostCoherent = false;

    [[nodiscard]] static VulkanMemoryRecord
    FromAllocation(const GpuAllocator& allocator, const GpuAllocation* allocation, const GpuAllocationInfo& info)
    {
        return VulkanMemoryRecord{info.memory, info.size, allocator.IsHostCoherent(allocation)};
    }
};

} // namespace orle
