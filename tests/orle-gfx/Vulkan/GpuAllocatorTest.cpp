/*
 * Tests GpuAllocator against a fake Vulkan driver. Plain free functions stand in for the device
 * entry points, and every one of them locks one global FakeDriver, reads its configured answer
 * there and appends a record of the call. The fixture builds an allocator whose dispatch table
 * points at those functions and whose memory properties describe a fake GPU with four memory types
 * on three heaps. It then drives the allocator through raw allocation, buffer and image creation,
 * mapping, flushing and statistics, and checks the allocator's answers against the driver's
 * record. SetUp resets g_driver before each test, and table tests that inspect the record per case
 * reset it between cases through Restart.
 */
#include "Vulkan/GpuAllocator.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace orle
{
namespace
{

// Typed as VkDeviceSize so products such as 8 * kGiB and 256 * kMiB are computed in 64 bits.
constexpr VkDeviceSize kMiB = VkDeviceSize(1) << 20;
constexpr VkDeviceSize kGiB = VkDeviceSize(1) << 30;

constexpr VkMemoryPropertyFlags kDeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kHostCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kHostCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// The fake GPU's memory types, in index order.
constexpr uint32_t kDeviceLocalType = 0; // device-local, 8 GiB heap: 256 MiB blocks
constexpr uint32_t kCoherentType = 1;    // host-visible and host-coherent, 16 GiB heap
constexpr uint32_t kNonCoherentType = 2; // host-visible and host-cached, same heap
constexpr uint32_t kSmallHeapType = 3;   // device-local and host-visible and coherent, 256 MiB heap: 32 MiB blocks
// One bit per fake memory type, bits 0 to 3, so a memoryTypeBits of kAllTypes lets every type
// through.
constexpr uint32_t kAllTypes = 0xF;

// Heap 0 is 8 GiB device-local, heap 1 is 16 GiB of host memory shared by the coherent and cached
// types, and heap 2 is 256 MiB device-local. Each memoryTypes entry pairs property flags with a
// heap index, matching the k...Type constants above.
VkPhysicalDeviceMemoryProperties MakeFakeMemoryProperties()
{
    VkPhysicalDeviceMemoryProperties properties{};
    properties.memoryHeapCount = 3;
    properties.memoryHeaps[0] = {8 * kGiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    properties.memoryHeaps[1] = {16 * kGiB, 0};
    properties.memoryHeaps[2] = {256 * kMiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    properties.memoryTypeCount = 4;
    properties.memoryTypes[kDeviceLocalType] = {kDeviceLocal, 0};
    properties.memoryTypes[kCoherentType] = {kHostVisible | kHostCoherent, 1};
    properties.memoryTypes[kNonCoherentType] = {kHostVisible | kHostCached, 1};
    properties.memoryTypes[kSmallHeapType] = {kDeviceLocal | kHostVisible | kHostCoherent, 2};
    return properties;
}

// Turns a counter into a Vulkan handle. Handle types may be pointers or 64-bit integers depending
// on the platform, so the branch is chosen at compile time and only the matching one is compiled.
template <typename Handle>
Handle MakeHandle(uint64_t value)
{
    if constexpr(std::is_pointer_v<Handle>)
    {
        return reinterpret_cast<Handle>(uintptr_t(value));
    }
    else
    {
        return Handle(value);
    }
}

// Inverse of MakeHandle. It is used to key records by a plain number and to put buffers and images
// into one list.
template <typename Handle>
uint64_t HandleValue(Handle handle)
{
    if constexpr(std::is_pointer_v<Handle>)
    {
        return uint64_t(reinterpret_cast<uintptr_t>(handle));
    }
    else
    {
        return uint64_t(handle);
    }
}

// The fake driver maps memory number n at address n << 32; nothing is ever written there.
uintptr_t FakeMappedAddress(VkDeviceMemory memory)
{
    // Handle numbers are small and distinct, so the bases of two memories lie 4 GiB apart. For
    // example, memory 3 maps at 0x300000000, and an allocation at offset 256 in it points at that
    // base plus 256.
    return uintptr_t(HandleValue(memory) << 32);
}

// One entry per vkAllocateMemory call, refused or not, holding the pNext structures the allocator
// chained.
struct AllocateCall
{
    VkDeviceSize size = 0;
    uint32_t memoryType = 0;
    // Kept apart from allocateFlags because a flags value of 0 cannot tell a missing
    // VkMemoryAllocateFlagsInfo from one that carries no flags.
    bool hasFlagsInfo = false;
    VkMemoryAllocateFlags allocateFlags = 0;
    VkBuffer dedicatedBuffer = VK_NULL_HANDLE;
    VkImage dedicatedImage = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE; // null when the fake refused
};

// Arguments of one map, flush or invalidate call. The defaulted == lets whole vectors of these be
// compared with EXPECT_EQ.
struct RangeCall
{
    VkDeviceMemory memory;
    VkDeviceSize offset;
    VkDeviceSize size;

    bool operator==(const RangeCall& other) const = default;
};

// One bind call. resource holds the buffer's or image's handle value so that both kinds share one
// record.
struct BindCall
{
    uint64_t resource;
    VkDeviceMemory memory;
    VkDeviceSize offset;
};

// What the fake driver answers and what it was asked, shared by the captureless entry points below.
struct FakeDriver
{
    std::mutex mutex; // the threaded test calls the entry points from several threads
    // Shared by resources and memory, so no resource and memory get the same number between
    // resets. Starting at 1 keeps every handle the fake gives out non-null.
    uint64_t nextHandle = 1;

    // Results the fake returns, which a test sets to a failure to make that entry point fail.
    // createResult covers both buffers and images, and flushResult covers both flush and
    // invalidate.
    VkResult createResult = VK_SUCCESS;
    VkResult allocateResult = VK_SUCCESS;
    VkResult mapResult = VK_SUCCESS;
    VkResult bindResult = VK_SUCCESS;
    VkResult flushResult = VK_SUCCESS;
    VkDeviceSize largestAllocation = UINT64_MAX; // bigger allocations fail with out-of-device-memory
    // Alignment reported for every buffer and image, so a resource lands on a multiple of 256
    // unless a test changes this.
    VkDeviceSize resourceAlignment = 256;
    uint32_t resourceMemoryTypeBits = kAllTypes;
    bool prefersDedicated = false;
    bool requiresDedicated = false;

    // Byte size of each created resource, keyed by handle value. It is written at creation and
    // read back by the requirements queries.
    std::map<uint64_t, VkDeviceSize> resourceSizes;
    std::vector<uint64_t> createdResources;
    std::vector<uint64_t> destroyedResources;
    std::vector<AllocateCall> allocateCalls;
    std::vector<VkDeviceMemory> freedMemory;
    std::vector<RangeCall> mapCalls;
    std::vector<VkDeviceMemory> unmappedMemory;
    std::vector<RangeCall> flushCalls;
    std::vector<RangeCall> invalidateCalls;
    std::vector<BindCall> bindCalls;
    // Counts only the Vulkan 1.0 style buffer query, which lets a test see which query path the
    // allocator took.
    int bufferRequirements1Calls = 0;

    // Puts every answer back to success or its default and empties every record. SetUp and Restart
    // call it so that no test or case sees another's calls through the global.
    void Reset()
    {
        std::lock_guard lock(mutex);
        nextHandle = 1;
        createResult = allocateResult = mapResult = bindResult = flushResult = VK_SUCCESS;
        largestAllocation = UINT64_MAX;
        resourceAlignment = 256;
        resourceMemoryTypeBits = kAllTypes;
        prefersDedicated = requiresDedicated = false;
        resourceSizes.clear();
        createdResources.clear();
        destroyedResources.clear();
        allocateCalls.clear();
        freedMemory.clear();
        mapCalls.clear();
        unmappedMemory.clear();
        flushCalls.clear();
        invalidateCalls.clear();
        bindCalls.clear();
        bufferRequirements1Calls = 0;
    }

    // Handles the fake actually gave out, in call order. Refused attempts are skipped, since their
    // memory stays null. Tests compare this list with freedMemory after sorting both.
    [[nodiscard]] std::vector<VkDeviceMemory> GetAllocatedMemory()
    {
        std::vector<VkDeviceMemory> memory;
        for(const AllocateCall& call : allocateCalls)
        {
            if(call.memory != VK_NULL_HANDLE)
            {
                memory.push_back(call.memory);
            }
        }
        return memory;
    }
};

// Global because the entry points are plain function pointers with no user-data argument. It lives
// across tests, which is why SetUp resets it.
FakeDriver g_driver;

// Shared body of buffer and image creation. On a configured failure it returns createResult and
// leaves *handle alone. Otherwise it gives out the next number, remembers the size under it and
// logs the creation.
template <typename Handle>
VkResult CreateResource(VkDeviceSize size, Handle* handle)
{
    std::lock_guard lock(g_driver.mutex);
    if(g_driver.createResult != VK_SUCCESS)
    {
        return g_driver.createResult;
    }
    const uint64_t value = g_driver.nextHandle++;
    g_driver.resourceSizes[value] = size;
    g_driver.createdResources.push_back(value);
    *handle = MakeHandle<Handle>(value);
    return VK_SUCCESS;
}

// Answers a requirements query from the driver's settings: the size recorded at creation and the
// shared alignment and type bits. It adds the dedicated flags only if the caller chained a
// VkMemoryDedicatedRequirements.
void FillRequirements(uint64_t resource, VkMemoryRequirements2* requirements)
{
    std::lock_guard lock(g_driver.mutex);
    requirements->memoryRequirements = {g_driver.resourceSizes[resource], g_driver.resourceAlignment,
                                        g_driver.resourceMemoryTypeBits};
    // Walks the output chain, so the flags are written only into a structure the caller supplied.
    // A query without one gets no dedicated information.
    for(auto* next = static_cast<VkBaseOutStructure*>(requirements->pNext); next != nullptr; next = next->pNext)
    {
        if(next->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_REQUIREMENTS)
        {
            auto* dedicated = reinterpret_cast<VkMemoryDedicatedRequirements*>(next);
            dedicated->prefersDedicatedAllocation = g_driver.prefersDedicated ? VK_TRUE : VK_FALSE;
            dedicated->requiresDedicatedAllocation = g_driver.requiresDedicated ? VK_TRUE : VK_FALSE;
        }
    }
}

VKAPI_ATTR VkResult VKAPI_CALL FakeCreateBuffer(VkDevice, const VkBufferCreateInfo* info, const VkAllocationCallbacks*,
                                                VkBuffer* buffer)
{
    return CreateResource(info->size, buffer);
}

VKAPI_ATTR VkResult VKAPI_CALL FakeCreateImage(VkDevice, const VkImageCreateInfo* info, const VkAllocationCallbacks*,
                                               VkImage* image)
{
    // Four bytes per texel, the size of the R8G8B8A8 format that ImageInfo uses, with depth and
    // mips ignored; 16 x 16 gives 1024. The cast makes the product 64-bit before the
    // multiplications.
    return CreateResource(VkDeviceSize(info->extent.width) * info->extent.height * 4, image);
}

// Destruction is only recorded. The size entry stays, so a test can still look up a destroyed
// resource's size.
VKAPI_ATTR void VKAPI_CALL FakeDestroyBuffer(VkDevice, VkBuffer buffer, const VkAllocationCallbacks*)
{
    std::lock_guard lock(g_driver.mutex);
    g_driver.destroyedResources.push_back(HandleValue(buffer));
}

VKAPI_ATTR void VKAPI_CALL FakeDestroyImage(VkDevice, VkImage image, const VkAllocationCallbacks*)
{
    std::lock_guard lock(g_driver.mutex);
    g_driver.destroyedResources.push_back(HandleValue(image));
}

VKAPI_ATTR void VKAPI_CALL FakeGetBufferMemoryRequirements2(VkDevice, const VkBufferMemoryRequirementsInfo2* info,
                                                            VkMemoryRequirements2* requirements)
{
    FillRequirements(HandleValue(info->buffer), requirements);
}

VKAPI_ATTR void VKAPI_CALL FakeGetImageMemoryRequirements2(VkDevice, const VkImageMemoryRequirementsInfo2* info,
                                                           VkMemoryRequirements2* requirements)
{
    FillRequirements(HandleValue(info->image), requirements);
}

// Vulkan 1.0 query. It goes through FillRequirements with a structure that has no chain, so the
// dedicated flags never reach the caller on this path. It also bumps bufferRequirements1Calls.
VKAPI_ATTR void VKAPI_CALL FakeGetBufferMemoryRequirements(VkDevice, VkBuffer buffer,
                                                           VkMemoryRequirements* requirements)
{
    VkMemoryRequirements2 requirements2{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    FillRequirements(HandleValue(buffer), &requirements2);
    *requirements = requirements2.memoryRequirements;
    // Locked separately because FillRequirements has already taken and released the same mutex,
    // which is not recursive.
    std::lock_guard lock(g_driver.mutex);
    ++g_driver.bufferRequirements1Calls;
}

// Image counterpart of the plain query; it is not counted.
VKAPI_ATTR void VKAPI_CALL FakeGetImageMemoryRequirements(VkDevice, VkImage image, VkMemoryRequirements* requirements)
{
    VkMemoryRequirements2 requirements2{VK_STRUCTURE_TYPE_MEMORY_REQUIREMENTS_2};
    FillRequirements(HandleValue(image), &requirements2);
    *requirements = requirements2.memoryRequirements;
}

// Records the binding before returning bindResult, so a failed bind still shows what the allocator
// tried.
VKAPI_ATTR VkResult VKAPI_CALL FakeBindBufferMemory(VkDevice, VkBuffer buffer, VkDeviceMemory memory,
                                                    VkDeviceSize offset)
{
    std::lock_guard lock(g_driver.mutex);
    g_driver.bindCalls.push_back({HandleValue(buffer), memory, offset});
    return g_driver.bindResult;
}

VKAPI_ATTR VkResult VKAPI_CALL FakeBindImageMemory(VkDevice, VkImage image, VkDeviceMemory memory, VkDeviceSize offset)
{
    std::lock_guard lock(g_driver.mutex);
    g_driver.bindCalls.push_back({HandleValue(image), memory, offset});
    return g_driver.bindResult;
}

// Logs every allocation attempt with the flags and dedicated structures found in its pNext chain.
// It then refuses with allocateResult, or with VK_ERROR_OUT_OF_DEVICE_MEMORY when the size exceeds
// largestAllocation.
VKAPI_ATTR VkResult VKAPI_CALL FakeAllocateMemory(VkDevice, const VkMemoryAllocateInfo* info,
                                                  const VkAllocationCallbacks*, VkDeviceMemory* memory)
{
    std::lock_guard lock(g_driver.mutex);
    AllocateCall call;
    call.size = info->allocationSize;
    call.memoryType = info->memoryTypeIndex;
    for(auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next != nullptr; next = next->pNext)
    {
        if(next->sType == VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO)
        {
            call.hasFlagsInfo = true;
            call.allocateFlags = reinterpret_cast<const VkMemoryAllocateFlagsInfo*>(next)->flags;
        }
        if(next->sType == VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO)
        {
            call.dedicatedBuffer = reinterpret_cast<const VkMemoryDedicatedAllocateInfo*>(next)->buffer;
            call.dedicatedImage = reinterpret_cast<const VkMemoryDedicatedAllocateInfo*>(next)->image;
        }
    }
    VkResult result = g_driver.allocateResult;
    // The size limit is checked only when the configured result is success, so a configured
    // failure wins. With a 100 MiB limit, a 256 MiB request fails and a 64 MiB one succeeds.
    if(result == VK_SUCCESS && call.size > g_driver.largestAllocation)
    {
        result = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    if(result == VK_SUCCESS)
    {
        // A handle is given out, and *memory written, only on success. Refused calls are logged
        // with a null memory.
        call.memory = MakeHandle<VkDeviceMemory>(g_driver.nextHandle++);
        *memory = call.memory;
    }
    g_driver.allocateCalls.push_back(call);
    return result;
}

VKAPI_ATTR void VKAPI_CALL FakeFreeMemory(VkDevice, VkDeviceMemory memory, const VkAllocationCallbacks*)
{
    std::lock_guard lock(g_driver.mutex);
    g_driver.freedMemory.push_back(memory);
}

// Logs the range and, unless mapResult holds a failure, answers FakeMappedAddress of the memory
// whatever offset was asked.
VKAPI_ATTR VkResult VKAPI_CALL FakeMapMemory(VkDevice, VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize size,
                                             VkMemoryMapFlags, void** data)
{
    std::lock_guard lock(g_driver.mutex);
    g_driver.mapCalls.push_back({memory, offset, size});
    if(g_driver.mapResult != VK_SUCCESS)
    {
        return g_driver.mapResult;
    }
    *data = reinterpret_cast<void*>(FakeMappedAddress(memory));
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL FakeUnmapMemory(VkDevice, VkDeviceMemory memory)
{
    std::lock_guard lock(g_driver.mutex);
    g_driver.unmappedMemory.push_back(memory);
}

// Records each range of the batch separately, then answers flushResult.
VKAPI_ATTR VkResult VKAPI_CALL FakeFlushMappedMemoryRanges(VkDevice, uint32_t count, const VkMappedMemoryRange* ranges)
{
    std::lock_guard lock(g_driver.mutex);
    for(uint32_t i = 0; i < count; ++i)
    {
        g_driver.flushCalls.push_back({ranges[i].memory, ranges[i].offset, ranges[i].size});
    }
    return g_driver.flushResult;
}

VKAPI_ATTR VkResult VKAPI_CALL FakeInvalidateMappedMemoryRanges(VkDevice, uint32_t count,
                                                                const VkMappedMemoryRange* ranges)
{
    std::lock_guard lock(g_driver.mutex);
    for(uint32_t i = 0; i < count; ++i)
    {
        g_driver.invalidateCalls.push_back({ranges[i].memory, ranges[i].offset, ranges[i].size});
    }
    // Invalidation answers the same flushResult as flushing, so one setting makes both fail.
    return g_driver.flushResult;
}

// Dispatch table wired to the fakes. Only these sixteen entry points are set, and
// CreateRefusesIncompleteOrInconsistentDescriptions clears some of them one at a time.
VulkanDispatch MakeFakeDispatch()
{
    VulkanDispatch dispatch;
    dispatch.vkCreateBuffer = FakeCreateBuffer;
    dispatch.vkDestroyBuffer = FakeDestroyBuffer;
    dispatch.vkCreateImage = FakeCreateImage;
    dispatch.vkDestroyImage = FakeDestroyImage;
    dispatch.vkGetBufferMemoryRequirements = FakeGetBufferMemoryRequirements;
    dispatch.vkGetImageMemoryRequirements = FakeGetImageMemoryRequirements;
    dispatch.vkGetBufferMemoryRequirements2 = FakeGetBufferMemoryRequirements2;
    dispatch.vkGetImageMemoryRequirements2 = FakeGetImageMemoryRequirements2;
    dispatch.vkBindBufferMemory = FakeBindBufferMemory;
    dispatch.vkBindImageMemory = FakeBindImageMemory;
    dispatch.vkAllocateMemory = FakeAllocateMemory;
    dispatch.vkFreeMemory = FakeFreeMemory;
    dispatch.vkMapMemory = FakeMapMemory;
    dispatch.vkUnmapMemory = FakeUnmapMemory;
    dispatch.vkFlushMappedMemoryRanges = FakeFlushMappedMemoryRanges;
    dispatch.vkInvalidateMappedMemoryRanges = FakeInvalidateMappedMemoryRanges;
    return dispatch;
}

// Raw requirements that allow exactly one memory type, so the test fixes the allocator's choice of
// type. Alignment defaults to 1 so that no padding appears unless asked for.
VkMemoryRequirements Requirements(VkDeviceSize size, uint32_t memoryType, VkDeviceSize alignment = 1)
{
    return VkMemoryRequirements{size, alignment, 1u << memoryType};
}

// Only size reaches the fake; the usage bit completes the create info.
VkBufferCreateInfo BufferInfo(VkDeviceSize size)
{
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    return info;
}

// Single-level 2D RGBA image. Tiling is the only field a caller varies, and
// OnlyOptimalTilingImagesKeepOffBufferPages relies on it.
VkImageCreateInfo ImageInfo(uint32_t width, uint32_t height, VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL)
{
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = tiling;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
    return info;
}

// How a test configures its allocator.
struct AllocatorOptions
{
    // Atom and granularity default to 1, so neither atom rounding nor page separation shows unless
    // a test raises them. Tests set them with designated initializers such as {.granularity =
    // 1024}.
    VkDeviceSize atom = 1;
    VkDeviceSize granularity = 1;
    uint32_t flags = 0;
    // Defaults to 1.2 so the allocator is handed the requirements2 queries; the 1.0 test lowers
    // it.
    uint32_t apiVersion = VK_API_VERSION_1_2;
};

class GpuAllocatorTest : public testing::Test
{
protected:
    void SetUp() override { g_driver.Reset(); }

    // Frees the tracked allocations while the allocator still exists, then destroys it, which
    // hands its remaining memory back to g_driver.
    void TearDown() override
    {
        FreeAll();
        m_allocator.reset();
    }

    // Ends the allocator of the last case of a table and clears the driver's record, so that the next case's
    // record starts empty.
    void Restart()
    {
        FreeAll();
        m_allocator.reset();
        // Reset after the allocator is gone, because its destruction frees and unmaps memory, and
        // those calls belong to the case that is ending.
        g_driver.Reset();
    }

    // Create info for the fake GPU. dispatch points at the fixture's own table, which lives as
    // long as the fixture.
    GpuAllocatorCreateInfo MakeCreateInfo(const AllocatorOptions& options)
    {
        GpuAllocatorCreateInfo info;
        info.flags = options.flags;
        info.dispatch = &m_dispatch;
        // Any non-null value serves here, since no fake entry point reads the device.
        info.device = MakeHandle<VkDevice>(0xDE71CE);
        info.apiVersion = options.apiVersion;
        info.memoryProperties = MakeFakeMemoryProperties();
        info.nonCoherentAtomSize = options.atom;
        info.bufferImageGranularity = options.granularity;
        return info;
    }

    // Replaces any current allocator, which destroys it, so callers in loops free their
    // allocations first through FreeAll.
    GpuAllocator& MakeAllocator(const AllocatorOptions& options = {})
    {
        m_allocator = GpuAllocator::Create(MakeCreateInfo(options));
        EXPECT_NE(m_allocator, nullptr);
        return *m_allocator;
    }

    // Allocates raw memory the test frees in TearDown unless it calls Free first. Answers the allocation's record
    // (null on failure, with the test failed).
    GpuAllocation* Allocate(const VkMemoryRequirements& requirements, GpuResourceKind kind = GpuResourceKind::Buffer,
                            bool dedicated = false, const GpuAllocationRequest& request = {})
    {
        GpuAllocation* allocation = nullptr;
        // No info output is requested; callers read the placement through GetAllocationInfo.
        EXPECT_EQ(m_allocator->AllocateMemory(requirements, dedicated, kind, request, &allocation, nullptr),
                  VK_SUCCESS);
        // Only successful allocations are tracked, so FreeAll never passes null.
        if(allocation != nullptr)
        {
            m_live.push_back(allocation);
        }
        return allocation;
    }

    VkDeviceSize OffsetOf(const GpuAllocation* allocation) const
    {
        return m_allocator->GetAllocationInfo(allocation).offset;
    }

    // Removes the allocation from m_live before freeing it, so FreeAll does not free it a second
    // time.
    void Free(GpuAllocation* allocation)
    {
        m_live.erase(std::remove(m_live.begin(), m_live.end(), allocation), m_live.end());
        m_allocator->FreeMemory(allocation);
    }

    // Frees every tracked allocation with the current allocator and forgets them. Loops call it
    // before MakeAllocator replaces the allocator.
    void FreeAll()
    {
        for(GpuAllocation* allocation : m_live)
        {
            m_allocator->FreeMemory(allocation);
        }
        m_live.clear();
    }

    VulkanDispatch m_dispatch = MakeFakeDispatch();
    std::unique_ptr<GpuAllocator> m_allocator;
    // Allocations the fixture still owes a FreeMemory for.
    std::vector<GpuAllocation*> m_live;
};

// Checks ChooseMemoryType on its own. Among the types the bits allow that have every required
// flag, the type missing the fewest preferred flags wins, and ties go to the lowest index.
TEST_F(GpuAllocatorTest, ChoosesTheAllowedTypeWithEveryRequiredAndFewestMissingPreferredFlags)
{
    struct Case
    {
        const char* name;
        uint32_t memoryTypeBits;
        GpuAllocationRequest request;
        uint32_t expected;
    };
    // Requests read {first field, required, preferred}, where true in the first field asks for
    // mapped memory. Example: with preferred host-visible and host-cached, type 0 misses two
    // flags, types 1 and 3 miss one each and type 2 misses none, so type 2 wins. In the tie case,
    // types 1, 2 and 3 each miss one of cached and coherent, so type 1 wins.
    const Case cases[] = {
        {"no flags: lowest index", kAllTypes, {}, kDeviceLocalType},
        {"bits leave out the first types", 0b1100, {}, kNonCoherentType},
        {"required host-visible", kAllTypes, {false, kHostVisible, 0}, kCoherentType},
        {"required host-cached", kAllTypes, {false, kHostVisible | kHostCached, 0}, kNonCoherentType},
        {"required host-visible, preferred device-local",
         kAllTypes,
         {false, kHostVisible, kDeviceLocal},
         kSmallHeapType},
        {"preferred flags tie: lowest index",
         kAllTypes,
         {false, kHostVisible, kHostCached | kHostCoherent},
         kCoherentType},
        {"preferred host-cached beats coherent", kAllTypes, {false, 0, kHostVisible | kHostCached}, kNonCoherentType},
        {"no type has every preferred flag", 0b0011, {false, 0, kHostCached | kDeviceLocal}, kDeviceLocalType},
        {"mapped requires host-visible", kAllTypes, {true, 0, kDeviceLocal}, kSmallHeapType},
        {"mapped within bits that allow no host-visible type", 0b0001, {true, 0, 0}, GpuAllocator::kNoMemoryType},
        {"required flag no type has",
         kAllTypes,
         {false, VK_MEMORY_PROPERTY_PROTECTED_BIT, 0},
         GpuAllocator::kNoMemoryType},
        {"no bits", 0, {}, GpuAllocator::kNoMemoryType},
        {"bits past the type count", 0xF0, {}, GpuAllocator::kNoMemoryType},
    };
    const VkPhysicalDeviceMemoryProperties properties = MakeFakeMemoryProperties();
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GpuAllocator::ChooseMemoryType(properties, c.memoryTypeBits, c.request), c.expected);
    }
}

// An impossible request must fail with VK_ERROR_FEATURE_NOT_PRESENT before any driver call, leave
// the outputs null and log nothing.
TEST_F(GpuAllocatorTest, RequestThatNoMemoryTypeFitsFailsWithoutAllocating)
{
    MakeAllocator();
    // Held for the whole call; the test expects it to have recorded no log lines.
    const files_test::LogRecorder log;
    GpuAllocation* allocation = nullptr;
    GpuAllocationInfo info;
    // No fake type has the protected flag, so no type qualifies.
    const GpuAllocationRequest request{false, VK_MEMORY_PROPERTY_PROTECTED_BIT, 0};
    EXPECT_EQ(m_allocator->AllocateMemory(Requirements(64, kDeviceLocalType), false, GpuResourceKind::Buffer, request,
                                          &allocation, &info),
              VK_ERROR_FEATURE_NOT_PRESENT);
    EXPECT_EQ(allocation, nullptr);
    EXPECT_EQ(info.memory, VK_NULL_HANDLE);
    EXPECT_TRUE(g_driver.allocateCalls.empty());
    EXPECT_TRUE(log.GetLines().empty());
}

// Each case spoils one part of an otherwise valid description and expects Create to answer null.
TEST_F(GpuAllocatorTest, CreateRefusesIncompleteOrInconsistentDescriptions)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, which the captureless lambdas below convert to.
        void (*spoil)(GpuAllocatorCreateInfo&, VulkanDispatch&);
    };
    const Case cases[] = {
        {"no dispatch table",
         [](GpuAllocatorCreateInfo& info, VulkanDispatch&)
         {
             info.dispatch = nullptr;
         }},
        {"no device",
         [](GpuAllocatorCreateInfo& info, VulkanDispatch&)
         {
             info.device = VK_NULL_HANDLE;
         }},
        {"no vkAllocateMemory",
         [](GpuAllocatorCreateInfo&, VulkanDispatch& d)
         {
             d.vkAllocateMemory = nullptr;
         }},
        {"no vkBindImageMemory",
         [](GpuAllocatorCreateInfo&, VulkanDispatch& d)
         {
             d.vkBindImageMemory = nullptr;
         }},
        {"Vulkan 1.0 without vkGetBufferMemoryRequirements",
         [](GpuAllocatorCreateInfo& info, VulkanDispatch& d)
         {
             info.apiVersion = VK_API_VERSION_1_0;
             d.vkGetBufferMemoryRequirements = nullptr;
         }},
        {"no memory types",
         [](GpuAllocatorCreateInfo& info, VulkanDispatch&)
         {
             info.memoryProperties.memoryTypeCount = 0;
         }},
        {"a type on a heap that does not exist",
         [](GpuAllocatorCreateInfo& info, VulkanDispatch&)
         {
             // heapIndex 3 is past memoryHeapCount, which is 3.
             info.memoryProperties.memoryTypes[1].heapIndex = 3;
         }},
        {"atom size not a power of two",
         [](GpuAllocatorCreateInfo& info, VulkanDispatch&)
         {
             info.nonCoherentAtomSize = 96;
         }},
        {"granularity not a power of two",
         [](GpuAllocatorCreateInfo& info, VulkanDispatch&)
         {
             info.bufferImageGranularity = 3000;
         }},
    };
    // Baseline: the unspoiled description succeeds, so each null below comes from its one change.
    EXPECT_NE(GpuAllocator::Create(MakeCreateInfo({})), nullptr);
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh table per case, so an entry cleared in one case is present again in the next.
        VulkanDispatch dispatch = MakeFakeDispatch();
        GpuAllocatorCreateInfo info = MakeCreateInfo({});
        info.dispatch = &dispatch;
        c.spoil(info, dispatch);
        EXPECT_EQ(GpuAllocator::Create(info), nullptr);
    }
}

// The second 16-byte range goes at the next multiple of its alignment after the first. 100 with
// alignment 64 rounds up to 128, and 100 with alignment 4 stays 100. A 1-byte first range with
// alignment 4096 pushes the second range to 4096.
TEST_F(GpuAllocatorTest, PlacesEachRangeAtTheFirstOffsetItsAlignmentAllows)
{
    struct Case
    {
        VkDeviceSize firstSize;
        VkDeviceSize secondAlignment;
        VkDeviceSize expectedSecondOffset;
    };
    const Case cases[] = {{100, 1, 100}, {100, 4, 100}, {100, 64, 128}, {128, 128, 128}, {1, 4096, 4096}};
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "first " << c.firstSize << ", alignment " << c.secondAlignment);
        MakeAllocator();
        // Alignment 4096 pins the first range at offset 0 whatever its size.
        const GpuAllocation* first = Allocate(Requirements(c.firstSize, kDeviceLocalType, 4096));
        const GpuAllocation* second = Allocate(Requirements(16, kDeviceLocalType, c.secondAlignment));
        EXPECT_EQ(OffsetOf(first), 0u);
        EXPECT_EQ(OffsetOf(second), c.expectedSecondOffset);
        // Frees before the next MakeAllocator replaces this allocator.
        FreeAll();
    }
}

