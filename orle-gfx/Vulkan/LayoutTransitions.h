#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>

namespace orle
{

class VulkanImage;

// Whether the pass a barrier prepares an image for only reads it or also writes it.
enum class ImageAccess : uint8_t
{
    Write,
    ReadOnly,
};

// The synchronization2 image barriers the frame graph places between two uses of an image, from a small fixed table
// of layouts. The destination stage mask is the caller's: the stages of the pass that will use the image. Each barrier
// covers the whole image (every mip level and layer, the aspects of its format) and transfers no queue ownership.
//
// A side of a transition outside the table is never refused: it gets all commands as its stage and every memory
// access (writes on the source side, reads and writes on the destination side), which is slow but always correct,
// and a warning in the log. Pure apart from that warning; any thread may call them.

// For a transition into a layout that is only read (shader-read-only or transfer-source).
[[nodiscard]] VkImageMemoryBarrier2 MakeImageBarrierForReading(const VulkanImage& image, vk::ImageLayout oldLayout,
                                                               vk::ImageLayout newLayout,
                                                               VkPipelineStageFlags2 dstStageMask);
[[nodiscard]] VkImageMemoryBarrier2 MakeImageBarrierForReading(VkImage image, vk::Format format,
                                                               vk::ImageLayout oldLayout, vk::ImageLayout newLayout,
                                                               VkPipelineStageFlags2 dstStageMask);

// For a transition into a layout that is written or used as an attachment (colour or depth-stencil attachment,
// general). ReadOnly asks for the read kind of destination access instead of the write kind.
[[nodiscard]] VkImageMemoryBarrier2 MakeImageBarrierForWriting(const VulkanImage& image, vk::ImageLayout oldLayout,
                                                               vk::ImageLayout newLayout,
                                                               VkPipelineStageFlags2 dstStageMask, ImageAccess access);
[[nodiscard]] VkImageMemoryBarrier2 MakeImageBarrierForWriting(VkImage image, vk::Format format,
                                                               vk::ImageLayout oldLayout, vk::ImageLayout newLayout,
                                                               VkPipelineStageFlags2 dstStageMask, ImageAccess access);

} // namespace orle
