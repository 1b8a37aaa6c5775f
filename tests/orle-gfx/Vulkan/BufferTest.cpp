/*
 * Tests the hardware, software and staging buffers, mostly on a constrained GPU whose buffer
 * creations, flushes and invalidations the tests read back through ConstrainedGpu. Tests call
 * ConstrainedGpu::Reset before any creation whose records they inspect, so earlier buffers don't
 * show up in the lists. Rules shared by all three kinds run over AllBufferKinds, whose lambdas
 * report only success, so each buffer is destroyed as soon as its lambda returns. Log checks go
 * through ErrorLines, which keeps only error-level text. The byte round trip runs on both the
 * constrained and the headless device: staging upload, device buffer, read-back staging buffer,
 * then a CPU compare.
 */
#include "ConstrainedGpuTest.h"
#include "Support/HeadlessVulkanContext.h"
#include "VulkanTestLog.h"

#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanHardwareBuffer.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanSoftwareBuffer.h"
#include "Vulkan/VulkanStagingBuffer.h"
#include "Vulkan/VulkanSubmitInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

// Runs on the ordinary headless device, unlike BufferOnConstrainedGpuTest.
class BufferTest : public HeadlessVulkanTest
{
};

// Runs on the constrained GPU, whose limits and recorded calls the tests below assert against.
class BufferOnConstrainedGpuTest : public ConstrainedGpuTest
{
};

// Collects the text of every "ERRR" line the recorder caught, in order. Lines at other levels are
// dropped, so informational logging can't break the vector comparisons.
std::vector<std::string> ErrorLines(const LogRecorder& log)
{
    std::vector<std::string> lines;
    for(const files_test::LoggedLine& line : log.GetLines())
    {
        if(line.level == "ERRR")
        {
            lines.push_back(line.text);
        }
    }
    return lines;
}

// Builds a Vulkan 1.2 feature struct with only bufferDeviceAddress set and asks the device's
// requirements whether that feature was enabled.
bool IsBufferDeviceAddressEnabled(const VulkanDevice& device)
{
    vk::PhysicalDeviceVulkan12Features features;
    features.bufferDeviceAddress = VK_TRUE;
    return device.GetRequirements().IsEnabled(features);
}

// One way of making a buffer of a given size, for the rules all three kinds share.
struct BufferKind
{
    // Name used both in SCOPED_TRACE and in the expected size-refusal message.
    const char* className;
    // The exact error line expected when the constrained GPU is told to fail buffer creation.
    const char* failureText;
    // Creates a buffer of the given size and returns whether it succeeded; the buffer itself is
    // discarded at once.
    std::function<bool(const VulkanDevice&, uint64_t)> create;
};

// Returns all three kinds in a fixed order. The hardware kind uses vertex usage and the staging
// kind uses upload mode, since only size handling is under test.
std::vector<BufferKind> AllBufferKinds()
{
    return {
        {"VulkanHardwareBuffer", "Failed creating new hardware buffer, error: ErrorOutOfDeviceMemory",
         [](const VulkanDevice& device, uint64_t size)
         {
             return VulkanHardwareBuffer::Create(device, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, size) != nullptr;
         }},
        {"VulkanSoftwareBuffer", "Failed creating new VulkanSoftwareBuffer, error: ErrorOutOfDeviceMemory",
         [](const VulkanDevice& device, uint64_t size)
         {
             return VulkanSoftwareBuffer::Create(device, size) != nullptr;
         }},
        {"VulkanStagingBuffer", "Failed creating new staging buffer, error: ErrorOutOfDeviceMemory",
         [](const VulkanDevice& device, uint64_t size)
         {
             return VulkanStagingBuffer::Create(device, size, VulkanStagingBuffer::Mode::Upload) != nullptr;
         }},
    };
}

