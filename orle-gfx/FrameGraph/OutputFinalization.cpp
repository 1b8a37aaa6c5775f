/*
 * Turns the state the frame's passes left each external output in into the commands of the frame's
 * last graphics and transfer submissions, and builds the layout-transition barriers they record.
 * Plan walks the outputs in order and, for each one, decides whether it gets a clear barrier and a
 * transition. It routes the output's semaphores to the graphics or the transfer submission and
 * notes the layout the output ends in. MakeOutputTransition starts every barrier as a full flush
 * and narrows it for the layouts it recognises; the two predicates only decide whether a warning
 * is logged.
 */
#include "FrameGraph/OutputFinalization.h"

#include "Core/Logger.h"
#include "Vulkan/ImageFormat.h"

namespace orle
{

namespace
{

// The source layouts the first switch of MakeOutputTransition narrows. Any other layout keeps the
// full-flush source and logs the warning.
[[nodiscard]] bool IsKnownSourceLayout(vk::ImageLayout layout)
{
    return layout == vk::ImageLayout::eColorAttachmentOptimal || layout == vk::ImageLayout::eTransferDstOptimal ||
           layout == vk::ImageLayout::eShaderReadOnlyOptimal;
}

// Destination layouts that log no warning. Shader read-only has no case in the second switch, so
// it keeps the default all-commands / memory-read destination.
[[nodiscard]] bool IsKnownDestinationLayout(vk::ImageLayout layout)
{
    return layout == vk::ImageLayout::ePresentSrcKHR || layout == vk::ImageLayout::eTransferSrcOptimal ||
           layout == vk::ImageLayout::eShaderReadOnlyOptimal || layout == vk::ImageLayout::eUndefined;
}

[[nodiscard]] VkImageSubresourceRange WholeImage(vk::Format format)
{
    // Covers every mip level and array layer, with the aspects GetImageAspectMask gives for the
    // format, so a depth format's barrier covers its depth aspect.
    return {VkImageAspectFlags(GetImageAspectMask(format)), 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
}

// Discards what the image held and readies it for the clear of an output nothing rendered into.
[[nodiscard]] VkImageMemoryBarrier2 MakeClearBarrier(VkImage image, vk::Format format)
{
    // The undefined old layout lets the contents be discarded, and with no source stage the
    // barrier waits on nothing. The clear stage's writes wait for the layout change.
    return VkImageMemoryBarrier2{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_NONE,
        .srcAccessMask = VK_ACCESS_2_NONE,
        .dstStageMask = VK_PIPELINE_STAGE_2_CLEAR_BIT,
        .dstAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
        .oldLayout = VK_IMAGE_LAYOUT_UNDEFINED,
        .newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = WholeImage(format),
    };
}

} // namespace

VkImageMemoryBarrier2 OutputFinalization::MakeOutputTransition(VkImage image, vk::Format format,
                                                               vk::ImageLayout oldLayout, vk::ImageLayout newLayout,
                                                               uint32_t graphicsFamily, uint32_t outputFamily)
{
    // Only a warning: the barrier is still built, and the unknown side keeps its full-flush stage
    // and access.
    if(!IsKnownSourceLayout(oldLayout) || !IsKnownDestinationLayout(newLayout))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "Unknown external output transition requested. From ",
                                  vk::to_string(oldLayout), " to ", vk::to_string(newLayout),
                                  ". Degrading to full flush.");
    }

