/*
 * Tests MakeImageBarrierForReading and MakeImageBarrierForWriting, which build a
 * VkImageMemoryBarrier2 for a layout change. The table tests check both sides of each barrier. The
 * old layout picks the source stage and access. The new layout, together with the caller's stage
 * mask and, when writing, the format and ImageAccess, picks the destination. A layout outside the
 * table gets all-commands stages and memory-wide access on that side, and one warning is logged
 * for it. Further tests check the fields every barrier shares and the warning text, and a
 * parameterised test runs an upload, a fallback barrier and a copy on a real headless device.
 */
#include "DeviceObjectsTestSupport.h"
#include "VulkanTestLog.h"

#include "Support/HeadlessVulkanContext.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/LayoutTransitions.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanStagingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

// The barriers only carry the image handle; no image is made for the table tests.
const VkImage kImage = reinterpret_cast<VkImage>(uintptr_t{0x1234});

// The source stages the reading table uses for an image last used in any shader, as in its General
// and ShaderReadOnlyOptimal rows.
constexpr VkPipelineStageFlags2 kShaderStages = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT |
                                                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                                                VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
// On a side outside the table, the source waits on kAll with kAnyWrite, and the destination uses
// kAll with kAnyAccess, which covers both read and write.
constexpr VkPipelineStageFlags2 kAll = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
constexpr VkAccessFlags2 kAnyWrite = VK_ACCESS_2_MEMORY_WRITE_BIT;
constexpr VkAccessFlags2 kAnyAccess = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
// A destination mask of the caller's that no table entry uses, so that the tests see where it goes.
constexpr VkPipelineStageFlags2 kCallerStages = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;

// One barrier's expected sides, plus the number of warnings logged while that single barrier was
// built.
struct ExpectedSides
{
    VkPipelineStageFlags2 srcStage;
    VkAccessFlags2 srcAccess;
    VkPipelineStageFlags2 dstStage;
    VkAccessFlags2 dstAccess;
    size_t warnings;
};

// The name goes into every expectation, so a failing row shows its transition; the caller passes a
// log made for that barrier alone, so the warning count is per barrier.
void ExpectSides(const VkImageMemoryBarrier2& barrier, const ExpectedSides& expected, const LogRecorder& log,
                 const std::string& name)
{
    EXPECT_EQ(barrier.srcStageMask, expected.srcStage) << name;
    EXPECT_EQ(barrier.srcAccessMask, expected.srcAccess) << name;
    EXPECT_EQ(barrier.dstStageMask, expected.dstStage) << name;
    EXPECT_EQ(barrier.dstAccessMask, expected.dstAccess) << name;
    EXPECT_EQ(CountLines(log, "WARN"), expected.warnings) << name;
}

// For example "General -> ShaderReadOnlyOptimal".
std::string Describe(vk::ImageLayout oldLayout, vk::ImageLayout newLayout)
{
    return vk::to_string(oldLayout) + " -> " + vk::to_string(newLayout);
}