// Records two copies, staging -> device buffer -> staging, with the barriers between them and towards the host
// reads, submits them with a fence on queue 0 of the graphics family and waits for it.
void CopyThroughDeviceBuffer(VulkanDevice& device, const VulkanStagingBuffer& upload,
                             const VulkanHardwareBuffer& deviceBuffer, const VulkanStagingBuffer& readBack,
                             uint64_t size)
{
    // The graphics family must exist, because its queue 0 carries the submission below.
    VulkanQueueFamily* family = device.GetGraphicsQueueFamily();
    ASSERT_NE(family, nullptr);
    // WithPool reset is enough here because the command buffer is recorded once and then dropped
    // with the pool.
    std::unique_ptr<VulkanCommandPool> pool = VulkanCommandPool::Create(device, *family, CommandBufferReset::WithPool);
    ASSERT_NE(pool, nullptr);
    std::unique_ptr<VulkanCommandBuffer> commandBuffer = VulkanCommandBuffer::Create(*pool);
    ASSERT_NE(commandBuffer, nullptr);
    ASSERT_TRUE(commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT));

    const VulkanDispatch& dispatch = device.GetDispatch();
    // One region at offset 0 in both buffers spans the whole size, so both copies move every byte.
    const VkBufferCopy region{0, 0, size};
    dispatch.vkCmdCopyBuffer(commandBuffer->GetHandle(), upload.GetBuffer(), deviceBuffer.GetBuffer(), 1, &region);
    // Makes the first copy's transfer write visible to the second copy's transfer read of the
    // device buffer. Without it the read-back copy could see stale device-buffer contents.
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    dispatch.vkCmdPipelineBarrier(commandBuffer->GetHandle(), VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
    dispatch.vkCmdCopyBuffer(commandBuffer->GetHandle(), deviceBuffer.GetBuffer(), readBack.GetBuffer(), 1, &region);
    // The same barrier struct is reused: the read-back copy's write must now be visible to host
    // reads, which start once the fence below has signalled.
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    dispatch.vkCmdPipelineBarrier(commandBuffer->GetHandle(), VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(commandBuffer->End());

    std::unique_ptr<VulkanFence> fence = VulkanFence::Create(device);
    ASSERT_NE(fence, nullptr);
    VulkanSubmitInfo submission(commandBuffer.get());
    submission.fence = fence.get();
    // The submit info is moved into the queue, so it can't be used after this call.
    ASSERT_TRUE(family->GetQueue(0).Submit(std::move(submission)));
    // Waits before returning, because the caller reads the read-back mapping right after this.
    ASSERT_TRUE(fence->Wait());
}

// Uploads a byte pattern that fills no whole number of atoms, copies it through a device buffer into a read-back
// buffer and compares what the CPU reads there.
void ExpectRoundTripPreservesBytes(VulkanDevice& device)
{
    // 4103 bytes is 16 whole atoms of 256 plus 7 bytes, so flush and invalidate must round the
    // tail up to a 17th atom.
    constexpr uint64_t kSize = 4096 + 7;
    std::unique_ptr<VulkanStagingBuffer> upload =
        VulkanStagingBuffer::Create(device, kSize, VulkanStagingBuffer::Mode::Upload);
    std::unique_ptr<VulkanHardwareBuffer> deviceBuffer =
        VulkanHardwareBuffer::Create(device, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, kSize);
    std::unique_ptr<VulkanStagingBuffer> readBack =
        VulkanStagingBuffer::Create(device, kSize, VulkanStagingBuffer::Mode::ReadBack);
    ASSERT_NE(upload, nullptr);
    ASSERT_NE(deviceBuffer, nullptr);
    ASSERT_NE(readBack, nullptr);

    std::vector<uint8_t> pattern(kSize);
    for(size_t i = 0; i < pattern.size(); ++i)
    {
        // The i / 256 term shifts the pattern in every 256-byte block, because i * 7 alone repeats
        // every 256 bytes. An atom copied to the wrong offset therefore fails the compare.
        pattern[i] = uint8_t(i * 7 + i / 256 + 3);
    }
    std::memcpy(upload->GetMappedData(), pattern.data(), kSize);
    // Zeroing the read-back buffer and flushing it means a pattern match can only come from the
    // GPU copy, not from leftover bytes.
    std::memset(readBack->GetMappedData(), 0, kSize);
    ASSERT_TRUE(upload->Flush(0, VK_WHOLE_SIZE));
    ASSERT_TRUE(readBack->Flush(0, VK_WHOLE_SIZE));

    CopyThroughDeviceBuffer(device, *upload, *deviceBuffer, *readBack, kSize);

    // Read-back memory may be non-coherent, so it must be invalidated before the CPU reads what
    // the GPU wrote.
    ASSERT_TRUE(readBack->Invalidate(0, kSize));
    EXPECT_EQ(std::memcmp(readBack->GetMappedData(), pattern.data(), kSize), 0);
}

// Checks the limit exactly at the boundary: the maximum, 4194304 per the expected message, must
// succeed without errors, and maximum + 1 must fail with the size message.
TEST_F(BufferOnConstrainedGpuTest, EveryKindAcceptsExactlyTheMaximumAllocationSizeAndRefusesOneByteMoreBeforeAllocating)
{
    const uint64_t maximum = ConstrainedGpu::kMaxAllocationSize;
    ASSERT_EQ(Device().GetPhysicalDevice().GetMaxAllocationSize(), maximum);
    for(const BufferKind& kind : AllBufferKinds())
    {
        SCOPED_TRACE(kind.className);
        {
            LogRecorder log;
            EXPECT_TRUE(kind.create(Device(), maximum));
            EXPECT_EQ(ErrorLines(log), std::vector<std::string>());
        }
        // Clears the records left by the successful creation, so the emptiness check below proves
        // the refused size reached no vkCreateBuffer.
        ConstrainedGpu::Reset();
        LogRecorder log;
        EXPECT_FALSE(kind.create(Device(), maximum + 1));
        // The reported size is maximum + 1, and the message names the class from the kind being
        // traced.
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>{std::string("Cannot allocate ") + kind.className +
                                                            " at size 4194305. Maximum supported size is 4194304."});
        EXPECT_TRUE(ConstrainedGpu::GetBuffers().empty());
    }
}

