/*
 * Creates device-local Vulkan buffers through the device's GpuAllocator and releases them when the
 * object is destroyed. Create checks the size and the shader-address feature, then builds the
 * description with MakeBufferCreateInfo. It then allocates the buffer and its memory in one
 * allocator call, records that memory and, for shader-addressable usage, queries the device
 * address. A failed step logs and yields null.
 */
#include "Vulkan/VulkanHardwareBuffer.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

namespace orle
{

namespace
{

// MakeBufferCreateInfo ORs this into every buffer's usage, so any buffer can be a copy source or
// destination; GetUsage still reports only the caller's bits.
constexpr uint32_t kTransferUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

} // namespace

VulkanHardwareBuffer::VulkanHardwareBuffer(const VulkanDevice& device, uint32_t usage, uint64_t size)
    : m_device(&device)
    , m_usage(usage)
    , m_size(size)
{
}

VulkanHardwareBuffer::~VulkanHardwareBuffer()
{
    // Buffer and allocation are released as one pair, through the same allocator that made them in
    // Create.
    m_device->GetAllocator().DestroyBuffer(m_buffer, m_allocation);
}

std::optional<vk::BufferCreateInfo> VulkanHardwareBuffer::MakeBufferCreateInfo(const VulkanDevice& device,
                                                                               uint32_t usage, uint64_t size)
{
    if(!device.CheckAllocationSize("VulkanHardwareBuffer", size, size))
    {
        return std::nullopt;
    }
    vk::BufferCreateInfo createInfo;
    createInfo.size = size;
    createInfo.usage = vk::BufferUsageFlags(usage | kTransferUsage);
    createInfo.sharingMode = vk::SharingMode::eExclusive;
    return createInfo;
}

std::unique_ptr<VulkanHardwareBuffer> VulkanHardwareBuffer::Create(const VulkanDevice& device, uint32_t usage,
                                                                   uint64_t size)
{
    if(!device.CheckAllocationSize("VulkanHardwareBuffer", size, size))
    {
        return nullptr;
    }
    // Asking for a shader device address on a device without bufferDeviceAddress enabled is
    // refused here, before anything is allocated.
    const bool shaderAddressable = (usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0;
    if(shaderAddressable && !device.IsBufferDeviceAddressEnabled())
    {
        Logger::GetInstance().Log(
            LogLevel::ERRR, "Cannot create shader addressable VulkanHardwareBuffer when feature is not supported.");
        return nullptr;
    }
    const std::optional<vk::BufferCreateInfo> createInfo = MakeBufferCreateInfo(device, usage, size);
    if(!createInfo)
    {
        return nullptr;
    }

    std::unique_ptr<VulkanHardwareBuffer> buffer(new VulkanHardwareBuffer(device, usage, size));
    GpuAllocationRequest request;
    request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    GpuAllocator& allocator = device.GetAllocator();
    const VkResult result = allocator.CreateBuffer(*createInfo, request, &buffer->m_buffer, &buffer->m_allocation,
                                                   &buffer->m_allocationInfo);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed creating new hardware buffer, error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    // Built only after the allocator call succeeded, from the allocation info it filled in.
    buffer->m_memory = VulkanMemoryRecord::FromAllocation(allocator, buffer->m_allocation, buffer->m_allocationInfo);

    if(shaderAddressable)
    {
        VkBufferDeviceAddressInfo addressInfo{};
        addressInfo.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
        addressInfo.buffer = buffer->m_buffer;
        // The buffer exists by now, so its address can be queried; without the shader-address bit
        // m_deviceAddress stays 0.
        buffer->m_deviceAddress = device.GetDispatch().vkGetBufferDeviceAddress(device.GetHandle(), &addressInfo);
    }
    return buffer;
}

} // namespace orle
