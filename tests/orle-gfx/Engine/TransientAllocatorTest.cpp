/*
 * Exercises the per-frame transient allocator against a software GPU whose driver calls pass
 * through a shim. Each test builds a TransientFrame in SetUp: a garbage-bin list, a buffer
 * manager, a render-pass keeper and the allocator wired as a frame would use them. The shim
 * overrides record the command-pool, framebuffer, descriptor-pool and buffer calls in a shared,
 * mutex-guarded journal, and they can be told to fail the next calls of a name. The tests then
 * check several things. Streaming ranges are bumped through fixed-size blocks. Reset releases
 * objects in a set order. Each thread gets its own pools. A failed allocation is retried after one
 * reclamation pass. Descriptor pools count acceleration structures only when the device enabled
 * that extension.
 */
#include "Engine/TransientAllocator.h"

#include "../Vulkan/DeviceObjectsTestSupport.h"
#include "../Vulkan/VulkanTestLog.h"

#include "Engine/BufferManager.h"
#include "Engine/GarbageBin.h"
#include "Engine/GarbageBinList.h"
#include "Engine/RenderPassSource.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/RenderPassKeeper.h"
#include "Support/VulkanShim.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDescriptorSet.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFramebuffer.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanInstance.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanRenderPass.h"
#include "Vulkan/VulkanSoftwareBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

// Owned copy of the list's retry warning, compared against recorded log lines to count how often
// reclamation was triggered.
const std::string kRetryWarning(GarbageBinList::kAllocationRetryWarning);

using engine_test::RenderPassKeeper;

// A bin that only counts how often the reclamation protocol visits it.
class CountingBin final : public GarbageBin
{
public:
    // Called once per reclamation pass of the bin list; the retry tests expect exactly one per
    // failed allocation.
    void Collect() override { ++collects; }
    void Reclaim() override { ++reclaims; }

    int collects = 0;
    int reclaims = 0;
};

// One frame context's worth of what the allocator stands on, as the engine will wire it: the bin list with the
// buffer manager (and a counting bin) registered, the buffer manager and the render-pass keeper.
struct TransientFrame
{
    // The members are initialized in declaration order, so bins exists before the buffer manager
    // and allocator take references to it, and it is destroyed after them. Registration results
    // are discarded because a fresh list accepts both bins.
    explicit TransientFrame(VulkanDevice& device)
        : buffers(device, bins)
        , keeper(device)
        , allocator(device, buffers, keeper, bins)
    {
        (void)bins.Register(buffers);
        (void)bins.Register(countingBin);
    }

    // Releases the frame's objects while the buffer manager, keeper and bins the allocator refers
    // to are still alive.
    ~TransientFrame() { allocator.Reset(); }

    // Declared first so that every other member may hold a reference to it.
    GarbageBinList bins;
    CountingBin countingBin;
    BufferManager buffers;
    RenderPassKeeper keeper;
    TransientAllocator allocator;
};

// Process-wide record of the Vulkan calls the shim's overrides saw, in order, with the pool sizes of every
// descriptor pool created.
struct DriverJournal
{
    // Needed because several tests call the shimmed functions from a second std::thread.
    std::mutex lock;
    std::vector<std::string> calls;
    // One entry per vkCreateDescriptorPool call, recorded before the call may be made to fail.
    std::vector<DescriptorTypeCounts> descriptorPoolSizes;
};

// Shared by the static shim callbacks, which cannot reach the test object; ClearJournal empties it
// at the start of each test.
DriverJournal g_journal;

// Appends under the journal lock so that calls from concurrent threads keep a consistent order.
void Note(const char* name)
{
    std::lock_guard<std::mutex> guard(g_journal.lock);
    g_journal.calls.push_back(name);
}

// The software GPU behind a shim that notes the per-frame object calls (and can fail them with FailNext).
class TransientAllocatorTest : public ShimmedVulkanTest<TransientAllocatorTest>
{
public:
    // Registers only the calls the tests count or fail; every other Vulkan call reaches the driver
    // untouched.
    static void ConfigureShim(VulkanShim& shim)
    {
        Add(shim, "vkAllocateCommandBuffers", &AllocateCommandBuffers);
        Add(shim, "vkFreeCommandBuffers", &FreeCommandBuffers);
        Add(shim, "vkResetCommandPool", &ResetCommandPool);
        Add(shim, "vkCreateFramebuffer", &CreateFramebuffer);
        Add(shim, "vkDestroyFramebuffer", &DestroyFramebuffer);
        Add(shim, "vkCreateDescriptorPool", &CreateDescriptorPool);
        Add(shim, "vkAllocateDescriptorSets", &AllocateDescriptorSets);
        Add(shim, "vkResetDescriptorPool", &ResetDescriptorPool);
        Add(shim, "vkCreateBuffer", &CreateBuffer);
    }

protected:
    void SetUp() override
    {
        ShimmedVulkanTest<TransientAllocatorTest>::SetUp();
        // Cleared after the base setup so that device creation leaves no entries in the journal.
        ClearJournal();
        m_frame = std::make_unique<TransientFrame>(Device());
    }