// The size check happens while the create info is built, before any Vulkan object exists.
// MakeBufferCreateInfo returns nullopt and logs the same message as Create.
TEST_F(BufferOnConstrainedGpuTest, TheHardwareBufferDescriptionRefusesSizesAboveTheMaximumWithTheSizeMessage)
{
    const uint64_t maximum = ConstrainedGpu::kMaxAllocationSize;
    const std::optional<vk::BufferCreateInfo> atMaximum =
        VulkanHardwareBuffer::MakeBufferCreateInfo(Device(), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, maximum);
    ASSERT_TRUE(atMaximum.has_value());
    // At the limit, the description keeps the requested size unchanged.
    EXPECT_EQ(atMaximum->size, maximum);

    LogRecorder log;
    EXPECT_FALSE(VulkanHardwareBuffer::MakeBufferCreateInfo(Device(), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, maximum + 1));
    EXPECT_EQ(ErrorLines(log),
              std::vector<std::string>{
                  "Cannot allocate VulkanHardwareBuffer at size 4194305. Maximum supported size is 4194304."});
}

// Asking for the shader-device-address usage bit on a device without that feature is refused up
// front: Create returns null, logs one line and records no buffer creation.
TEST_F(BufferOnConstrainedGpuTest, AShaderAddressableHardwareBufferIsRefusedBeforeAllocatingWithoutBufferDeviceAddress)
{
    ASSERT_FALSE(IsBufferDeviceAddressEnabled(Device()));
    LogRecorder log;
    EXPECT_EQ(VulkanHardwareBuffer::Create(
                  Device(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, 1024),
              nullptr);
    EXPECT_EQ(ErrorLines(log), std::vector<std::string>{"Cannot create shader addressable VulkanHardwareBuffer when "
                                                        "feature is not supported."});
    EXPECT_TRUE(ConstrainedGpu::GetBuffers().empty());
}

// The constrained GPU's atom size is asserted first, so the 256 below is one atom. A 1-byte
// request is padded to that atom in the VkBuffer while GetSize still reports 1, in both modes.
TEST_F(BufferOnConstrainedGpuTest, AOneByteStagingBufferAllocatesAWholeNonCoherentAtomButReportsOneByte)
{
    ASSERT_EQ(Device().GetPhysicalDevice().GetLimits().nonCoherentAtomSize, ConstrainedGpu::kNonCoherentAtomSize);
    for(const VulkanStagingBuffer::Mode mode : {VulkanStagingBuffer::Mode::Upload, VulkanStagingBuffer::Mode::ReadBack})
    {
        SCOPED_TRACE(uint32_t(mode));
        ConstrainedGpu::Reset();
        std::unique_ptr<VulkanStagingBuffer> buffer = VulkanStagingBuffer::Create(Device(), 1, mode);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetSize(), 1u);
        EXPECT_EQ(buffer->GetMode(), mode);
        const std::vector<ConstrainedGpu::BufferCreation> created = ConstrainedGpu::GetBuffers();
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].size, 256u);
        // Both modes create the VkBuffer with both transfer bits, so the usage doesn't depend on
        // the direction.
        EXPECT_EQ(created[0].usage,
                  VkBufferUsageFlags(VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT));
        EXPECT_GE(buffer->GetMemory().size, 256u);
        EXPECT_NE(buffer->GetMappedData(), nullptr);
    }
}

