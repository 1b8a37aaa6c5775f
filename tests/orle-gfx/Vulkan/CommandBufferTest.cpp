/*
 * Tests command buffer recording and the per-thread command pool and descriptor pool caches.
 * Recording is checked by copying a staging buffer into one mip level of an image and reading it
 * back unchanged. The cache tests use a second std::thread to show that each OS thread gets its
 * own pools, keyed by GetCurrentOsThreadId. Fault tests make one driver call fail through
 * Shim().FailNext and check the logged error and what the cache keeps. Descriptor tests read each
 * thread's pool list to count pools and the sets each one has handed out.
 */
#include "DeviceObjectsTestSupport.h"
#include "VulkanTestLog.h"

#include "Platform/OsThread.h"
#include "Support/HeadlessVulkanContext.h"
#include "Vulkan/DescriptorSetLayoutInfo.h"
#include "Vulkan/DescriptorTypeCounts.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/LayoutTransitions.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanCommandPoolCache.h"
#include "Vulkan/VulkanDescriptorPoolCache.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanStagingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

using CommandBufferTest = HeadlessVulkanTest;
using CommandBufferFaultTest = FaultyDriverTest;

// The two DescriptorTypeCounts slots these tests fill; every other slot keeps its default.
constexpr uint32_t kSampledImage = 2;
constexpr uint32_t kUniformBuffer = 6;

// Example: MakeCounts(4, 2) is a pool or set with 4 sampled images and 2 uniform buffers.
DescriptorTypeCounts MakeCounts(uint32_t sampledImages, uint32_t uniformBuffers)
{
    DescriptorTypeCounts counts;
    counts[kSampledImage] = sampledImages;
    counts[kUniformBuffer] = uniformBuffers;
    return counts;
}

// The calling thread's descriptor pools in a cache (none when the thread has no list).
const std::vector<std::unique_ptr<VulkanDescriptorPool>>* FindThreadPools(VulkanDescriptorPoolCache& cache)
{
    // Lookups happen on the calling thread, so a std::thread lambda sees its own list and not the
    // main thread's.
    const auto found = cache.GetPools().find(GetCurrentOsThreadId());
    return found != cache.GetPools().end() ? &found->second : nullptr;
}

// Zero both when the thread has no list and when its list is empty.
size_t CountThreadPools(VulkanDescriptorPoolCache& cache)
{
    const auto* pools = FindThreadPools(cache);
    return pools != nullptr ? pools->size() : 0;
}

// --- Recording -----------------------------------------------------------------------------------------------------

ImageFormat MakeColorFormat(ImageType type, uint32_t width, uint32_t height, uint32_t depth, uint64_t layers,
                            bool mipMapped)
{
    // RGBA8 is 4 bytes per texel, which the buffer size in the copy test relies on.
    return ImageFormat{type, width, height, depth, vk::Format::eR8G8B8A8Unorm, layers, mipMapped};
}

// One copy scenario: the image description, the mip level to fill, and the extent and layer count
// the copy region must come out with.
struct CopyCase
{
    const char* name;
    ImageFormat format;
    uint32_t mipLevel;
    VkExtent3D expectedExtent;
    uint32_t expectedLayers;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const CopyCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class CopyBufferToImageTest : public HeadlessVulkanTest, public ::testing::WithParamInterface<CopyCase>
{
};

TEST_P(CopyBufferToImageTest, UploadsFillTheWholeMipLevelOfEveryLayer)
{
    const CopyCase& testCase = GetParam();
    auto image = VulkanImage::Create(
        Device(), VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
        testCase.format, VK_SAMPLE_COUNT_1_BIT);
    ASSERT_NE(image, nullptr);

    // The region's extent is the chosen mip level's size, clamped to at least 1 per axis, and
    // covers every layer. For example, level 2 of an 8 by 2 image gives 2 by 1.
    const VkBufferImageCopy region = VulkanCommandBuffer::MakeCopyRegion(*image, testCase.mipLevel, 0, 0, 0);
    EXPECT_EQ(region.imageExtent.width, testCase.expectedExtent.width);
    EXPECT_EQ(region.imageExtent.height, testCase.expectedExtent.height);
    EXPECT_EQ(region.imageExtent.depth, testCase.expectedExtent.depth);
    EXPECT_EQ(region.imageSubresource.layerCount, testCase.expectedLayers);
    EXPECT_EQ(region.imageSubresource.mipLevel, testCase.mipLevel);
    EXPECT_EQ(region.imageSubresource.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT));

