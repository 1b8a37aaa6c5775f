/*
 * Tests the parts of the frame graph that only compute values: image-ID hashing, dump-setting
 * defaults, output barriers and the OutputFinalization plan, framebuffer descriptions, attachment
 * access and clear-value lists. None of these needs a device. Handles are distinct made-up values,
 * so results can be compared by identity alone. In the plan tests, a list of Outputs and the
 * graphics family go into Plan. The result splits into per-output graphics commands, graphics
 * signals, an optional transfer submission with its waits, acquire barriers and signals, and each
 * output's layout afterwards.
 */
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/FrameGraphDumpSettings.h"
#include "FrameGraph/OutputFinalization.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "FrameGraph/RenderTask.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;

// Handles that only name things: the plan and the descriptions never call the driver.
const VkImage kImageA = reinterpret_cast<VkImage>(uintptr_t(0xA0));
const VkImage kImageB = reinterpret_cast<VkImage>(uintptr_t(0xB0));
const VkSemaphore kReadyA = reinterpret_cast<VkSemaphore>(uintptr_t(0x1A));
const VkSemaphore kReadyB = reinterpret_cast<VkSemaphore>(uintptr_t(0x1B));
const VkSemaphore kHandOverB = reinterpret_cast<VkSemaphore>(uintptr_t(0x2B));
const VkImageView kViewA = reinterpret_cast<VkImageView>(uintptr_t(0x3A));
const VkImageView kViewB = reinterpret_cast<VkImageView>(uintptr_t(0x3B));
const VkImageView kViewC = reinterpret_cast<VkImageView>(uintptr_t(0x3C));

// Two distinct families let the plan tell an output that stays on graphics from one that must be
// handed over.
constexpr uint32_t kGraphicsFamily = 0;
constexpr uint32_t kTransferFamily = 2;

// Pins the exact 64-bit hashes of identifiers {0,1} and {1,1}, so any change to the hash shows up
// here.
TEST(FrameGraphImageIDTest, HashesTheFirstTwoIdentifiersOfAFrameToTheirKnownValues)
{
    EXPECT_EQ(FrameGraph::HashImageID({0, 1}), 0x4d3ac3dac73206c2ull);
    EXPECT_EQ(FrameGraph::HashImageID({1, 1}), 0x9641f6cab9b733a9ull);
}

// The defaults are: no graph file or image folder, no opening after dump, dumpOption on, empty
// pass sets, culling and asynchronous recording on, and timestamps off.
TEST(FrameGraphDumpSettingsTest, DefaultsRecordOneCulledUntimedFrameWithoutDumps)
{
    const FrameGraphDumpSettings settings;
    EXPECT_FALSE(settings.graphFile.has_value());
    EXPECT_FALSE(settings.openAfterDump);
    EXPECT_TRUE(settings.dumpOption);
    EXPECT_FALSE(settings.imageFolder.has_value());
    EXPECT_TRUE(settings.passesWithEarlyTransitions.empty());
    EXPECT_TRUE(settings.passesRecordedSynchronously.empty());
    EXPECT_TRUE(settings.cull);
    EXPECT_TRUE(settings.recordAsynchronously);
    EXPECT_FALSE(settings.timestamps);
}

// --- The output transition -------------------------------------------------------------------------------------

struct SourceCase
{
    // The layout the passes left the output in. stage and access are the source masks expected for
    // that layout.
    vk::ImageLayout oldLayout;
    VkPipelineStageFlags2 stage;
    VkAccessFlags2 access;
};

TEST(OutputTransitionTest, SourceSideFollowsTheLayoutThePassesLeft)
{
    // A shader-read-only source needs no source synchronisation, so both of its masks are zero.
    const std::vector<SourceCase> cases = {
        {vk::ImageLayout::eColorAttachmentOptimal, 0x400, 0x100},
        {vk::ImageLayout::eTransferDstOptimal, 0x1000, 0x1000},
        {vk::ImageLayout::eShaderReadOnlyOptimal, 0, 0},
    };
    for(const SourceCase& test : cases)
    {
        SCOPED_TRACE(vk::to_string(test.oldLayout));
        LogRecorder log;
        const VkImageMemoryBarrier2 barrier =
            OutputFinalization::MakeOutputTransition(kImageA, vk::Format::eB8G8R8A8Unorm, test.oldLayout,
                                                     vk::ImageLayout::ePresentSrcKHR, kGraphicsFamily, kGraphicsFamily);
        EXPECT_EQ(barrier.srcStageMask, test.stage);
        EXPECT_EQ(barrier.srcAccessMask, test.access);
        EXPECT_EQ(barrier.oldLayout, VkImageLayout(test.oldLayout));
        // Known layout pairs log nothing; only the unknown case below warns.
        EXPECT_TRUE(log.GetLines().empty());
    }
}