// For each usage, GetUsage returns exactly what the caller passed, but the recorded VkBuffer usage
// also has both transfer bits. The size stays at 1000 with no atom rounding, and the device
// address is 0 because the address bit was not requested.
TEST_F(BufferOnConstrainedGpuTest, AHardwareBufferKeepsTheCallersUsageWhileItsVkBufferAddsBothTransferBits)
{
    const uint32_t transfer = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    const uint32_t usages[] = {
        VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
        VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
        VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
    };
    for(const uint32_t usage : usages)
    {
        SCOPED_TRACE(usage);
        ConstrainedGpu::Reset();
        std::unique_ptr<VulkanHardwareBuffer> buffer = VulkanHardwareBuffer::Create(Device(), usage, 1000);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetUsage(), usage);
        EXPECT_EQ(buffer->GetSize(), 1000u);
        EXPECT_EQ(buffer->GetDeviceAddress(), 0u);
        const std::vector<ConstrainedGpu::BufferCreation> created = ConstrainedGpu::GetBuffers();
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].usage, usage | transfer);
        EXPECT_EQ(created[0].size, 1000u);
        EXPECT_EQ(created[0].sharingMode, VK_SHARING_MODE_EXCLUSIVE);
    }
}

// The three preconditions fix the expected usage at 0x1F1: one shared family, no buffer device
// address and no acceleration-structure extension. A single family means exclusive sharing with an
// empty family list.
TEST_F(BufferOnConstrainedGpuTest, ASoftwareBufferIsExclusiveWhenGraphicsAndComputeShareTheirFamily)
{
    const VulkanPhysicalDevice& gpu = Device().GetPhysicalDevice();
    ASSERT_EQ(gpu.GetGraphicsFamilyIndex(), gpu.GetComputeFamilyIndex());
    ASSERT_FALSE(IsBufferDeviceAddressEnabled(Device()));
    ASSERT_FALSE(Device().IsExtensionEnabled(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME));

    std::unique_ptr<VulkanSoftwareBuffer> buffer = VulkanSoftwareBuffer::Create(Device(), 4096);
    ASSERT_NE(buffer, nullptr);
    // Compare with BuffersOnADeviceWithBufferDeviceAddressAreShaderAddressable, where the same
    // buffer also gets the shader-device-address bit.
    EXPECT_EQ(buffer->GetUsage(), 0x1F1u);
    EXPECT_EQ(buffer->GetSize(), 4096u);
    EXPECT_EQ(buffer->GetDeviceAddress(), 0u);
    EXPECT_NE(buffer->GetMappedData(), nullptr);
    const std::vector<ConstrainedGpu::BufferCreation> created = ConstrainedGpu::GetBuffers();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].usage, 0x1F1u);
    EXPECT_EQ(created[0].sharingMode, VK_SHARING_MODE_EXCLUSIVE);
    EXPECT_TRUE(created[0].queueFamilies.empty());
}

