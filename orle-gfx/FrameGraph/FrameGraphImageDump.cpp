#include "FrameGraph/FrameGraphImageDump.h"

#include "Core/Logger.h"
#include "Core/ToString.h"
#include "Engine/FrameContext.h"
#include "Engine/ImageManager.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/ImageDumpFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanStagingBuffer.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

namespace orle
{

namespace
{

constexpr VkPipelineStageFlags2 kShaderStages = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                                                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                                                VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;

// How the copy is fenced off from the work around it, for an image in one of the layouts a pass leaves it in: the
// stages that used the image, the accesses the copy waits for and the accesses that wait for the copy. The copy
// itself is a transfer-stage read on both sides.
struct DumpSynchronization
{
    VkPipelineStageFlags2 stages = 0;
    VkAccessFlags2 accessBefore = 0;
    VkAccessFlags2 accessAfter = 0;
};

[[nodiscard]] std::optional<DumpSynchronization> FindSynchronization(vk::ImageLayout layout)
{
    switch(layout)
    {
        case vk::ImageLayout::eShaderReadOnlyOptimal:
            return DumpSynchronization{kShaderStages, VK_ACCESS_2_MEMORY_READ_BIT, VK_ACCESS_2_MEMORY_READ_BIT};
        case vk::ImageLayout::eColorAttachmentOptimal:
            return DumpSynchronization{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                       VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT};
        case vk::ImageLayout::eDepthStencilAttachmentOptimal:
            return DumpSynchronization{VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                                       VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                                       VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
        case vk::ImageLayout::eGeneral:
            return DumpSynchronization{kShaderStages, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                                       VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
        default:
            return std::nullopt;
    }
}

void LogError(const char* text)
{
    Logger::GetInstance().Log(LogLevel::ERRR, text);
}

// Records the copy of mip level 0 of every layer into the buffer, tightly packed, between a barrier into the
// transfer-source layout and one back into `layout`.
void RecordCopy(const VulkanCommandBuffer& commandBuffer, const VulkanImage& image, vk::ImageLayout layout,
                const DumpSynchronization& synchronization, VkBuffer buffer)
{
    const VkImageAspectFlags aspect = VkImageAspectFlags(GetImageAspectMask(image.GetFormat().format));
    const VkImageSubresourceRange range{aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    VkImageMemoryBarrier2 barrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = synchronization.stages,
        .srcAccessMask = synchronization.accessBefore,
        .dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
        .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT,
        .oldLayout = VkImageLayout(layout),
        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image.GetImage(),
        .subresourceRange = range,
    };
    const VkDependencyInfo dependency{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .imageMemoryBarrierCount = 1,
        .pImageMemoryBarriers = &barrier,
    };
    const VulkanDispatch& dispatch = commandBuffer.GetDevice().GetDispatch();
    dispatch.vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &dependency);

    const vk::Extent3D extent = image.GetExtent();
    const VkBufferImageCopy region{
        .bufferOffset = 0,
        .bufferRowLength = 0,
        .bufferImageHeight = 0,
        .imageSubresource = {aspect, 0, 0, image.GetArrayLayerCount()},
        .imageOffset = {0, 0, 0},
        .imageExtent = {extent.width, extent.height, 1},
    };
    dispatch.vkCmdCopyImageToBuffer(commandBuffer.GetHandle(), image.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                    buffer, 1, &region);

    barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_MEMORY_READ_BIT;
    barrier.dstStageMask = synchronization.stages;
    barrier.dstAccessMask = synchronization.accessAfter;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.newLayout = VkImageLayout(layout);
    dispatch.vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &dependency);
}

} // namespace

FrameGraphImageDump::FrameGraphImageDump(const FrameGraph& graph)
    : m_graph(&graph)
{
}

void FrameGraphImageDump::DumpPass(const FrameGraph::PassRecord& record, const File& folder) const
{
    const PassInfo& pass = GetPassInfo(record);
    const ImageManager& images = *m_graph->GetServices().imageManager;
    // Each dump logs its own failure, and one image that cannot be dumped keeps none of the others from it.
    for(const ImageHandle& image : pass.referencedHandles.GetImages())
    {
        if(!m_graph->HoldsImage(image) && images.GetImage(image) != nullptr)
        {
            (void)DumpResourceImage(image, folder);
        }
    }
    // The frame graph makes no storage images, so every one a pass used is a resource of its own.
    for(const StorageImageHandle& image : pass.referencedHandles.GetStorageImages())
    {
        if(images.GetStorageImage(image) != nullptr)
        {
            (void)DumpResourceImage(image, folder);
        }
    }
    for(const PassInfo::OutputAttachment& attachment : pass.outputAttachments)
    {
        (void)DumpGraphImage(attachment.image, folder);
    }
}

bool FrameGraphImageDump::DumpImage(const String& name, const VulkanImage& image, vk::ImageLayout layout,
                                    const File& folderPath) const
{
    const std::optional<ImageDumpFormat> format = ImageDumpFormat::Find(image.GetFormat().format);
    if(!format)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed dumping image. Format '", image.GetFormat().ToString(),
                                  "' is not supported.");
        return false;
    }
    // Only layouts a pass leaves an image in can be synchronised with the pass's work; nothing else is touched.
    const std::optional<DumpSynchronization> synchronization = FindSynchronization(layout);
    if(!synchronization)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed dumping image. Layout '", vk::to_string(layout),
                                  "' is not supported.");
        return false;
    }
    // File::Create logs a folder it cannot make; no file could be written into it then. A folder given without its
    // trailing '/' would otherwise be made as an empty file.
    const File folder = folderPath.IsDirectoryPath() ? folderPath : File(folderPath.GetPath() + "/");
    if(!folder.Create())
    {
        return false;
    }

    const VulkanDevice& device = m_graph->GetDevice();
    VulkanCommandBuffer* commandBuffer =
        m_graph->GetFrameContext().GetTransientAllocator().AllocateGraphicsCommandBuffer();
    if(commandBuffer == nullptr)
    {
        LogError("Failed dumping image. No command buffer is available for the copy.");
        return false;
    }
    const vk::Extent3D extent = image.GetExtent();
    const uint32_t layers = std::max(image.GetArrayLayerCount(), 1u);
    // Sized by what the copy writes: tightly packed texels of the format, layer after layer.
    const uint64_t layerSize = uint64_t(extent.width) * extent.height * format->GetTexelSize();
    std::unique_ptr<VulkanStagingBuffer> staging =
        VulkanStagingBuffer::Create(device, layerSize * layers, VulkanStagingBuffer::Mode::ReadBack);
    if(!staging)
    {
        LogError("Failed dumping image. Could not create staging buffer.");
        return false;
    }
    std::unique_ptr<VulkanFence> fence = VulkanFence::Create(device);
    if(!fence)
    {
        LogError("Failed dumping image. Could not create fence.");
        return false;
    }

    // A failed begin or end is logged by the command buffer; a buffer that was not recorded is never submitted, so
    // the image stays in its layout.
    if(!commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        return false;
    }
    RecordCopy(*commandBuffer, image, layout, *synchronization, staging->GetBuffer());
    if(!commandBuffer->End())
    {
        return false;
    }
    // Submit flushes what is batched on the queue first, so the copy follows the pass's work; a failed submission or
    // wait is logged by the queue or the fence.
    VulkanSubmitInfo submitInfo(commandBuffer);
    submitInfo.fence = fence.get();
    if(!device.GetGraphicsQueueFamily()->GetQueue(0).Submit(std::move(submitInfo)) || !fence->Wait() ||
       !staging->Invalidate(0, VK_WHOLE_SIZE))
    {
        return false;
    }

    const std::span<const uint8_t> texels(static_cast<const uint8_t*>(staging->GetMappedData()), layerSize * layers);
    bool written = true;
    for(uint32_t layer = 0; layer < layers; ++layer)
    {
        const File file = folder.Join(name + "[" + ToString(layer) + "]." + format->GetExtension());
        if(!format->WriteLayer(file, extent.width, extent.height, texels.subspan(layer * layerSize, layerSize)))
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "Failed dumping image. Could not write '", file.GetPath(), "'.");
            written = false;
        }
    }
    return written;
}