    // Texel count times 4 bytes; for example 4 * 4 * 1 * 3 layers * 4 is 192 bytes for the array
    // case.
    const uint64_t size = uint64_t(testCase.expectedExtent.width) * testCase.expectedExtent.height *
                          testCase.expectedExtent.depth * testCase.expectedLayers * 4;
    auto upload = VulkanStagingBuffer::Create(Device(), size, VulkanStagingBuffer::Mode::Upload);
    auto readBack = VulkanStagingBuffer::Create(Device(), size, VulkanStagingBuffer::Mode::ReadBack);
    ASSERT_TRUE(upload && readBack);
    std::vector<uint8_t> texels(size);
    for(size_t i = 0; i < texels.size(); ++i)
    {
        // Adding the mip level makes each level's data different, so a copy into the wrong level
        // can't pass.
        texels[i] = uint8_t(i * 7 + testCase.mipLevel + 1);
    }
    std::memcpy(upload->GetMappedData(), texels.data(), texels.size());
    ASSERT_TRUE(upload->Flush(0, VK_WHOLE_SIZE));

    const uint32_t mipLevel = testCase.mipLevel;
    ASSERT_TRUE(RunCommands(
        Device(),
        [&](VulkanCommandBuffer& commandBuffer)
        {
            // The image must be in transfer-destination layout before the copy writes it.
            commandBuffer.TransitionToTransferDst(*image);
            commandBuffer.CopyBufferToImage(upload->GetBuffer(), *image, mipLevel, 0, 0, 0);

            // Moves the image to transfer-source layout after the write, so the read-back copy
            // reads finished texels.
            const VkImageMemoryBarrier2 toSource =
                MakeImageBarrierForReading(*image, vk::ImageLayout::eTransferDstOptimal,
                                           vk::ImageLayout::eTransferSrcOptimal, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
            const VkDependencyInfo beforeReadBack{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                                                  .imageMemoryBarrierCount = 1,
                                                  .pImageMemoryBarriers = &toSource};
            Dispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &beforeReadBack);
            // The read-back reuses the same region, so it reads exactly what the upload filled.
            Dispatch().vkCmdCopyImageToBuffer(commandBuffer.GetHandle(), image->GetImage(),
                                              VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readBack->GetBuffer(), 1, &region);

            // Makes the copy's writes visible to host reads once the submission has finished.
            const VkMemoryBarrier2 toHost{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                                          .srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                          .srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                                          .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                                          .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT};
            const VkDependencyInfo beforeHostRead{
                .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO, .memoryBarrierCount = 1, .pMemoryBarriers = &toHost};
            Dispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &beforeHostRead);
        }));

    // Read-back memory may be non-coherent, so it is invalidated before the CPU compares.
    ASSERT_TRUE(readBack->Invalidate(0, VK_WHOLE_SIZE));
    EXPECT_EQ(std::memcmp(readBack->GetMappedData(), texels.data(), texels.size()), 0);
}

// The last case describes depth 64 on a 2D image, and the region must still have depth 1.
INSTANTIATE_TEST_SUITE_P(
    Images, CopyBufferToImageTest,
    ::testing::Values(
        CopyCase{"FirstLevel", MakeColorFormat(ImageType::Type2D, 8, 4, 1, 1, true), 0, {8, 4, 1}, 1},
        CopyCase{"SmallerLevel", MakeColorFormat(ImageType::Type2D, 8, 4, 1, 1, true), 1, {4, 2, 1}, 1},
        CopyCase{"LevelWithHeightClampedToOne", MakeColorFormat(ImageType::Type2D, 8, 2, 1, 1, true), 2, {2, 1, 1}, 1},
        CopyCase{"EveryLayerOfAnArray", MakeColorFormat(ImageType::Type2DArray, 4, 4, 1, 3, false), 0, {4, 4, 1}, 3},
        CopyCase{
            "DescriptionDeeperThanItsImage", MakeColorFormat(ImageType::Type2D, 1, 1, 64, 1, false), 0, {1, 1, 1}, 1}),
    [](const ::testing::TestParamInfo<CopyCase>& testInfo) { return std::string(testInfo.param.name); });

// --- Command pool cache --------------------------------------------------------------------------------------------