// GetSharingFamilies returns graphics then compute only when both are known and different. Equal
// indices, or either one missing, give an empty list. Example: graphics 2 and compute 0 give {2,
// 0}.
TEST(VulkanSoftwareBufferTest, SharingNamesTheGraphicsThenTheComputeFamilyOnlyWhenTheyDiffer)
{
    struct Case
    {
        std::optional<uint32_t> graphics;
        std::optional<uint32_t> compute;
        std::vector<uint32_t> families;
    };
    const Case cases[] = {
        {0, 0, {}}, {0, 1, {0, 1}}, {2, 0, {2, 0}}, {std::nullopt, 1, {}}, {1, std::nullopt, {}},
    };
    for(const Case& test : cases)
    {
        // Encodes the pair for the trace, with 99 for a missing index; for example {nullopt, 1}
        // prints 9901.
        SCOPED_TRACE(test.graphics.value_or(99) * 100 + test.compute.value_or(99));
        EXPECT_EQ(VulkanSoftwareBuffer::GetSharingFamilies(test.graphics, test.compute), test.families);
    }
}

// Each case issues one flush or invalidation on a 1024-byte buffer in non-coherent memory. The
// driver must see the range widened to whole 256-byte atoms, measured from the buffer's own
// allocation offset. For example, 250 plus 10 bytes spans 250 to 260, which widens to 0 to 512.
TEST_F(BufferOnConstrainedGpuTest, FlushesAndInvalidationsInNonCoherentMemoryCoverWholeAtomsOfTheBuffersOwnRange)
{
    enum class Call
    {
        StagingFlush,
        StagingInvalidate,
        SoftwareFlush,
    };
    struct Case
    {
        const char* name;
        Call call;
        uint64_t offset;
        uint64_t size;
        uint64_t expectedOffset;
        uint64_t expectedSize;
    };
    // VK_WHOLE_SIZE runs to the buffer's end: from offset 300 it starts at atom 256 and covers 768
    // bytes up to 1024. The already aligned 512 + 256 stays as given.
    const Case cases[] = {
        {"read-back of a few bytes inside the first atom", Call::StagingInvalidate, 10, 20, 0, 256},
        {"read-back of everything", Call::StagingInvalidate, 0, VK_WHOLE_SIZE, 0, 1024},
        {"upload across an atom boundary", Call::StagingFlush, 250, 10, 0, 512},
        {"upload from the middle to the end", Call::StagingFlush, 300, VK_WHOLE_SIZE, 256, 768},
        {"streaming write of the third atom", Call::SoftwareFlush, 512, 256, 512, 256},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ConstrainedGpu::Reset();
        // Invalidation cases use a read-back buffer and flush cases an upload buffer; the
        // software-flush case still creates one.
        std::unique_ptr<VulkanStagingBuffer> staging = VulkanStagingBuffer::Create(
            Device(), 1024,
            test.call == Call::StagingFlush ? VulkanStagingBuffer::Mode::Upload : VulkanStagingBuffer::Mode::ReadBack);
        std::unique_ptr<VulkanSoftwareBuffer> software = VulkanSoftwareBuffer::Create(Device(), 1024);
        ASSERT_NE(staging, nullptr);
        ASSERT_NE(software, nullptr);
        // Both buffers must be non-coherent, or the atom rounding would not be exercised.
        ASSERT_FALSE(staging->GetMemory().hostCoherent);
        ASSERT_FALSE(software->GetMemory().hostCoherent);

        // Defaults to the staging allocation; only the software case switches to the software
        // buffer's allocation.
        GpuAllocationInfo target = staging->GetAllocationInfo();
        switch(test.call)
        {
            case Call::StagingFlush:
                EXPECT_TRUE(staging->Flush(test.offset, test.size));
                break;
            case Call::StagingInvalidate:
                EXPECT_TRUE(staging->Invalidate(test.offset, test.size));
                break;
            case Call::SoftwareFlush:
                target = software->GetAllocationInfo();
                EXPECT_TRUE(software->Flush(test.offset, test.size));
                break;
        }
        const std::vector<ConstrainedGpu::MappedRange> ranges =
            test.call == Call::StagingInvalidate ? ConstrainedGpu::GetInvalidations() : ConstrainedGpu::GetFlushes();
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0].memory, target.memory);
        // Expected offsets are relative to the buffer, so the sub-allocation's own offset inside
        // the shared memory is added.
        EXPECT_EQ(ranges[0].offset, target.offset + test.expectedOffset);
        EXPECT_EQ(ranges[0].size, test.expectedSize);
        // A flush must record no invalidation, and an invalidation no flush.
        EXPECT_TRUE(
            (test.call == Call::StagingInvalidate ? ConstrainedGpu::GetFlushes() : ConstrainedGpu::GetInvalidations())
                .empty());
    }
}