bool FrameGraphImageDump::DumpGraphImage(const FrameGraph::ImageID& id, const File& folder) const
{
    const FrameGraph::ImageEntry* entry = m_graph->FindImage(id);
    const VulkanImage* image = entry != nullptr ? m_graph->GetVulkanImage(*entry) : nullptr;
    if(image == nullptr)
    {
        LogError("Failed dumping image. The frame graph holds no image for the identifier.");
        return false;
    }
    return DumpImage(FrameGraph::GetDumpImageName(id), *image, entry->currentLayout, folder);
}

bool FrameGraphImageDump::DumpResourceImage(const ImageHandle& handle, const File& folder) const
{
    const VulkanImage* image = m_graph->GetServices().imageManager->GetImage(handle);
    if(image == nullptr)
    {
        LogError("Failed dumping image. The image manager holds no image for the handle.");
        return false;
    }
    return DumpImage(FrameGraph::GetDumpImageName(FrameGraph::ImageID(), &handle), *image,
                     vk::ImageLayout::eShaderReadOnlyOptimal, folder);
}

bool FrameGraphImageDump::DumpResourceImage(const StorageImageHandle& handle, const File& folder) const
{
    const VulkanImage* image = m_graph->GetServices().imageManager->GetStorageImage(handle);
    if(image == nullptr)
    {
        LogError("Failed dumping image. The image manager holds no storage image for the handle.");
        return false;
    }
    return DumpImage(FrameGraph::GetDumpImageName(FrameGraph::ImageID(), &handle), *image,
                     vk::ImageLayout::eShaderReadOnlyOptimal, folder);
}

} // namespace orle