    void TearDown() override
    {
        // The frame goes first: its Reset destroys framebuffers that refer to views of the images
        // in m_images.
        m_frame.reset();
        m_images.clear();
    }

    [[nodiscard]] TransientAllocator& Allocator() { return m_frame->allocator; }

    static void ClearJournal()
    {
        std::lock_guard<std::mutex> guard(g_journal.lock);
        g_journal.calls.clear();
        g_journal.descriptorPoolSizes.clear();
    }

    // The noted calls of these names, in order.
    [[nodiscard]] static std::vector<std::string> GetCalls(const std::vector<std::string>& names)
    {
        std::lock_guard<std::mutex> guard(g_journal.lock);
        std::vector<std::string> calls;
        // Filters while keeping the journal order, so a test can compare interleaved sequences of
        // several call names.
        std::copy_if(g_journal.calls.begin(), g_journal.calls.end(), std::back_inserter(calls),
                     [&names](const std::string& call)
                     { return std::find(names.begin(), names.end(), call) != names.end(); });
        return calls;
    }

    // Example: after two command-buffer allocations from different pools,
    // CountCalls("vkAllocateCommandBuffers") is 2.
    [[nodiscard]] static size_t CountCalls(const std::string& name) { return GetCalls({name}).size(); }

    [[nodiscard]] static std::vector<DescriptorTypeCounts> GetDescriptorPoolSizes()
    {
        std::lock_guard<std::mutex> guard(g_journal.lock);
        return g_journal.descriptorPoolSizes;
    }

    // A framebuffer layout over a new 16 x 16 colour image that lives until the end of the test.
    [[nodiscard]] FramebufferLayout MakeFramebufferLayout(vk::AttachmentLoadOp loadOp = vk::AttachmentLoadOp::eClear)
    {
        ImageFormat description;
        description.width = 16;
        description.height = 16;
        description.format = vk::Format::eB8G8R8A8Unorm;
        // Kept in m_images so that the view given to the framebuffer outlives it. EXPECT rather
        // than ASSERT is used because the helper returns a value; the null check below keeps a
        // failed creation from being dereferenced.
        m_images.push_back(VulkanImage::Create(Device(),
                                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                               description, VK_SAMPLE_COUNT_1_BIT));
        EXPECT_NE(m_images.back(), nullptr);

        FramebufferLayout layout;
        layout.width = 16;
        layout.height = 16;
        layout.renderPassLayout.colorAttachments.push_back(
            {vk::Format::eB8G8R8A8Unorm, vk::ImageLayout::eShaderReadOnlyOptimal, loadOp});
        // A failed image leaves a null view, so the caller's framebuffer creation fails instead of
        // the helper crashing.
        layout.colorViews[0] = m_images.back() ? m_images.back()->GetFullView() : VK_NULL_HANDLE;
        layout.colorViewCount = 1;
        return layout;
    }

    std::unique_ptr<TransientFrame> m_frame;
    std::vector<std::unique_ptr<VulkanImage>> m_images;

private:
    template <typename Function>
    static void Add(VulkanShim& shim, const char* name, Function function)
    {
        // The shim stores untyped pointers; Next casts the driver's function back to the matching
        // PFN type.
        shim.Override(name, reinterpret_cast<PFN_vkVoidFunction>(function));
    }

    template <typename Function>
    [[nodiscard]] static Function Next(const char* name)
    {
        return VulkanShim::Current().Next<Function>(name);
    }

    // Notes the call; true when the test made it fail, with the result to return.
    [[nodiscard]] static bool NoteAndFail(const char* name, VkResult& result)
    {
        Note(name);
        // Consumes one of the failures armed by FailNext for this name. When one remains, result
        // is set to the injected error and the driver is not called.
        return VulkanShim::Current().ConsumeFailure(name, result);
    }

    // Shared by graphics and transfer pools, so one failure budget covers whichever kind the test
    // allocates.
    static VKAPI_ATTR VkResult VKAPI_CALL AllocateCommandBuffers(VkDevice device,
                                                                 const VkCommandBufferAllocateInfo* info,
                                                                 VkCommandBuffer* commandBuffers)
    {
        VkResult result = VK_SUCCESS;
        return NoteAndFail("vkAllocateCommandBuffers", result)
                   ? result
                   : Next<PFN_vkAllocateCommandBuffers>("vkAllocateCommandBuffers")(device, info, commandBuffers);
    }