// With buffer creation made to fail, each kind must return failure, log the driver's result in its
// own wording and leave the allocator's allocation count where it was before the loop.
TEST_F(BufferOnConstrainedGpuTest, AFailedCreationIsLoggedWithTheDriversResultAndLeavesNoAllocationBehind)
{
    const uint32_t allocationsBefore = Device().GetAllocator().GetStatistics().total.allocationCount;
    for(const BufferKind& kind : AllBufferKinds())
    {
        SCOPED_TRACE(kind.className);
        // Armed again on every pass, so each kind meets its own failure.
        ConstrainedGpu::FailBufferCreation();
        LogRecorder log;
        EXPECT_FALSE(kind.create(Device(), 4096));
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>{kind.failureText});
        EXPECT_EQ(Device().GetAllocator().GetStatistics().total.allocationCount, allocationsBefore);
    }
}

TEST_F(BufferOnConstrainedGpuTest, BytesSurviveARoundTripThroughNonCoherentStagingMemory)
{
    ExpectRoundTripPreservesBytes(Device());
    // The read-back was invalidated before it was read, over whole atoms covering its 4103 bytes.
    const std::vector<ConstrainedGpu::MappedRange> invalidations = ConstrainedGpu::GetInvalidations();
    ASSERT_EQ(invalidations.size(), 1u);
    // Both ends are atom-aligned: the offset is a multiple of the atom size.
    EXPECT_EQ(invalidations[0].offset % ConstrainedGpu::kNonCoherentAtomSize, 0u);
    // 4103 bytes round up to 17 atoms of 256, which is 4352.
    EXPECT_EQ(invalidations[0].size, 4352u);
}

// The same round trip as the constrained test, on the headless device's real memory types.
TEST_F(BufferTest, BytesWrittenThroughAnUploadBufferAndCopiedThroughADeviceBufferAreReadBackUnchanged)
{
    ExpectRoundTripPreservesBytes(Device());
}

// Opens a second device whose requirements add bufferDeviceAddress. Only buffers asking for the
// address bit get a nonzero device address, and the software buffer adds that bit to its usage by
// itself.
TEST(BufferDeviceAddressTest, BuffersOnADeviceWithBufferDeviceAddressAreShaderAddressable)
{
    std::unique_ptr<HeadlessVulkanContext> context = HeadlessVulkanContext::Create({nullptr, false});
    ASSERT_NE(context, nullptr);
    VulkanDeviceRequirements requirements = HeadlessVulkanContext::MakeDeviceRequirements();
    vk::PhysicalDeviceVulkan12Features features;
    features.bufferDeviceAddress = VK_TRUE;
    requirements.AddRequiredFeatureStruct(features);
    const VulkanDeviceID id = context->GetInstance().OpenDevice(std::move(requirements));
    VulkanDevice* device = context->GetInstance().FindDevice(id);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(IsBufferDeviceAddressEnabled(*device));
    {
        std::unique_ptr<VulkanHardwareBuffer> hardware = VulkanHardwareBuffer::Create(
            *device, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, 1024);
        ASSERT_NE(hardware, nullptr);
        EXPECT_NE(hardware->GetDeviceAddress(), 0u);
        std::unique_ptr<VulkanHardwareBuffer> plain =
            VulkanHardwareBuffer::Create(*device, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 1024);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->GetDeviceAddress(), 0u);
        std::unique_ptr<VulkanSoftwareBuffer> software = VulkanSoftwareBuffer::Create(*device, 1024);
        ASSERT_NE(software, nullptr);
        EXPECT_EQ(software->GetUsage(), 0x1F1u | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT);
        EXPECT_NE(software->GetDeviceAddress(), 0u);
    }
    (void)device->WaitIdle();
    EXPECT_TRUE(context->GetInstance().EraseDevice(id));
}

} // namespace
} // namespace orle::vulkan_test
