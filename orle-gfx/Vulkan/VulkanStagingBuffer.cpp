/*
 * Creates and maintains staging buffers for both transfer directions. Create pads the allocation
 * to at least one non-coherent atom, checks that size, and allocates mapped host-cached memory.
 * Read-backs prefer coherent memory. Flush and Invalidate consult the recorded coherence and call
 * the allocator only for non-coherent memory.
 */
#include "Vulkan/VulkanStagingBuffer.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <algorithm>

namespace orle
{

VulkanStagingBuffer::VulkanStagingBuffer(const VulkanDevice& device, uint64_t size, Mode mode)
    : m_device(&device)
    , m_size(size)
    , m_mode(mode)
{
}

VulkanStagingBuffer::~VulkanStagingBuffer()
{
    m_device->GetAllocator().DestroyBuffer(m_buffer, m_allocation);
}

std::unique_ptr<VulkanStagingBuffer> VulkanStagingBuffer::Create(const VulkanDevice& device, uint64_t size, Mode mode)
{
    const VulkanPhysicalDevice& physicalDevice = device.GetPhysicalDevice();
    // For example, a 1-byte request on a device whose atom is 64 gives 64 bytes, while 1000 bytes
    // stays 1000.
    const uint64_t allocationSize = std::max<uint64_t>(size, physicalDevice.GetLimits().nonCoherentAtomSize);
    // The padded size is checked, but the requested size is passed as well, for the message.
    if(!device.CheckAllocationSize("VulkanStagingBuffer", size, allocationSize))
    {
        return nullptr;
    }
    // Keeps the requested size, so GetSize never reports the padding.
    std::unique_ptr<VulkanStagingBuffer> buffer(new VulkanStagingBuffer(device, size, mode));

    vk::BufferCreateInfo createInfo;
    createInfo.size = allocationSize;
    // Both bits are set, so either mode can be the source or the destination of a copy.
    createInfo.usage = vk::BufferUsageFlagBits::eTransferSrc | vk::BufferUsageFlagBits::eTransferDst;
    // Only one queue family ever uses a staging buffer, so no family list is given.
    createInfo.sharingMode = vk::SharingMode::eExclusive;

    GpuAllocationRequest request;
    request.mapped = true;
    request.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // Read-backs are read by the CPU once each; coherent memory spares them the invalidation. Uploads are written
    // sequentially and gain nothing from it.
    request.preferredFlags = mode == Mode::ReadBack ? VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : 0;
    GpuAllocator& allocator = device.GetAllocator();
    const VkResult result = allocator.CreateBuffer(createInfo, request, &buffer->m_buffer, &buffer->m_allocation,
                                                   &buffer->m_allocationInfo);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed creating new staging buffer, error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    // Records the memory's properties, including hostCoherent, which Flush and Invalidate read.
    buffer->m_memory = VulkanMemoryRecord::FromAllocation(allocator, buffer->m_allocation, buffer->m_allocationInfo);
    return buffer;
}

bool VulkanStagingBuffer::Flush(uint64_t offset, uint64_t size)
{
    // No flush is needed when the memory is coherent, so this returns success.
    if(m_memory.hostCoherent)
    {
        return true;
    }
    const VkResult result = m_device->GetAllocator().Flush(m_allocation, offset, size);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::VulkanStagingBuffer::Flush"),
                                  "flushing the mapped range failed, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    return true;
}

bool VulkanStagingBuffer::Invalidate(uint64_t offset, uint64_t size)
{
    // Coherent memory already shows the GPU's writes to the CPU, so nothing needs to be
    // invalidated.
    if(m_memory.hostCoherent)
    {
        return true;
    }
    const VkResult result = m_device->GetAllocator().Invalidate(m_allocation, offset, size);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::VulkanStagingBuffer::Invalidate"),
                                  "invalidating the mapped range failed, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    return true;
}

} // namespace orle
