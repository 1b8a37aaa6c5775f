/*
 * Wraps one primary Vulkan command buffer allocated from a command pool. Create allocates it,
 * Begin and End bracket recording, and the destructor frees it back to the same pool, so the pool
 * must outlive it. Upload code records TransitionToTransferDst on an image before
 * CopyBufferToImage, because the copy names the transfer-destination layout that the transition
 * produces. MakeCopyRegion builds the copy region from the image itself and is static, so a region
 * can be computed without a command buffer.
 */
#include "Vulkan/VulkanCommandBuffer.h"

#include "Core/Logger.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanImage.h"

#include <algorithm>

namespace orle
{

std::unique_ptr<VulkanCommandBuffer> VulkanCommandBuffer::Create(VulkanCommandPool& pool)
{
    const VkCommandBufferAllocateInfo allocateInfo{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
        .commandPool = pool.GetHandle(),
        .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
        .commandBufferCount = 1,
    };

    // The object is built before the allocation, so the driver writes the handle straight into the
    // member that the destructor later frees.
    std::unique_ptr<VulkanCommandBuffer> commandBuffer(new VulkanCommandBuffer(pool));
    const VulkanDevice& device = pool.GetDevice();
    const VkResult result =
        device.GetDispatch().vkAllocateCommandBuffers(device.GetHandle(), &allocateInfo, &commandBuffer->m_handle);
    if(result != VK_SUCCESS)
    {
        // The driver may have written to the handle before failing; nothing was allocated.
        commandBuffer->m_handle = VK_NULL_HANDLE;
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed creating command buffer, error: ", vk::to_string(vk::Result(result)));
        // Returning null destroys the object on the way out, which is why its handle was cleared
        // first.
        return nullptr;
    }
    return commandBuffer;
}

VulkanCommandBuffer::VulkanCommandBuffer(VulkanCommandPool& pool)
    : m_device(&pool.GetDevice())
    , m_pool(&pool)
{
}

VulkanCommandBuffer::~VulkanCommandBuffer()
{
    // Skipped when Create failed, because then the handle was reset to null and nothing belongs to
    // the pool.
    if(m_handle != VK_NULL_HANDLE)
    {
        m_device->GetDispatch().vkFreeCommandBuffers(m_device->GetHandle(), m_pool->GetHandle(), 1, &m_handle);
    }
}

bool VulkanCommandBuffer::Begin(VkCommandBufferUsageFlags usage)
{
    const VkCommandBufferBeginInfo beginInfo{
        .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
        .flags = usage,
    };
    // Recording steps such as TransitionToTransferDst and CopyBufferToImage belong between a
    // successful Begin and End.
    const VkResult result = m_device->GetDispatch().vkBeginCommandBuffer(m_handle, &beginInfo);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(
            LogLevel::ERRR, "Failed beginning command buffer recording, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    return true;
}

bool VulkanCommandBuffer::End()
{
    const VkResult result = m_device->GetDispatch().vkEndCommandBuffer(m_handle);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed ending command buffer recording, error: ", vk::to_string(vk::Result(result)));
        return false;
    }
    return true;
}

void VulkanCommandBuffer::TransitionToTransferDst(const VulkanImage& image)
{
    // Nothing earlier is waited for: the old layout is undefined, so the image's contents are discarded anyway.
    const VkImageMemoryBarrier2 barrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_NONE,
        .srcAccessMask = VK_ACCESS_2_NONE,
        .dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
        .dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image.GetImage(),
        .subresourceRange =
            {
                .aspectMask = VkImageAspectFlags(GetImageAspectMask(image.GetFormat().format)),
                .baseMipLevel = 0,
                .levelCount = VK_REMAINING_MIP_LEVELS,
                .baseArrayLayer = 0,
                .layerCount = VK_REMAINING_ARRAY_LAYERS,
            },
    };
    const VkDependencyInfo dependency{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .imageMemoryBarrierCount = 1,
        .pImageMemoryBarriers = &barrier,
    };
    // The device runs Vulkan 1.2 with the synchronization2 extension, so the command has the extension's name.
    m_device->GetDispatch().vkCmdPipelineBarrier2KHR(m_handle, &dependency);
}

void VulkanCommandBuffer::CopyBufferToImage(VkBuffer source, const VulkanImage& image, uint32_t mipLevel,
                                            uint64_t bufferOffset, uint32_t rowLength, uint32_t imageHeight)
{
    const VkBufferImageCopy region = MakeCopyRegion(image, mipLevel, bufferOffset, rowLength, imageHeight);
    // The image must already be in the transfer-destination layout, e.g. through
    // TransitionToTransferDst recorded earlier.
    m_device->GetDispatch().vkCmdCopyBufferToImage(m_handle, source, image.GetImage(),
                                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// Mip level 7 of a 256x64 image, for example, yields a 2x1x1 extent: the minimum of 1 keeps the
// height from reaching 0.
VkBufferImageCopy VulkanCommandBuffer::MakeCopyRegion(const VulkanImage& image, uint32_t mipLevel,
                                                      uint64_t bufferOffset, uint32_t rowLength, uint32_t imageHeight)
{
    // The extent is the VkImage's own, not the description's: a description may carry a depth that the image kinds
    // do not make, and a copy deeper than the image is invalid.
    const vk::Extent3D extent = image.GetMipExtent(mipLevel);
    // The layer count is at least 1 because Vulkan rejects a copy of zero layers. An image
    // reporting 0 layers is copied as layer 0 only, while one reporting 6 has layers 0 to 5 filled
    // by this one region, read from the buffer one layer after another.
    return VkBufferImageCopy{
        .bufferOffset = bufferOffset,
        .bufferRowLength = rowLength,
        .bufferImageHeight = imageHeight,
        .imageSubresource =
            {
                .aspectMask = VkImageAspectFlags(GetImageAspectMask(image.GetFormat().format)),
                .mipLevel = mipLevel,
                .baseArrayLayer = 0,
                .layerCount = std::max(image.GetArrayLayerCount(), 1u),
            },
        .imageOffset = {0, 0, 0},
        .imageExtent = {extent.width, extent.height, extent.depth},
    };
}

} // namespace orle