// The same shape as SourceCase, checked against the destination half of the barrier.
struct DestinationCase
{
    vk::ImageLayout newLayout;
    VkPipelineStageFlags2 stage;
    VkAccessFlags2 access;
};

TEST(OutputTransitionTest, DestinationSideFollowsTheLayoutTheConsumerExpects)
{
    // Each of the four final layouts that external registration accepts appears once, so every
    // accepted output has a known destination side.
    const std::vector<DestinationCase> cases = {
        {vk::ImageLayout::ePresentSrcKHR, 0x10000, 0},
        {vk::ImageLayout::eTransferSrcOptimal, 0x1000, 0x8000},
        {vk::ImageLayout::eShaderReadOnlyOptimal, 0x10000, 0x8000},
        {vk::ImageLayout::eUndefined, 0x1, 0},
    };
    for(const DestinationCase& test : cases)
    {
        SCOPED_TRACE(vk::to_string(test.newLayout));
        LogRecorder log;
        const VkImageMemoryBarrier2 barrier = OutputFinalization::MakeOutputTransition(
            kImageA, vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, test.newLayout,
            kGraphicsFamily, kGraphicsFamily);
        EXPECT_EQ(barrier.dstStageMask, test.stage);
        EXPECT_EQ(barrier.dstAccessMask, test.access);
        EXPECT_EQ(barrier.newLayout, VkImageLayout(test.newLayout));
        EXPECT_TRUE(log.GetLines().empty());
    }
}

// Neither half of this pair can be derived: eGeneral is not a known source and
// eColorAttachmentOptimal is not a known final layout. The barrier then covers all commands with
// all memory writes and reads, and one warning names both layouts.
TEST(OutputTransitionTest, UnknownLayoutsDegradeToAFullFlushWithAWarning)
{
    LogRecorder log;
    const VkImageMemoryBarrier2 barrier = OutputFinalization::MakeOutputTransition(
        kImageA, vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eGeneral, vk::ImageLayout::eColorAttachmentOptimal,
        kGraphicsFamily, kGraphicsFamily);

    EXPECT_EQ(barrier.srcStageMask, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT);
    EXPECT_EQ(barrier.srcAccessMask, VK_ACCESS_2_MEMORY_WRITE_BIT);
    EXPECT_EQ(barrier.dstStageMask, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT);
    EXPECT_EQ(barrier.dstAccessMask, VK_ACCESS_2_MEMORY_READ_BIT);
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{{"WARN", "Unknown external output transition requested. From General to "
                                                "ColorAttachmentOptimal. Degrading to full flush."}}));
}

// The range spans every mip level and array layer and takes its aspects from the format. The queue
// family indices pass through unchanged.
TEST(OutputTransitionTest, CoversTheWholeImageWithTheAspectsOfItsFormat)
{
    struct AspectCase
    {
        vk::Format format;
        VkImageAspectFlags aspect;
    };
    // A combined depth-stencil format sets both aspect bits; a depth-only format sets just the
    // depth bit.
    const std::vector<AspectCase> cases = {
        {vk::Format::eB8G8R8A8Unorm, VK_IMAGE_ASPECT_COLOR_BIT},
        {vk::Format::eD16Unorm, VK_IMAGE_ASPECT_DEPTH_BIT},
        {vk::Format::eD32Sfloat, VK_IMAGE_ASPECT_DEPTH_BIT},
        {vk::Format::eD24UnormS8Uint, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT},
    };
    for(const AspectCase& test : cases)
    {
        SCOPED_TRACE(vk::to_string(test.format));
        // Two different families show that both indices go straight into the barrier.
        const VkImageMemoryBarrier2 barrier = OutputFinalization::MakeOutputTransition(
            kImageA, test.format, vk::ImageLayout::eTransferDstOptimal, vk::ImageLayout::eShaderReadOnlyOptimal,
            kGraphicsFamily, kTransferFamily);
        EXPECT_EQ(barrier.subresourceRange.aspectMask, test.aspect);
        EXPECT_EQ(barrier.subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS);
        EXPECT_EQ(barrier.subresourceRange.layerCount, VK_REMAINING_ARRAY_LAYERS);
        // Source and destination families are copied from the arguments, not from the output's
        // layouts.
        EXPECT_EQ(barrier.srcQueueFamilyIndex, kGraphicsFamily);
        EXPECT_EQ(barrier.dstQueueFamilyIndex, kTransferFamily);
    }
}

