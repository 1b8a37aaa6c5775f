/*
 * Creates the persistently mapped streaming buffer. ChooseUsage widens a fixed usage set with the
 * device's optional features. GetSharingFamilies decides between exclusive and concurrent sharing.
 * Create then checks the size, allocates mapped host-cached memory through the GpuAllocator,
 * records the memory's properties, and fetches a device address when its usage allows one. Flush
 * reads the recorded coherence to decide whether the driver needs to be called.
 */
#include "Vulkan/VulkanSoftwareBuffer.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

namespace orle
{

namespace
{

// Everything a streaming buffer is bound as: transfer source, uniform, storage, index, vertex and indirect buffer.
constexpr uint32_t kBaseUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                                VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
// Stops the build if the combined flag value ever changes.
static_assert(kBaseUsage == 0x1F1);

[[nodiscard]] uint32_t ChooseUsage(const VulkanDevice& device)
{
    uint32_t usage = kBaseUsage;
    // Only a device with bufferDeviceAddress enabled may take this bit, and Create reads the
    // address only when the bit is set.
    if(device.IsBufferDeviceAddressEnabled())
    {
        usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    if(device.GetRequirements().IsExtensionEnabled(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME))
    {
        usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    }
    return usage;
}

} // namespace

VulkanSoftwareBuffer::VulkanSoftwareBuffer(const VulkanDevice& device, uint64_t size, uint32_t usage)
    : m_device(&device)
    , m_size(size)
    , m_usage(usage)
{
}

VulkanSoftwareBuffer::~VulkanSoftwareBuffer()
{
    m_device->GetAllocator().DestroyBuffer(m_buffer, m_allocation);
}

std::vector<uint32_t> VulkanSoftwareBuffer::GetSharingFamilies(std::optional<uint32_t> graphicsFamily,
                                                               std::optional<uint32_t> computeFamily)
{
    // For example, graphics 0 and compute 1 give {0, 1}; 0 and 0 give {}; a missing compute family
    // also gives {}.
    if(graphicsFamily && computeFamily && *graphicsFamily != *computeFamily)
    {
        return {*graphicsFamily, *computeFamily};
    }
    return {};
}

std::unique_ptr<VulkanSoftwareBuffer> VulkanSoftwareBuffer::Create(const VulkanDevice& device, uint64_t size)
{
    // The requested and the allocated size are the same here, unlike in the staging buffer, which
    // pads its allocation.
    if(!device.CheckAllocationSize("VulkanSoftwareBuffer", size, size))
    {
        return nullptr;
    }
    std::unique_ptr<VulkanSoftwareBuffer> buffer(new VulkanSoftwareBuffer(device, size, ChooseUsage(device)));

    const VulkanPhysicalDevice& physicalDevice = device.GetPhysicalDevice();
    const std::vector<uint32_t> families =
        GetSharingFamilies(physicalDevice.GetGraphicsFamilyIndex(), physicalDevice.GetComputeFamilyIndex());
    vk::BufferCreateInfo createInfo;
    createInfo.size = size;
    createInfo.usage = vk::BufferUsageFlags(buffer->m_usage);
    // Concurrent sharing lets both families use the buffer without transferring its ownership;
    // with no list, one family has it exclusively.
    createInfo.sharingMode = families.empty() ? vk::SharingMode::eExclusive : vk::SharingMode::eConcurrent;
    // An empty vector sets a family count of zero, which is what exclusive mode expects.
    createInfo.setQueueFamilyIndices(families);

    GpuAllocationRequest request;
    request.mapped = true;
    // Required: the CPU must be able to map the memory and read it cached; device-local memory is
    // only preferred, so the allocation still succeeds without it.
    request.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    GpuAllocator& allocator = device.GetAllocator();
    const VkResult result = allocator.CreateBuffer(createInfo, request, &buffer->m_buffer, &buffer->m_allocation,
                                                   &buffer->m_allocationInfo);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(
            LogLevel::ERRR, "Failed creating new VulkanSoftwareBuffer, error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    // Records the memory's properties, including hostCoherent, which Flush reads.
    buffer->m_memory = VulkanMemoryRecord::FromAllocation(allocator, buffer->m_allocation, buffer->m_allocationInfo);

    // Checked against the chosen usage, so the address stays 0 on devices without the feature.
    if((buffer->m_usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0)
    {
        VkBufferDeviceAddressInfo addressInfo{};
        addressInfo.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
        addressInfo.buffer = buffer->m_buffer;
        buffer->m_deviceAddress = device.GetDispatch().vkGetBufferDeviceAddress(device.GetHandle(), &addressInfo);
    }
    return buffer;
}

bool VulkanSoftwareBuffer::Flush(uint64_t offset, uint64_t size)
{
    // Coherent memory makes the CPU's writes visible without a flush, so this counts as success.
    if(m_memory.hostCoherent)
    {
        return true;
    }
    const VkResult result = m_device->GetAllocator().Flush(m_allocation, offset, size);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::VulkanSoftwareBuffer::Flush"),
                                  "flushing the mapped range failed, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    return true;
}

} // namespace orle