TEST(LayoutTransitionsTest, ReadingBarriersTakeTheirSidesFromTheTable)
{
    using L = vk::ImageLayout;
    struct Case
    {
        L oldLayout;
        L newLayout;
        ExpectedSides expected;
    };
    // A ShaderReadOnlyOptimal destination takes the caller's stages, while a TransferSrcOptimal
    // destination sets the transfer stage and ignores them. Undefined is outside the reading
    // table, unlike in the writing table, where it gives an empty source.
    const Case cases[] = {
        {L::eGeneral,
         L::eShaderReadOnlyOptimal,
         {kShaderStages, VK_ACCESS_2_SHADER_WRITE_BIT, kCallerStages, VK_ACCESS_2_SHADER_READ_BIT, 0}},
        {L::eColorAttachmentOptimal,
         L::eShaderReadOnlyOptimal,
         {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, kCallerStages,
          VK_ACCESS_2_SHADER_READ_BIT, 0}},
        {L::eDepthStencilAttachmentOptimal,
         L::eTransferSrcOptimal,
         {VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
          VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, 0}},
        {L::eShaderReadOnlyOptimal,
         L::eTransferSrcOptimal,
         {kShaderStages, VK_ACCESS_2_SHADER_READ_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
          0}},
        {L::eTransferSrcOptimal,
         L::eShaderReadOnlyOptimal,
         {VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, kCallerStages, VK_ACCESS_2_SHADER_READ_BIT,
          0}},
        // Outside the table on one side or both: all commands and every access on that side, one warning each.
        {L::eUndefined, L::eShaderReadOnlyOptimal, {kAll, kAnyWrite, kCallerStages, VK_ACCESS_2_SHADER_READ_BIT, 1}},
        {L::eTransferDstOptimal,
         L::eTransferSrcOptimal,
         {kAll, kAnyWrite, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, 1}},
        {L::eColorAttachmentOptimal,
         L::eGeneral,
         {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, kAll, kAnyAccess,
          1}},
        {L::eTransferDstOptimal, L::ePresentSrcKHR, {kAll, kAnyWrite, kAll, kAnyAccess, 2}},
    };
    // A fresh recorder per case keeps each row's warning count its own.
    for(const Case& testCase : cases)
    {
        LogRecorder log;
        const VkImageMemoryBarrier2 barrier = MakeImageBarrierForReading(
            kImage, vk::Format::eR8G8B8A8Unorm, testCase.oldLayout, testCase.newLayout, kCallerStages);
        ExpectSides(barrier, testCase.expected, log, Describe(testCase.oldLayout, testCase.newLayout));
    }
}

TEST(LayoutTransitionsTest, WritingBarriersTakeTheirSidesFromTheTableAndTheFormat)
{
    using L = vk::ImageLayout;
    using F = vk::Format;
    struct Case
    {
        F format;
        L oldLayout;
        L newLayout;
        ImageAccess access;
        ExpectedSides expected;
    };
    // An Undefined old layout gives an empty source, 0 and 0, with nothing to wait for. The
    // destination access depends on the new layout, the format and ImageAccess; General, for
    // example, gets shader write or shader read. A ShaderReadOnlyOptimal source gives all graphics
    // stages here, wider than the three shader stages the reading table uses.
    const Case cases[] = {
        {F::eR8G8B8A8Unorm,
         L::eUndefined,
         L::eColorAttachmentOptimal,
         ImageAccess::Write,
         {0, 0, kCallerStages, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, 0}},
        {F::eR8G8B8A8Unorm,
         L::eShaderReadOnlyOptimal,
         L::eColorAttachmentOptimal,
         ImageAccess::ReadOnly,
         {VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT, VK_ACCESS_2_SHADER_READ_BIT, kCallerStages,
          VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT, 0}},
        {F::eD32Sfloat,
         L::eUndefined,
         L::eDepthStencilAttachmentOptimal,
         ImageAccess::Write,
         {0, 0, kCallerStages, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0}},
        {F::eD24UnormS8Uint,
         L::eShaderReadOnlyOptimal,
         L::eDepthStencilAttachmentOptimal,
         ImageAccess::ReadOnly,
         {VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT, VK_ACCESS_2_SHADER_READ_BIT, kCallerStages,
          VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT, 0}},
        {F::eR32Sfloat,
         L::eUndefined,
         L::eGeneral,
         ImageAccess::Write,
         {0, 0, kCallerStages, VK_ACCESS_2_SHADER_WRITE_BIT, 0}},
        {F::eD16Unorm,
         L::eUndefined,
         L::eGeneral,
         ImageAccess::ReadOnly,
         {0, 0, kCallerStages, VK_ACCESS_2_SHADER_READ_BIT, 0}},
        // A depth image is no colour attachment, nor a colour image a depth one.
        {F::eD32Sfloat, L::eUndefined, L::eColorAttachmentOptimal, ImageAccess::Write, {0, 0, kAll, kAnyAccess, 1}},
        {F::eR8G8B8A8Unorm,
         L::eUndefined,
         L::eDepthStencilAttachmentOptimal,
         ImageAccess::Write,
         {0, 0, kAll, kAnyAccess, 1}},
        {F::eR8G8B8A8Unorm,
         L::eTransferDstOptimal,
         L::eColorAttachmentOptimal,
         ImageAccess::Write,
         {kAll, kAnyWrite, kCallerStages, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, 1}},
        {F::eR8G8B8A8Unorm,
         L::eColorAttachmentOptimal,
         L::eTransferDstOptimal,
         ImageAccess::Write,
         {kAll, kAnyWrite, kAll, kAnyAccess, 2}},
    };
    // Each row builds one writing barrier with its own format and ImageAccess, under the same
    // caller stage mask as the reading test.
    for(const Case& testCase : cases)
    {
        LogRecorder log;
        const VkImageMemoryBarrier2 barrier = MakeImageBarrierForWriting(
            kImage, testCase.format, testCase.oldLayout, testCase.newLayout, kCallerStages, testCase.access);
        ExpectSides(barrier, testCase.expected, log,
                    vk::to_string(testCase.format) + " " + Describe(testCase.oldLayout, testCase.newLayout));
    }
}

