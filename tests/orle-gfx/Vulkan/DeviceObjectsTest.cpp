/*
 * Exercises the library's device-level wrappers on a headless device: fences, semaphores, shader
 * modules, descriptor counts and pools, timestamp query pools and asynchronous submission waits.
 * It then repeats their failure paths on a shim that fails one named driver call on demand.
 * DeviceObjectsTest runs against the working device. DeviceObjectsFaultTest calls Shim().FailNext
 * to make only the next call of one entry point return a chosen error, after which the same
 * factory succeeds again. Plain TEST cases cover the pieces that need no device:
 * DescriptorTypeCounts, TicksToNanoseconds and the wait functions. Submissions follow one order:
 * create a pool and command buffer, Begin and End it, attach a fence, submit, then wait.
 */
#include "DeviceObjectsTestSupport.h"
#include "VulkanTestLog.h"

#include "Support/HeadlessVulkanContext.h"
#include "Vulkan/AsyncSubmissionWait.h"
#include "Vulkan/DescriptorSetLayoutInfo.h"
#include "Vulkan/DescriptorTypeCounts.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanDescriptorPool.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanQueryPool.h"
#include "Vulkan/VulkanSemaphore.h"
#include "Vulkan/VulkanShaderModule.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

using DeviceObjectsTest = HeadlessVulkanTest;
using DeviceObjectsFaultTest = FaultyDriverTest;

// SPIR-V 1.0 of "#version 450 / layout(local_size_x = 1) in; / void main() {}", compiled by glslangValidator -V.
constexpr uint32_t kEmptyComputeShader[] = {
    0x07230203, 0x00010000, 0x0008000b, 0x0000000a, 0x00000000, 0x00020011, 0x00000001, 0x0006000b, 0x00000001,
    0x4c534c47, 0x6474732e, 0x3035342e, 0x00000000, 0x0003000e, 0x00000000, 0x00000001, 0x0005000f, 0x00000005,
    0x00000004, 0x6e69616d, 0x00000000, 0x00060010, 0x00000004, 0x00000011, 0x00000001, 0x00000001, 0x00000001,
    0x00030003, 0x00000002, 0x000001c2, 0x00040005, 0x00000004, 0x6e69616d, 0x00000000, 0x00040047, 0x00000009,
    0x0000000b, 0x00000019, 0x00020013, 0x00000002, 0x00030021, 0x00000003, 0x00000002, 0x00040015, 0x00000006,
    0x00000020, 0x00000000, 0x00040017, 0x00000007, 0x00000006, 0x00000003, 0x0004002b, 0x00000006, 0x00000008,
    0x00000001, 0x0006002c, 0x00000007, 0x00000009, 0x00000008, 0x00000008, 0x00000008, 0x00050036, 0x00000002,
    0x00000004, 0x00000000, 0x00000003, 0x000200f8, 0x00000005, 0x000100fd, 0x00010038,
};

// Builds counts from (type index, count) pairs; a repeated index keeps its last count, and an
// empty list gives all-zero counts.
DescriptorTypeCounts MakeCounts(std::initializer_list<std::pair<uint32_t, uint32_t>> indexAndCount)
{
    DescriptorTypeCounts counts;
    for(const auto& [index, count] : indexAndCount)
    {
        counts[index] = count;
    }
    return counts;
}

// As the pool-size test shows, indices follow VkDescriptorType order for the core types, so 2 is
// the sampled-image type and 6 the uniform buffer.
constexpr uint32_t kSampledImage = 2;
constexpr uint32_t kUniformBuffer = 6;

// --- Fences and semaphores ---------------------------------------------------------------------------------------