// --- The outputs' last submissions -------------------------------------------------------------------------------

OutputFinalization::Output MakeOutput(VkImage image, vk::ImageLayout current, vk::ImageLayout final,
                                      uint32_t family = kGraphicsFamily, VkSemaphore ready = VK_NULL_HANDLE,
                                      VkSemaphore handOver = VK_NULL_HANDLE)
{
    // Fields in order are image, format, current layout, final layout, family, ready semaphore and
    // hand-over semaphore. The format is fixed because these tests do not vary it.
    return {image, vk::Format::eB8G8R8A8Unorm, current, final, family, ready, handOver};
}

// An output still in eUndefined was never rendered into. It is cleared and transitioned only when
// its final layout promises contents; an eUndefined final layout gets neither.
TEST(OutputFinalizationTest, ClearsAnUntouchedOutputOnlyWhenItsConsumerExpectsContents)
{
    struct Case
    {
        const char* name;
        vk::ImageLayout final;
        bool cleared;
        bool transitioned;
        vk::ImageLayout layoutAfter;
    };
    const std::vector<Case> cases = {
        {"presented", vk::ImageLayout::ePresentSrcKHR, true, true, vk::ImageLayout::ePresentSrcKHR},
        {"read back", vk::ImageLayout::eTransferSrcOptimal, true, true, vk::ImageLayout::eTransferSrcOptimal},
        {"sampled", vk::ImageLayout::eShaderReadOnlyOptimal, true, true, vk::ImageLayout::eShaderReadOnlyOptimal},
        {"left alone", vk::ImageLayout::eUndefined, false, false, vk::ImageLayout::eUndefined},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::vector<OutputFinalization::Output> outputs = {
            MakeOutput(kImageA, vk::ImageLayout::eUndefined, test.final)};
        const OutputFinalization plan = OutputFinalization::Plan(outputs, kGraphicsFamily);

        ASSERT_EQ(plan.graphicsCommands.size(), 1u);
        const OutputFinalization::GraphicsCommands& commands = plan.graphicsCommands[0];
        EXPECT_EQ(commands.clearBarrier.has_value(), test.cleared);
        EXPECT_EQ(commands.transition.has_value(), test.transitioned);
        // The clear barrier moves the image from undefined to the transfer destination layout with
        // no source stage. The following transition then starts from that layout rather than from
        // undefined.
        if(test.cleared)
        {
            EXPECT_EQ(commands.clearBarrier->oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
            EXPECT_EQ(commands.clearBarrier->newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
            EXPECT_EQ(commands.clearBarrier->srcStageMask, VK_PIPELINE_STAGE_2_NONE);
            EXPECT_EQ(commands.clearBarrier->dstStageMask, 0x800000000ull);
            EXPECT_EQ(commands.clearBarrier->dstAccessMask, 0x10000ull);
            EXPECT_EQ(commands.transition->oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        }
        // layoutsAfter gives each output's layout once the plan has run. An output left alone
        // stays undefined.
        EXPECT_EQ(plan.layoutsAfter, std::vector<vk::ImageLayout>{test.layoutAfter});
    }
}

// A rendered output on the graphics family needs no clear and one transition. Its ready semaphore
// is signalled by the graphics submission, and no transfer submission is planned.
TEST(OutputFinalizationTest, APresentedOutputOfTheGraphicsFamilySignalsItsSemaphoreInTheFencedSubmission)
{
    const std::vector<OutputFinalization::Output> outputs = {MakeOutput(
        kImageA, vk::ImageLayout::eColorAttachmentOptimal, vk::ImageLayout::ePresentSrcKHR, kGraphicsFamily, kReadyA)};
    const OutputFinalization plan = OutputFinalization::Plan(outputs, kGraphicsFamily);

    ASSERT_EQ(plan.graphicsCommands.size(), 1u);
    EXPECT_FALSE(plan.graphicsCommands[0].clearBarrier.has_value());
    ASSERT_TRUE(plan.graphicsCommands[0].transition.has_value());
    const VkImageMemoryBarrier2& barrier = *plan.graphicsCommands[0].transition;
    EXPECT_EQ(barrier.srcStageMask, 0x400u);
    EXPECT_EQ(barrier.srcAccessMask, 0x100u);
    EXPECT_EQ(barrier.dstStageMask, 0x10000u);
    EXPECT_EQ(barrier.dstAccessMask, 0u);
    // Only A's ready semaphore is signalled, and it is signalled on the graphics side.
    EXPECT_EQ(plan.graphicsSignals, std::vector<VkSemaphore>{kReadyA});
    EXPECT_FALSE(plan.NeedsTransferSubmission());
    EXPECT_TRUE(plan.transferTransitions.empty());
    EXPECT_TRUE(plan.transferSignals.empty());
}

TEST(OutputFinalizationTest, AnOutputOfTheTransferFamilyIsHandedOverInAFollowingTransferSubmission)
{
    // Output A stays on the graphics family; B goes to the transfer family with its release-acquire semaphore.
    const std::vector<OutputFinalization::Output> outputs = {
        MakeOutput(kImageA, vk::ImageLayout::eColorAttachmentOptimal, vk::ImageLayout::ePresentSrcKHR, kGraphicsFamily,
                   kReadyA),
        MakeOutput(kImageB, vk::ImageLayout::eColorAttachmentOptimal, vk::ImageLayout::eTransferSrcOptimal,
                   kTransferFamily, kReadyB, kHandOverB),
    };
    const OutputFinalization plan = OutputFinalization::Plan(outputs, kGraphicsFamily);

    // The graphics submission releases B and signals the hand-over semaphore instead of B's ready semaphore.
    ASSERT_EQ(plan.graphicsCommands.size(), 2u);
    ASSERT_TRUE(plan.graphicsCommands[1].transition.has_value());
    const VkImageMemoryBarrier2 release = *plan.graphicsCommands[1].transition;
    EXPECT_EQ(release.image, kImageB);
    EXPECT_EQ(release.srcQueueFamilyIndex, kGraphicsFamily);
    EXPECT_EQ(release.dstQueueFamilyIndex, kTransferFamily);
    EXPECT_EQ(release.oldLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(release.newLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Signals keep output order: A's ready semaphore comes first, then B's hand-over.
    EXPECT_EQ(plan.graphicsSignals, (std::vector<VkSemaphore>{kReadyA, kHandOverB}));

    // The transfer submission waits for the hand-over, acquires B with the same barrier, signals B's ready
    // semaphore and carries the fence.
    EXPECT_TRUE(plan.NeedsTransferSubmission());
    EXPECT_EQ(plan.transferWaits, std::vector<VkSemaphore>{kHandOverB});
    ASSERT_EQ(plan.transferTransitions.size(), 1u);
    const VkImageMemoryBarrier2& acquire = plan.transferTransitions[0];
    EXPECT_EQ(acquire.image, kImageB);
    // The acquire repeats the release's families, layouts and stages, so the two halves of the
    // ownership transfer describe the same change.
    EXPECT_EQ(acquire.srcQueueFamilyIndex, release.srcQueueFamilyIndex);
    EXPECT_EQ(acquire.dstQueueFamilyIndex, release.dstQueueFamilyIndex);
    EXPECT_EQ(acquire.oldLayout, release.oldLayout);
    EXPECT_EQ(acquire.newLayout, release.newLayout);
    EXPECT_EQ(acquire.srcStageMask, release.srcStageMask);
    EXPECT_EQ(acquire.dstStageMask, release.dstStageMask);
    // B's ready semaphore is signalled after the acquire, so anyone waiting on it sees the image
    // already on the transfer family.
    EXPECT_EQ(plan.transferSignals, std::vector<VkSemaphore>{kReadyB});
    // layoutsAfter lists final layouts in output order, whichever queue finishes each image.
    EXPECT_EQ(plan.layoutsAfter,
              (std::vector<vk::ImageLayout>{vk::ImageLayout::ePresentSrcKHR, vk::ImageLayout::eTransferSrcOptimal}));
}

// Both paths together: the untouched output is cleared on graphics first, so the transfer acquire
// starts from the transfer destination layout at the transfer stage.
TEST(OutputFinalizationTest, AnUntouchedTransferOutputIsClearedBeforeItIsReleased)
{
    const std::vector<OutputFinalization::Output> outputs = {MakeOutput(kImageB, vk::ImageLayout::eUndefined,
                                                                        vk::ImageLayout::eShaderReadOnlyOptimal,
                                                                        kTransferFamily, VK_NULL_HANDLE, kHandOverB)};
    const OutputFinalization plan = OutputFinalization::Plan(outputs, kGraphicsFamily);

    ASSERT_TRUE(plan.graphicsCommands[0].clearBarrier.has_value());
    ASSERT_EQ(plan.transferTransitions.size(), 1u);
    // The acquire starts from the clear's layout, not from the undefined layout the output began
    // in.
    EXPECT_EQ(plan.transferTransitions[0].oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(plan.transferTransitions[0].srcStageMask, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
    // The hand-over semaphore is still signalled on graphics and waited on by transfer, even
    // though no ready semaphore was given.
    EXPECT_EQ(plan.graphicsSignals, std::vector<VkSemaphore>{kHandOverB});
    EXPECT_EQ(plan.transferWaits, std::vector<VkSemaphore>{kHandOverB});
    // With a null ready semaphore, the transfer side has nothing to signal.
    EXPECT_TRUE(plan.transferSignals.empty());
}

// --- Framebuffer descriptions -------------------------------------------------------------------------------------

FrameGraph::FramebufferAttachment MakeAttachment(vk::Format format, VkImageView view, bool cleared,
                                                 vk::ImageLayout layout = vk::ImageLayout::eColorAttachmentOptimal)
{
    // Every attachment gets the same 256x128 extent with two layers, so the extent checks cannot
    // tell which attachment supplied it.
    FrameGraph::FramebufferAttachment attachment;
    attachment.format = format;
    attachment.layout = layout;
    attachment.cleared = cleared;
    attachment.view = view;
    attachment.width = 256;
    attachment.height = 128;
    attachment.layers = 2;
    return attachment;
}

// A colour attachment is paired with one candidate format in second place. A depth format takes
// the depth-stencil slot and leaves one colour view; any other format becomes a second colour
// view.
TEST(FramebufferDescriptionTest, TheFiveDepthFormatsBecomeTheDepthStencilAttachment)
{
    // Seven consecutive raw format codes are cast to vk::Format; five of them must count as
    // depth-stencil.
    for(const int32_t code : {124, 125, 126, 127, 128, 129, 130})
    {
        const vk::Format format = vk::Format(code);
        SCOPED_TRACE(vk::to_string(format));
        const std::vector<FrameGraph::FramebufferAttachment> attachments = {
            MakeAttachment(vk::Format::eR8G8B8A8Unorm, kViewA, true), MakeAttachment(format, kViewB, true)};
        const FramebufferLayout layout = FrameGraph::BuildFramebufferDescription(attachments);

        // 125 (X8D24UnormPack32) and 127 (S8Uint) are not in the list: they count as colour attachments.
        const bool depth = code != 125 && code != 127;
        EXPECT_EQ(FrameGraph::IsDepthStencilFormat(format), depth);
        EXPECT_EQ(layout.renderPassLayout.depthStencilAttachment.has_value(), depth);
        EXPECT_EQ(layout.depthStencilView, depth ? kViewB : VK_NULL_HANDLE);
        // The count shows that a depth view is never counted among the colour views.
        EXPECT_EQ(layout.colorViewCount, depth ? 1u : 2u);
    }
}

// Width, height and layers come from the first attachment. With two depth attachments, the later
// one replaces the earlier in the depth slot, and its load op is eLoad because it is not cleared.
TEST(FramebufferDescriptionTest, TakesExtentFromTheFirstAttachmentAndTheLastDepthAttachmentWins)
{
    const std::vector<FrameGraph::FramebufferAttachment> attachments = {
        MakeAttachment(vk::Format::eB8G8R8A8Unorm, kViewA, false),
        MakeAttachment(vk::Format::eD16Unorm, kViewB, true, vk::ImageLayout::eDepthStencilAttachmentOptimal),
        MakeAttachment(vk::Format::eD32Sfloat, kViewC, false, vk::ImageLayout::eDepthStencilAttachmentOptimal),
    };
    const FramebufferLayout layout = FrameGraph::BuildFramebufferDescription(attachments);

    EXPECT_EQ(layout.width, 256u);
    EXPECT_EQ(layout.height, 128u);
    EXPECT_EQ(layout.layers, 2u);
    // These attachments are single-sampled, so no multisampled colour views are produced.
    EXPECT_EQ(layout.samples, uint32_t(VK_SAMPLE_COUNT_1_BIT));
    EXPECT_EQ(layout.renderPassLayout.numMultiSamples, uint32_t(VK_SAMPLE_COUNT_1_BIT));
    EXPECT_EQ(layout.multisampledColorViewCount, 0u);
    ASSERT_EQ(layout.renderPassLayout.colorAttachments.size(), 1u);
    EXPECT_EQ(layout.renderPassLayout.colorAttachments[0],
              (AttachmentLayout{vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal,
                                vk::AttachmentLoadOp::eLoad}));
    EXPECT_EQ(layout.colorViews[0], kViewA);
    EXPECT_EQ(layout.renderPassLayout.depthStencilAttachment,
              (AttachmentLayout{vk::Format::eD32Sfloat, vk::ImageLayout::eDepthStencilAttachmentOptimal,
                                vk::AttachmentLoadOp::eLoad}));
    EXPECT_EQ(layout.depthStencilView, kViewC);
}

// Each load op follows its attachment's cleared flag, and colour views keep the order of the
// attachments.
TEST(FramebufferDescriptionTest, ClearedAttachmentsClearAndTheOthersLoadTheirContents)
{
    const std::vector<FrameGraph::FramebufferAttachment> attachments = {
        MakeAttachment(vk::Format::eR8G8B8A8Unorm, kViewA, true),
        MakeAttachment(vk::Format::eR8G8B8A8Unorm, kViewB, false),
    };
    const FramebufferLayout layout = FrameGraph::BuildFramebufferDescription(attachments);

    ASSERT_EQ(layout.renderPassLayout.colorAttachments.size(), 2u);
    EXPECT_EQ(layout.renderPassLayout.colorAttachments[0].loadOp, vk::AttachmentLoadOp::eClear);
    EXPECT_EQ(layout.renderPassLayout.colorAttachments[1].loadOp, vk::AttachmentLoadOp::eLoad);
    EXPECT_EQ(layout.colorViews[1], kViewB);
}

// In a graphics pass, an attachment without a clear value counts as read-only because its old
// contents are loaded, while a cleared one counts as a write. A compute record reports any queried
// image as a write.
TEST(AttachmentAccessTest, AGraphicsPassReadsTheOldContentsOfTheAttachmentsItDoesNotClear)
{
    // Colour attachment without a clear value, depth attachment with one.
    const FrameGraphImageID colour{0, 1};
    const FrameGraphImageID depth{1, 1};
    PassInfoGfx graphics;
    graphics.outputAttachments = {{colour, 0x400, vk::ImageLayout::eColorAttachmentOptimal},
                                  {depth, 0x200, vk::ImageLayout::eDepthStencilAttachmentOptimal}};
    graphics.clearValues.emplace(depth, vk::ClearValue(vk::ClearDepthStencilValue(1.0f, 0)));
    // The record variant is built in place as its graphics alternative.
    const FrameGraph::PassRecord record(std::in_place_type<PassInfoGfx>, std::move(graphics));

    EXPECT_EQ(FrameGraph::GetAttachmentAccess(record, colour), ImageAccess::ReadOnly);
    EXPECT_EQ(FrameGraph::GetAttachmentAccess(record, depth), ImageAccess::Write);

    // A default compute record holds no attachments, yet the colour identifier still reports
    // Write.
    const FrameGraph::PassRecord compute(std::in_place_type<PassInfoCompute>);
    EXPECT_EQ(FrameGraph::GetAttachmentAccess(compute, colour), ImageAccess::Write);
}

// --- Clear values -------------------------------------------------------------------------------------------------

vk::ClearValue Colour(float red)
{
    // Only red varies, so each case's colour values can be told apart.
    return vk::ClearValue(vk::ClearColorValue(red, 0.5f, 0.25f, 1.0f));
}

vk::ClearValue Depth(float depth)
{
    // Stencil is fixed at 3 and only the depth varies.
    return vk::ClearValue(vk::ClearDepthStencilValue(depth, 3));
}

// A clear value is a union: a colour value is compared as four floats, a depth-stencil value as its two fields
// (the bytes past them are never written).
struct Expected
{
    vk::ClearValue value;
    bool depth = false;
};

// C and D mark which member of the union the comparison should read.
Expected C(const vk::ClearValue& value)
{
    return {value, false};
}

Expected D(const vk::ClearValue& value)
{
    return {value, true};
}

bool Same(const vk::ClearValue& actual, const Expected& expected)
{
    if(expected.depth)
    {
        return actual.depthStencil.depth == expected.value.depthStencil.depth &&
               actual.depthStencil.stencil == expected.value.depthStencil.stencil;
    }
    // Compares the bits of four floats, so 0.0 and -0.0 differ, and a value-initialised
    // ClearValue{} matches only all-zero bits.
    return std::memcmp(actual.color.float32.data(), expected.value.color.float32.data(), 4 * sizeof(float)) == 0;
}

void ExpectClearValues(const std::vector<vk::ClearValue>& actual, const std::vector<Expected>& expected)
{
    // Stops on a size mismatch before the loop could index past the shorter vector.
    ASSERT_EQ(actual.size(), expected.size());
    for(size_t index = 0; index < actual.size(); ++index)
    {
        // The index in the message shows which position differs.
        EXPECT_TRUE(Same(actual[index], expected[index])) << "clear value " << index;
    }
}

// One colour value for two views gives the second view a zero value. With four samples the colour
// pair is repeated for the resolve attachments and the depth value appears twice, so 2 + 2 + 2 = 6
// entries.
TEST(ClearValuesTest, AMultisampledPassRepeatsColourAndDepthForItsResolveAttachments)
{
    const std::vector<vk::ClearValue> colours = {Colour(0.75f)};
    const std::vector<vk::ClearValue> values =
        PassProcessorGfx::MakeClearValues(colours, Depth(0.5f), 2, VK_SAMPLE_COUNT_4_BIT, true);

    ExpectClearValues(values, {C(Colour(0.75f)), C(vk::ClearValue{}), C(Colour(0.75f)), C(vk::ClearValue{}),
                               D(Depth(0.5f)), D(Depth(0.5f))});
}

// Three colour values for two views keep only the first two. Without a depth value the depth entry
// is 1.0 with stencil 0, and single sampling gives 2 + 1 = 3 entries.
TEST(ClearValuesTest, ColourValuesAreCutToTheViewsAndDepthDefaultsToOne)
{
    const std::vector<vk::ClearValue> colours = {Colour(0.1f), Colour(0.2f), Colour(0.3f)};
    const std::vector<vk::ClearValue> values =
        PassProcessorGfx::MakeClearValues(colours, std::nullopt, 2, VK_SAMPLE_COUNT_1_BIT, true);

    ExpectClearValues(values,
                      {C(Colour(0.1f)), C(Colour(0.2f)), D(vk::ClearValue(vk::ClearDepthStencilValue(1.0f, 0)))});
}

// Colour entries follow declaration order even with the depth attachment between them. The depth
// clear value is returned on its own, outside the colour list.
TEST(ClearValuesTest, ARenderTaskCollectsColourValuesInOrderAndTheDepthValueApart)
{
    const FrameGraphImageID colour0{0, 1};
    const FrameGraphImageID colour1{1, 1};
    const FrameGraphImageID depth{2, 1};
    PassInfoGfx pass;
    pass.outputAttachments = {{colour0, 0x400, vk::ImageLayout::eColorAttachmentOptimal},
                              {depth, 0x200, vk::ImageLayout::eDepthStencilAttachmentOptimal},
                              {colour1, 0x400, vk::ImageLayout::eColorAttachmentOptimal}};
    pass.clearValues.emplace(depth, Depth(0.25f));

    const RenderTask::ClearValues values = RenderTask::CollectClearValues(pass);

    // Two entries, for colour0 and colour1, both zero because neither has a clear value; the depth
    // attachment is not among them.
    ExpectClearValues(values.colour, {C(vk::ClearValue{}), C(vk::ClearValue{})});
    ASSERT_TRUE(values.depthStencil.has_value());
    EXPECT_TRUE(Same(*values.depthStencil, D(Depth(0.25f))));
}

} // namespace
} // namespace orle
