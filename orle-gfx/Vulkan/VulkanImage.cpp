/*
 * Wraps a VkImage together with one view of every level and one view per mip level; the VkImage is
 * either created here through the device's GpuAllocator or handed in by its owner. Both paths
 * start in the private constructor, which derives the extent, mip count and layer count from the
 * ImageFormat. Create then allocates the image and calls CreateViews, while a wrapped image's
 * owner calls CreateViews itself. The destructor removes the views and, only for created images,
 * the image and its memory.
 */
#include "Vulkan/VulkanImage.h"

#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Vulkan/ImageCreateInfo.h"
#include "Vulkan/VulkanDevice.h"

#include <algorithm>

namespace orle
{

VulkanImage::VulkanImage(const VulkanDevice& device, const ImageFormat& format, uint32_t samples)
    : m_device(&device)
    , m_format(format)
    , m_samples(samples)
    , m_wrapped(false)
    , m_extent(GetImageExtent(format))
    , m_mipLevelCount(GetImageMipLevelCount(format))
    , m_arrayLayerCount(GetImageArrayLayerCount(format))
{
}

VulkanImage::VulkanImage(const VulkanDevice& device, const ImageFormat& format, uint32_t samples, VkImage image)
    : VulkanImage(device, format, samples)
{
    // Set after delegating, so a wrapped image keeps a null allocation and the destructor leaves
    // its VkImage to the owner.
    m_image = image;
    m_wrapped = true;
}

VulkanImage::~VulkanImage()
{
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    // The views go first, while the image they refer to still exists; only views that were
    // actually created are in the list or non-null.
    for(VkImageView view : m_mipViews)
    {
        dispatch.vkDestroyImageView(m_device->GetHandle(), view, nullptr);
    }
    if(m_fullView != VK_NULL_HANDLE)
    {
        dispatch.vkDestroyImageView(m_device->GetHandle(), m_fullView, nullptr);
    }
    if(!m_wrapped)
    {
        m_device->GetAllocator().DestroyImage(m_image, m_allocation);
    }
}

std::unique_ptr<VulkanImage> VulkanImage::Create(const VulkanDevice& device, uint32_t usage, const ImageFormat& format,
                                                 uint32_t samples)
{
    std::unique_ptr<VulkanImage> image(new VulkanImage(device, format, samples));
    std::optional<AnonymousStructureChain<vk::ImageCreateInfo>> createInfo =
        MakeImageCreateInfo(device, format, samples, usage);
    if(!createInfo)
    {
        return nullptr;
    }

    GpuAllocationRequest request;
    request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    GpuAllocator& allocator = device.GetAllocator();
    // The image and its memory come from one allocator call; on failure, returning null destroys
    // the partly built object.
    const VkResult result = allocator.CreateImage(*createInfo->Link(), request, &image->m_image, &image->m_allocation,
                                                  &image->m_allocationInfo);
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed creating new vulkan image, error: ", vk::to_string(vk::Result(result)));
        return nullptr;
    }
    image->m_memory = VulkanMemoryRecord::FromAllocation(allocator, image->m_allocation, image->m_allocationInfo);

    // If a view fails, returning null runs the destructor, which removes the views made so far and
    // then the image.
    if(!image->CreateViews())
    {
        return nullptr;
    }
    return image;
}

VkResult VulkanImage::CreateView(uint32_t baseMipLevel, uint32_t levelCount, VkImageView* view) const
{
    vk::ImageViewCreateInfo createInfo;
    createInfo.image = m_image;
    createInfo.viewType = GetVulkanImageViewType(m_format.type);
    createInfo.format = m_format.format;
    createInfo.components = vk::ComponentMapping();
    createInfo.subresourceRange.aspectMask = GetAspectMask();
    createInfo.subresourceRange.baseMipLevel = baseMipLevel;
    createInfo.subresourceRange.levelCount = levelCount;
    createInfo.subresourceRange.baseArrayLayer = 0;
    createInfo.subresourceRange.layerCount = m_arrayLayerCount;
    // The dispatch table's entry point takes the plain C struct, so the Vulkan-Hpp struct is
    // passed through its conversion.
    const VkImageViewCreateInfo& rawCreateInfo = createInfo;
    return m_device->GetDispatch().vkCreateImageView(m_device->GetHandle(), &rawCreateInfo, nullptr, view);
}

bool VulkanImage::CreateViews()
{
    Require(m_fullView == VK_NULL_HANDLE && m_mipViews.empty(), "VulkanImage::CreateViews called twice");
    VkResult result = CreateView(0, m_mipLevelCount, &m_fullView);
    if(result != VK_SUCCESS)
    {
        // Cleared so the destructor does not destroy a handle that creation did not produce.
        m_fullView = VK_NULL_HANDLE;
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating new image with format '", m_format.ToString(),
                                  "', view creation failed: ", vk::to_string(vk::Result(result)));
        return false;
    }

    m_mipViews.reserve(m_mipLevelCount);
    for(uint32_t level = 0; level < m_mipLevelCount; ++level)
    {
        VkImageView view = VK_NULL_HANDLE;
        result = CreateView(level, 1, &view);
        if(result != VK_SUCCESS)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating new image with format '", m_format.ToString(),
                                      "', mipview ", level, " creation failed: ", vk::to_string(vk::Result(result)));
            return false;
        }
        // Pushed only after success, so the list holds exactly the views the destructor must
        // destroy, and level N sits at index N.
        m_mipViews.push_back(view);
    }
    return true;
}

vk::Extent3D VulkanImage::GetMipExtent(uint32_t level) const
{
    const auto halve = [level](uint32_t size)
    {
        // Shifting a 32-bit value by 32 or more is undefined, so those levels go straight to 1.
        // For a 100x60x1 image, level 3 gives 12x7x1 and level 7 gives 1x1x1.
        return level < 32 ? std::max(size >> level, 1u) : 1u;
    };
    return vk::Extent3D(halve(m_extent.width), halve(m_extent.height), halve(m_extent.depth));
}

vk::ImageAspectFlags VulkanImage::GetAspectMask() const
{
    return GetImageAspectMask(m_format.format);
}

} // namespace orle
