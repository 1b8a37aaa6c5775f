#pragma once

#include "Vulkan/GpuAllocator.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanMemoryRecord.h"

#include <cstdint>
#include <memory>

namespace orle
{

class VulkanDevice;

// A buffer in host-visible, host-cached memory that stays mapped for its whole life, through which bytes travel
// between the CPU and the GPU: uploads (the staging pool) are written by the CPU and copied from by the GPU;
// read-backs (image dumps) are copied into by the GPU and read by the CPU, and prefer host-coherent memory. Both
// directions can be copy source and destination.
//
// Owns the VkBuffer and its allocation from the device's GpuAllocator; points to the device, which outlives it.
// Created complete or not at all, on any thread. The CPU side of a transfer flushes what it wrote before the GPU
// copies it (Flush), and invalidates what the GPU wrote before it reads it (Invalidate), once the copy's fence has
// signalled.
class VulkanStagingBuffer
{
public:
    enum class Mode : uint32_t
    {
        Upload = 0,
        ReadBack = 1,
    };

    // The buffer's memory is at least one non-coherent atom of the device, so that flushing or invalidating even a
    // one-byte buffer covers whole atoms of its own; GetSize still answers the requested size. Null after a logged
    // error when that allocation size exceeds the device's maximum allocation size (the message names the requested
    // size) or the buffer or its memory cannot be made.
    [[nodiscard]] static std::unique_ptr<VulkanStagingBuffer> Create(const VulkanDevice& device, uint64_t size,
                                                                     Mode mode);

    ~VulkanStagingBuffer();

    VulkanStagingBuffer(const VulkanStagingBuffer&) = delete;
    VulkanStagingBuffer& operator=(const VulkanStagingBuffer&) = delete;

    // Makes the CPU's writes to a byte range (size VK_WHOLE_SIZE: to the end) visible to the GPU, before the copy
    // that reads them is submitted.
    [[nodiscard]] bool Flush(uint64_t offset, uint64_t size);
    // Makes the GPU's writes to a byte range visible to the CPU, after the copy that wrote them has finished and
    // before the CPU reads the mapped bytes.
    // Both widen the range to the device's non-coherent atoms and do nothing in host-coherent memory; false after a
    // logged error when the driver fails.
    [[nodiscard]] bool Invalidate(uint64_t offset, uint64_t size);

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkBuffer GetBuffer() const { return m_buffer; }
    // The size asked for, which may be less than the VkBuffer's.
    [[nodiscard]] uint64_t GetSize() const { return m_size; }
    [[nodiscard]] Mode GetMode() const { return m_mode; }
    [[nodiscard]] const VulkanMemoryRecord& GetMemory() const { return m_memory; }
    [[nodiscard]] const GpuAllocationInfo& GetAllocationInfo() const { return m_allocationInfo; }
    // The CPU address of the buffer's first byte, valid for the buffer's whole life.
    [[nodiscard]] void* GetMappedData() const { return m_allocationInfo.mappedData; }

private:
    VulkanStagingBuffer(const VulkanDevice& device, uint64_t size, Mode mode);

    const VulkanDevice* m_device; // not owned
    uint64_t m_size;
    Mode m_mode;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    VulkanMemoryRecord m_memory;
    GpuAllocation* m_allocation = nullptr; // owned through the device's allocator
    GpuAllocationInfo m_allocationInfo;
};

} // namespace orle