TEST_F(CommandBufferTest, EachThreadGetsCommandBuffersFromAPoolOfItsOwnAndAlwaysTheSameOne)
{
    // Pools come from the graphics family and are reset as a whole pool, not per command buffer.
    VulkanCommandPoolCache cache(Device(), *Device().GetGraphicsQueueFamily(), CommandBufferReset::WithPool);
    VkCommandPool otherThreadsPool = VK_NULL_HANDLE;
    std::thread otherThread(
        [&]
        {
            // The command buffer goes back to its pool on this thread, which owns the pool.
            if(auto commandBuffer = cache.AllocateCommandBuffer())
            {
                otherThreadsPool = commandBuffer->GetPool().GetHandle();
            }
        });
    // Joined before any comparison, so otherThreadsPool is final when it is read.
    otherThread.join();

    auto first = cache.AllocateCommandBuffer();
    auto second = cache.AllocateCommandBuffer();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetPool().GetHandle(), second->GetPool().GetHandle());
    EXPECT_NE(otherThreadsPool, VK_NULL_HANDLE);
    EXPECT_NE(otherThreadsPool, first->GetPool().GetHandle());
    // One pool for each of the two threads that allocated.
    EXPECT_EQ(cache.GetPools().size(), 2u);
}

TEST_F(CommandBufferTest, ResettingThePoolsLetsTheirCommandBuffersBeRecordedAgain)
{
    VulkanCommandPoolCache cache(Device(), *Device().GetGraphicsQueueFamily(), CommandBufferReset::WithPool);
    auto commandBuffer = cache.AllocateCommandBuffer();
    auto fence = VulkanFence::Create(Device());
    ASSERT_TRUE(commandBuffer && fence);
    ASSERT_TRUE(commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
    ASSERT_TRUE(commandBuffer->End());
    VulkanSubmitInfo submitInfo(commandBuffer.get());
    submitInfo.fence = fence.get();
    ASSERT_TRUE(Device().GetGraphicsQueueFamily()->GetQueue(0).Submit(std::move(submitInfo)));
    ASSERT_TRUE(fence->Wait());

    // Returns the submitted command buffer to the initial state through its pool. The fence wait
    // above ensures it is no longer in use.
    ASSERT_TRUE(cache.ResetPools());
    // The pools do not allow resetting a command buffer alone, so without the pool reset the validation layer
    // refuses to begin a command buffer that was submitted.
    EXPECT_TRUE(commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
    EXPECT_TRUE(commandBuffer->End());
}

TEST_F(CommandBufferFaultTest, AFailedCommandPoolCreationReturnsNoneAndTheNextCallTriesAgain)
{
    // Individually reset adds the ResetCommandBuffer flag seen in the expected log text.
    VulkanCommandPoolCache cache(Device(), Device().GetQueueFamily(0), CommandBufferReset::Individually);
    LogRecorder log;
    Shim().FailNext("vkCreateCommandPool", VK_ERROR_OUT_OF_DEVICE_MEMORY);

    // A failed pool creation returns null and stores no pool, so the next call creates one again.
    EXPECT_EQ(cache.AllocateCommandBuffer(), nullptr);
    EXPECT_TRUE(HasLine(log, "ERRR",
                        "Failed creating VulkanCommandPool with creation flags { Transient | ResetCommandBuffer }, "
                        "error: ErrorOutOfDeviceMemory"));

    auto commandBuffer = cache.AllocateCommandBuffer();
    ASSERT_NE(commandBuffer, nullptr);
    // After the retry, the thread's pool in the cache is the one that owns the new command buffer.
    EXPECT_EQ(cache.GetPools().at(GetCurrentOsThreadId()).get(), &commandBuffer->GetPool());
}

TEST_F(CommandBufferFaultTest, FailedRecordingStepsLogTheDriversErrorAndReturnFalse)
{
    struct Case
    {
        const char* function;
        std::function<bool(VulkanCommandBuffer&)> step;
        const char* message;
    };
    // Each case fails one driver call. The end case has to begin successfully first, so only
    // vkEndCommandBuffer fails.
    const Case cases[] = {
        {"vkAllocateCommandBuffers",
         [](VulkanCommandBuffer& commandBuffer)
         { return VulkanCommandBuffer::Create(commandBuffer.GetPool()) != nullptr; },
         "Failed creating command buffer, error: ErrorOutOfDeviceMemory"},
        {"vkBeginCommandBuffer",
         [](VulkanCommandBuffer& commandBuffer)
         { return commandBuffer.Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT); },
         "Failed beginning command buffer recording, error: ErrorOutOfDeviceMemory"},
        {"vkEndCommandBuffer",
         [](VulkanCommandBuffer& commandBuffer)
         { return commandBuffer.Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) && commandBuffer.End(); },
         "Failed ending command buffer recording, error: ErrorOutOfDeviceMemory"},
    };
    for(const Case& testCase : cases)
    {
        // A fresh pool and command buffer per case keeps one case's failure from affecting the
        // next.
        auto pool = VulkanCommandPool::Create(Device(), Device().GetQueueFamily(0), CommandBufferReset::WithPool);
        ASSERT_NE(pool, nullptr);
        auto commandBuffer = VulkanCommandBuffer::Create(*pool);
        ASSERT_NE(commandBuffer, nullptr);
        LogRecorder log;
        Shim().FailNext(testCase.function, VK_ERROR_OUT_OF_DEVICE_MEMORY);

        EXPECT_FALSE(testCase.step(*commandBuffer)) << testCase.function;
        // The expected log is exactly one error line, so any other logged line would fail the
        // case.
        EXPECT_EQ(log.GetLines(), (std::vector<files_test::LoggedLine>{{"ERRR", testCase.message}}))
            << testCase.function;
    }
}

