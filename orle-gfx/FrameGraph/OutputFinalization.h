#pragma once

#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orle
{

// What the frame's last submissions do to its external outputs, computed from the outputs' state alone, so that the
// same plan is recorded by FrameGraph::Execute and checked by tests for any arrangement of queue families:
//
// - the final graphics command buffer, per output in registration order: an output no pass wrote (layout still
//   undefined) whose final layout is not undefined is moved to transfer-destination layout and cleared to zero;
//   then an output whose final layout is not undefined gets its output transition (MakeOutputTransition), which
//   also releases it to its family when that is not the graphics family. The submission signals each output's
//   release-acquire semaphore when it has one, else its ready semaphore, and carries the frame's fence unless a
//   transfer submission follows;
// - the transfer submission, when an output has a release-acquire semaphore: it waits for those semaphores at the
//   top of the pipe, acquires each such output with the same transition, signals their ready semaphores and carries
//   the fence.
//
// A plain value; Plan is pure apart from the warning of an unknown transition. Any thread.
class OutputFinalization
{
public:
    // One external output as the frame's passes left it.
    struct Output
    {
        VkImage image = VK_NULL_HANDLE;
        vk::Format format = vk::Format::eUndefined;
        vk::ImageLayout currentLayout = vk::ImageLayout::eUndefined;
        vk::ImageLayout finalLayout = vk::ImageLayout::eUndefined;
        uint32_t family = 0;
        VkSemaphore ready = VK_NULL_HANDLE;          // signalled once the output is ready; may be null
        VkSemaphore releaseAcquire = VK_NULL_HANDLE; // only for an output handed to the transfer family
    };

    // The commands of one output in the final graphics command buffer, in this order: the clear (its barrier, then
    // a clear of the whole image to zero) when `clearBarrier` is set, then `transition` when set.
    struct GraphicsCommands
    {
        VkImage image = VK_NULL_HANDLE;
        vk::ImageAspectFlags aspect;
        std::optional<VkImageMemoryBarrier2> clearBarrier;
        std::optional<VkImageMemoryBarrier2> transition;
    };

    // One entry per output, in registration order.
    std::vector<GraphicsCommands> graphicsCommands;
    std::vector<VkSemaphore> graphicsSignals;
    // Waited for at the top of the pipe.
    std::vector<VkSemaphore> transferWaits;
    std::vector<VkImageMemoryBarrier2> transferTransitions;
    std::vector<VkSemaphore> transferSignals;
    // The layout each output is in after both submissions, as the frame graph's image table then records it.
    std::vector<vk::ImageLayout> layoutsAfter;

    // Whether a transfer submission follows the graphics one (and carries the fence in its place).
    [[nodiscard]] bool NeedsTransferSubmission() const { return !transferWaits.empty(); }

    [[nodiscard]] static OutputFinalization Plan(std::span<const Output> outputs, uint32_t graphicsFamily);

    // The synchronization2 barrier that takes an output from `oldLayout` to `newLayout` and from the graphics family
    // to `outputFamily` (equal families transfer nothing), over every mip level and layer with the aspects of its
    // format. Stages and accesses by the layouts:
    //
    //   old layout                  source stage / access        new layout          destination stage / access
    //   colour attachment optimal   colour output / colour write present source      all commands / none
    //   transfer destination        transfer / transfer write    transfer source     transfer / memory read
    //   shader read-only            none / none                  shader read-only    all commands / memory read
    //   any other                   all commands / memory write  undefined           top of pipe / none
    //                                                            any other           all commands / memory read
    //
    // A layout outside both tables logs the warning "Unknown external output transition requested. From <old> to
    // <new>. Degrading to full flush." before the barrier is used.
    [[nodiscard]] static VkImageMemoryBarrier2 MakeOutputTransition(VkImage image, vk::Format format,
                                                                    vk::ImageLayout oldLayout,
                                                                    vk::ImageLayout newLayout, uint32_t graphicsFamily,
                                                                    uint32_t outputFamily);
};

} // namespace orle