// With a granularity of 1024, a buffer and an image may not touch the same 1024-byte page, while
// neighbours of the same kind pack tightly.
TEST_F(GpuAllocatorTest, BufferAndImageNeighboursNeverShareAGranularityPage)
{
    using Kind = GpuResourceKind;
    struct Case
    {
        Kind first;
        VkDeviceSize firstSize;
        Kind second;
        VkDeviceSize expectedSecondOffset;
    };
    // Example: a 1500-byte image ends inside page [1024, 2048), so the buffer after it moves to
    // 2048. A 1024-byte buffer ends exactly on a page boundary, so an image can start at 1024.
    const Case cases[] = {
        {Kind::Buffer, 100, Kind::Buffer, 100},  {Kind::Image, 100, Kind::Image, 100},
        {Kind::Buffer, 100, Kind::Image, 1024},  {Kind::Image, 100, Kind::Buffer, 1024},
        {Kind::Buffer, 1024, Kind::Image, 1024}, {Kind::Image, 1500, Kind::Buffer, 2048},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "first size " << c.firstSize << ", same kind " << (c.first == c.second));
        MakeAllocator({.granularity = 1024});
        Allocate(Requirements(c.firstSize, kDeviceLocalType), c.first);
        EXPECT_EQ(OffsetOf(Allocate(Requirements(16, kDeviceLocalType), c.second)), c.expectedSecondOffset);
        FreeAll();
    }
}

