#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>

namespace orle
{

class GpuMemoryBlock;

// The GPU allocator's record of one allocation: where its bytes are and how many it occupies. Callers only hold a
// pointer to it and pass it back; the allocator creates it, reads it and deletes it when the allocation is freed.
// Points to its block (null for an allocation with a VkDeviceMemory of its own) without owning it. Immutable, so any
// thread may read it while its owner keeps it.
class GpuAllocation
{
public:
    GpuAllocation(GpuMemoryBlock* block, VkDeviceMemory memory, uint32_t memoryType, VkDeviceSize offset,
                  VkDeviceSize size, VkDeviceSize occupiedSize, void* mappedData)
        : m_block(block)
        , m_memory(memory)
        , m_memoryType(memoryType)
        , m_offset(offset)
        , m_size(size)
        , m_occupiedSize(occupiedSize)
        , m_mappedData(mappedData)
    {
    }

    GpuAllocation(const GpuAllocation&) = delete;
    GpuAllocation& operator=(const GpuAllocation&) = delete;

    [[nodiscard]] GpuMemoryBlock* GetBlock() const { return m_block; }
    [[nodiscard]] bool IsDedicated() const { return m_block == nullptr; }
    [[nodiscard]] VkDeviceMemory GetMemory() const { return m_memory; }
    [[nodiscard]] uint32_t GetMemoryType() const { return m_memoryType; }
    [[nodiscard]] VkDeviceSize GetOffset() const { return m_offset; }
    // The size the requirements asked for.
    [[nodiscard]] VkDeviceSize GetSize() const { return m_size; }
    // The bytes the allocation holds in memory: its size, rounded up to whole atoms in non-coherent memory (there
    // its offset is a multiple of the atom too). Flushes never go past them.
    [[nodiscard]] VkDeviceSize GetOccupiedSize() const { return m_occupiedSize; }
    [[nodiscard]] void* GetMappedData() const { return m_mappedData; }

private:
    GpuMemoryBlock* m_block; // not owned; null when dedicated
    VkDeviceMemory m_memory;
    uint32_t m_memoryType;
    VkDeviceSize m_offset;
    VkDeviceSize m_size;
    VkDeviceSize m_occupiedSize;
    void* m_mappedData; // the allocation's first byte; null unless host-visible
};

} // namespace orle
