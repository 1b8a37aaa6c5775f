#pragma once

#include "Vulkan/GpuAllocator.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanMemoryRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orle
{

class VulkanDevice;

// A buffer in host-visible, host-cached memory that stays mapped for its whole life, so that the CPU can write it
// every frame and the GPU read it without a staging copy: the streaming buffers of the per-frame transient
// allocator. Usable as uniform, storage, index, vertex and indirect buffer and as copy source (plus shader device
// address and acceleration-structure build input where the device has them), shared between the graphics and the
// compute family when those differ.
//
// Owns the VkBuffer and its allocation from the device's GpuAllocator; points to the device, which outlives it.
// Created complete or not at all, on any thread; the thread that wrote a range flushes it.
class VulkanSoftwareBuffer
{
public:
    // Null after a logged error when the size exceeds the device's maximum allocation size or the buffer or its
    // memory cannot be made.
    [[nodiscard]] static std::unique_ptr<VulkanSoftwareBuffer> Create(const VulkanDevice& device, uint64_t size);

    // The families a buffer shared between the graphics and the compute family names: both, graphics first, when
    // they are known and differ; none (exclusive use) otherwise.
    [[nodiscard]] static std::vector<uint32_t> GetSharingFamilies(std::optional<uint32_t> graphicsFamily,
                                                                  std::optional<uint32_t> computeFamily);

    ~VulkanSoftwareBuffer();

    VulkanSoftwareBuffer(const VulkanSoftwareBuffer&) = delete;
    VulkanSoftwareBuffer& operator=(const VulkanSoftwareBuffer&) = delete;

    // Makes the CPU's writes to a byte range (size VK_WHOLE_SIZE: to the end) visible to the GPU. The range is
    // widened to the device's non-coherent atoms; nothing is done in host-coherent memory. False after a logged
    // error when the driver fails the flush.
    [[nodiscard]] bool Flush(uint64_t offset, uint64_t size);

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkBuffer GetBuffer() const { return m_buffer; }
    [[nodiscard]] uint64_t GetSize() const { return m_size; }
    // The usage the buffer chose for itself from the device's features and extensions.
    [[nodiscard]] uint32_t GetUsage() const { return m_usage; }
    // 0 unless the device has bufferDeviceAddress enabled.
    [[nodiscard]] uint64_t GetDeviceAddress() const { return m_deviceAddress; }
    [[nodiscard]] const VulkanMemoryRecord& GetMemory() const { return m_memory; }
    [[nodiscard]] const GpuAllocationInfo& GetAllocationInfo() const { return m_allocationInfo; }
    // The CPU address of the buffer's first byte, valid for the buffer's whole life.
    [[nodiscard]] void* GetMappedData() const { return m_allocationInfo.mappedData; }

private:
    VulkanSoftwareBuffer(const VulkanDevice& device, uint64_t size, uint32_t usage);

    const VulkanDevice* m_device; // not owned
    uint64_t m_size;
    uint32_t m_usage;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    VulkanMemoryRecord m_memory;
    uint64_t m_deviceAddress = 0;
    GpuAllocation* m_allocation = nullptr; // owned through the device's allocator
    GpuAllocationInfo m_allocationInfo;
};

} // namespace orle