// Checks that the page rule also holds when a freed hole is reused, not only at the end of the
// used space.
TEST_F(GpuAllocatorTest, ImageSkipsAHoleThatEndsOnABuffersPage)
{
    MakeAllocator({.granularity = 1024});
    // Takes [0, 900); it is freed below to leave a hole before the buffer.
    GpuAllocation* hole = Allocate(Requirements(900, kDeviceLocalType));
    Allocate(Requirements(100, kDeviceLocalType)); // a buffer at [900, 1000), inside page 0
    Free(hole);

    // The hole [0, 900) ends on the buffer's page, so an image goes to the next page; a buffer takes the hole.
    EXPECT_EQ(OffsetOf(Allocate(Requirements(100, kDeviceLocalType), GpuResourceKind::Image)), 1024u);
    EXPECT_EQ(OffsetOf(Allocate(Requirements(100, kDeviceLocalType), GpuResourceKind::Buffer)), 0u);
}

// With granularity 4096, a 256-byte buffer at 0 is followed by an 8 x 8 image of 256 bytes. An
// optimal-tiling image skips to the next page, while a linear one is placed like a buffer, right
// after it at 256.
TEST_F(GpuAllocatorTest, OnlyOptimalTilingImagesKeepOffBufferPages)
{
    struct Case
    {
        VkImageTiling tiling;
        VkDeviceSize expectedImageOffset;
    };
    const Case cases[] = {{VK_IMAGE_TILING_OPTIMAL, 4096}, {VK_IMAGE_TILING_LINEAR, 256}};
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tiling " << c.tiling);
        GpuAllocator& allocator = MakeAllocator({.granularity = 4096});
        VkBuffer buffer = VK_NULL_HANDLE;
        VkImage image = VK_NULL_HANDLE;
        GpuAllocation* bufferAllocation = nullptr;
        GpuAllocation* imageAllocation = nullptr;
        GpuAllocationInfo bufferInfo;
        GpuAllocationInfo imageInfo;
        ASSERT_EQ(allocator.CreateBuffer(BufferInfo(256), {}, &buffer, &bufferAllocation, &bufferInfo), VK_SUCCESS);
        ASSERT_EQ(allocator.CreateImage(ImageInfo(8, 8, c.tiling), {}, &image, &imageAllocation, &imageInfo),
                  VK_SUCCESS);
        EXPECT_EQ(bufferInfo.offset, 0u);
        EXPECT_EQ(imageInfo.offset, c.expectedImageOffset);
        // Both resources share one block; only the offset differs between the cases.
        EXPECT_EQ(imageInfo.memory, bufferInfo.memory);
        // Destroyed in each iteration because MakeAllocator replaces this allocator at the top of
        // the next one.
        allocator.DestroyImage(image, imageAllocation);
        allocator.DestroyBuffer(buffer, bufferAllocation);
    }
}

