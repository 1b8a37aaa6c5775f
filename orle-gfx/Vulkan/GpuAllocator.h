#pragma once

#include "Vulkan/VulkanHpp.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace orle
{

class GpuAllocation;
class GpuMemoryBlock;

enum GpuAllocatorFlags : uint32_t
{
    // The device has VK_EXT_memory_budget enabled. Recorded for the device's owner; the allocator itself places
    // memory the same way with or without it (the device reads the budget itself for its statistics).
    kGpuAllocatorMemoryBudget = 8,
    // The device has the bufferDeviceAddress feature enabled: every vkAllocateMemory asks for device addresses, so
    // that any buffer bound to the memory may be shader addressable.
    kGpuAllocatorBufferDeviceAddress = 32,
};

// Whether a resource is linear (buffers, linear-tiling images) or optimal (optimal-tiling images). The two kinds may
// not share a page of bufferImageGranularity bytes in one VkDeviceMemory.
enum class GpuResourceKind : uint8_t
{
    Buffer,
    Image,
};

struct GpuAllocatorCreateInfo
{
    uint32_t flags = 0; // GpuAllocatorFlags
    // Every Vulkan call goes through it (tests hand in their own table). Not owned; outlives the allocator.
    const VulkanDispatch* dispatch = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t apiVersion = 0;
    // Given rather than queried, so that tests can pass fake types and heaps.
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDeviceSize nonCoherentAtomSize = 1;
    VkDeviceSize bufferImageGranularity = 1;
};

struct GpuAllocationRequest
{
    // The caller wants a CPU pointer. Every allocation in host-visible memory has one; this flag only makes
    // host-visible a required property.
    bool mapped = false;
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
};

struct GpuAllocationInfo
{
    uint32_t memoryType = 0;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;    // of the allocation's first byte in memory
    VkDeviceSize size = 0;      // the size the memory requirements asked for
    void* mappedData = nullptr; // the CPU address of the first byte; null unless the memory is host-visible
};

// The device's GPU memory allocator: places buffers, images and raw memory requirements in large VkDeviceMemory
// blocks, so that the driver's allocation limit and per-allocation cost are paid once per block, not per resource.
//
//   memory type t:  block 0 [used|unused  |used|used|unused       ]   block 1 [used     |unused              ]
//                   dedicated allocations (one VkDeviceMemory each, for large or driver-requested resources)
//
// Owns every block, every dedicated allocation and every GpuAllocation record; points to the dispatch table it was
// given. Blocks are 256 MiB (an eighth of the heap for heaps of at most 1 GiB); a request of half a block or more,
// or one the driver wants dedicated, gets a VkDeviceMemory of its own. Inside a block, ranges are placed first fit
// in address order. At most one empty block per memory type is kept (the first one to become empty), so that a
// pattern of allocating and freeing everything does not allocate and free a block each time; a second block that
// becomes empty is released at once. Host-visible memory is mapped for as long as it exists.
//
// Any thread may call any member: one mutex guards the blocks and the records. An allocation's record does not
// change between its creation and its freeing, so reading it (GetAllocationInfo, Flush, ...) takes no lock. Nothing
// here logs: failures come back as the VkResult, which the caller logs.
class GpuAllocator
{
public:
    static constexpr uint32_t kNoMemoryType = UINT32_MAX;
    static constexpr VkDeviceSize kLargeHeapBlockSize = VkDeviceSize(256) << 20;
    static constexpr VkDeviceSize kSmallHeapLimit = VkDeviceSize(1) << 30;

    // Figures of one group of memory: one memory type, one heap, or all of it. A dedicated allocation counts as a
    // block and an allocation of its own size. Bytes in blocks are either allocated or in unused ranges (including
    // the padding that alignment leaves before an allocation), so allocatedBytes plus the unused bytes is
    // blockBytes. The smallest and largest figures are 0 when there is nothing to measure.
    struct Detail
    {
        uint32_t blockCount = 0;
        uint32_t allocationCount = 0;
        uint32_t unusedRangeCount = 0;
        VkDeviceSize allocatedBytes = 0; // as occupied: rounded up to the atom in non-coherent memory
        VkDeviceSize blockBytes = 0;
        VkDeviceSize smallestAllocation = 0;
        VkDeviceSize largestAllocation = 0;
        VkDeviceSize smallestUnusedRange = 0;
        VkDeviceSize largestUnusedRange = 0;
    };
    struct Statistics
    {
        std::array<Detail, VK_MAX_MEMORY_TYPES> memoryTypes{}; // entries past the type count stay empty
        std::array<Detail, VK_MAX_MEMORY_HEAPS> memoryHeaps{}; // entries past the heap count stay empty
        Detail total;
    };

    // Null when the dispatch table or the device is missing, the table lacks an entry point the allocator calls,
    // the memory properties list no type or heap, or the atom size or granularity is not a power of two (0 counts
    // as 1).
    [[nodiscard]] static std::unique_ptr<GpuAllocator> Create(const GpuAllocatorCreateInfo& info);

    GpuAllocator(const GpuAllocator&) = delete;
    GpuAllocator& operator=(const GpuAllocator&) = delete;

    // Frees every block. The device's owner frees every allocation first; one left over is a programming error
    // (asserted in debug builds).
    ~GpuAllocator();

    // Creates the buffer, places memory for it and binds it. On failure nothing is left behind, the outputs are
    // null and the result tells why. info may be null.
    [[nodiscard]] VkResult CreateBuffer(const VkBufferCreateInfo& createInfo, const GpuAllocationRequest& request,
                                        VkBuffer* buffer, GpuAllocation** allocation, GpuAllocationInfo* info);
    // As CreateBuffer for an image. Linear-tiling images count as linear resources for the granularity rule.
    [[nodiscard]] VkResult CreateImage(const VkImageCreateInfo& createInfo, const GpuAllocationRequest& request,
                                       VkImage* image, GpuAllocation** allocation, GpuAllocationInfo* info);
    // Destroy the resource (when not null) and free its allocation (when not null).
    void DestroyBuffer(VkBuffer buffer, GpuAllocation* allocation);
    void DestroyImage(VkImage image, GpuAllocation* allocation);

    // Places memory for a requirement: in a block, or in a VkDeviceMemory of its own when dedicated is true or the
    // size is half a block or more. VK_ERROR_FEATURE_NOT_PRESENT when no memory type fits the request; otherwise the
    // driver's result. info may be null.
    [[nodiscard]] VkResult AllocateMemory(const VkMemoryRequirements& requirements, bool dedicated,
                                          GpuResourceKind kind, const GpuAllocationRequest& request,
                                          GpuAllocation** allocation, GpuAllocationInfo* info);
    // Null-safe. The record is deleted; the pointer must not be used again.
    void FreeMemory(GpuAllocation* allocation);

    // Make CPU writes visible to the GPU, or GPU writes visible to the CPU, for a byte range of a host-visible
    // allocation: offset relative to the allocation, size VK_WHOLE_SIZE for the rest of it. Nothing happens in
    // host-coherent memory. Otherwise the range is widened outward to whole non-coherent atoms and clamped to the
    // allocation's own range, which never shares an atom with a neighbour.
    [[nodiscard]] VkResult Flush(GpuAllocation* allocation, VkDeviceSize offset, VkDeviceSize size);
    [[nodiscard]] VkResult Invalidate(GpuAllocation* allocation, VkDeviceSize offset, VkDeviceSize size);

    [[nodiscard]] GpuAllocationInfo GetAllocationInfo(const GpuAllocation* allocation) const;
    [[nodiscard]] bool IsHostCoherent(const GpuAllocation* allocation) const;
    [[nodiscard]] Statistics GetStatistics() const;
    [[nodiscard]] uint32_t GetFlags() const { return m_flags; }

    // The size of the blocks made in a memory type (before any reduction after the driver refused one).
    [[nodiscard]] VkDeviceSize GetBlockSize(uint32_t memoryType) const;

    // Of the types memoryTypeBits allows that have every required flag (host-visible included when mapped is
    // asked for), the one with the fewest missing preferred flags, then the lowest index; kNoMemoryType when none
    // fits.
    [[nodiscard]] static uint32_t ChooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties,
                                                   uint32_t memoryTypeBits, const GpuAllocationRequest& request);

private:
    // The resource a dedicated allocation is made for, named to the driver through VkMemoryDedicatedAllocateInfo.
    struct DedicatedResource
    {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkImage image = VK_NULL_HANDLE;
    };
    // What a resource needs, and whether the driver prefers or requires memory of its own for it.
    struct ResourceNeeds
    {
        VkMemoryRequirements requirements{};
        bool dedicated = false;
    };
    // A freshly allocated VkDeviceMemory and its mapping (null unless host-visible).
    struct DeviceMemory
    {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        void* mappedData = nullptr;
    };

    explicit GpuAllocator(const GpuAllocatorCreateInfo& info);

    [[nodiscard]] VkResult Allocate(const VkMemoryRequirements& requirements, bool dedicated, GpuResourceKind kind,
                                    const GpuAllocationRequest& request, DedicatedResource resource,
                                    GpuAllocation** allocation);
    [[nodiscard]] VkResult AllocateDedicated(uint32_t memoryType, VkDeviceSize size, DedicatedResource resource,
                                             GpuAllocation** allocation);
    // Called with the lock held.
    [[nodiscard]] VkResult AllocateInBlock(uint32_t memoryType, VkDeviceSize size, VkDeviceSize occupiedSize,
                                           VkDeviceSize alignment, GpuResourceKind kind, GpuAllocation** allocation);
    // Called with the lock held, after allocation's range was given back to block.
    void ReleaseBlockIfSurplus(GpuMemoryBlock* block);
    [[nodiscard]] VkResult AllocateDeviceMemory(uint32_t memoryType, VkDeviceSize size, DedicatedResource resource,
                                                DeviceMemory* result) const;
    void FreeDeviceMemory(VkDeviceMemory memory, bool mapped) const;
    [[nodiscard]] VkResult FlushOrInvalidate(GpuAllocation* allocation, VkDeviceSize offset, VkDeviceSize size,
                                             PFN_vkFlushMappedMemoryRanges call) const;
    [[nodiscard]] ResourceNeeds GetBufferNeeds(VkBuffer buffer) const;
    [[nodiscard]] ResourceNeeds GetImageNeeds(VkImage image) const;
    [[nodiscard]] bool IsHostVisible(uint32_t memoryType) const;
    [[nodiscard]] bool IsNonCoherent(uint32_t memoryType) const;

    const VulkanDispatch* m_dispatch; // not owned
    VkDevice m_device;
    uint32_t m_flags;
    bool m_useRequirements2;
    VkPhysicalDeviceMemoryProperties m_memoryProperties;
    VkDeviceSize m_nonCoherentAtomSize;
    VkDeviceSize m_bufferImageGranularity;
    std::array<VkDeviceSize, VK_MAX_MEMORY_HEAPS> m_blockSizes{};

    mutable std::mutex m_mutex;
    // Guarded by m_mutex. Blocks of each memory type in the order they were made, which is the order first fit
    // tries them in.
    std::array<std::vector<std::unique_ptr<GpuMemoryBlock>>, VK_MAX_MEMORY_TYPES> m_blocks;
    std::unordered_set<const GpuAllocation*> m_dedicatedAllocations; // guarded; the records are owned
    size_t m_allocationCount = 0;                                    // guarded; every live record
};

} // namespace orle
