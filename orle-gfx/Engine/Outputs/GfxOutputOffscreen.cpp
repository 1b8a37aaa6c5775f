#include "Engine/Outputs/GfxOutputOffscreen.h"

#include "Core/Logger.h"
#include "Engine/ImageManager.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanStagingBuffer.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <cstring>

namespace orle
{

namespace
{

constexpr const char* kCreateFunction = "orle::GfxOutputOffscreen::Create";
constexpr const char* kReadPixelsFunction = "orle::GfxOutputOffscreen::ReadPixels";

// Whether frames can clear or draw into an image of the format and copy it out texel by texel: a colour format
// whose size per texel is known. Compressed formats are only uploaded, and depth or stencil images are no colour
// attachments and no copy sources in the image manager.
[[nodiscard]] bool IsRenderableColourFormat(const ImageFormat& format)
{
    if(format.format == vk::Format::eUndefined || GetImageAspectMask(format.format) != vk::ImageAspectFlagBits::eColor)
    {
        return false;
    }
    return !format.UsesTextureCompression() && format.GetMemorySize(false, false) != 0;
}

// Records the copy of the whole image, which the frames leave as a transfer source, into the read-back buffer: a
// barrier orders it after whatever wrote the image before (the frames' earlier submissions on the same queue), and a
// second one makes the copied bytes visible to the host once the fence has signalled.
void RecordReadBack(const VulkanDevice& device, VkCommandBuffer commandBuffer, const VulkanImage& image,
                    VkBuffer destination)
{
    const VulkanDispatch& dispatch = device.GetDispatch();
    const VkImageMemoryBarrier2 afterWrites{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
        .dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image.GetImage(),
        .subresourceRange = {VkImageAspectFlags(image.GetAspectMask()), 0, image.GetMipLevelCount(), 0,
                             image.GetArrayLayerCount()},
    };
    const VkDependencyInfo beforeCopy{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .imageMemoryBarrierCount = 1, .pImageMemoryBarriers = &afterWrites};
    dispatch.vkCmdPipelineBarrier2KHR(commandBuffer, &beforeCopy);

    const VkBufferImageCopy region = VulkanCommandBuffer::MakeCopyRegion(image, 0, 0, 0, 0);
    dispatch.vkCmdCopyImageToBuffer(commandBuffer, image.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination,
                                    1, &region);

    const VkMemoryBarrier2 toHost{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                                  .srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                  .srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                  .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                                  .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT};
    const VkDependencyInfo beforeHostRead{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .memoryBarrierCount = 1, .pMemoryBarriers = &toHost};
    dispatch.vkCmdPipelineBarrier2KHR(commandBuffer, &beforeHostRead);
}

} // namespace

GfxOutputOffscreen::GfxOutputOffscreen(VulkanDevice& device, ImageHandle image, const VulkanImage& vulkanImage,
                                       uint32_t presentFamily, float scale)
    : m_device(&device)
    , m_image(std::move(image))
    , m_vulkanImage(&vulkanImage)
    , m_presentFamily(presentFamily)
    , m_scale(scale)
    , m_width(uint16_t(vulkanImage.GetExtent().width))
    , m_height(uint16_t(vulkanImage.GetExtent().height))
{
}

GfxOutputOffscreen::~GfxOutputOffscreen()
{
    m_image.Reset();
}

std::unique_ptr<GfxOutputOffscreen> GfxOutputOffscreen::Create(VulkanDevice& device, ImageManager& images,
                                                               const GfxOutputCreateInfoOffscreen& createInfo)
{
    Logger& logger = Logger::GetInstance();
    if(createInfo.width == 0 || createInfo.height == 0 || createInfo.width > kMaxExtent ||
       createInfo.height > kMaxExtent)
    {
        logger.Log(LogLevel::ERRR, FormatFunctionPrefix(kCreateFunction), "Cannot create an offscreen output of ",
                   createInfo.width, "x", createInfo.height, " pixels, each side must be 1 to ", kMaxExtent, ".");
        return nullptr;
    }
    ImageFormat format;
    format.type = ImageType::Type2D;
    format.width = createInfo.width;
    format.height = createInfo.height;
    format.format = createInfo.format;
    format.layers = 1;
    format.mipMapped = false;
    if(!IsRenderableColourFormat(format))
    {
        logger.Log(LogLevel::ERRR, FormatFunctionPrefix(kCreateFunction),
                   "Cannot create an offscreen output of format ", vk::to_string(createInfo.format),
                   ", frames can only render into colour formats.");
        return nullptr;
    }
    const VulkanQueueFamily* graphicsFamily = device.GetGraphicsQueueFamily();
    if(graphicsFamily == nullptr)
    {
        logger.Log(LogLevel::ERRR, FormatFunctionPrefix(kCreateFunction),
                   "Cannot create an offscreen output, the device has no graphics queue family.");
        return nullptr;
    }
    ImageHandle image = images.CreateImage(format);
    const VulkanImage* vulkanImage = images.GetImage(image);
    if(vulkanImage == nullptr)
    {
        logger.Log(LogLevel::ERRR, FormatFunctionPrefix(kCreateFunction), "Failed creating the offscreen image ",
                   format.ToString(), ".");
        return nullptr;
    }
    return std::unique_ptr<GfxOutputOffscreen>(new GfxOutputOffscreen(
        device, std::move(image), *vulkanImage, graphicsFamily->GetFamilyIndex(), createInfo.scale));
}

GfxOutputImage GfxOutputOffscreen::Acquire()
{
    GfxOutputImage acquired;
    acquired.image = m_vulkanImage;
    acquired.outputReady = nullptr;
    acquired.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    acquired.presentFamily = m_presentFamily;
    acquired.scale = m_scale;
    acquired.valid = true;
    return acquired;
}

void GfxOutputOffscreen::Present(bool frameRendered)
{
    if(frameRendered)
    {
        m_renderedFrames.fetch_add(1);
    }
}

bool GfxOutputOffscreen::ReadPixels(std::vector<uint8_t>& pixels)
{
    Logger& logger = Logger::GetInstance();
    if(m_renderedFrames.load() == 0)
    {
        // Before the first frame the image holds nothing defined, and the frames have not yet moved it into the
        // layout the copy reads it in.
        logger.Log(LogLevel::WARN, FormatFunctionPrefix(kReadPixelsFunction),
                   "No frame has rendered into the output yet, there is nothing to read.");
        return false;
    }
    const VulkanImage& image = *m_vulkanImage;
    const uint64_t size = image.GetFormat().GetMemorySize(false, false);
    VulkanQueueFamily& family = m_device->GetQueueFamily(m_presentFamily);

    // The pool is made for this call, so ReadPixels may run on any thread without sharing a pool with a recording
    // thread; reading back is rare enough for that to cost nothing that matters.
    std::unique_ptr<VulkanStagingBuffer> readBack =
        VulkanStagingBuffer::Create(*m_device, size, VulkanStagingBuffer::Mode::ReadBack);
    std::unique_ptr<VulkanCommandPool> pool =
        VulkanCommandPool::Create(*m_device, family, CommandBufferReset::WithPool);
    std::unique_ptr<VulkanCommandBuffer> commandBuffer = pool ? VulkanCommandBuffer::Create(*pool) : nullptr;
    std::unique_ptr<VulkanFence> fence = VulkanFence::Create(*m_device);
    if(!readBack || !commandBuffer || !fence || !commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        logger.Log(LogLevel::ERRR, FormatFunctionPrefix(kReadPixelsFunction),
                   "Failed preparing the read-back of the offscreen image.");
        return false;
    }
    RecordReadBack(*m_device, commandBuffer->GetHandle(), image, readBack->GetBuffer());
    if(!commandBuffer->End())
    {
        logger.Log(LogLevel::ERRR, FormatFunctionPrefix(kReadPixelsFunction),
                   "Failed recording the read-back of the offscreen image.");
        return false;
    }

    // Queue 0 of the graphics family is the one the frame graphs submit on; Submit flushes what is batched there
    // first, so the copy follows every frame handed to the queue before.
    VulkanSubmitInfo submitInfo(commandBuffer.get());
    submitInfo.fence = fence.get();
    if(!family.GetQueue(0).Submit(std::move(submitInfo)) || !fence->Wait())
    {
        logger.Log(LogLevel::ERRR, FormatFunctionPrefix(kReadPixelsFunction),
                   "Failed reading back the offscreen image.");
        return false;
    }
    if(!readBack->Invalidate(0, VK_WHOLE_SIZE))
    {
        return false;
    }
    pixels.resize(size);
    std::memcpy(pixels.data(), readBack->GetMappedData(), size);
    return true;
}

} // namespace orle