// With an atom of 256, ranges in non-coherent memory take whole atoms, so a second 1-byte range
// lands at 256 and allocatedBytes counts 512. Alignment 1024 moves the second range to 1024 yet
// still counts 512, so padding is not counted. Coherent and device-local types pack the two bytes
// at offsets 0 and 1.
TEST_F(GpuAllocatorTest, NonCoherentRangesOccupyWholeAtoms)
{
    struct Case
    {
        uint32_t memoryType;
        VkDeviceSize secondAlignment;
        VkDeviceSize expectedSecondOffset;
        VkDeviceSize expectedAllocatedBytes;
    };
    const Case cases[] = {
        {kNonCoherentType, 1, 256, 512},
        {kNonCoherentType, 1024, 1024, 512},
        {kCoherentType, 1, 1, 2},
        {kDeviceLocalType, 1, 1, 2},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "memory type " << c.memoryType << ", alignment " << c.secondAlignment);
        MakeAllocator({.atom = 256});
        const GpuAllocation* first = Allocate(Requirements(1, c.memoryType));
        const GpuAllocation* second = Allocate(Requirements(1, c.memoryType, c.secondAlignment));
        EXPECT_EQ(OffsetOf(first), 0u);
        EXPECT_EQ(OffsetOf(second), c.expectedSecondOffset);
        // The reported size stays what was asked, not the footprint rounded to atoms.
        EXPECT_EQ(m_allocator->GetAllocationInfo(second).size, 1u);
        EXPECT_EQ(m_allocator->GetStatistics().memoryTypes[c.memoryType].allocatedBytes, c.expectedAllocatedBytes);
        FreeAll();
    }
}