    // Returns nothing, so there is no failure to inject; the call is only noted and forwarded.
    static VKAPI_ATTR void VKAPI_CALL FreeCommandBuffers(VkDevice device, VkCommandPool pool, uint32_t count,
                                                         const VkCommandBuffer* commandBuffers)
    {
        Note("vkFreeCommandBuffers");
        Next<PFN_vkFreeCommandBuffers>("vkFreeCommandBuffers")(device, pool, count, commandBuffers);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL ResetCommandPool(VkDevice device, VkCommandPool pool,
                                                           VkCommandPoolResetFlags flags)
    {
        VkResult result = VK_SUCCESS;
        return NoteAndFail("vkResetCommandPool", result)
                   ? result
                   : Next<PFN_vkResetCommandPool>("vkResetCommandPool")(device, pool, flags);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateFramebuffer(VkDevice device, const VkFramebufferCreateInfo* info,
                                                            const VkAllocationCallbacks* allocator,
                                                            VkFramebuffer* framebuffer)
    {
        VkResult result = VK_SUCCESS;
        return NoteAndFail("vkCreateFramebuffer", result)
                   ? result
                   : Next<PFN_vkCreateFramebuffer>("vkCreateFramebuffer")(device, info, allocator, framebuffer);
    }

    static VKAPI_ATTR void VKAPI_CALL DestroyFramebuffer(VkDevice device, VkFramebuffer framebuffer,
                                                         const VkAllocationCallbacks* allocator)
    {
        Note("vkDestroyFramebuffer");
        Next<PFN_vkDestroyFramebuffer>("vkDestroyFramebuffer")(device, framebuffer, allocator);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateDescriptorPool(VkDevice device, const VkDescriptorPoolCreateInfo* info,
                                                               const VkAllocationCallbacks* allocator,
                                                               VkDescriptorPool* pool)
    {
        // Sums the requested counts per type; types that GetIndex does not map are skipped.
        DescriptorTypeCounts sizes;
        for(uint32_t i = 0; i < info->poolSizeCount; ++i)
        {
            if(const auto index = DescriptorTypeCounts::GetIndex(vk::DescriptorType(info->pPoolSizes[i].type)))
            {
                sizes[*index] += info->pPoolSizes[i].descriptorCount;
            }
        }
        {
            // Scoped separately so that the lock is released before NoteAndFail takes it again.
            std::lock_guard<std::mutex> guard(g_journal.lock);
            g_journal.descriptorPoolSizes.push_back(sizes);
        }
        VkResult result = VK_SUCCESS;
        return NoteAndFail("vkCreateDescriptorPool", result)
                   ? result
                   : Next<PFN_vkCreateDescriptorPool>("vkCreateDescriptorPool")(device, info, allocator, pool);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL AllocateDescriptorSets(VkDevice device,
                                                                 const VkDescriptorSetAllocateInfo* info,
                                                                 VkDescriptorSet* sets)
    {
        VkResult result = VK_SUCCESS;
        return NoteAndFail("vkAllocateDescriptorSets", result)
                   ? result
                   : Next<PFN_vkAllocateDescriptorSets>("vkAllocateDescriptorSets")(device, info, sets);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL ResetDescriptorPool(VkDevice device, VkDescriptorPool pool,
                                                              VkDescriptorPoolResetFlags flags)
    {
        VkResult result = VK_SUCCESS;
        return NoteAndFail("vkResetDescriptorPool", result)
                   ? result
                   : Next<PFN_vkResetDescriptorPool>("vkResetDescriptorPool")(device, pool, flags);
    }

    static VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                                       const VkAllocationCallbacks* allocator, VkBuffer* buffer)
    {
        VkResult result = VK_SUCCESS;
        return NoteAndFail("vkCreateBuffer", result)
                   ? result
                   : Next<PFN_vkCreateBuffer>("vkCreateBuffer")(device, info, allocator, buffer);
    }
};

// A descriptor set layout of two sampled images and a uniform buffer, with the counts the pools are asked for.
struct SampledSetLayout
{
    // Both the layout object and the info given to the allocator come from MakeCounts, so the
    // descriptor pool demand matches the real layout.
    explicit SampledSetLayout(const VulkanDevice& device)
        : layout(device, MakeCounts())
    {
        info.layout = layout.Get();
        info.counts = MakeCounts();
    }

    static DescriptorTypeCounts MakeCounts()
    {
        DescriptorTypeCounts counts;
        counts[2] = 2; // sampled images
        counts[6] = 1; // uniform buffer
        return counts;
    }

    ScopedDescriptorSetLayout layout;
    DescriptorSetLayoutInfo info;
};

// --- Streaming memory ----------------------------------------------------------------------------------------------

// One streaming request of a sequence: its size, the offset it must get, and the buffer it must land in, named by a
// letter; equal letters mean the same buffer, different letters different buffers, and 'D' marks a buffer of its
// own (one whose size is the request's, not a block's).
struct StreamingRequest
{
    // Requested byte count, also the size the returned range must report.
    uint64_t size;
    // Worked for an atom size of 64: a 100-byte range at 0 ends at 100, so the next range starts
    // at 128.
    uint64_t expectedOffset;
    char expectedBuffer;
};

struct StreamingCase
{
    const char* name;
    std::vector<StreamingRequest> requests;
};

// Lets gtest print a parameter by its case name instead of dumping its bytes.
void PrintTo(const StreamingCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class StreamingTest : public TransientAllocatorTest, public ::testing::WithParamInterface<StreamingCase>
{
};

TEST_P(StreamingTest, RangesAreBumpedThroughOneMebibyteBlocksAtTheNonCoherentAtomSize)
{
    // The offsets of the table are those of Mesa's software GPU.
    ASSERT_EQ(Device().GetPhysicalDevice().GetLimits().nonCoherentAtomSize, 64u);

    // Maps each letter of the table to the ID of the first buffer seen for it.
    std::map<char, uint64_t> bufferIds;
    // Holding every range keeps its block referenced, so no block can be recycled and its ID
    // reused within one sequence.
    std::vector<SoftAllocation> held;
    for(const StreamingRequest& request : GetParam().requests)
    {
        SCOPED_TRACE(testing::Message() << "request of " << request.size << " bytes");
        SoftAllocation range = Allocator().AllocateSoftBuffer(request.size);
        ASSERT_TRUE(range.IsValid());
        EXPECT_EQ(range.offset, request.expectedOffset);
        EXPECT_EQ(range.size, request.size);
        // The mapped pointer must agree with the offset, or writes would land outside the range.
        EXPECT_EQ(range.address, static_cast<uint8_t*>(range.handle.GetMappedAddress()) + range.offset);
        // Block-sized buffers are shared; a buffer sized to the request marks the dedicated path.
        EXPECT_EQ(range.handle.GetByteSize(),
                  request.expectedBuffer == 'D' ? request.size : TransientAllocator::kBlockSize);
        const VulkanSoftwareBuffer* buffer = m_frame->buffers.GetSoftwareBuffer(range.handle);
        ASSERT_NE(buffer, nullptr);
        // Checks the software buffer itself, not just the handle's reported size, so the memset
        // below stays inside the allocation.
        ASSERT_GE(buffer->GetSize(), range.offset + range.size);
        // The whole range is writable memory of that buffer.
        std::memset(range.address, 0x5a, range.size);

        // emplace returns the existing entry for a repeated letter, so the check below compares
        // against the buffer first seen for it.
        const auto [known, inserted] = bufferIds.emplace(request.expectedBuffer, range.handle.GetID());
        EXPECT_EQ(known->second, range.handle.GetID());
        // A new letter must not reuse the ID of any buffer already named by another letter.
        if(inserted)
        {
            for(const auto& [letter, id] : bufferIds)
            {
                EXPECT_TRUE(letter == request.expectedBuffer || id != range.handle.GetID())
                    << "the range landed in buffer " << letter;
            }
        }
        held.push_back(std::move(range));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, StreamingTest,
    ::testing::Values(StreamingCase{"SmallRangesShareABlock", {{100, 0, 'A'}, {100, 128, 'A'}, {1, 256, 'A'}}},
                      StreamingCase{"ARangeThatDoesNotFitStartsANewBlockAndTheOldOneIsDone",
                                    {{1000000, 0, 'A'}, {100000, 0, 'B'}, {10, 100032, 'B'}}},
                      StreamingCase{"ARangeThatFitsExactlyStaysInTheBlock", {{1000000, 0, 'A'}, {48576, 1000000, 'A'}}},
                      StreamingCase{"OneMebibyteFillsAFreshBlock", {{1048576, 0, 'A'}, {1, 0, 'B'}}},
                      StreamingCase{"OneMebibyteAfterASmallRangeNeedsAFreshBlock", {{100, 0, 'A'}, {1048576, 0, 'B'}}},
                      StreamingCase{"ALargerRangeGetsABufferOfItsOwnAndTheBlockStaysCurrent",
                                    {{100, 0, 'A'}, {1048577, 0, 'D'}, {100, 128, 'A'}}}),
    [](const ::testing::TestParamInfo<StreamingCase>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TransientAllocatorTest, UniformAndStorageRangesAlignToTheLargerOfTheAtomAndTheirOffsetLimit)
{
    struct UniformRecord
    {
        // Seventeen floats give a size that is not a multiple of the usual alignments, so padding
        // becomes visible.
        float values[17];
    };
    static_assert(sizeof(UniformRecord) == 68);
    const vk::PhysicalDeviceLimits& limits = Device().GetPhysicalDevice().GetLimits();
    const uint64_t uniformAlignment = std::max(limits.nonCoherentAtomSize, limits.minUniformBufferOffsetAlignment);
    const uint64_t storageAlignment = std::max(limits.nonCoherentAtomSize, limits.minStorageBufferOffsetAlignment);

    // Three bytes at offset 0, so the uniform range's offset shows how far three is rounded up.
    const SoftAllocation bytes = Allocator().AllocateSoftBuffer(3);
    const SoftAllocation uniform = Allocator().AllocateUniformData<UniformRecord>();
    const SoftAllocation storage = Allocator().AllocateStorageData(40);
    ASSERT_TRUE(bytes.IsValid() && uniform.IsValid() && storage.IsValid());
    EXPECT_EQ(uniform.size, 68u);
    // Three bytes rounded up to the uniform alignment give exactly that alignment, because the
    // alignment is at least three.
    EXPECT_EQ(uniform.offset, uniformAlignment);
    // Storage starts at the first multiple of its alignment at or after the uniform range's end,
    // as the bounds below pin down.
    EXPECT_EQ(storage.offset % storageAlignment, 0u);
    EXPECT_GE(storage.offset, uniform.offset + uniform.size);
    EXPECT_LT(storage.offset, uniform.offset + uniform.size + storageAlignment);
    // All three kinds of range are carved from the same current block.
    EXPECT_EQ(storage.handle.GetID(), bytes.handle.GetID());
}

TEST_F(TransientAllocatorTest, AfterResetTheNextRangeStartsANewBlockAtOffsetZero)
{
    SoftAllocation first = Allocator().AllocateSoftBuffer(100);
    const SoftAllocation second = Allocator().AllocateSoftBuffer(100);
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    EXPECT_EQ(second.offset, 128u);
    // The manager's entry, the allocator's block and the two ranges.
    EXPECT_EQ(first.handle.GetUseCount(), 4);

    Allocator().Reset();
    // Reset drops only the allocator's reference; the ranges held here keep the block alive.
    EXPECT_EQ(first.handle.GetUseCount(), 3);
    const SoftAllocation afterReset = Allocator().AllocateSoftBuffer(100);
    ASSERT_TRUE(afterReset.IsValid());
    EXPECT_EQ(afterReset.offset, 0u);
    // The old block is still referenced by the ranges held here, so the buffer manager had to supply another one.
    EXPECT_NE(afterReset.handle.GetID(), first.handle.GetID());
    // A different mapping, not just a different ID, shows the old memory is not being written by
    // the new frame.
    EXPECT_NE(afterReset.handle.GetMappedAddress(), first.handle.GetMappedAddress());
}

TEST_F(TransientAllocatorTest, AReleasedBlockIsCollectedAndServesALaterFrame)
{
    void* firstAddress = nullptr;
    {
        // Scoped so the only range referring to the block is gone before Reset.
        const SoftAllocation range = Allocator().AllocateSoftBuffer(100);
        ASSERT_TRUE(range.IsValid());
        firstAddress = range.handle.GetMappedAddress();
    }
    Allocator().Reset();
    // With the allocator's and the range's references gone, collection lets the buffer manager
    // reuse the block.
    m_frame->bins.CollectAll();

    const SoftAllocation next = Allocator().AllocateSoftBuffer(100);
    ASSERT_TRUE(next.IsValid());
    EXPECT_EQ(next.offset, 0u);
    // Same mapped memory, so the collected block was handed out again instead of a new buffer
    // being made.
    EXPECT_EQ(next.handle.GetMappedAddress(), firstAddress);
}

TEST_F(TransientAllocatorTest, AStreamingRequestTheBufferManagerCannotServeIsEmptyAndLeavesTheCurrentBlockAsItWas)
{
    const SoftAllocation first = Allocator().AllocateSoftBuffer(1000000);
    ASSERT_TRUE(first.IsValid());

    // 100000 bytes do not fit in the 48576 left and would need a new block; twice the block size
    // would need a dedicated buffer. Both paths depend on the buffer manager creating a buffer.
    for(const uint64_t size : {uint64_t(100000), uint64_t(2) * TransientAllocator::kBlockSize})
    {
        SCOPED_TRACE(testing::Message() << "request of " << size << " bytes");
        // The buffer manager tries twice, before and after its reclamation step.
        Shim().FailNext("vkCreateBuffer", VK_ERROR_OUT_OF_DEVICE_MEMORY, 2);
        const SoftAllocation failed = Allocator().AllocateSoftBuffer(size);
        EXPECT_FALSE(failed.IsValid());
        // A failed range reports zero offset and size and a null address, not values from the
        // current block.
        EXPECT_EQ(failed.offset, 0u);
        EXPECT_EQ(failed.size, 0u);
        EXPECT_EQ(failed.address, nullptr);
    }

    const SoftAllocation next = Allocator().AllocateSoftBuffer(100);
    ASSERT_TRUE(next.IsValid());
    EXPECT_EQ(next.handle.GetID(), first.handle.GetID());
    // 1000000 + 100 still fits, so the block current before the failures kept its offset and keeps
    // serving.
    EXPECT_EQ(next.offset, 1000000u);
}

// --- Command buffers, framebuffers and descriptor sets -------------------------------------------------------------

TEST_F(TransientAllocatorTest, EachThreadGetsCommandBuffersFromAPoolOfItsOwnPerQueueFamily)
{
    VkCommandPool otherThreadsPool = VK_NULL_HANDLE;
    // Runs and joins before the main thread allocates, so the pool this thread made is created
    // first and is separate.
    std::thread otherThread(
        [&]
        {
            if(VulkanCommandBuffer* commandBuffer = Allocator().AllocateGraphicsCommandBuffer())
            {
                otherThreadsPool = commandBuffer->GetPool().GetHandle();
            }
        });
    otherThread.join();

    VulkanCommandBuffer* first = Allocator().AllocateGraphicsCommandBuffer();
    VulkanCommandBuffer* second = Allocator().AllocateGraphicsCommandBuffer();
    VulkanCommandBuffer* transfer = Allocator().AllocateTransferCommandBuffer();
    ASSERT_TRUE(first && second && transfer);
    EXPECT_NE(first->GetHandle(), second->GetHandle());
    // Two buffers from one thread and family share a pool.
    EXPECT_EQ(first->GetPool().GetHandle(), second->GetPool().GetHandle());
    EXPECT_NE(otherThreadsPool, VK_NULL_HANDLE);
    EXPECT_NE(otherThreadsPool, first->GetPool().GetHandle());
    // Transfer buffers come from a pool of the transfer family, distinct from the graphics pool.
    EXPECT_NE(transfer->GetPool().GetHandle(), first->GetPool().GetHandle());
    EXPECT_EQ(&transfer->GetPool().GetFamily(), Device().GetTransferQueueFamily());
    EXPECT_EQ(&first->GetPool().GetFamily(), Device().GetGraphicsQueueFamily());

    // The command buffers of both threads can be recorded and submitted in the frame.
    ASSERT_TRUE(first->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));
    ASSERT_TRUE(first->End());
    auto fence = VulkanFence::Create(Device());
    ASSERT_NE(fence, nullptr);
    VulkanSubmitInfo submitInfo(first);
    submitInfo.fence = fence.get();
    // A real submit and fence wait show that the pooled command buffer is usable, not just
    // allocated.
    ASSERT_TRUE(Device().GetGraphicsQueueFamily()->GetQueue(0).Submit(std::move(submitInfo)));
    ASSERT_TRUE(fence->Wait());
}

TEST_F(TransientAllocatorTest, AFramebufferIsMadeForTheRenderPassTheSourceKeepsForItsLayout)
{
    const FramebufferLayout layout = MakeFramebufferLayout();
    VulkanFramebuffer* first = Allocator().CreateFramebuffer(layout);
    VulkanFramebuffer* second = Allocator().CreateFramebuffer(layout);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->GetHandle(), VK_NULL_HANDLE);
    EXPECT_NE(first->GetHandle(), second->GetHandle());
    EXPECT_EQ(first->GetLayout().width, 16u);
    EXPECT_EQ(first->GetLayout().renderPassLayout, layout.renderPassLayout);
    // Both framebuffers share one render pass, because the keeper made a single pass for the
    // layout.
    EXPECT_EQ(m_frame->keeper.GetCount(), 1u);
}

TEST_F(TransientAllocatorTest, NoFramebufferIsMadeWhenTheSourceHasNoRenderPassForTheLayout)
{
    LogRecorder log;
    // The render pass refuses the NoneEXT load operation, so the source has nothing to give.
    EXPECT_EQ(Allocator().CreateFramebuffer(MakeFramebufferLayout(vk::AttachmentLoadOp(1000400000))), nullptr);
    EXPECT_EQ(CountCalls("vkCreateFramebuffer"), 0u);
    EXPECT_FALSE(HasLine(log, "WARN", kRetryWarning));
}

TEST_F(TransientAllocatorTest, DescriptorSetsComeFromPoolsOfTheConfiguredSizesOnePoolListPerThread)
{
    const SampledSetLayout setLayout(Device());
    VulkanDescriptorSet* first = Allocator().AllocateDescriptorSet(setLayout.info);
    VulkanDescriptorSet* second = Allocator().AllocateDescriptorSet(setLayout.info);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->GetHandle(), second->GetHandle());
    // Both sets fit in the first pool, so only one pool is created on this thread.
    EXPECT_EQ(CountCalls("vkCreateDescriptorPool"), 1u);

    VkDescriptorSet otherThreadsSet = VK_NULL_HANDLE;
    std::thread otherThread(
        [&]
        {
            if(VulkanDescriptorSet* set = Allocator().AllocateDescriptorSet(setLayout.info))
            {
                otherThreadsSet = set->GetHandle();
            }
        });
    otherThread.join();
    EXPECT_NE(otherThreadsSet, VK_NULL_HANDLE);
    // The second thread had no pool list of its own, so it made a second pool.
    EXPECT_EQ(CountCalls("vkCreateDescriptorPool"), 2u);

    DescriptorTypeCounts expected;
    // The allocator's configured per-type sizes; every pool created, on either thread, must have
    // been asked for exactly these.
    expected.counts = {1024, 1024, 2048, 256, 0, 0, 256, 64, 0, 0, 0, 0};
    EXPECT_EQ(Allocator().GetDescriptorPoolSizes(), expected);
    for(const DescriptorTypeCounts& sizes : GetDescriptorPoolSizes())
    {
        EXPECT_EQ(sizes, expected);
    }
}

TEST_F(TransientAllocatorTest, ResetReleasesTheFrameInOrderAndKeepsThePoolsForTheNextFrame)
{
    const SampledSetLayout setLayout(Device());
    const SoftAllocation range = Allocator().AllocateSoftBuffer(100);
    VulkanCommandBuffer* graphics = Allocator().AllocateGraphicsCommandBuffer();
    VulkanCommandBuffer* transfer = Allocator().AllocateTransferCommandBuffer();
    ASSERT_TRUE(range.IsValid() && graphics && transfer);
    ASSERT_NE(Allocator().CreateFramebuffer(MakeFramebufferLayout()), nullptr);
    ASSERT_NE(Allocator().AllocateDescriptorSet(setLayout.info), nullptr);
    const VkCommandPool graphicsPool = graphics->GetPool().GetHandle();
    // Read after every object is allocated, so the comparison after Reset isolates the allocator's
    // own block reference.
    const int64_t rangeUses = range.handle.GetUseCount();
    // Cleared so that only the calls made by Reset are compared.
    ClearJournal();

    Allocator().Reset();

    EXPECT_EQ(range.handle.GetUseCount(), rangeUses - 1);
    // Expected order: descriptor pools are reset, framebuffers destroyed, then the graphics and
    // transfer pools each free their buffers and are reset. A vkCreateDescriptorPool would show
    // that a pool was rebuilt instead of kept.
    EXPECT_EQ(GetCalls({"vkResetDescriptorPool", "vkDestroyFramebuffer", "vkFreeCommandBuffers", "vkResetCommandPool",
                        "vkCreateDescriptorPool"}),
              (std::vector<std::string>{"vkResetDescriptorPool", "vkDestroyFramebuffer", "vkFreeCommandBuffers",
                                        "vkFreeCommandBuffers", "vkResetCommandPool", "vkResetCommandPool"}));

    ClearJournal();
    VulkanCommandBuffer* next = Allocator().AllocateGraphicsCommandBuffer();
    ASSERT_NE(next, nullptr);
    // The pool survives Reset and serves the next frame.
    EXPECT_EQ(next->GetPool().GetHandle(), graphicsPool);
    EXPECT_NE(Allocator().AllocateDescriptorSet(setLayout.info), nullptr);
    // The reset descriptor pool serves again without a new pool being created.
    EXPECT_EQ(CountCalls("vkCreateDescriptorPool"), 0u);
}

// --- Memory reclamation --------------------------------------------------------------------------------------------

enum class ObjectKind
{
    GraphicsCommandBuffer,
    TransferCommandBuffer,
    Framebuffer,
    DescriptorSet,
};

struct RetryCase
{
    const char* name;
    ObjectKind kind;
    const char* failingCall;
};

void PrintTo(const RetryCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class ObjectRetryTest : public TransientAllocatorTest, public ::testing::WithParamInterface<RetryCase>
{
protected:
    // Dispatches on the case's kind, so one test body covers all four object types.
    [[nodiscard]] bool AllocateObject(const SampledSetLayout& setLayout, const FramebufferLayout& framebufferLayout)
    {
        switch(GetParam().kind)
        {
            case ObjectKind::GraphicsCommandBuffer:
                return Allocator().AllocateGraphicsCommandBuffer() != nullptr;
            case ObjectKind::TransferCommandBuffer:
                return Allocator().AllocateTransferCommandBuffer() != nullptr;
            case ObjectKind::Framebuffer:
                return Allocator().CreateFramebuffer(framebufferLayout) != nullptr;
            case ObjectKind::DescriptorSet:
                return Allocator().AllocateDescriptorSet(setLayout.info) != nullptr;
        }
        // Reached only for a value outside the enumerators.
        return false;
    }
};

TEST_P(ObjectRetryTest, AFailedAllocationIsTriedOnceMoreAfterOneReclamationPass)
{
    const SampledSetLayout setLayout(Device());
    const FramebufferLayout framebufferLayout = MakeFramebufferLayout();
    // One failure: the retry after reclamation succeeds. Two failures: the retry fails as well and
    // the allocation returns null.
    for(const uint32_t failures : {1u, 2u})
    {
        SCOPED_TRACE(testing::Message() << failures << " failures");
        // A fresh frame, so that no pool of an earlier round serves the retry.
        m_frame = std::make_unique<TransientFrame>(Device());
        ClearJournal();
        LogRecorder log;
        Shim().FailNext(GetParam().failingCall, VK_ERROR_OUT_OF_DEVICE_MEMORY, failures);

        EXPECT_EQ(AllocateObject(setLayout, framebufferLayout), failures == 1);
        // Two calls in both rounds: the first attempt and a single retry, never a third.
        EXPECT_EQ(CountCalls(GetParam().failingCall), 2u);
        // Exactly one reclamation pass ran between the two attempts.
        EXPECT_EQ(m_frame->countingBin.collects, 1);
        EXPECT_EQ(m_frame->countingBin.reclaims, 1);
        const auto& lines = log.GetLines();
        // One warning per retried allocation, whether or not the retry succeeded.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), LoggedLine{"WARN", kRetryWarning}), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Objects, ObjectRetryTest,
    ::testing::Values(RetryCase{"GraphicsCommandBuffer", ObjectKind::GraphicsCommandBuffer, "vkAllocateCommandBuffers"},
                      RetryCase{"TransferCommandBuffer", ObjectKind::TransferCommandBuffer, "vkAllocateCommandBuffers"},
                      RetryCase{"Framebuffer", ObjectKind::Framebuffer, "vkCreateFramebuffer"},
                      RetryCase{"DescriptorSet", ObjectKind::DescriptorSet, "vkAllocateDescriptorSets"}),
    [](const ::testing::TestParamInfo<RetryCase>& testInfo) { return std::string(testInfo.param.name); });

// --- Acceleration structures ---------------------------------------------------------------------------------------

struct AccelerationStructureCase
{
    const char* name;
    std::vector<std::string> extraExtensions;
    uint32_t expectedCount;
};

void PrintTo(const AccelerationStructureCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class AccelerationStructureCountTest : public TransientAllocatorTest,
                                       public ::testing::WithParamInterface<AccelerationStructureCase>
{
};

TEST_P(AccelerationStructureCountTest, PoolsHoldAccelerationStructuresOnlyWhenTheDeviceEnabledTheirExtension)
{
    const AccelerationStructureCase& testCase = GetParam();
    ASSERT_TRUE(Device().GetPhysicalDevice().HasExtension("VK_KHR_acceleration_structure"))
        << "the software GPU is expected to support the extension, enabled or not";

    // The base requirements of the headless context plus this case's extensions. The enabled case
    // adds deferred host operations alongside the acceleration-structure extension.
    VulkanDeviceRequirements requirements = HeadlessVulkanContext::MakeDeviceRequirements();
    for(const std::string& extension : testCase.extraExtensions)
    {
        requirements.AddRequiredExtension(extension);
    }
    VulkanInstance& instance = Context().GetInstance();
    // A second device, separate from the fixture's, so extensions can differ per case.
    const VulkanDeviceID id = instance.OpenDevice(std::move(requirements));
    VulkanDevice* device = instance.FindDevice(id);
    ASSERT_NE(device, nullptr);
    // The physical device supports the extension in both cases, so only the requirement list
    // decides whether it is enabled.
    EXPECT_EQ(device->IsExtensionEnabled("VK_KHR_acceleration_structure"), testCase.expectedCount != 0);

    {
        TransientFrame frame(*device);
        // The allocator's stored sizes and the static computation for the device must agree on the
        // entry that follows the extension.
        EXPECT_EQ(frame.allocator.GetDescriptorPoolSizes()[11], testCase.expectedCount);
        EXPECT_EQ(TransientAllocator::MakeDescriptorPoolSizes(*device)[11], testCase.expectedCount);

        // The pool behind a set names the type only when the device may use it. (Debian 12's validation layer does
        // not report a pool of a type whose extension is off, so the pool sizes are checked here.)
        ClearJournal();
        // Made after ClearJournal, but its layout creation is not among the journaled calls, so
        // the only entry comes from the allocator's pool.
        const SampledSetLayout setLayout(*device);
        EXPECT_NE(frame.allocator.AllocateDescriptorSet(setLayout.info), nullptr);
        const std::vector<DescriptorTypeCounts> pools = GetDescriptorPoolSizes();
        ASSERT_EQ(pools.size(), 1u);
        EXPECT_EQ(pools[0][11], testCase.expectedCount);
        // The sampled-image count matches the table the fixture device uses, so only the
        // extension-dependent entry differs.
        EXPECT_EQ(pools[0][2], 2048u);
    }
    // Idle before erasing, so the device is not destroyed while work may still be pending.
    EXPECT_TRUE(device->WaitIdle());
    EXPECT_TRUE(instance.EraseDevice(id));
    // No validation errors from creating, using or erasing the extra device.
    EXPECT_EQ(Context().GetMessenger().GetErrorCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, AccelerationStructureCountTest,
    ::testing::Values(AccelerationStructureCase{"SupportedButNotEnabled", {}, 0},
                      AccelerationStructureCase{
                          "Enabled", {"VK_KHR_deferred_host_operations", "VK_KHR_acceleration_structure"}, 256}),
    [](const ::testing::TestParamInfo<AccelerationStructureCase>& testInfo)
    { return std::string(testInfo.param.name); });

} // namespace
} // namespace orle::vulkan_test
