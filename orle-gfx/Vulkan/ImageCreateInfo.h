#pragma once

#include "Vulkan/AnonymousStructureChain.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <optional>

namespace orle
{

class VulkanDevice;

// The creation description of an engine image, checked against what the GPU supports for it: nothing, after an
// error that names the first limit exceeded (width before height before depth before mip levels before layers
// before samples before size), when the GPU cannot make it. Flags cube-compatible for cube types; 1D or 2D images;
// the extent, mip level count and layer count below; the given samples and usage; optimal tiling, exclusive
// sharing, undefined initial layout. Any thread.
[[nodiscard]] std::optional<AnonymousStructureChain<vk::ImageCreateInfo>>
MakeImageCreateInfo(const VulkanDevice& device, const ImageFormat& format, uint32_t samples, uint32_t usage);

// What Vulkan is told of a description, and therefore what its views and copies must use. The engine has no 3D
// images: the depth is always 1 (a description's depth is kept for its text and sizes only), and a 1D image is one
// row high whatever the description's height. A height of 0 reads as 1.
[[nodiscard]] vk::Extent3D GetImageExtent(const ImageFormat& format);
// 1, or with a mip chain one level per halving of the larger of the extent's width and height down to 1 (a 256x256
// image has 9). Taken from the extent rather than from the description, whose depth would add levels the image
// cannot have.
[[nodiscard]] uint32_t GetImageMipLevelCount(const ImageFormat& format);
// The layer count of array and cube types (1 when it is 0); always 1 for 1D and 2D, whose views cover one layer.
[[nodiscard]] uint32_t GetImageArrayLayerCount(const ImageFormat& format);
[[nodiscard]] vk::ImageType GetVulkanImageType(ImageType type);
[[nodiscard]] vk::ImageViewType GetVulkanImageViewType(ImageType type);

} // namespace orle
