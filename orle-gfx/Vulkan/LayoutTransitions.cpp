/*
 * Builds synchronization2 image memory barriers for moving an image between layouts, filling each
 * side's stage and access masks from a small table per direction. Every public builder starts from
 * MakeWholeImageBarrier, which sets the layouts and the whole-image range with empty masks. It
 * then fills the source side from the old layout and the destination side from the new one. A side
 * the table does not cover is logged through WarnUnknownTransition and filled by
 * SetConservativeSource or SetConservativeDestination. The VulkanImage overloads only unpack the
 * handle and format and forward to the raw-handle ones.
 */
#include "Vulkan/LayoutTransitions.h"

#include "Core/Logger.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/VulkanImage.h"

namespace orle
{

namespace
{

// Vertex, fragment and compute shaders together.
constexpr VkPipelineStageFlags2 kShaderStages = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                                                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                                                VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;

// The conservative sides for transitions outside the table. The source side makes every earlier write available and
// the destination side makes it visible to every later access; "no access" there would order the commands but leave
// earlier writes unflushed, a hazard that synchronisation validation reports.
constexpr VkAccessFlags2 kConservativeSrcAccess = VK_ACCESS_2_MEMORY_WRITE_BIT;
constexpr VkAccessFlags2 kConservativeDstAccess = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;

// Only chooses the wording of the warning; the barrier built is the same either way.
enum class BarrierKind : uint8_t
{
    Reading,
    Writing,
};

// Called once per side that falls outside the table, so a transition unknown on both sides logs
// two warnings.
void WarnUnknownTransition(vk::ImageLayout oldLayout, vk::ImageLayout newLayout, BarrierKind kind)
{
    Logger::GetInstance().Log(LogLevel::WARN, "Unknown layout transition requested. From ", vk::to_string(oldLayout),
                              " to ", vk::to_string(newLayout),
                              kind == BarrierKind::Reading ? " for reading. Using conservative synchronization."
                                                           : " for writing. Using conservative synchronization.");
}

// Both stage masks start at NONE, so each caller must set both sides, because a side left at NONE
// orders nothing. The aspect comes from the format, so a combined depth-stencil format gets both
// aspects. VK_REMAINING_* covers every mip level and array layer the image has.
VkImageMemoryBarrier2 MakeWholeImageBarrier(VkImage image, vk::Format format, vk::ImageLayout oldLayout,
                                            vk::ImageLayout newLayout)
{
    return VkImageMemoryBarrier2{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_NONE,
        .srcAccessMask = VK_ACCESS_2_NONE,
        .dstStageMask = VK_PIPELINE_STAGE_2_NONE,
        .dstAccessMask = VK_ACCESS_2_NONE,
        .oldLayout = VkImageLayout(oldLayout),
        .newLayout = VkImageLayout(newLayout),
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange =
            {
                .aspectMask = VkImageAspectFlags(GetImageAspectMask(format)),
                .baseMipLevel = 0,
                .levelCount = VK_REMAINING_MIP_LEVELS,
                .baseArrayLayer = 0,
                .layerCount = VK_REMAINING_ARRAY_LAYERS,
            },
    };
}

// Every earlier write, from any stage, is finished and made available before the transition.
void SetConservativeSource(VkImageMemoryBarrier2& barrier)
{
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.srcAccessMask = kConservativeSrcAccess;
}

// No later access of any stage starts before the transition, and all of them see its result.
void SetConservativeDestination(VkImageMemoryBarrier2& barrier)
{
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    barrier.dstAccessMask = kConservativeDstAccess;
}

} // namespace

VkImageMemoryBarrier2 MakeImageBarrierForReading(const VulkanImage& image, vk::ImageLayout oldLayout,
                                                 vk::ImageLayout newLayout, VkPipelineStageFlags2 dstStageMask)
{
    return MakeImageBarrierForReading(image.GetImage(), image.GetFormat().format, oldLayout, newLayout, dstStageMask);
}

VkImageMemoryBarrier2 MakeImageBarrierForReading(VkImage image, vk::Format format, vk::ImageLayout oldLayout,
                                                 vk::ImageLayout newLayout, VkPipelineStageFlags2 dstStageMask)
{
    VkImageMemoryBarrier2 barrier = MakeWholeImageBarrier(image, format, oldLayout, newLayout);

    switch(oldLayout)
    {
        // General is taken to hold storage writes from vertex, fragment or compute shaders, which
        // must be finished and made available before the read.
        case vk::ImageLayout::eGeneral:
            barrier.srcStageMask = kShaderStages;
            barrier.srcAccessMask = VK_ACCESS_2_SHADER_WRITE_BIT;
            break;
        case vk::ImageLayout::eColorAttachmentOptimal:
            barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
            barrier.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
            break;
        // Depth and stencil stores complete in the late fragment tests, the last stage that can
        // write the attachment.
        case vk::ImageLayout::eDepthStencilAttachmentOptimal:
            barrier.srcStageMask = VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
            barrier.srcAccessMask = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
            break;
        // From a read-only layout nothing needs flushing, but the stage mask still makes earlier
        // shader reads finish before the layout transition changes the image.
        case vk::ImageLayout::eShaderReadOnlyOptimal:
            barrier.srcStageMask = kShaderStages;
            barrier.srcAccessMask = VK_ACCESS_2_SHADER_READ_BIT;
            break;
        case vk::ImageLayout::eTransferSrcOptimal:
            barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
            barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
            break;
        default:
            WarnUnknownTransition(oldLayout, newLayout, BarrierKind::Reading);
            SetConservativeSource(barrier);
            break;
    }

    // Only shader-read-only takes the caller's stage mask; for example, a sampled texture for a
    // fragment pass gets FRAGMENT_SHADER with SHADER_READ.
    switch(newLayout)
    {
        case vk::ImageLayout::eShaderReadOnlyOptimal:
            barrier.dstStageMask = dstStageMask;
            barrier.dstAccessMask = VK_ACCESS_2_SHADER_READ_BIT;
            break;
        // Transfer-source always waits at the transfer stage, whatever dstStageMask says.
        case vk::ImageLayout::eTransferSrcOptimal:
            barrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
            barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
            break;
        default:
            WarnUnknownTransition(oldLayout, newLayout, BarrierKind::Reading);
            SetConservativeDestination(barrier);
            break;
    }
    return barrier;
}

VkImageMemoryBarrier2 MakeImageBarrierForWriting(const VulkanImage& image, vk::ImageLayout oldLayout,
                                                 vk::ImageLayout newLayout, VkPipelineStageFlags2 dstStageMask,
                                                 ImageAccess access)
{
    return MakeImageBarrierForWriting(image.GetImage(), image.GetFormat().format, oldLayout, newLayout, dstStageMask,
                                      access);
}

VkImageMemoryBarrier2 MakeImageBarrierForWriting(VkImage image, vk::Format format, vk::ImageLayout oldLayout,
                                                 vk::ImageLayout newLayout, VkPipelineStageFlags2 dstStageMask,
                                                 ImageAccess access)
{
    VkImageMemoryBarrier2 barrier = MakeWholeImageBarrier(image, format, oldLayout, newLayout);
    // Changes only the destination access between the read and the write kind; the stage masks are
    // the same for both.
    const bool readOnly = access == ImageAccess::ReadOnly;

    switch(oldLayout)
    {
        case vk::ImageLayout::eUndefined:
            // The contents are discarded, so nothing earlier needs to finish or be made available.
            break;
        // Leaving sampled use: earlier reads from any graphics stage must finish before the
        // transition.
        case vk::ImageLayout::eShaderReadOnlyOptimal:
            barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT;
            barrier.srcAccessMask = VK_ACCESS_2_SHADER_READ_BIT;
            break;
        default:
            WarnUnknownTransition(oldLayout, newLayout, BarrierKind::Writing);
            SetConservativeSource(barrier);
            break;
    }

    // A stencil-only format is a depth-stencil attachment too, never a colour one.
    const bool depthStencilFormat =
        bool(GetImageAspectMask(format) & (vk::ImageAspectFlagBits::eDepth | vk::ImageAspectFlagBits::eStencil));
    // The destination is chosen by format and layout together, so a depth format into the
    // colour-attachment layout, or a colour format into the depth-stencil layout, falls through to
    // the conservative branch. Example: old eUndefined, new eColorAttachmentOptimal, a colour
    // format, Write and COLOR_ATTACHMENT_OUTPUT give src NONE/NONE and dst
    // COLOR_ATTACHMENT_OUTPUT/COLOR_ATTACHMENT_WRITE.
    if(depthStencilFormat && newLayout == vk::ImageLayout::eDepthStencilAttachmentOptimal)
    {
        barrier.dstStageMask = dstStageMask;
        barrier.dstAccessMask =
            readOnly ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT : VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    }
    else if(!depthStencilFormat && newLayout == vk::ImageLayout::eColorAttachmentOptimal)
    {
        barrier.dstStageMask = dstStageMask;
        barrier.dstAccessMask =
            readOnly ? VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    }
    else if(newLayout == vk::ImageLayout::eGeneral)
    {
        barrier.dstStageMask = dstStageMask;
        barrier.dstAccessMask = readOnly ? VK_ACCESS_2_SHADER_READ_BIT : VK_ACCESS_2_SHADER_WRITE_BIT;
    }
    else
    {
        WarnUnknownTransition(oldLayout, newLayout, BarrierKind::Writing);
        SetConservativeDestination(barrier);
    }
    return barrier;
}

} // namespace orle