// --- Descriptor pool cache -----------------------------------------------------------------------------------------

TEST_F(CommandBufferTest, ASetComesFromTheFirstPoolWithRoomForItAndOtherwiseFromANewPool)
{
    struct Case
    {
        const char* name;
        DescriptorTypeCounts secondSet;
        size_t expectedPools;
    };
    // After the first set the pool has 2 sampled images and 1 uniform buffer left. The second set
    // fits only if both types stay within that.
    const DescriptorTypeCounts poolSizes = MakeCounts(4, 2);
    const DescriptorTypeCounts firstSet = MakeCounts(2, 1);
    const Case cases[] = {
        {"exactly the remaining capacity", MakeCounts(2, 1), 1},
        {"one more descriptor of the type that runs out", MakeCounts(3, 1), 2},
        {"one more descriptor of another type", MakeCounts(2, 2), 2},
    };
    // Created once and shared, since every case uses the same first set.
    ScopedDescriptorSetLayout firstLayout(Device(), firstSet);
    for(const Case& testCase : cases)
    {
        // A fresh cache per case, so each case starts without pools.
        VulkanDescriptorPoolCache cache(Device(), poolSizes);
        ScopedDescriptorSetLayout secondLayout(Device(), testCase.secondSet);
        auto first = cache.AllocateDescriptorSet({firstLayout.Get(), firstSet, 0, false});
        auto second = cache.AllocateDescriptorSet({secondLayout.Get(), testCase.secondSet, 0, false});
        ASSERT_TRUE(first && second) << testCase.name;

        ASSERT_EQ(CountThreadPools(cache), testCase.expectedPools) << testCase.name;
        const auto& pools = *FindThreadPools(cache);
        // With one pool it holds both sets; otherwise the first pool keeps only the first set.
        EXPECT_EQ(pools.front()->GetSetCount(), testCase.expectedPools == 1 ? 2u : 1u) << testCase.name;
        // A pool created on overflow gets the same full capacity, not the size of the set that
        // overflowed.
        EXPECT_EQ(pools.back()->GetCapacity(), poolSizes) << testCase.name;
    }
}

// The pool's 1000 uniform buffers never run out, so only the set limit
// kVulkanDescriptorPool::kMaxSets can force a second pool.
TEST_F(CommandBufferTest, APoolThatHandedOut256SetsMakesTheCacheCreateAnother)
{
    const DescriptorTypeCounts needs = MakeCounts(0, 1);
    ScopedDescriptorSetLayout layout(Device(), needs);
    VulkanDescriptorPoolCache cache(Device(), MakeCounts(0, 1000));
    std::vector<std::unique_ptr<VulkanDescriptorSet>> sets;
    for(uint32_t i = 0; i < VulkanDescriptorPool::kMaxSets; ++i)
    {
        sets.push_back(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}));
        ASSERT_NE(sets.back(), nullptr);
    }
    EXPECT_EQ(CountThreadPools(cache), 1u);

    // One set past the limit goes to a new pool, which then holds just that set.
    sets.push_back(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}));
    ASSERT_NE(sets.back(), nullptr);
    ASSERT_EQ(CountThreadPools(cache), 2u);
    EXPECT_EQ(FindThreadPools(cache)->back()->GetSetCount(), 1u);
}