// Three 1000-byte ranges take [0, 3000); freeing the middle one leaves a hole [1000, 2000).
TEST_F(GpuAllocatorTest, FirstFitReusesTheLowestFreedHoleThatIsLargeEnough)
{
    MakeAllocator();
    Allocate(Requirements(1000, kDeviceLocalType));
    GpuAllocation* middle = Allocate(Requirements(1000, kDeviceLocalType));
    Allocate(Requirements(1000, kDeviceLocalType));
    Free(middle);

    // The first 600 bytes fill the start of the hole, leaving [1600, 2000).
    EXPECT_EQ(OffsetOf(Allocate(Requirements(600, kDeviceLocalType))), 1000u);
    EXPECT_EQ(OffsetOf(Allocate(Requirements(600, kDeviceLocalType))), 3000u); // the 400 bytes left are too few
    // 400 bytes fit the rest of the hole exactly, so a lower hole wins over the end of the block.
    EXPECT_EQ(OffsetOf(Allocate(Requirements(400, kDeviceLocalType))), 1600u);
    // Every range comes from the one block.
    EXPECT_EQ(g_driver.allocateCalls.size(), 1u);
}

// Frees three neighbouring ranges in all six orders. Whatever the order, the result must be a
// single hole [0, 3000).
TEST_F(GpuAllocatorTest, FreedRangesMergeWithUnusedNeighboursInAnyOrder)
{
    // Starts sorted so that next_permutation visits every order once before returning false.
    std::array<int, 3> order{0, 1, 2};
    do
    {
        SCOPED_TRACE(testing::Message() << "free order " << order[0] << order[1] << order[2]);
        MakeAllocator();
        std::array<GpuAllocation*, 3> ranges{};
        for(GpuAllocation*& range : ranges)
        {
            range = Allocate(Requirements(1000, kDeviceLocalType));
        }
        Allocate(Requirements(1000, kDeviceLocalType)); // keeps [0, 3000) apart from the rest of the block
        for(int index : order)
        {
            Free(ranges[size_t(index)]);
        }

        const GpuAllocator::Detail detail = m_allocator->GetStatistics().memoryTypes[kDeviceLocalType];
        // The merged hole of 3000 bytes, plus the tail after the fourth range, [4000, 256 MiB).
        EXPECT_EQ(detail.unusedRangeCount, 2u);
        EXPECT_EQ(detail.smallestUnusedRange, 3000u);
        EXPECT_EQ(detail.largestUnusedRange, 256 * kMiB - 4000);
        // Only a merged hole can take 3000 bytes at offset 0.
        EXPECT_EQ(OffsetOf(Allocate(Requirements(3000, kDeviceLocalType))), 0u);
        FreeAll();
    } while(std::next_permutation(order.begin(), order.end()));
}

// A request of at least half a block gets its own driver allocation of exactly its size, and
// smaller ones get a whole block. Device-local blocks are 256 MiB, so 128 MiB is dedicated and 128
// MiB - 1 is not. Blocks in the small heap are 32 MiB, so the threshold there is 16 MiB.
TEST_F(GpuAllocatorTest, RequestsOfHalfABlockOrMoreGetMemoryOfTheirOwn)
{
    struct Case
    {
        uint32_t memoryType;
        VkDeviceSize size;
        bool expectDedicated;
        VkDeviceSize expectedAllocationSize;
    };
    const Case cases[] = {
        {kDeviceLocalType, 128 * kMiB, true, 128 * kMiB},    {kDeviceLocalType, 128 * kMiB - 1, false, 256 * kMiB},
        {kDeviceLocalType, 3 * kGiB, true, 3 * kGiB},        {kSmallHeapType, 16 * kMiB, true, 16 * kMiB},
        {kSmallHeapType, 16 * kMiB - 256, false, 32 * kMiB},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "memory type " << c.memoryType << ", size " << c.size);
        // Each case counts driver calls from zero.
        Restart();
        MakeAllocator();
        GpuAllocation* allocation = Allocate(Requirements(c.size, c.memoryType));
        ASSERT_EQ(g_driver.allocateCalls.size(), 1u);
        EXPECT_EQ(g_driver.allocateCalls[0].size, c.expectedAllocationSize);
        EXPECT_EQ(m_allocator->GetAllocationInfo(allocation).memory, g_driver.allocateCalls[0].memory);
        // The info reports the requested size, not the size of the block around it.
        EXPECT_EQ(m_allocator->GetAllocationInfo(allocation).size, c.size);

        // Memory of its own goes back to the driver as soon as it is freed; a block stays for the next request.
        Free(allocation);
        // Freeing dedicated memory hands it back at once, while a block is kept, so nothing is
        // freed for it.
        EXPECT_EQ(g_driver.freedMemory.size(), c.expectDedicated ? 1u : 0u);
    }
}

// When the requirements query says the driver prefers or requires a dedicated allocation, the
// allocator must allocate exactly the resource's size, with VkMemoryDedicatedAllocateInfo naming
// that resource. Otherwise it allocates a 256 MiB block that names nothing. Either way the
// resource is bound once at offset 0 and destroyed once.
TEST_F(GpuAllocatorTest, ResourcesTheDriverWantsAloneGetDedicatedMemoryNamingThem)
{
    struct Case
    {
        const char* name;
        bool image;
        bool prefers;
        bool required;
    };
    const Case cases[] = {
        {"buffer, preferred", false, true, false},  {"buffer, required", false, false, true},
        {"image, preferred", true, true, false},    {"image, required", true, false, true},
        {"buffer, not asked", false, false, false}, {"image, not asked", true, false, false},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restart();
        // FillRequirements reads these at query time, when CreateImage or CreateBuffer asks for
        // requirements.
        g_driver.prefersDedicated = c.prefers;
        g_driver.requiresDedicated = c.required;
        GpuAllocator& allocator = MakeAllocator();
        // Preference alone is enough; the test expects the same outcome as for a requirement.
        const bool expectDedicated = c.prefers || c.required;
        uint64_t resource = 0;
        GpuAllocation* allocation = nullptr;
        GpuAllocationInfo info;
        if(c.image)
        {
            VkImage image = VK_NULL_HANDLE;
            ASSERT_EQ(allocator.CreateImage(ImageInfo(16, 16), {}, &image, &allocation, &info), VK_SUCCESS);
            resource = HandleValue(image);
            ASSERT_EQ(g_driver.allocateCalls.size(), 1u);
            EXPECT_EQ(HandleValue(g_driver.allocateCalls[0].dedicatedImage), expectDedicated ? resource : 0);
            EXPECT_EQ(g_driver.allocateCalls[0].dedicatedBuffer, VK_NULL_HANDLE);
            allocator.DestroyImage(image, allocation);
        }
        else
        {
            VkBuffer buffer = VK_NULL_HANDLE;
            ASSERT_EQ(allocator.CreateBuffer(BufferInfo(1024), {}, &buffer, &allocation, &info), VK_SUCCESS);
            resource = HandleValue(buffer);
            ASSERT_EQ(g_driver.allocateCalls.size(), 1u);
            EXPECT_EQ(HandleValue(g_driver.allocateCalls[0].dedicatedBuffer), expectDedicated ? resource : 0);
            EXPECT_EQ(g_driver.allocateCalls[0].dedicatedImage, VK_NULL_HANDLE);
            allocator.DestroyBuffer(buffer, allocation);
        }
        // Both resources are 1024 bytes: 16 x 16 x 4 for the image, and the requested size for the
        // buffer.
        EXPECT_EQ(g_driver.allocateCalls[0].size, expectDedicated ? g_driver.resourceSizes[resource] : 256 * kMiB);
        ASSERT_EQ(g_driver.bindCalls.size(), 1u);
        EXPECT_EQ(g_driver.bindCalls[0].resource, resource);
        EXPECT_EQ(g_driver.bindCalls[0].memory, info.memory);
        EXPECT_EQ(g_driver.bindCalls[0].offset, 0u);
        // The allocator destroys exactly the resource it created.
        EXPECT_EQ(g_driver.destroyedResources, std::vector<uint64_t>{resource});
    }
}

