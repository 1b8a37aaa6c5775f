#pragma once

#include "Vulkan/GpuAllocator.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanMemoryRecord.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orle
{

class VulkanDevice;

// A GPU-resident buffer (device-local memory preferred) that transfers fill: vertex, index, uniform, storage and
// acceleration-structure input buffers of the buffer manager. Every such buffer can be the source and the
// destination of a copy, whatever usage its creator named.
//
// Owns the VkBuffer and its allocation from the device's GpuAllocator (both released when it goes); points to the
// device, which outlives it. Created complete or not at all, on any thread; its owner decides when destroying it is
// safe for the GPU. Read-only afterwards.
class VulkanHardwareBuffer
{
public:
    // Null after a logged error when the size exceeds the device's maximum allocation size, when the usage asks for
    // a shader device address on a device without bufferDeviceAddress, or when the buffer or its memory cannot be
    // made.
    [[nodiscard]] static std::unique_ptr<VulkanHardwareBuffer> Create(const VulkanDevice& device, uint32_t usage,
                                                                      uint64_t size);

    // The size check and description Create uses: the size, the usage plus transfer source and destination,
    // exclusive sharing, no flags. Nothing, after the logged size error, when the size is above the maximum.
    [[nodiscard]] static std::optional<vk::BufferCreateInfo> MakeBufferCreateInfo(const VulkanDevice& device,
                                                                                  uint32_t usage, uint64_t size);

    ~VulkanHardwareBuffer();

    VulkanHardwareBuffer(const VulkanHardwareBuffer&) = delete;
    VulkanHardwareBuffer& operator=(const VulkanHardwareBuffer&) = delete;

    [[nodiscard]] const VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VkBuffer GetBuffer() const { return m_buffer; }
    // The usage the creator asked for; the VkBuffer also has the two transfer bits.
    [[nodiscard]] uint32_t GetUsage() const { return m_usage; }
    [[nodiscard]] uint64_t GetSize() const { return m_size; }
    // 0 unless the usage includes the shader-device-address bit.
    [[nodiscard]] uint64_t GetDeviceAddress() const { return m_deviceAddress; }
    [[nodiscard]] const VulkanMemoryRecord& GetMemory() const { return m_memory; }
    [[nodiscard]] const GpuAllocationInfo& GetAllocationInfo() const { return m_allocationInfo; }
    // The CPU address of the first byte when the memory the allocator chose is host-visible, else null.
    [[nodiscard]] void* GetMappedData() const { return m_allocationInfo.mappedData; }

private:
    VulkanHardwareBuffer(const VulkanDevice& device, uint32_t usage, uint64_t size);

    const VulkanDevice* m_device; // not owned
    uint32_t m_usage;
    uint64_t m_size;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    uint64_t m_deviceAddress = 0;
    VulkanMemoryRecord m_memory;
    GpuAllocation* m_allocation = nullptr; // owned through the device's allocator
    GpuAllocationInfo m_allocationInfo;
};

} // namespace orle