// The set needs 5 sampled images but a whole pool holds only 4, so no new pool could fit it. The
// cache refuses and creates nothing.
TEST_F(CommandBufferTest, ASetNeedingMoreThanAWholePoolIsRefusedWithoutCreatingAPool)
{
    const DescriptorTypeCounts needs = MakeCounts(5, 0);
    ScopedDescriptorSetLayout layout(Device(), needs);
    VulkanDescriptorPoolCache cache(Device(), MakeCounts(4, 4));
    LogRecorder log;

    EXPECT_EQ(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    EXPECT_TRUE(
        HasLine(log, "ERRR", "Failed creating descriptor set, it needs more descriptors than a whole pool holds."));
    EXPECT_EQ(CountThreadPools(cache), 0u);
}

TEST_F(CommandBufferTest, EachThreadGetsDescriptorSetsFromPoolsOfItsOwn)
{
    const DescriptorTypeCounts needs = MakeCounts(1, 0);
    ScopedDescriptorSetLayout layout(Device(), needs);
    VulkanDescriptorPoolCache cache(Device(), MakeCounts(4, 0));
    const VulkanDescriptorPool* otherThreadsPool = nullptr;
    // Allocates on another thread and records the pool that thread received.
    std::thread otherThread(
        [&]
        {
            if(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}))
            {
                otherThreadsPool = FindThreadPools(cache)->front().get();
            }
        });
    otherThread.join();

    ASSERT_NE(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    ASSERT_EQ(CountThreadPools(cache), 1u);
    ASSERT_NE(otherThreadsPool, nullptr);
    // The main thread's first set opens its own pool rather than joining the other thread's.
    EXPECT_NE(FindThreadPools(cache)->front().get(), otherThreadsPool);
    EXPECT_EQ(otherThreadsPool->GetSetCount(), 1u);
    EXPECT_EQ(FindThreadPools(cache)->front()->GetSetCount(), 1u);
}

// Three sets of 2 sampled images in pools of 4 fill the first pool and put the third set in a
// second pool. After the reset both pools are empty, and the next set goes back to the first.
TEST_F(CommandBufferTest, ResettingThePoolsLetsTheFirstPoolServeAgain)
{
    const DescriptorTypeCounts needs = MakeCounts(2, 0);
    ScopedDescriptorSetLayout layout(Device(), needs);
    VulkanDescriptorPoolCache cache(Device(), MakeCounts(4, 0));
    for(int i = 0; i < 3; ++i)
    {
        ASSERT_NE(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    }
    ASSERT_EQ(CountThreadPools(cache), 2u);

    ASSERT_TRUE(cache.ResetPools());
    for(const auto& pool : *FindThreadPools(cache))
    {
        EXPECT_EQ(pool->GetSetCount(), 0u);
        EXPECT_EQ(pool->GetUsed(), DescriptorTypeCounts{});
    }
    ASSERT_NE(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    EXPECT_EQ(FindThreadPools(cache)->front()->GetSetCount(), 1u);
    EXPECT_EQ(FindThreadPools(cache)->back()->GetSetCount(), 0u);
}

// The second allocation fails in the driver with fragmentation. The cache keeps the first pool
// with its one set and serves the set from a new pool.
TEST_F(CommandBufferFaultTest, APoolTheDriverRefusesASetIsKeptAndTheSetComesFromANewPool)
{
    const DescriptorTypeCounts needs = MakeCounts(1, 0);
    ScopedDescriptorSetLayout layout(Device(), needs);
    VulkanDescriptorPoolCache cache(Device(), MakeCounts(4, 0));
    ASSERT_NE(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    Shim().FailNext("vkAllocateDescriptorSets", VK_ERROR_FRAGMENTED_POOL);

    ASSERT_NE(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    ASSERT_EQ(CountThreadPools(cache), 2u);
    EXPECT_EQ(FindThreadPools(cache)->front()->GetSetCount(), 1u);
    EXPECT_EQ(FindThreadPools(cache)->back()->GetSetCount(), 1u);
}

// A failed pool creation stores no pool, and the next call creates one and succeeds.
TEST_F(CommandBufferFaultTest, AFailedDescriptorPoolCreationReturnsNoneAndKeepsNoPool)
{
    const DescriptorTypeCounts needs = MakeCounts(1, 0);
    ScopedDescriptorSetLayout layout(Device(), needs);
    VulkanDescriptorPoolCache cache(Device(), MakeCounts(4, 0));
    Shim().FailNext("vkCreateDescriptorPool", VK_ERROR_OUT_OF_HOST_MEMORY);

    EXPECT_EQ(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    EXPECT_EQ(CountThreadPools(cache), 0u);
    EXPECT_NE(cache.AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    EXPECT_EQ(CountThreadPools(cache), 1u);
}

} // namespace
} // namespace orle::vulkan_test