TEST(LayoutTransitionsTest, BarriersCoverTheWholeImageWithTheAspectsOfItsFormatAndTransferNoOwnership)
{
    struct Case
    {
        vk::Format format;
        VkImageAspectFlags aspects;
    };
    // Both combined depth-stencil formats expect the two aspects together; depth-only and colour
    // formats expect one aspect each.
    const Case cases[] = {
        {vk::Format::eB8G8R8A8Srgb, VK_IMAGE_ASPECT_COLOR_BIT},
        {vk::Format::eD16Unorm, VK_IMAGE_ASPECT_DEPTH_BIT},
        {vk::Format::eD24UnormS8Uint, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT},
        {vk::Format::eD32SfloatS8Uint, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT},
    };
    for(const Case& testCase : cases)
    {
        // One reading and one writing barrier per format; the fixed fields checked below must be
        // the same in both.
        const VkImageMemoryBarrier2 barriers[] = {
            MakeImageBarrierForReading(kImage, testCase.format, vk::ImageLayout::eGeneral,
                                       vk::ImageLayout::eShaderReadOnlyOptimal, kCallerStages),
            MakeImageBarrierForWriting(kImage, testCase.format, vk::ImageLayout::eUndefined, vk::ImageLayout::eGeneral,
                                       kCallerStages, ImageAccess::Write),
        };
        for(const VkImageMemoryBarrier2& barrier : barriers)
        {
            const std::string name = vk::to_string(testCase.format);
            EXPECT_EQ(barrier.sType, VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2) << name;
            EXPECT_EQ(barrier.pNext, nullptr) << name;
            EXPECT_EQ(barrier.image, kImage) << name;
            EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED) << name;
            EXPECT_EQ(barrier.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED) << name;
            EXPECT_EQ(barrier.subresourceRange.aspectMask, testCase.aspects) << name;
            EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 0u) << name;
            // The remaining-levels and remaining-layers values cover the whole image without
            // knowing its counts; this fits kImage, which stands for no real image.
            EXPECT_EQ(barrier.subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS) << name;
            EXPECT_EQ(barrier.subresourceRange.baseArrayLayer, 0u) << name;
            EXPECT_EQ(barrier.subresourceRange.layerCount, VK_REMAINING_ARRAY_LAYERS) << name;
        }
        // The layouts are copied into the barrier exactly as requested.
        EXPECT_EQ(barriers[0].oldLayout, VK_IMAGE_LAYOUT_GENERAL);
        EXPECT_EQ(barriers[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
}

TEST(LayoutTransitionsTest, AnUnknownTransitionIsWarnedAboutOncePerSideItMisses)
{
    LogRecorder log;
    (void)MakeImageBarrierForReading(kImage, vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eTransferDstOptimal,
                                     vk::ImageLayout::ePresentSrcKHR, kCallerStages);
    (void)MakeImageBarrierForWriting(kImage, vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eGeneral,
                                     vk::ImageLayout::eColorAttachmentOptimal, kCallerStages, ImageAccess::Write);

    // Logged twice, once for each side, because neither TransferDstOptimal as a reading source nor
    // PresentSrcKHR as a destination is in the table; the writing call logs once, since only
    // General as a writing source is outside it.
    const std::string reading = "Unknown layout transition requested. From TransferDstOptimal to PresentSrcKHR for "
                                "reading. Using conservative synchronization.";
    // The whole log is compared, so the number, order and level of the lines all count.
    EXPECT_EQ(log.GetLines(), (std::vector<files_test::LoggedLine>{
                                  {"WARN", reading},
                                  {"WARN", reading},
                                  {"WARN", "Unknown layout transition requested. From General to "
                                           "ColorAttachmentOptimal for writing. Using conservative synchronization."},
                              }));
}

// On the GPU, under synchronisation validation: an upload, a transition outside the table, then a copy that reads
// the image. The conservative sides must make the upload's writes and the layout change visible to that copy.
struct FallbackCase
{
    const char* name;
    // Both the barrier's new layout and the layout the copy reads the image in.
    vk::ImageLayout readLayout;
};

// Lets gtest print a case by its name in failure messages instead of its bytes.
void PrintTo(const FallbackCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class ConservativeFallbackTest : public HeadlessVulkanTest, public ::testing::WithParamInterface<FallbackCase>
{
};

TEST_P(ConservativeFallbackTest, LeavesNoHazardForTheNextAccess)
{
    const vk::ImageLayout readLayout = GetParam().readLayout;
    // 4x4 pixels of four bytes each, one layer, no mips: 4 * 4 * 4 = 64 bytes, the size of both
    // staging buffers.
    const ImageFormat format{ImageType::Type2D, 4, 4, 1, vk::Format::eR8G8B8A8Unorm, 1, false};
    auto image = VulkanImage::Create(
        Device(), VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
        format, VK_SAMPLE_COUNT_1_BIT);
    auto upload = VulkanStagingBuffer::Create(Device(), 64, VulkanStagingBuffer::Mode::Upload);
    auto readBack = VulkanStagingBuffer::Create(Device(), 64, VulkanStagingBuffer::Mode::ReadBack);
    ASSERT_TRUE(image && upload && readBack);
    // Made after creation, so only what the recorded commands log is counted.
    LogRecorder log;

    ASSERT_TRUE(
        RunCommands(Device(),
                    [&](VulkanCommandBuffer& commandBuffer)
                    {
                        commandBuffer.TransitionToTransferDst(*image);
                        commandBuffer.CopyBufferToImage(upload->GetBuffer(), *image, 0, 0, 0, 0);
                        // The overload that takes the image itself; the destination stage is
                        // transfer because a transfer copy follows.
                        const VkImageMemoryBarrier2 barrier = MakeImageBarrierForReading(
                            *image, vk::ImageLayout::eTransferDstOptimal, readLayout, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
                        // Fields left out are zero: no memory or buffer barriers and no dependency
                        // flags.
                        const VkDependencyInfo dependency{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                                          .imageMemoryBarrierCount = 1,
                                                          .pImageMemoryBarriers = &barrier};
                        Dispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &dependency);
                        const VkBufferImageCopy region = VulkanCommandBuffer::MakeCopyRegion(*image, 0, 0, 0, 0);
                        // Reads in readLayout, which must equal the barrier's new layout.
                        Dispatch().vkCmdCopyImageToBuffer(commandBuffer.GetHandle(), image->GetImage(),
                                                          VkImageLayout(readLayout), readBack->GetBuffer(), 1, &region);
                    }));
    // From the reading table, UnknownSource should warn once and UnknownSourceAndDestination
    // twice; GE only requires that the fallback path was taken.
    EXPECT_GE(CountLines(log, "WARN"), 1u);
}

// The parameter's name becomes the test name suffix, so each name must be a valid identifier and
// distinct.
INSTANTIATE_TEST_SUITE_P(ReadLayouts, ConservativeFallbackTest,
                         ::testing::Values(FallbackCase{"UnknownSource", vk::ImageLayout::eTransferSrcOptimal},
                                           FallbackCase{"UnknownSourceAndDestination", vk::ImageLayout::eGeneral}),
                         [](const ::testing::TestParamInfo<FallbackCase>& testInfo)
                         { return std::string(testInfo.param.name); });

} // namespace
} // namespace orle::vulkan_test
