#pragma once

#include "Vulkan/GpuAllocator.h"

#include <cstdint>
#include <map>
#include <optional>

namespace orle
{

// One VkDeviceMemory of the GPU allocator and the ranges it is divided into. The ranges cover the block without
// gaps: each is used (by one allocation) or unused, and two unused ranges are never neighbours, because a freed
// range merges with the unused ranges around it.
//
//   [0 ........ used A ........)[.. unused ..)[.. used B (image) ..)[........ unused ........) size
//                                ^ only unused ranges are searched, lowest address first
//
// Holds the memory handle and its mapped pointer as plain values: the GpuAllocator allocates, maps, unmaps and
// frees the memory and keeps the block only while the memory exists. Not synchronised: the allocator calls it with
// its lock held.
class GpuMemoryBlock
{
public:
    // bufferImageGranularity must be a power of two.
    GpuMemoryBlock(VkDeviceMemory memory, uint32_t memoryType, VkDeviceSize size, void* mappedData,
                   VkDeviceSize bufferImageGranularity);

    GpuMemoryBlock(const GpuMemoryBlock&) = delete;
    GpuMemoryBlock& operator=(const GpuMemoryBlock&) = delete;

    // Places size bytes at the lowest offset that is a multiple of alignment (a power of two) inside an unused
    // range, such that a neighbour of the other kind does not share a bufferImageGranularity page with them. The
    // offset, or nothing when no unused range can hold them.
    [[nodiscard]] std::optional<VkDeviceSize> Allocate(VkDeviceSize size, VkDeviceSize alignment, GpuResourceKind kind);
    // Gives back the used range that starts at offset (which Allocate returned).
    void Free(VkDeviceSize offset);

    // Rounds value up, or down, to a multiple of alignment (a power of two).
    [[nodiscard]] static VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment)
    {
        return (value + alignment - 1) & ~(alignment - 1);
    }
    [[nodiscard]] static VkDeviceSize AlignDown(VkDeviceSize value, VkDeviceSize alignment)
    {
        return value & ~(alignment - 1);
    }
    [[nodiscard]] static bool IsPowerOfTwo(VkDeviceSize value) { return value != 0 && (value & (value - 1)) == 0; }

    [[nodiscard]] bool IsEmpty() const { return m_used.empty(); }
    [[nodiscard]] VkDeviceMemory GetMemory() const { return m_memory; }
    [[nodiscard]] uint32_t GetMemoryType() const { return m_memoryType; }
    [[nodiscard]] VkDeviceSize GetSize() const { return m_size; }
    [[nodiscard]] void* GetMappedData() const { return m_mappedData; }

    // Calls usedRange(size) for each used range and unusedRange(size) for each unused one.
    template <typename UsedVisitor, typename UnusedVisitor>
    void VisitRanges(UsedVisitor&& usedRange, UnusedVisitor&& unusedRange) const
    {
        for(const auto& [offset, range] : m_used)
        {
            usedRange(range.size);
        }
        for(const auto& [offset, size] : m_unused)
        {
            unusedRange(size);
        }
    }

private:
    struct UsedRange
    {
        VkDeviceSize size;
        GpuResourceKind kind;
    };

    // The offset of the used range that ends where an unused range starts, if any, or m_used.end().
    [[nodiscard]] std::map<VkDeviceSize, UsedRange>::const_iterator FindUsedBefore(VkDeviceSize offset) const;

    VkDeviceMemory m_memory;
    uint32_t m_memoryType;
    VkDeviceSize m_size;
    void* m_mappedData; // null unless the memory is host-visible
    VkDeviceSize m_granularity;
    std::map<VkDeviceSize, UsedRange> m_used;      // by offset
    std::map<VkDeviceSize, VkDeviceSize> m_unused; // offset to size, in address order
};

} // namespace orle
