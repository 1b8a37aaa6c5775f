#include "Vulkan/GpuAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace orle
{
namespace
{

// A stand-in for the driver that hands out numbered handles and does nothing else, so that only the allocator's
// own work is measured. The allocator only calls it when a block is made or released.
uint64_t g_nextHandle = 1;

template <typename Handle>
Handle NextHandle()
{
    return reinterpret_cast<Handle>(uintptr_t(g_nextHandle++));
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo*, const VkAllocationCallbacks*,
                                              VkDeviceMemory* memory)
{
    *memory = NextHandle<VkDeviceMemory>();
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory, const VkAllocationCallbacks*) {}
VKAPI_ATTR VkResult VKAPI_CALL MapMemory(VkDevice, VkDeviceMemory, VkDeviceSize, VkDeviceSize, VkMemoryMapFlags,
                                         void** data)
{
    *data = nullptr;
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL UnmapMemory(VkDevice, VkDeviceMemory) {}
VKAPI_ATTR VkResult VKAPI_CALL FlushRanges(VkDevice, uint32_t, const VkMappedMemoryRange*)
{
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo*, const VkAllocationCallbacks*,
                                            VkBuffer* buffer)
{
    *buffer = NextHandle<VkBuffer>();
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice, VkBuffer, const VkAllocationCallbacks*) {}
VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice, const VkImageCreateInfo*, const VkAllocationCallbacks*,
                                           VkImage* image)
{
    *image = NextHandle<VkImage>();
    return VK_SUCCESS;
}
VKAPI_ATTR void VKAPI_CALL DestroyImage(VkDevice, VkImage, const VkAllocationCallbacks*) {}
VKAPI_ATTR void VKAPI_CALL GetBufferRequirements2(VkDevice, const VkBufferMemoryRequirementsInfo2*,
                                                  VkMemoryRequirements2* requirements)
{
    requirements->memoryRequirements = {64 * 1024, 256, 1};
}
VKAPI_ATTR void VKAPI_CALL GetImageRequirements2(VkDevice, const VkImageMemoryRequirementsInfo2*,
                                                 VkMemoryRequirements2* requirements)
{
    requirements->memoryRequirements = {64 * 1024, 4096, 1};
}
VKAPI_ATTR VkResult VKAPI_CALL BindBuffer(VkDevice, VkBuffer, VkDeviceMemory, VkDeviceSize)
{
    return VK_SUCCESS;
}
VKAPI_ATTR VkResult VKAPI_CALL BindImage(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize)
{
    return VK_SUCCESS;
}

VulkanDispatch MakeDispatch()
{
    VulkanDispatch dispatch;
    dispatch.vkAllocateMemory = AllocateMemory;
    dispatch.vkFreeMemory = FreeMemory;
    dispatch.vkMapMemory = MapMemory;
    dispatch.vkUnmapMemory = UnmapMemory;
    dispatch.vkFlushMappedMemoryRanges = FlushRanges;
    dispatch.vkInvalidateMappedMemoryRanges = FlushRanges;
    dispatch.vkCreateBuffer = CreateBuffer;
    dispatch.vkDestroyBuffer = DestroyBuffer;
    dispatch.vkCreateImage = CreateImage;
    dispatch.vkDestroyImage = DestroyImage;
    dispatch.vkGetBufferMemoryRequirements2 = GetBufferRequirements2;
    dispatch.vkGetImageMemoryRequirements2 = GetImageRequirements2;
    dispatch.vkBindBufferMemory = BindBuffer;
    dispatch.vkBindImageMemory = BindImage;
    return dispatch;
}

// One device-local type on an 8 GiB heap: 256 MiB blocks.
std::unique_ptr<GpuAllocator> MakeAllocator(const VulkanDispatch& dispatch)
{
    GpuAllocatorCreateInfo info;
    info.dispatch = &dispatch;
    info.device = reinterpret_cast<VkDevice>(uintptr_t(1));
    info.apiVersion = VK_API_VERSION_1_2;
    info.memoryProperties.memoryTypeCount = 1;
    info.memoryProperties.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
    info.memoryProperties.memoryHeapCount = 1;
    info.memoryProperties.memoryHeaps[0] = {VkDeviceSize(8) << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    info.bufferImageGranularity = 1024;
    return GpuAllocator::Create(info);
}

constexpr VkMemoryRequirements k64KiB{64 * 1024, 256, 1};

GpuAllocation* AllocateOrNull(GpuAllocator& allocator, const VkMemoryRequirements& requirements)
{
    GpuAllocation* allocation = nullptr;
    if(allocator.AllocateMemory(requirements, false, GpuResourceKind::Buffer, {}, &allocation, nullptr) != VK_SUCCESS)
    {
        return nullptr;
    }
    return allocation;
}

// The common case: a 64 KiB range taken from and given back to a block that already exists (kept warm by one
// other allocation), so no driver call is made. The aim is at most 1 us per pair.
void BM_AllocateAndFree64KiBInWarmBlock(benchmark::State& state)
{
    const VulkanDispatch dispatch = MakeDispatch();
    const auto allocator = MakeAllocator(dispatch);
    GpuAllocation* warm = AllocateOrNull(*allocator, k64KiB);
    for(auto _ : state)
    {
        GpuAllocation* allocation = AllocateOrNull(*allocator, k64KiB);
        benchmark::DoNotOptimize(allocation);
        allocator->FreeMemory(allocation);
    }
    allocator->FreeMemory(warm);
}
BENCHMARK(BM_AllocateAndFree64KiBInWarmBlock);

// First fit walks the unused ranges in address order: a 128 KiB request behind state.range(0) holes of 64 KiB
// pays for each hole it passes.
void BM_AllocateAndFreeBehindHoles(benchmark::State& state)
{
    const VulkanDispatch dispatch = MakeDispatch();
    const auto allocator = MakeAllocator(dispatch);
    std::vector<GpuAllocation*> ranges;
    for(int64_t i = 0; i < state.range(0) * 2; ++i)
    {
        ranges.push_back(AllocateOrNull(*allocator, k64KiB));
    }
    for(size_t i = 0; i < ranges.size(); i += 2)
    {
        allocator->FreeMemory(ranges[i]);
        ranges[i] = nullptr;
    }
    const VkMemoryRequirements request{128 * 1024, 256, 1};
    for(auto _ : state)
    {
        GpuAllocation* allocation = AllocateOrNull(*allocator, request);
        benchmark::DoNotOptimize(allocation);
        allocator->FreeMemory(allocation);
    }
    for(GpuAllocation* range : ranges)
    {
        allocator->FreeMemory(range);
    }
}
BENCHMARK(BM_AllocateAndFreeBehindHoles)->Arg(16)->Arg(256)->Arg(1024);

// A whole buffer's life as the buffer managers see it: create, query, place, bind, destroy and free, over the
// stand-in driver.
void BM_CreateAndDestroyBuffer(benchmark::State& state)
{
    const VulkanDispatch dispatch = MakeDispatch();
    const auto allocator = MakeAllocator(dispatch);
    GpuAllocation* warm = AllocateOrNull(*allocator, k64KiB);
    VkBufferCreateInfo createInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    createInfo.size = 64 * 1024;
    createInfo.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    for(auto _ : state)
    {
        VkBuffer buffer = VK_NULL_HANDLE;
        GpuAllocation* allocation = nullptr;
        if(allocator->CreateBuffer(createInfo, {}, &buffer, &allocation, nullptr) != VK_SUCCESS)
        {
            state.SkipWithError("CreateBuffer failed");
            break;
        }
        allocator->DestroyBuffer(buffer, allocation);
    }
    allocator->FreeMemory(warm);
}
BENCHMARK(BM_CreateAndDestroyBuffer);

} // namespace
} // namespace orle