TEST_F(DeviceObjectsTest, AFenceStartsUnsignalledAndIsSignalledOnceItsSubmissionHasRun)
{
    VulkanQueueFamily& family = *Device().GetGraphicsQueueFamily();
    auto pool = VulkanCommandPool::Create(Device(), family, CommandBufferReset::WithPool);
    ASSERT_NE(pool, nullptr);
    auto commandBuffer = VulkanCommandBuffer::Create(*pool);
    auto fence = VulkanFence::Create(Device());
    ASSERT_NE(commandBuffer, nullptr);
    ASSERT_NE(fence, nullptr);
    // A new fence starts unsignalled, so its status is VK_NOT_READY before anything is submitted.
    EXPECT_EQ(Dispatch().vkGetFenceStatus(Device().GetHandle(), fence->GetHandle()), VK_NOT_READY);

    // An empty recording is enough, because the fence is signalled once the submission completes,
    // whatever it contains.
    ASSERT_TRUE(commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
    ASSERT_TRUE(commandBuffer->End());
    VulkanSubmitInfo submitInfo(commandBuffer.get());
    submitInfo.fence = fence.get();
    // The submit info is moved into the queue, so the fence object must stay alive until the wait
    // below.
    ASSERT_TRUE(family.GetQueue(0).Submit(std::move(submitInfo)));

    EXPECT_TRUE(fence->Wait());
    // After a successful Wait, the driver reports the fence as signalled.
    EXPECT_EQ(Dispatch().vkGetFenceStatus(Device().GetHandle(), fence->GetHandle()), VK_SUCCESS);
}

TEST_F(DeviceObjectsTest, ASemaphoreSignalledByOneSubmissionReleasesTheSubmissionThatWaitsOnIt)
{
    VulkanQueueFamily& family = *Device().GetGraphicsQueueFamily();
    auto pool = VulkanCommandPool::Create(Device(), family, CommandBufferReset::WithPool);
    ASSERT_NE(pool, nullptr);
    auto first = VulkanCommandBuffer::Create(*pool);
    auto second = VulkanCommandBuffer::Create(*pool);
    auto semaphore = VulkanSemaphore::Create(Device());
    auto fence = VulkanFence::Create(Device());
    // One combined check that all four objects exist before anything is recorded.
    ASSERT_TRUE(first && second && semaphore && fence);
    for(VulkanCommandBuffer* commandBuffer : {first.get(), second.get()})
    {
        ASSERT_TRUE(commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
        ASSERT_TRUE(commandBuffer->End());
    }

    VulkanSubmitInfo signalling(first.get());
    // The first submission signals the semaphore and the second waits on it at the top of the
    // pipe; both go to queue 0 in that order, so the signal is queued before the wait.
    signalling.AddSignalSemaphore(*semaphore);
    VulkanSubmitInfo waiting(second.get());
    waiting.AddWaitSemaphore(*semaphore, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
    waiting.fence = fence.get();
    ASSERT_TRUE(family.GetQueue(0).Submit(std::move(signalling)));
    ASSERT_TRUE(family.GetQueue(0).Submit(std::move(waiting)));

    // The validation layer checks that the semaphore is signalled before it is waited on; the fence that the
    // waiting submission signals shows that it ran.
    EXPECT_TRUE(fence->Wait());
}

// --- Shader modules ----------------------------------------------------------------------------------------------

TEST_F(DeviceObjectsTest, AShaderModuleKeepsItsStageAndACopyOfItsCode)
{
    std::vector<uint32_t> code(std::begin(kEmptyComputeShader), std::end(kEmptyComputeShader));
    auto module = VulkanShaderModule::Create(Device(), VK_SHADER_STAGE_COMPUTE_BIT, code);
    ASSERT_NE(module, nullptr);
    // Overwrites the caller's vector after creation; GetCode still returning the original words
    // shows that the module keeps its own copy.
    code.assign(code.size(), 0);

    EXPECT_NE(module->GetHandle(), VK_NULL_HANDLE);
    EXPECT_EQ(module->GetStage(), VK_SHADER_STAGE_COMPUTE_BIT);
    EXPECT_EQ(module->GetCode(), std::vector<uint32_t>(std::begin(kEmptyComputeShader), std::end(kEmptyComputeShader)));
}

TEST_F(DeviceObjectsTest, EmptyShaderCodeIsRefusedWithAMessage)
{
    LogRecorder log;
    // Empty code gives nullptr and the library's own error line, not a driver error code.
    EXPECT_EQ(VulkanShaderModule::Create(Device(), VK_SHADER_STAGE_FRAGMENT_BIT, {}), nullptr);
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed creating new shader module: the SPIR-V code is empty."));
}

// --- Descriptor counts and pools ---------------------------------------------------------------------------------

TEST(DescriptorTypeCountsTest, PoolSizesListOnlyTheTypesWithDescriptorsInTypeOrder)
{
    struct Case
    {
        DescriptorTypeCounts counts;
        std::vector<std::pair<VkDescriptorType, uint32_t>> expected;
    };
    // Counts are set out of type order, yet the expected sizes are sorted by type; zero-count
    // types are left out, and empty counts give no pool sizes at all.
    const Case cases[] = {
        {MakeCounts({{6, 2}, {1, 3}}),
         {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}}},
        {MakeCounts({{10, 1}, {0, 5}}), {{VK_DESCRIPTOR_TYPE_SAMPLER, 5}, {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 1}}},
        {MakeCounts({{11, 4}, {9, 7}}),
         {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 7}, {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 4}}},
        {DescriptorTypeCounts{}, {}},
    };
    for(const Case& testCase : cases)
    {
        std::vector<std::pair<VkDescriptorType, uint32_t>> poolSizes;
        for(const VkDescriptorPoolSize& size : testCase.counts.ToPoolSizes())
        {
            poolSizes.emplace_back(size.type, size.descriptorCount);
        }
        EXPECT_EQ(poolSizes, testCase.expected);
    }
}

TEST(DescriptorTypeCountsTest, EveryCountedTypeMapsBackToItsIndexAndOtherTypesToNone)
{
    // GetDescriptorType and GetIndex invert each other for every index below kTypeCount.
    for(uint32_t index = 0; index < DescriptorTypeCounts::kTypeCount; ++index)
    {
        EXPECT_EQ(DescriptorTypeCounts::GetIndex(DescriptorTypeCounts::GetDescriptorType(index)), index);
    }
    // A descriptor type the counts do not track has no index.
    EXPECT_EQ(DescriptorTypeCounts::GetIndex(vk::DescriptorType::eInlineUniformBlock), std::nullopt);
}

TEST(DescriptorTypeCountsTest, CanHoldComparesUsedPlusNeededWithTheCapacityOfEveryType)
{
    struct Case
    {
        const char* name;
        DescriptorTypeCounts used;
        DescriptorTypeCounts needed;
        bool expected;
    };
    // The capacity is 4 sampled images and 2 uniform buffers, and nothing of any other type.
    const DescriptorTypeCounts capacity = MakeCounts({{kSampledImage, 4}, {kUniformBuffer, 2}});
    // CanHold is true when used + needed fits within capacity for every type. In "exactly the
    // rest", 1 + 3 = 4 sampled and 0 + 2 = 2 uniform, both equal to capacity. In "one more", 1 + 4
    // = 5 > 4. Index 0 has capacity 0. 1 + UINT32_MAX would wrap to 0 in 32 bits, and it still
    // must not pass.
    const Case cases[] = {
        {"nothing needed", capacity, {}, true},
        {"exactly the rest", MakeCounts({{kSampledImage, 1}}), MakeCounts({{kSampledImage, 3}, {kUniformBuffer, 2}}),
         true},
        {"one more of one type", MakeCounts({{kSampledImage, 1}}), MakeCounts({{kSampledImage, 4}}), false},
        {"a type the capacity lacks", {}, MakeCounts({{0, 1}}), false},
        {"a need that would wrap around", MakeCounts({{kSampledImage, 1}}), MakeCounts({{kSampledImage, UINT32_MAX}}),
         false},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(capacity.CanHold(testCase.used, testCase.needed), testCase.expected) << testCase.name;
    }
}

TEST_F(DeviceObjectsTest, AllocatedSetsAddTheirNeedsToThePoolsBookkeepingUntilItIsReset)
{
    const DescriptorTypeCounts needs = MakeCounts({{kSampledImage, 2}});
    ScopedDescriptorSetLayout layout(Device(), needs);
    auto pool = VulkanDescriptorPool::Create(Device(), MakeCounts({{kSampledImage, 8}}), DescriptorSetFree::WithPool);
    ASSERT_NE(pool, nullptr);
    // A pool allows 256 sets, whatever its descriptor counts.
    EXPECT_EQ(pool->GetMaxSets(), 256u);

    std::vector<std::unique_ptr<VulkanDescriptorSet>> sets;
    for(int i = 0; i < 3; ++i)
    {
        sets.push_back(pool->AllocateDescriptorSet({layout.Get(), needs, 0, false}));
        ASSERT_NE(sets.back(), nullptr);
    }
    // Three sets of 2 sampled images use 6 of the 8.
    EXPECT_EQ(pool->GetUsed(), MakeCounts({{kSampledImage, 6}}));
    EXPECT_EQ(pool->GetSetCount(), 3u);
    // 2 are left, so one more set of 2 fits but a set of 3 does not.
    EXPECT_TRUE(pool->HasRoomFor(needs));
    EXPECT_FALSE(pool->HasRoomFor(MakeCounts({{kSampledImage, 3}})));

    // Sets are released before the pool is reset; afterwards the bookkeeping is zero and the full
    // capacity of 8 fits again.
    sets.clear();
    ASSERT_TRUE(pool->Reset());
    EXPECT_EQ(pool->GetUsed(), DescriptorTypeCounts{});
    EXPECT_EQ(pool->GetSetCount(), 0u);
    EXPECT_TRUE(pool->HasRoomFor(MakeCounts({{kSampledImage, 8}})));
}

TEST_F(DeviceObjectsTest, APoolHasNoRoomLeftOnceItHandedOut256Sets)
{
    const DescriptorTypeCounts needs = MakeCounts({{kUniformBuffer, 1}});
    ScopedDescriptorSetLayout layout(Device(), needs);
    // 1000 uniform buffers is far more than 256 sets of one each need, so only the set limit can
    // run out.
    auto pool =
        VulkanDescriptorPool::Create(Device(), MakeCounts({{kUniformBuffer, 1000}}), DescriptorSetFree::WithPool);
    ASSERT_NE(pool, nullptr);

    std::vector<std::unique_ptr<VulkanDescriptorSet>> sets;
    for(uint32_t i = 0; i < VulkanDescriptorPool::kMaxSets; ++i)
    {
        ASSERT_TRUE(pool->HasRoomFor(needs)) << "set " << i;
        sets.push_back(pool->AllocateDescriptorSet({layout.Get(), needs, 0, false}));
        ASSERT_NE(sets.back(), nullptr);
    }
    EXPECT_FALSE(pool->HasRoomFor(needs));
    // Once the set limit is reached, even empty needs find no room.
    EXPECT_FALSE(pool->HasRoomFor({}));
}

// --- Timestamp query pools ---------------------------------------------------------------------------------------

TEST_F(DeviceObjectsTest, TwoTimestampsWrittenOnTheGpuAreReadBackInOrder)
{
    auto queryPool = VulkanQueryPool::Create(Device(), 2, 0);
    ASSERT_NE(queryPool, nullptr);
    // Queries are reset from the host before the GPU writes them.
    queryPool->ResetFromHost();
    // Queries 0 and 1 are written at the top and bottom of the pipe in one recording, and
    // RunCommands must report success.
    ASSERT_TRUE(
        RunCommands(Device(),
                    [&](VulkanCommandBuffer& commandBuffer)
                    {
                        Dispatch().vkCmdWriteTimestamp(commandBuffer.GetHandle(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                                       queryPool->GetHandle(), 0);
                        Dispatch().vkCmdWriteTimestamp(commandBuffer.GetHandle(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                                                       queryPool->GetHandle(), 1);
                    }));

    std::array<uint64_t, 2> timestamps{};
    ASSERT_TRUE(queryPool->GetTimestamps(timestamps));
    // A written timestamp is nonzero here, and the later write is never smaller than the earlier
    // one.
    EXPECT_GT(timestamps[0], 0u);
    EXPECT_GE(timestamps[1], timestamps[0]);
}

TEST_F(DeviceObjectsTest, AskingForMoreTimestampsThanThePoolHoldsFailsAndLeavesTheValuesAlone)
{
    auto queryPool = VulkanQueryPool::Create(Device(), 2, 0);
    ASSERT_NE(queryPool, nullptr);
    LogRecorder log;
    // Sentinel values that would show any write.
    std::array<uint64_t, 3> timestamps{7, 7, 7};

    // Three values from a two-query pool are refused.
    EXPECT_FALSE(queryPool->GetTimestamps(timestamps));
    EXPECT_EQ(timestamps, (std::array<uint64_t, 3>{7, 7, 7}));
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed fetching timestamp values. Not enough active queries."));
}

TEST(VulkanQueryPoolTest, TicksBecomeNanosecondsByTheTimestampPeriodTruncated)
{
    struct Case
    {
        uint64_t ticks;
        float period;
        uint64_t expected;
    };
    // The result is ticks × period, truncated: 1000 × 1.5 = 1500 and 1000 × 0.5 = 500, while 3 ×
    // 0.4 = 1.2 gives 1. 2^40 at 1.0 stays exact, and 0 ticks give 0 at any period.
    const Case cases[] = {
        {1000, 1.5f, 1500}, {1000, 0.5f, 500}, {3, 0.4f, 1}, {uint64_t(1) << 40, 1.0f, uint64_t(1) << 40},
        {0, 52.08f, 0},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(VulkanQueryPool::TicksToNanoseconds(testCase.ticks, testCase.period), testCase.expected)
            << testCase.ticks << " ticks at " << testCase.period << " ns";
    }
}

TEST_F(DeviceObjectsTest, AQueryPoolWithoutQueriesIsRefused)
{
    LogRecorder log;
    // Zero queries are refused with the library's own message, not a driver error code.
    EXPECT_EQ(VulkanQueryPool::Create(Device(), 0, 0), nullptr);
    EXPECT_TRUE(
        HasLine(log, "ERRR",
                "Failed creating VulkanQueryPool with creation flags {}, error: a pool needs at least one query."));
}

// --- Waiting for asynchronous submissions ------------------------------------------------------------------------

std::unique_ptr<AsyncSubmissionEvent> MakeCompletedEvent(bool submitted)
{
    // An event that is already complete; true means the submission reached the driver and false
    // means it was refused.
    auto event = std::make_unique<AsyncSubmissionEvent>();
    event->Complete(submitted);
    return event;
}

TEST(AsyncSubmissionWaitTest, AWaitReportsWhetherTheAwaitedSubmissionReachedTheDriverAndEmptiesTheSlot)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<AsyncSubmissionEvent>()> makeSlot;
        bool expected;
    };
    // An empty slot counts as success. WaitForAsyncSubmission returns the event's result and
    // empties the slot. WaitAndReplaceAsyncSubmission returns the same result and leaves the
    // replacement in the slot.
    const Case cases[] = {
        {"an empty slot", [] { return nullptr; }, true},
        {"a submitted event", [] { return MakeCompletedEvent(true); }, true},
        {"a refused submission", [] { return MakeCompletedEvent(false); }, false},
    };
    for(const Case& testCase : cases)
    {
        std::unique_ptr<AsyncSubmissionEvent> slot = testCase.makeSlot();
        EXPECT_EQ(WaitForAsyncSubmission(slot), testCase.expected) << testCase.name;
        EXPECT_EQ(slot, nullptr) << testCase.name;

        // A fresh slot, because the first wait emptied it.
        slot = testCase.makeSlot();
        auto replacement = std::make_unique<AsyncSubmissionEvent>();
        AsyncSubmissionEvent* const expectedSlot = replacement.get();
        EXPECT_EQ(WaitAndReplaceAsyncSubmission(slot, std::move(replacement)), testCase.expected) << testCase.name;
        EXPECT_EQ(slot.get(), expectedSlot) << testCase.name;
    }
}

TEST(AsyncSubmissionWaitTest, AWaitReturnsOnlyAfterTheSubmitThreadCompletedTheEvent)
{
    std::unique_ptr<AsyncSubmissionEvent> slot = std::make_unique<AsyncSubmissionEvent>();
    AsyncSubmissionEvent* const event = slot.get();
    std::atomic<bool> completed{false};
    std::thread submitThread(
        [&]
        {
            // Once the waiter is inside its wait, so that the wait really blocks.
            while(event->GetWaiterCount() == 0)
            {
                std::this_thread::yield();
            }
            // Set before Complete, so once the wait returns the flag must already be true; a wait
            // that returned early could still find it false.
            completed = true;
            event->Complete(true);
        });

    EXPECT_TRUE(WaitForAsyncSubmission(slot));
    EXPECT_TRUE(completed);
    // Joined after the checks; by then Complete has run, so the thread has no more work to do.
    submitThread.join();
}

TEST_F(DeviceObjectsTest, AnAsyncSubmissionThatReachedTheDriverLetsTheCallerWaitOnItsFence)
{
    VulkanQueueFamily& family = *Device().GetGraphicsQueueFamily();
    auto pool = VulkanCommandPool::Create(Device(), family, CommandBufferReset::WithPool);
    ASSERT_NE(pool, nullptr);
    auto commandBuffer = VulkanCommandBuffer::Create(*pool);
    auto fence = VulkanFence::Create(Device());
    ASSERT_TRUE(commandBuffer && fence);
    ASSERT_TRUE(commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
    ASSERT_TRUE(commandBuffer->End());
    VulkanSubmitInfo submitInfo(commandBuffer.get());
    submitInfo.fence = fence.get();

    // SubmitAsync returns an event for the submission; the fence is waited on only after that
    // event reports that the submission reached the driver.
    std::unique_ptr<AsyncSubmissionEvent> slot = family.SubmitAsync(submitInfo);
    ASSERT_TRUE(WaitForAsyncSubmission(slot));
    EXPECT_TRUE(fence->Wait());
}

// --- Driver failures ---------------------------------------------------------------------------------------------

TEST_F(DeviceObjectsFaultTest, EveryFactoryLogsTheDriversErrorAndReturnsNone)
{
    struct Case
    {
        const char* function;
        VkResult result;
        std::function<bool()> create;
        const char* message;
    };
    // Uniform-buffer counts shared by both descriptor pool cases.
    const DescriptorTypeCounts counts = MakeCounts({{kUniformBuffer, 4}});
    // Each case names the entry point to fail, the error to inject, a factory call that reports
    // whether an object came back, and the one error line expected. The messages show the flag
    // mapping: command pools made WithPool are Transient, and Individually adds
    // ResetCommandBuffer. Descriptor pools made WithPool have no flags, and Individually adds
    // FreeDescriptorSet.
    const Case cases[] = {
        {"vkCreateCommandPool", VK_ERROR_OUT_OF_DEVICE_MEMORY,
         [] {
             return VulkanCommandPool::Create(Device(), Device().GetQueueFamily(0), CommandBufferReset::WithPool) !=
                    nullptr;
         },
         "Failed creating VulkanCommandPool with creation flags { Transient }, error: ErrorOutOfDeviceMemory"},
        {"vkCreateCommandPool", VK_ERROR_OUT_OF_HOST_MEMORY,
         []
         {
             return VulkanCommandPool::Create(Device(), Device().GetQueueFamily(0), CommandBufferReset::Individually) !=
                    nullptr;
         },
         "Failed creating VulkanCommandPool with creation flags { Transient | ResetCommandBuffer }, error: "
         "ErrorOutOfHostMemory"},
        {"vkCreateSemaphore", VK_ERROR_OUT_OF_HOST_MEMORY, [] { return VulkanSemaphore::Create(Device()) != nullptr; },
         "Failed creating semaphore, error: ErrorOutOfHostMemory"},
        {"vkCreateFence", VK_ERROR_OUT_OF_DEVICE_MEMORY, [] { return VulkanFence::Create(Device()) != nullptr; },
         "Failed creating fence with creation flags {}, error: ErrorOutOfDeviceMemory"},
        {"vkCreateShaderModule", VK_ERROR_INVALID_SHADER_NV,
         []
         { return VulkanShaderModule::Create(Device(), VK_SHADER_STAGE_COMPUTE_BIT, kEmptyComputeShader) != nullptr; },
         "Failed creating new shader module: ErrorInvalidShaderNV"},
        {"vkCreateDescriptorPool", VK_ERROR_FRAGMENTATION,
         [&counts] { return VulkanDescriptorPool::Create(Device(), counts, DescriptorSetFree::WithPool) != nullptr; },
         "Failed creating VulkanDescriptorPool with creation flags {}, error: ErrorFragmentation"},
        {"vkCreateDescriptorPool", VK_ERROR_OUT_OF_HOST_MEMORY,
         [&counts]
         { return VulkanDescriptorPool::Create(Device(), counts, DescriptorSetFree::Individually) != nullptr; },
         "Failed creating VulkanDescriptorPool with creation flags { FreeDescriptorSet }, error: "
         "ErrorOutOfHostMemory"},
        {"vkCreateQueryPool", VK_ERROR_OUT_OF_DEVICE_MEMORY,
         [] { return VulkanQueryPool::Create(Device(), 4, 0) != nullptr; },
         "Failed creating VulkanQueryPool with creation flags {}, error: ErrorOutOfDeviceMemory"},
    };
    for(const Case& testCase : cases)
    {
        // A new recorder per case, so the line comparison sees only that case's output.
        LogRecorder log;
        // Fails only the next call of that entry point.
        Shim().FailNext(testCase.function, testCase.result);
        EXPECT_FALSE(testCase.create()) << testCase.function;
        // Exactly one line, an error carrying the injected code.
        EXPECT_EQ(log.GetLines(), (std::vector<files_test::LoggedLine>{{"ERRR", testCase.message}}))
            << testCase.function;
        // The same factory succeeds on retry, which shows the injected failure was used up.
        EXPECT_TRUE(testCase.create()) << testCase.function << " once the driver succeeds again";
    }
}

TEST_F(DeviceObjectsFaultTest, AFailedFenceWaitReportsFalse)
{
    auto fence = VulkanFence::Create(Device());
    ASSERT_NE(fence, nullptr);
    LogRecorder log;
    // A lost device during the wait makes Wait return false and log the error code.
    Shim().FailNext("vkWaitForFences", VK_ERROR_DEVICE_LOST);

    EXPECT_FALSE(fence->Wait());
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed waiting for fence with no timeout, error: ErrorDeviceLost"));
}

TEST_F(DeviceObjectsFaultTest, AnAsyncSubmissionTheDriverRefusedIsReportedSoThatNobodyWaitsOnItsFence)
{
    VulkanQueueFamily& family = Device().GetQueueFamily(0);
    auto pool = VulkanCommandPool::Create(Device(), family, CommandBufferReset::WithPool);
    ASSERT_NE(pool, nullptr);
    auto commandBuffer = VulkanCommandBuffer::Create(*pool);
    auto fence = VulkanFence::Create(Device());
    ASSERT_TRUE(commandBuffer && fence);
    ASSERT_TRUE(commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
    ASSERT_TRUE(commandBuffer->End());
    VulkanSubmitInfo submitInfo(commandBuffer.get());
    submitInfo.fence = fence.get();
    // The queue submission itself fails, so the command buffer never reaches the driver.
    Shim().FailNext("vkQueueSubmit", VK_ERROR_DEVICE_LOST);

    std::unique_ptr<AsyncSubmissionEvent> slot = family.SubmitAsync(submitInfo);
    // The refused submission is reported as false, and the null replacement leaves the slot empty.
    EXPECT_FALSE(WaitAndReplaceAsyncSubmission(slot, nullptr));
    // The fence was never submitted, so it stays unsignalled and must not be waited on.
    EXPECT_EQ(Device().GetDispatch().vkGetFenceStatus(Device().GetHandle(), fence->GetHandle()), VK_NOT_READY);
}

TEST_F(DeviceObjectsFaultTest, AFailedSetAllocationIsLoggedAndLeavesThePoolsBookkeepingUnchanged)
{
    const DescriptorTypeCounts needs = MakeCounts({{kSampledImage, 2}});
    ScopedDescriptorSetLayout layout(Device(), needs);
    auto pool = VulkanDescriptorPool::Create(Device(), MakeCounts({{kSampledImage, 8}}), DescriptorSetFree::WithPool);
    ASSERT_NE(pool, nullptr);
    // One successful set comes first, so the pool has bookkeeping to preserve.
    auto first = pool->AllocateDescriptorSet({layout.Get(), needs, 0, false});
    ASSERT_NE(first, nullptr);
    LogRecorder log;
    Shim().FailNext("vkAllocateDescriptorSets", VK_ERROR_OUT_OF_POOL_MEMORY);

    EXPECT_EQ(pool->AllocateDescriptorSet({layout.Get(), needs, 0, false}), nullptr);
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed creating descriptor set, error: ErrorOutOfPoolMemory"));
    // Still only the first set's 2 sampled images and one set.
    EXPECT_EQ(pool->GetUsed(), needs);
    EXPECT_EQ(pool->GetSetCount(), 1u);
}

TEST_F(DeviceObjectsFaultTest, AVariableDescriptorCountIsChainedOnlyWhenTheSetHasOne)
{
    const DescriptorTypeCounts needs = MakeCounts({{kSampledImage, 4}});
    ScopedDescriptorSetLayout layout(Device(), needs);
    auto pool = VulkanDescriptorPool::Create(Device(), MakeCounts({{kSampledImage, 8}}), DescriptorSetFree::WithPool);
    ASSERT_NE(pool, nullptr);

    // The layout has no variable-sized binding, so the driver ignores the chained count; only the chain is checked.
    auto withoutCount = pool->AllocateDescriptorSet({layout.Get(), needs, 3, false});
    // The same count of 3, but only this allocation asks for it to be chained.
    auto withCount = pool->AllocateDescriptorSet({layout.Get(), needs, 3, true});
    ASSERT_TRUE(withoutCount && withCount);

    // One entry per allocation: nothing chained for the first, a count of 3 for the second.
    EXPECT_EQ(GetVariableCounts(), (std::vector<std::optional<uint32_t>>{std::nullopt, 3u}));
}

TEST_F(DeviceObjectsFaultTest, AFailedTimestampReadIsLoggedAndLeavesTheValuesAlone)
{
    auto queryPool = VulkanQueryPool::Create(Device(), 2, 0);
    ASSERT_NE(queryPool, nullptr);
    LogRecorder log;
    Shim().FailNext("vkGetQueryPoolResults", VK_ERROR_DEVICE_LOST);
    // Sentinels that must survive a failed driver read.
    std::array<uint64_t, 2> timestamps{7, 7};

    EXPECT_FALSE(queryPool->GetTimestamps(timestamps));
    EXPECT_EQ(timestamps, (std::array<uint64_t, 2>{7, 7}));
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed fetching timestamp values: ErrorDeviceLost"));
}

} // namespace
} // namespace orle::vulkan_test
