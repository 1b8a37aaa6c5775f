/*
 * Turns an engine ImageFormat into a Vulkan image creation description and refuses descriptions
 * the GPU cannot create. The Get helpers derive the extent, mip levels, layers, image type and
 * view type. MakeImageCreateInfo fills the chain's head from them, then checks the mip-chain
 * footprint against the device's maximum allocation size before asking the driver for the format's
 * limits. The driver query is built from the filled head, so it describes exactly the image that
 * would be created. Each limit is then compared in a fixed order, and the first one exceeded stops
 * the check.
 */
#include "Vulkan/ImageCreateInfo.h"

#include "Core/Logger.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace orle
{

namespace
{

// Picks the kinds whose images need the cube-compatible create flag, which Vulkan requires before
// a cube or cube-array view can be made of a 2D image.
[[nodiscard]] bool IsCubeType(ImageType type)
{
    return type == ImageType::Cubemap || type == ImageType::CubemapArray;
}

// Logs the refusal of a description for one exceeded limit.
void LogLimitExceeded(const ImageFormat& format, const char* clause, uint64_t limit)
{
    // The clause starts with the quote that closes the one opened after the description's text, so
    // the line reads: Image with format '<description>' is supported, but ..., followed by the
    // limit.
    Logger::GetInstance().Log(LogLevel::ERRR, "Image with format '", format.ToString(), clause, limit);
}

} // namespace

vk::Extent3D GetImageExtent(const ImageFormat& format)
{
    // A 1D image is forced to one row, and max keeps a height of 0 from giving a zero extent; the
    // width is passed through unchanged.
    const uint32_t height = format.type == ImageType::Type1D ? 1 : std::max<uint32_t>(format.height, 1);
    return vk::Extent3D(format.width, height, 1);
}

uint32_t GetImageMipLevelCount(const ImageFormat& format)
{
    if(!format.mipMapped)
    {
        return 1;
    }
    // Example: a mip-mapped 300x200 image gives bit_width(300) = 9 levels (300, 150, 75, 37, 18,
    // 9, 4, 2, 1). Depth is always 1 here, and the extra 1u makes a zero width and height give one
    // level.
    const vk::Extent3D extent = GetImageExtent(format);
    // floor(log2(m)) + 1 for m >= 1 is the number of significant bits of m.
    return uint32_t(std::bit_width(std::max({extent.width, extent.height, extent.depth, 1u})));
}

uint32_t GetImageArrayLayerCount(const ImageFormat& format)
{
    if(format.type == ImageType::Type1D || format.type == ImageType::Type2D)
    {
        return 1;
    }
    // Layers are 64-bit in the description. Clamping keeps 0 from reaching Vulkan and folds
    // anything above the 32-bit range to its maximum, leaving such counts to the maxArrayLayers
    // check.
    return uint32_t(std::clamp<uint64_t>(format.layers, 1, std::numeric_limits<uint32_t>::max()));
}

vk::ImageType GetVulkanImageType(ImageType type)
{
    // Cube and array kinds are 2D images too; the create flag, the layer count and the view type
    // make them cubes or arrays.
    return type == ImageType::Type1D ? vk::ImageType::e1D : vk::ImageType::e2D;
}

vk::ImageViewType GetVulkanImageViewType(ImageType type)
{
    switch(type)
    {
        case ImageType::Type1D:
            return vk::ImageViewType::e1D;
        case ImageType::Type2D:
            return vk::ImageViewType::e2D;
        case ImageType::Type2DArray:
            return vk::ImageViewType::e2DArray;
        case ImageType::Cubemap:
            return vk::ImageViewType::eCube;
        case ImageType::CubemapArray:
            return vk::ImageViewType::eCubeArray;
    }
    // Reached only for a value outside the enumerators, which then gets a 2D view.
    return vk::ImageViewType::e2D;
}

std::optional<AnonymousStructureChain<vk::ImageCreateInfo>>
MakeImageCreateInfo(const VulkanDevice& device, const ImageFormat& format, uint32_t samples, uint32_t usage)
{
    AnonymousStructureChain<vk::ImageCreateInfo> chain;
    vk::ImageCreateInfo& createInfo = chain.GetHead();
    createInfo.flags = IsCubeType(format.type) ? vk::ImageCreateFlagBits::eCubeCompatible : vk::ImageCreateFlags();
    createInfo.imageType = GetVulkanImageType(format.type);
    createInfo.format = format.format;
    createInfo.extent = GetImageExtent(format);
    createInfo.mipLevels = GetImageMipLevelCount(format);
    createInfo.arrayLayers = GetImageArrayLayerCount(format);
    // samples is the raw count (1, 2, 4, ...), which equals the matching SampleCountFlagBits
    // value; it is validated against the driver's limits further down, not here.
    createInfo.samples = vk::SampleCountFlagBits(samples);
    createInfo.tiling = vk::ImageTiling::eOptimal;
    createInfo.usage = vk::ImageUsageFlags(usage);
    createInfo.sharingMode = vk::SharingMode::eExclusive;
    createInfo.initialLayout = vk::ImageLayout::eUndefined;

    const VulkanPhysicalDevice& physicalDevice = device.GetPhysicalDevice();
    // The footprint counts the whole mip chain at stored size, without half-float widening; the
    // same value is compared with the driver's maxResourceSize later.
    const uint64_t footprint = format.GetMemorySize(true, false);
    const uint64_t maximum = physicalDevice.GetMaxAllocationSize();
    // Checked before the driver query, so an image that no single allocation could hold is refused
    // without asking the driver.
    if(footprint > maximum)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Cannot create images with memory footprint of ", footprint,
                                  ". Maximum supported size is ", maximum, ".");
        return std::nullopt;
    }

    // The query mirrors the filled head field by field. Samples are not part of it and are checked
    // against the returned sampleCounts instead.
    VkPhysicalDeviceImageFormatInfo2 formatInfo{};
    formatInfo.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2;
    formatInfo.format = VkFormat(createInfo.format);
    formatInfo.type = VkImageType(createInfo.imageType);
    formatInfo.tiling = VkImageTiling(createInfo.tiling);
    formatInfo.usage = VkImageUsageFlags(createInfo.usage);
    formatInfo.flags = VkImageCreateFlags(createInfo.flags);
    VkImageFormatProperties2 properties{};
    properties.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2;
    const VkResult result = device.GetDispatch().vkGetPhysicalDeviceImageFormatProperties2(physicalDevice.GetHandle(),
                                                                                           &formatInfo, &properties);
    // A failing result, such as a format the device does not support with this usage, tiling and
    // flags, ends here with the driver's error text.
    if(result != VK_SUCCESS)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Cannot create image with format '", format.ToString(),
                                  "'. Error: ", vk::to_string(vk::Result(result)));
        return std::nullopt;
    }

    const VkImageFormatProperties& limits = properties.imageFormatProperties;
    if(createInfo.extent.width > limits.maxExtent.width)
    {
        LogLimitExceeded(format, "' is supported, but not at this width. Maximum width: ", limits.maxExtent.width);
        return std::nullopt;
    }
    if(createInfo.extent.height > limits.maxExtent.height)
    {
        LogLimitExceeded(format, "' is supported, but not at this height. Maximum height: ", limits.maxExtent.height);
        return std::nullopt;
    }
    if(createInfo.extent.depth > limits.maxExtent.depth)
    {
        LogLimitExceeded(format, "' is supported, but not at this depth. Maximum depth: ", limits.maxExtent.depth);
        return std::nullopt;
    }
    if(createInfo.mipLevels > limits.maxMipLevels)
    {
        LogLimitExceeded(
            format, "' is supported, but not with this amount of mipLevels. Maximum mipLevels: ", limits.maxMipLevels);
        return std::nullopt;
    }
    if(createInfo.arrayLayers > limits.maxArrayLayers)
    {
        LogLimitExceeded(format, "' is supported, but not with this amount of arrayLayers. Maximum arrayLayers: ",
                         limits.maxArrayLayers);
        return std::nullopt;
    }
    // The samples must be one count bit, and one the GPU supports for this combination.
    if(!std::has_single_bit(samples) || (samples & limits.sampleCounts) == 0)
    {
        // Example: samples 4 passes only if the 4 bit is set in sampleCounts, while samples 6
        // fails has_single_bit whatever the GPU supports.
        LogLimitExceeded(format, "' is supported, but not with this amount of samples. Supported sample counts: ",
                         limits.sampleCounts);
        return std::nullopt;
    }
    // A second size bound, this one reported by the driver for this exact combination, applied to
    // the same footprint.
    if(footprint > limits.maxResourceSize)
    {
        LogLimitExceeded(format, "' is supported, but not at this memory footprint. Maximum supported size is ",
                         limits.maxResourceSize);
        return std::nullopt;
    }
    // The chain is returned only after every check has passed, with nothing appended to its head.
    return chain;
}

} // namespace orle