    // The defaults are the full flush. Equal family indices mean no ownership transfer takes
    // place.
    VkImageMemoryBarrier2 barrier{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
        .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT,
        .oldLayout = VkImageLayout(oldLayout),
        .newLayout = VkImageLayout(newLayout),
        .srcQueueFamilyIndex = graphicsFamily,
        .dstQueueFamilyIndex = outputFamily,
        .image = image,
        .subresourceRange = WholeImage(format),
    };
    // Narrows the source to what last wrote the image in that layout. Example: colour attachment
    // optimal gives colour attachment output / colour attachment write instead of all commands /
    // memory write.
    switch(oldLayout)
    {
        case vk::ImageLayout::eColorAttachmentOptimal:
            barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
            barrier.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
            break;
        case vk::ImageLayout::eTransferDstOptimal:
            barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
            barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
            break;
        // An image in shader-read-only layout gets no source stage or access, so the barrier waits
        // on nothing before the layout change.
        case vk::ImageLayout::eShaderReadOnlyOptimal:
            barrier.srcStageMask = VK_PIPELINE_STAGE_2_NONE;
            barrier.srcAccessMask = VK_ACCESS_2_NONE;
            break;
        default:
            break;
    }
    switch(newLayout)
    {
        case vk::ImageLayout::ePresentSrcKHR:
            barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
            barrier.dstAccessMask = VK_ACCESS_2_NONE;
            break;
        case vk::ImageLayout::eTransferSrcOptimal:
            barrier.dstStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
            barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT;
            break;
        case vk::ImageLayout::eUndefined:
            barrier.dstStageMask = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT;
            barrier.dstAccessMask = VK_ACCESS_2_NONE;
            break;
        default:
            break;
    }
    return barrier;
}

// Example: an output left undefined, with final layout present source, a family equal to
// graphicsFamily, a ready semaphore and no release-acquire semaphore, gets a clear barrier. It
// then gets a transfer-destination to present-source transition, its ready semaphore goes into
// graphicsSignals, and present source goes into layoutsAfter.
OutputFinalization OutputFinalization::Plan(std::span<const Output> outputs, uint32_t graphicsFamily)
{
    OutputFinalization plan;
    plan.graphicsCommands.reserve(outputs.size());
    plan.layoutsAfter.reserve(outputs.size());
    for(const Output& output : outputs)
    {
        GraphicsCommands commands;
        commands.image = output.image;
        commands.aspect = GetImageAspectMask(output.format);
        vk::ImageLayout current = output.currentLayout;
        // A final layout of undefined leaves the output as it is: no clear and no transition.
        const bool keepsContents = output.finalLayout == vk::ImageLayout::eUndefined;
        if(current == vk::ImageLayout::eUndefined && !keepsContents)
        {
            // Nothing rendered into the output this frame: its consumer gets zeros, not what the image held.
            commands.clearBarrier = MakeClearBarrier(output.image, output.format);
            // The transition then starts from the clear's layout, so its source is transfer /
            // transfer write and it waits for the clear.
            current = vk::ImageLayout::eTransferDstOptimal;
        }
        std::optional<VkImageMemoryBarrier2> transition;
        if(!keepsContents)
        {
            transition = MakeOutputTransition(output.image, output.format, current, output.finalLayout, graphicsFamily,
                                              output.family);
            commands.transition = transition;
        }
        plan.graphicsCommands.push_back(commands);

        // With a release-acquire semaphore, graphics signals it and transfer waits for it. The
        // ready semaphore moves to the transfer side, so it is signalled only after the acquire.
        if(output.releaseAcquire != VK_NULL_HANDLE)
        {
            plan.graphicsSignals.push_back(output.releaseAcquire);
            plan.transferWaits.push_back(output.releaseAcquire);
            // With equal families there is nothing to acquire, so no barrier is added, though the
            // transfer submission still waits.
            if(transition && output.family != graphicsFamily)
            {
                // The acquiring half of the ownership transfer repeats the releasing barrier on the output's family.
                plan.transferTransitions.push_back(*transition);
            }
            if(output.ready != VK_NULL_HANDLE)
            {
                plan.transferSignals.push_back(output.ready);
            }
        }
        else if(output.ready != VK_NULL_HANDLE)
        {
            plan.graphicsSignals.push_back(output.ready);
        }
        // Without a transition the output is still in the layout the passes left it in, because a
        // clear only happens together with a transition.
        plan.layoutsAfter.push_back(transition ? output.finalLayout : current);
    }
    return plan;
}

} // namespace orle