// A dedicated allocation asked for directly gets memory of the requested 4096 bytes, starting at
// 0. It carries no dedicated structure, since no resource exists to name.
TEST_F(GpuAllocatorTest, ExplicitDedicatedRequestGetsMemoryOfItsOwnWithoutNamingAResource)
{
    MakeAllocator();
    const GpuAllocation* allocation = Allocate(Requirements(4096, kDeviceLocalType), GpuResourceKind::Image, true);
    ASSERT_EQ(g_driver.allocateCalls.size(), 1u);
    EXPECT_EQ(g_driver.allocateCalls[0].size, 4096u);
    EXPECT_EQ(g_driver.allocateCalls[0].dedicatedBuffer, VK_NULL_HANDLE);
    EXPECT_EQ(g_driver.allocateCalls[0].dedicatedImage, VK_NULL_HANDLE);
    EXPECT_EQ(OffsetOf(allocation), 0u);
}

// On a 1.0 device the allocator uses vkGetBufferMemoryRequirements, whose fake never reports the
// driver's preference. So even with prefersDedicated set, the buffer goes into a 256 MiB block.
TEST_F(GpuAllocatorTest, Vulkan10DevicesUseThePlainRequirementsQueryAndNeverDedicateForTheDriver)
{
    g_driver.prefersDedicated = true;
    GpuAllocator& allocator = MakeAllocator({.apiVersion = VK_API_VERSION_1_0});
    VkBuffer buffer = VK_NULL_HANDLE;
    GpuAllocation* allocation = nullptr;
    ASSERT_EQ(allocator.CreateBuffer(BufferInfo(1024), {}, &buffer, &allocation, nullptr), VK_SUCCESS);
    EXPECT_EQ(g_driver.bufferRequirements1Calls, 1);
    ASSERT_EQ(g_driver.allocateCalls.size(), 1u);
    EXPECT_EQ(g_driver.allocateCalls[0].size, 256 * kMiB);
    allocator.DestroyBuffer(buffer, allocation);
}

// Each case makes three driver allocations: a block for a plain request, explicitly dedicated
// memory, and memory dedicated to a buffer the driver requires alone. With
// kGpuAllocatorBufferDeviceAddress each must carry VkMemoryAllocateFlagsInfo asking for device
// addresses. With no flag, or only kGpuAllocatorMemoryBudget, none may carry it.
TEST_F(GpuAllocatorTest, BufferDeviceAddressFlagAsksEveryAllocationForDeviceAddresses)
{
    struct Case
    {
        uint32_t flags;
        bool expectFlagsInfo;
    };
    const Case cases[] = {{0, false}, {kGpuAllocatorMemoryBudget, false}, {kGpuAllocatorBufferDeviceAddress, true}};
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        Restart();
        GpuAllocator& allocator = MakeAllocator({.flags = c.flags});
        // GetFlags gives back the flags passed at creation unchanged.
        EXPECT_EQ(allocator.GetFlags(), c.flags);
        Allocate(Requirements(64, kDeviceLocalType));
        Allocate(Requirements(64, kDeviceLocalType), GpuResourceKind::Buffer, true);
        VkBuffer buffer = VK_NULL_HANDLE;
        GpuAllocation* allocation = nullptr;
        // Set after the first two allocations so that only the buffer creation sees the
        // requirement.
        g_driver.requiresDedicated = true;
        ASSERT_EQ(allocator.CreateBuffer(BufferInfo(64), {}, &buffer, &allocation, nullptr), VK_SUCCESS);
        allocator.DestroyBuffer(buffer, allocation);

        ASSERT_EQ(g_driver.allocateCalls.size(), 3u);
        for(const AllocateCall& call : g_driver.allocateCalls)
        {
            EXPECT_EQ(call.hasFlagsInfo, c.expectFlagsInfo);
            EXPECT_EQ(call.allocateFlags,
                      c.expectFlagsInfo ? VkMemoryAllocateFlags(VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT) : 0u);
        }
        EXPECT_NE(g_driver.allocateCalls[2].dedicatedBuffer, VK_NULL_HANDLE); // both chained structures arrive
        FreeAll();
    }
}

// Host-visible blocks and host-visible dedicated memory are each mapped once and whole. Each
// allocation's mappedData is its memory's mapping plus its offset, and device-local allocations
// have none.
TEST_F(GpuAllocatorTest, HostVisibleMemoryIsMappedOnceAndEveryAllocationPointsIntoIt)
{
    GpuAllocator& allocator = MakeAllocator();
    const GpuAllocation* first = Allocate(Requirements(100, kCoherentType));
    // Alignment 256 puts it at offset 256, after the first range of 100 bytes.
    const GpuAllocation* second = Allocate(Requirements(100, kCoherentType, 256));
    const GpuAllocation* deviceLocal = Allocate(Requirements(100, kDeviceLocalType));
    const GpuAllocation* dedicated = Allocate(Requirements(100, kCoherentType), GpuResourceKind::Buffer, true);

    ASSERT_EQ(g_driver.mapCalls.size(), 2u); // the block and the dedicated allocation
    const VkDeviceMemory block = allocator.GetAllocationInfo(first).memory;
    // Offset 0 and VK_WHOLE_SIZE: the whole block is mapped, not a single allocation.
    EXPECT_EQ(g_driver.mapCalls[0], (RangeCall{block, 0, VK_WHOLE_SIZE}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(allocator.GetAllocationInfo(first).mappedData), FakeMappedAddress(block));
    // The same block mapping, plus offset 256.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(allocator.GetAllocationInfo(second).mappedData),
              FakeMappedAddress(block) + 256);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(allocator.GetAllocationInfo(dedicated).mappedData),
              FakeMappedAddress(allocator.GetAllocationInfo(dedicated).memory));
    EXPECT_EQ(allocator.GetAllocationInfo(deviceLocal).mappedData, nullptr);
    // The coherent type reports coherent, and device-local memory lacks the host-coherent flag.
    EXPECT_TRUE(allocator.IsHostCoherent(first));
    EXPECT_FALSE(allocator.IsHostCoherent(deviceLocal));

    // Every mapped memory is unmapped before it goes back to the driver; the rest is only freed.
    FreeAll();
    m_allocator.reset();
    // The two mapped memories, compared as sets because the order of release is not checked.
    std::vector<VkDeviceMemory> mapped{g_driver.mapCalls[0].memory, g_driver.mapCalls[1].memory};
    std::sort(mapped.begin(), mapped.end());
    std::sort(g_driver.unmappedMemory.begin(), g_driver.unmappedMemory.end());
    EXPECT_EQ(g_driver.unmappedMemory, mapped);
    // Every handle the fake gave out, namely both blocks and the dedicated memory, must come back
    // through vkFreeMemory.
    std::vector<VkDeviceMemory> allocated = g_driver.GetAllocatedMemory();
    std::sort(allocated.begin(), allocated.end());
    std::sort(g_driver.freedMemory.begin(), g_driver.freedMemory.end());
    EXPECT_EQ(g_driver.freedMemory, allocated);
}

// A type keeps at most one empty block. The first empty block stays for reuse, and a second one is
// unmapped and freed at once.
TEST_F(GpuAllocatorTest, KeepsOneEmptyBlockPerTypeAndReleasesTheNext)
{
    MakeAllocator();
    // 100 MiB ranges: two fit in a 256 MiB block, the third needs a second block.
    GpuAllocation* a = Allocate(Requirements(100 * kMiB, kCoherentType));
    GpuAllocation* b = Allocate(Requirements(100 * kMiB, kCoherentType));
    // The first block holds 200 MiB and has 56 MiB left, too few for 100 MiB, so a second block is
    // allocated.
    GpuAllocation* c = Allocate(Requirements(100 * kMiB, kCoherentType));
    const VkDeviceMemory firstBlock = m_allocator->GetAllocationInfo(a).memory;
    const VkDeviceMemory secondBlock = m_allocator->GetAllocationInfo(c).memory;
    ASSERT_NE(firstBlock, secondBlock);
    EXPECT_EQ(m_allocator->GetStatistics().memoryTypes[kCoherentType].blockCount, 2u);

    Free(c); // the only empty block: kept
    EXPECT_TRUE(g_driver.freedMemory.empty());
    EXPECT_EQ(m_allocator->GetStatistics().memoryTypes[kCoherentType].blockCount, 2u);

    // After a is freed, the first block still holds b, so it is not yet empty.
    Free(a);
    Free(b); // a second empty block: released, unmapped first
    EXPECT_EQ(g_driver.unmappedMemory, std::vector<VkDeviceMemory>{firstBlock});
    EXPECT_EQ(g_driver.freedMemory, std::vector<VkDeviceMemory>{firstBlock});
    EXPECT_EQ(m_allocator->GetStatistics().memoryTypes[kCoherentType].blockCount, 1u);

    // The kept block serves the next request without a driver call.
    EXPECT_EQ(m_allocator->GetAllocationInfo(Allocate(Requirements(64, kCoherentType))).memory, secondBlock);
    // Still only the two block allocations from above.
    EXPECT_EQ(g_driver.allocateCalls.size(), 2u);
    FreeAll();
    m_allocator.reset();
    // On destruction the kept block is freed too, after the first block released earlier.
    EXPECT_EQ(g_driver.freedMemory, (std::vector<VkDeviceMemory>{firstBlock, secondBlock}));
}

// When the driver refuses a 256 MiB block, the allocator halves the size and tries again. With a
// 100 MiB limit, 256 and 128 are refused and 64 succeeds. With a 16 MiB limit, 256, 128, 64 and 32
// are refused, and the call then fails with out-of-device-memory.
TEST_F(GpuAllocatorTest, SmallerBlocksAreTriedWhenTheDriverRefusesAWholeOne)
{
    struct Case
    {
        VkDeviceSize largestAllocation;
        std::vector<VkDeviceSize> expectedAttempts;
        VkResult expectedResult;
    };
    const Case cases[] = {
        {100 * kMiB, {256 * kMiB, 128 * kMiB, 64 * kMiB}, VK_SUCCESS},
        {16 * kMiB, {256 * kMiB, 128 * kMiB, 64 * kMiB, 32 * kMiB}, VK_ERROR_OUT_OF_DEVICE_MEMORY},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "driver limit " << c.largestAllocation);
        Restart();
        g_driver.largestAllocation = c.largestAllocation;
        GpuAllocator& allocator = MakeAllocator();
        GpuAllocation* allocation = nullptr;
        EXPECT_EQ(allocator.AllocateMemory(Requirements(kMiB, kDeviceLocalType), false, GpuResourceKind::Buffer, {},
                                           &allocation, nullptr),
                  c.expectedResult);
        std::vector<VkDeviceSize> attempts;
        for(const AllocateCall& call : g_driver.allocateCalls)
        {
            attempts.push_back(call.size);
        }
        EXPECT_EQ(attempts, c.expectedAttempts);
        // A refused size does not lower the block size kept for later blocks of the type.
        EXPECT_EQ(allocator.GetBlockSize(kDeviceLocalType), 256 * kMiB);
        allocator.FreeMemory(allocation);
    }
}

// Flush and Invalidate take a range relative to the allocation and move it into the memory by the
// allocation's offset. The driver's range starts on an atom and is widened to atoms within the
// allocation, as the cases trace.
TEST_F(GpuAllocatorTest, FlushAndInvalidateWidenToAtomsWithinTheAllocation)
{
    struct Case
    {
        const char* name;
        bool dedicated;
        VkDeviceSize offset;
        VkDeviceSize size;
        VkDeviceSize expectedOffset; // in the memory
        VkDeviceSize expectedSize;   // 0: no call
    };
    // In the block, the allocation occupies [256, 1280): one atom after a 1-byte neighbour. The dedicated one owns
    // memory of 1000 bytes, whose end is not on an atom.
    const Case cases[] = {
        {"whole", false, 0, VK_WHOLE_SIZE, 256, 1024},
        {"exact size, end rounded up", false, 0, 1000, 256, 1024},
        {"inside one atom", false, 10, 20, 256, 256},
        {"across an atom boundary", false, 300, 300, 512, 512},
        {"past the end", false, 700, 5000, 768, 512},
        {"nothing", false, 10, 0, 0, 0},
        {"dedicated, tail", true, 900, VK_WHOLE_SIZE, 768, 232},
        {"dedicated, head", true, 0, 1, 0, 256},
    };
    GpuAllocator& allocator = MakeAllocator({.atom = 256});
    // A 1-byte neighbour takes atom [0, 256), so the next allocation starts at 256.
    Allocate(Requirements(1, kNonCoherentType));
    // 1000 bytes at 256, occupying [256, 1280) once rounded to atoms. "across an atom boundary"
    // asks for [556, 856) in the memory, which widens to [512, 1024). "past the end" asks from
    // 956, so the start widens to 768 and the range stops at 1280.
    GpuAllocation* inBlock = Allocate(Requirements(1000, kNonCoherentType));
    // Own memory of 1000 bytes. "dedicated, tail" asks from 900, so the start widens to 768 and
    // the range stops at the memory's end, 1000, giving 232 bytes.
    GpuAllocation* dedicated = Allocate(Requirements(1000, kNonCoherentType), GpuResourceKind::Buffer, true);
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GpuAllocation* allocation = c.dedicated ? dedicated : inBlock;
        const VkDeviceMemory memory = allocator.GetAllocationInfo(allocation).memory;
        // A case with an expected size of 0 expects no driver call at all.
        const std::vector<RangeCall> expected =
            c.expectedSize == 0 ? std::vector<RangeCall>{}
                                : std::vector<RangeCall>{{memory, c.expectedOffset, c.expectedSize}};
        // The records are cleared per case and between the two calls, so each check sees only its
        // own call.
        g_driver.flushCalls.clear();
        g_driver.invalidateCalls.clear();
        EXPECT_EQ(allocator.Flush(allocation, c.offset, c.size), VK_SUCCESS);
        EXPECT_EQ(g_driver.flushCalls, expected);
        EXPECT_TRUE(g_driver.invalidateCalls.empty());
        g_driver.flushCalls.clear();
        EXPECT_EQ(allocator.Invalidate(allocation, c.offset, c.size), VK_SUCCESS);
        EXPECT_EQ(g_driver.invalidateCalls, expected);
        EXPECT_TRUE(g_driver.flushCalls.empty());
    }
}

// Coherent and device-local allocations must return success and make no driver call.
TEST_F(GpuAllocatorTest, FlushAndInvalidateDoNothingInCoherentOrDeviceLocalMemory)
{
    GpuAllocator& allocator = MakeAllocator({.atom = 256});
    // Set to a failure so that any driver call would show up in the result.
    g_driver.flushResult = VK_ERROR_DEVICE_LOST;
    // kSmallHeapType is host-coherent as well as device-local.
    for(const uint32_t memoryType : {kCoherentType, kSmallHeapType, kDeviceLocalType})
    {
        SCOPED_TRACE(testing::Message() << "memory type " << memoryType);
        GpuAllocation* allocation = Allocate(Requirements(1000, memoryType));
        EXPECT_EQ(allocator.Flush(allocation, 0, VK_WHOLE_SIZE), VK_SUCCESS);
        EXPECT_EQ(allocator.Invalidate(allocation, 10, 10), VK_SUCCESS);
    }
    EXPECT_TRUE(g_driver.flushCalls.empty());
    EXPECT_TRUE(g_driver.invalidateCalls.empty());
}

// Both calls pass the driver's failure on unchanged.
TEST_F(GpuAllocatorTest, FlushAndInvalidateReturnTheDriversResult)
{
    GpuAllocator& allocator = MakeAllocator({.atom = 256});
    GpuAllocation* allocation = Allocate(Requirements(1000, kNonCoherentType));
    g_driver.flushResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    EXPECT_EQ(allocator.Flush(allocation, 0, VK_WHOLE_SIZE), VK_ERROR_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(allocator.Invalidate(allocation, 0, VK_WHOLE_SIZE), VK_ERROR_OUT_OF_HOST_MEMORY);
}

// Checks statistics per type, per heap and in total after two ranges in a device-local block and a
// dedicated 200 MiB coherent allocation.
TEST_F(GpuAllocatorTest, StatisticsCountBlocksRangesAndBytesPerTypeHeapAndInTotal)
{
    using Detail = GpuAllocator::Detail;
    GpuAllocator& allocator = MakeAllocator();
    // Before any allocation there are no blocks.
    EXPECT_EQ(allocator.GetStatistics().total.blockCount, 0u);

    Allocate(Requirements(100, kDeviceLocalType));
    Allocate(Requirements(300, kDeviceLocalType, 256)); // at 256, after 156 bytes of padding
    Allocate(Requirements(200 * kMiB, kCoherentType));  // memory of its own

    const GpuAllocator::Statistics statistics = allocator.GetStatistics();
    const auto expectDetail = [](const Detail& actual, const Detail& expected)
    {
        EXPECT_EQ(actual.blockCount, expected.blockCount);
        EXPECT_EQ(actual.allocationCount, expected.allocationCount);
        EXPECT_EQ(actual.unusedRangeCount, expected.unusedRangeCount);
        EXPECT_EQ(actual.allocatedBytes, expected.allocatedBytes);
        EXPECT_EQ(actual.blockBytes, expected.blockBytes);
        EXPECT_EQ(actual.smallestAllocation, expected.smallestAllocation);
        EXPECT_EQ(actual.largestAllocation, expected.largestAllocation);
        EXPECT_EQ(actual.smallestUnusedRange, expected.smallestUnusedRange);
        EXPECT_EQ(actual.largestUnusedRange, expected.largestUnusedRange);
    };
    // Device-local: one block and two allocations, with 400 bytes allocated, smallest allocation
    // 100 and largest 300. Its two unused ranges are the 156-byte padding [100, 256) and the tail
    // from 556 up to 256 MiB.
    const Detail deviceLocal{1, 2, 2, 400, 256 * kMiB, 100, 300, 156, 256 * kMiB - 556};
    // Dedicated memory counts as one block of exactly 200 MiB, fully used, so it has no unused
    // ranges.
    const Detail coherent{1, 1, 0, 200 * kMiB, 200 * kMiB, 200 * kMiB, 200 * kMiB, 0, 0};
    // Counts and bytes are summed and extremes taken across both types: 456 MiB of blocks,
    // smallest allocation 100, largest 200 MiB.
    const Detail total{2, 3, 2, 400 + 200 * kMiB, 456 * kMiB, 100, 200 * kMiB, 156, 256 * kMiB - 556};
    // Types never used report zeros.
    const Detail empty{};
    {
        SCOPED_TRACE("device-local type");
        expectDetail(statistics.memoryTypes[kDeviceLocalType], deviceLocal);
    }
    {
        SCOPED_TRACE("device-local heap");
        // Heap 0 holds only the device-local type, so its figures equal that type's.
        expectDetail(statistics.memoryHeaps[0], deviceLocal);
    }
    {
        SCOPED_TRACE("coherent type");
        expectDetail(statistics.memoryTypes[kCoherentType], coherent);
    }
    {
        SCOPED_TRACE("host heap");
        // Heap 1 also holds the non-coherent type, which is empty, so the heap matches the
        // coherent type.
        expectDetail(statistics.memoryHeaps[1], coherent);
    }
    {
        SCOPED_TRACE("non-coherent type");
        expectDetail(statistics.memoryTypes[kNonCoherentType], empty);
    }
    {
        SCOPED_TRACE("total");
        expectDetail(statistics.total, total);
    }
}

// Each case makes one driver call fail during CreateBuffer or CreateImage. The failure must be
// returned unchanged, the outputs cleared and nothing logged. After the allocator's destruction,
// every created resource must be destroyed and every allocated memory freed.
TEST_F(GpuAllocatorTest, FailedCreationLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        bool image;
        // Points at the g_driver result to spoil; it is written after Restart has reset the
        // driver.
        VkResult* failingCall;
        VkResult failure;
    };
    const Case cases[] = {
        {"buffer creation", false, &g_driver.createResult, VK_ERROR_OUT_OF_HOST_MEMORY},
        {"memory allocation", false, &g_driver.allocateResult, VK_ERROR_OUT_OF_DEVICE_MEMORY},
        {"mapping", false, &g_driver.mapResult, VK_ERROR_MEMORY_MAP_FAILED},
        {"buffer binding", false, &g_driver.bindResult, VK_ERROR_OUT_OF_DEVICE_MEMORY},
        {"image creation", true, &g_driver.createResult, VK_ERROR_OUT_OF_DEVICE_MEMORY},
        {"image binding", true, &g_driver.bindResult, VK_ERROR_OUT_OF_HOST_MEMORY},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restart();
        *c.failingCall = c.failure;
        GpuAllocator& allocator = MakeAllocator();
        const files_test::LogRecorder log;
        // A mapped request, so a host-visible type is chosen and the mapping step is reached.
        const GpuAllocationRequest request{true, 0, 0};
        // The outputs start non-null so that the checks below show failure clears them.
        GpuAllocation* allocation = MakeHandle<GpuAllocation*>(1);
        GpuAllocationInfo info{1, MakeHandle<VkDeviceMemory>(1), 1, 1, nullptr};
        VkResult result = VK_SUCCESS;
        if(c.image)
        {
            VkImage image = MakeHandle<VkImage>(1);
            result = allocator.CreateImage(ImageInfo(64, 64), request, &image, &allocation, &info);
            EXPECT_EQ(image, VK_NULL_HANDLE);
        }
        else
        {
            VkBuffer buffer = MakeHandle<VkBuffer>(1);
            result = allocator.CreateBuffer(BufferInfo(4096), request, &buffer, &allocation, &info);
            EXPECT_EQ(buffer, VK_NULL_HANDLE);
        }
        EXPECT_EQ(result, c.failure);
        EXPECT_EQ(allocation, nullptr);
        EXPECT_EQ(info.memory, VK_NULL_HANDLE);
        EXPECT_EQ(allocator.GetStatistics().total.allocationCount, 0u);
        EXPECT_TRUE(log.GetLines().empty());

        // Destroying the allocator releases any block it kept, so the freed list can be compared
        // in full.
        m_allocator.reset();
        // Both lists are empty when creation itself failed. Otherwise the one resource created
        // must also be the one destroyed.
        EXPECT_EQ(g_driver.destroyedResources, g_driver.createdResources);
        std::vector<VkDeviceMemory> allocated = g_driver.GetAllocatedMemory();
        std::sort(allocated.begin(), allocated.end());
        std::sort(g_driver.freedMemory.begin(), g_driver.freedMemory.end());
        EXPECT_EQ(g_driver.freedMemory, allocated);
    }
}

// Four threads allocate and free at the same time in non-coherent memory with an atom of 64.
// Afterwards no two live ranges in the same memory may overlap once rounded to atoms, and the live
// count must match the statistics.
TEST_F(GpuAllocatorTest, ConcurrentCallersNeverReceiveOverlappingRanges)
{
    constexpr int kThreads = 4;
    constexpr int kAllocationsPerThread = 300;
    constexpr VkDeviceSize kAtom = 64;
    GpuAllocator& allocator = MakeAllocator({.atom = kAtom});
    // Each thread writes only its own vector, and the vectors are read only after join, so they
    // need no lock.
    std::array<std::vector<GpuAllocation*>, kThreads> allocations;
    std::vector<std::thread> threads;
    for(int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&allocator, &allocations, t]
            {
                for(int i = 0; i < kAllocationsPerThread; ++i)
                {
                    GpuAllocation* allocation = nullptr;
                    // Sizes spread over 1 to 300000 bytes; for thread 0, i = 1 gives 7920.
                    const VkDeviceSize size = VkDeviceSize((i * 7919 + t * 104729) % 300000 + 1);
                    if(allocator.AllocateMemory(Requirements(size, kNonCoherentType), false, GpuResourceKind::Buffer,
                                                {}, &allocation, nullptr) == VK_SUCCESS)
                    {
                        allocations[size_t(t)].push_back(allocation);
                    }
                    // Free every third one again, so that holes are made and reused while others allocate.
                    if(i % 3 == 2)
                    {
                        // At i = 2, 5, 8 and so on this frees entry i / 3, already filled by then.
                        // So each thread frees its first 100 allocations while it is still making
                        // more.
                        allocator.FreeMemory(allocations[size_t(t)][size_t(i / 3)]);
                        // Nulled so that the overlap check skips it.
                        allocations[size_t(t)][size_t(i / 3)] = nullptr;
                    }
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }

    std::vector<std::tuple<uint64_t, VkDeviceSize, VkDeviceSize>> ranges; // memory, begin, end
    for(const auto& list : allocations)
    {
        for(const GpuAllocation* allocation : list)
        {
            if(allocation != nullptr)
            {
                const GpuAllocationInfo info = allocator.GetAllocationInfo(allocation);
                // The end is rounded up to the atom, because whole atoms are reserved in this
                // memory; a 100-byte range at 0 covers [0, 128).
                ranges.emplace_back(HandleValue(info.memory), info.offset,
                                    info.offset + (info.size + kAtom - 1) / kAtom * kAtom);
            }
        }
    }
    // 4 threads times 300 allocations, less the 100 each thread freed, gives 800.
    EXPECT_EQ(ranges.size(), size_t(kThreads * (kAllocationsPerThread - kAllocationsPerThread / 3)));
    // Sorting by memory and then start puts any overlap between neighbours.
    std::sort(ranges.begin(), ranges.end());
    for(size_t i = 1; i < ranges.size(); ++i)
    {
        if(std::get<0>(ranges[i]) == std::get<0>(ranges[i - 1]))
        {
            EXPECT_LE(std::get<2>(ranges[i - 1]), std::get<1>(ranges[i]));
        }
    }
    // The statistics must count exactly the live allocations found above.
    EXPECT_EQ(allocator.GetStatistics().total.allocationCount, ranges.size());
    for(const auto& list : allocations)
    {
        for(GpuAllocation* allocation : list)
        {
            // The entries nulled earlier are passed here as well.
            allocator.FreeMemory(allocation);
        }
    }
    // After the last free, no allocation remains.
    EXPECT_EQ(allocator.GetStatistics().total.allocationCount, 0u);
}

} // namespace
} // namespace orle
