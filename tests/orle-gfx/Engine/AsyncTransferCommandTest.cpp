/*
 * Exercises AsyncTransferCommand on a headless device behind a Vulkan shim. Each test records
 * copies, barriers and blits into a command, submits it and waits. It then compares what the shim
 * recorded, and what reads back from the GPU, with the expected bytes. CommandTestBase builds the
 * upload managers and one transfer and one graphics command pool per test, while each derived
 * fixture picks the shim configuration. TransferCommandTest runs on one queue family, where
 * ownership never changes hands. SeparateFamiliesTest installs FakeTransferFamily, so the library
 * sees a distinct transfer family and records release and acquire pairs across two queues.
 */
#include "../Vulkan/VulkanTestLog.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/VulkanShim.h"
#include "TransferTestSupport.h"

#include "Engine/AsyncTransferCommand.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanQueueFamily.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

using State = AsyncTransferCommand::State;
using WaitResult = AsyncTransferCommand::WaitResult;
using MipChain = AsyncTransferCommand::MipChain;

// Whether every level of every layer read back from an image is, within 1, the box filter of the level above it.
::testing::AssertionResult IsBoxFilteredChain(const std::vector<std::vector<uint8_t>>& levels, const VulkanImage& image)
{
    // Each level is compared with a box filter of the level above as it was read back, not of the
    // original bytes, so rounding differences do not pile up from level to level. A difference of
    // 1 per byte is accepted.
    for(uint32_t level = 1; level < levels.size(); ++level)
    {
        const vk::Extent3D above = image.GetMipExtent(level - 1);
        // The layers of a level are packed one after another, so a layer of the level above starts
        // at a multiple of width times height times kRgbaBytes.
        const size_t aboveLayerSize = size_t(above.width) * above.height * kRgbaBytes;
        // This level's layer size comes from the read-back size, so a level with the wrong byte
        // count is reported below before any byte is read past its end.
        const size_t layerSize = levels[level].size() / image.GetArrayLayerCount();
        for(uint32_t layer = 0; layer < image.GetArrayLayerCount(); ++layer)
        {
            const std::vector<uint8_t> expected =
                BoxFilter(levels[level - 1].data() + layer * aboveLayerSize, above.width, above.height);
            const uint8_t* actual = levels[level].data() + layer * layerSize;
            if(expected.size() != layerSize)
            {
                return ::testing::AssertionFailure() << "level " << level << " has " << layerSize << " bytes per layer";
            }
            for(size_t i = 0; i < layerSize; ++i)
            {
                if(std::abs(int(actual[i]) - int(expected[i])) > 1)
                {
                    return ::testing::AssertionFailure()
                           << "level " << level << " layer " << layer << " byte " << i << " is " << int(actual[i])
                           << ", expected " << int(expected[i]);
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// What the command tests share: the managers behind the handles and one transfer and one graphics command pool.
template <typename Derived>
class CommandTestBase : public ShimmedVulkanTest<Derived>
{
protected:
    using Base = ShimmedVulkanTest<Derived>;

    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(Base::HasContext());
        // Cleared before the managers and pools are made, so the barriers, blits and submissions
        // seen afterwards belong only to this test.
        CommandRecorder::Get().Clear();
        Base::Shim().ClearSubmitCalls();
        m_managers = std::make_unique<UploadManagers>(Base::Device());
        ASSERT_TRUE(m_managers->IsComplete());
        m_transferPool = VulkanCommandPool::Create(Base::Device(), *Base::Device().GetTransferQueueFamily(),
                                                   CommandBufferReset::Individually);
        m_graphicsPool = VulkanCommandPool::Create(Base::Device(), *Base::Device().GetGraphicsQueueFamily(),
                                                   CommandBufferReset::Individually);
        ASSERT_TRUE(m_transferPool && m_graphicsPool);
    }

    // Drops both pools before the managers they were created after.
    void TearDown() override
    {
        m_transferPool.reset();
        m_graphicsPool.reset();
        m_managers.reset();
    }

    // Every command shares the fixture's image and buffer managers and both pools. Create can
    // return null, which each caller checks.
    [[nodiscard]] std::unique_ptr<AsyncTransferCommand> NewCommand() const
    {
        return AsyncTransferCommand::Create(Base::Device(), *m_managers->images, *m_managers->buffers, *m_transferPool,
                                            *m_graphicsPool);
    }

    [[nodiscard]] BufferManager& Buffers() const { return *m_managers->buffers; }
    [[nodiscard]] ImageManager& Images() const { return *m_managers->images; }
    [[nodiscard]] TransferManager& Transfers() const { return *m_managers->transfers; }

    // A recorded and submitted upload of the bytes into a new vertex buffer.
    struct VertexUpload
    {
        // Kept so tests can inspect the staging buffer's use count before and after the command
        // releases it.
        StagingHandle staging;
        VertexHandle vertices;
        std::unique_ptr<AsyncTransferCommand> command;
    };

    // Records the copy, then the vertex barriers, which are refused unless a copy into that buffer
    // was recorded first, then submits. Any refusal adds a failure and returns with a null
    // command, which the tests assert against.
    [[nodiscard]] VertexUpload SubmitVertexUpload(const std::vector<uint8_t>& bytes) const
    {
        VertexUpload upload{MakeStaging(Buffers(), bytes), Buffers().CreateVertexBuffer(bytes.size()), NewCommand()};
        if(!upload.command || !upload.command->CopyVertexBuffer(upload.staging, upload.vertices, 0, bytes.size()) ||
           !upload.command->RecordVertexBufferBarriers(upload.vertices, bytes.size()) || !upload.command->Submit())
        {
            ADD_FAILURE() << "the vertex upload could not be recorded and submitted";
            upload.command.reset();
        }
        return upload;
    }

    // Uploads level 0 of every layer and generates the rest of the chain.
    [[nodiscard]] std::unique_ptr<AsyncTransferCommand> SubmitGeneratedChain(const ImageHandle& image,
                                                                             const StagingHandle& firstLevel) const
    {
        // The image must be transitioned before CopyBufferToImage accepts it. Barriers are
        // recorded with MipChain::Generated before GenerateMipchain blits the remaining levels;
        // otherwise the steps fail as the refusal test shows.
        std::unique_ptr<AsyncTransferCommand> command = NewCommand();
        if(!command || !command->TransitionImageLayout(image) ||
           !command->CopyBufferToImage(firstLevel, image, 0, 0, 0, 0) ||
           !command->RecordImageBarriers(image, MipChain::Generated) || !command->GenerateMipchain(image) ||
           !command->Submit())
        {
            ADD_FAILURE() << "the image upload could not be recorded and submitted";
            return nullptr;
        }
        return command;
    }

    // The bytes of level 0 of every layer of the image.
    [[nodiscard]] static std::vector<uint8_t> MakeFirstLevel(const VulkanImage& image, uint32_t seed)
    {
        const vk::Extent3D extent = image.GetExtent();
        // Level 0 only: width times height times layers times kRgbaBytes. The seed gives each test
        // its own pattern.
        return MakePattern(size_t(extent.width) * extent.height * image.GetArrayLayerCount() * kRgbaBytes, seed);
    }

private:
    std::unique_ptr<UploadManagers> m_managers;
    std::unique_ptr<VulkanCommandPool> m_transferPool;
    std::unique_ptr<VulkanCommandPool> m_graphicsPool;
};

// --- One queue family ----------------------------------------------------------------------------------------------

class TransferCommandTest : public CommandTestBase<TransferCommandTest>
{
public:
    // The shim setup for the one-family tests; no queue family is added.
    static void ConfigureShim(VulkanShim& shim) { InstallTransferRecording(shim); }
};

TEST_F(TransferCommandTest, WithOneFamilyTheUploadIsOneSubmissionThatCarriesTheFence)
{
    const std::vector<uint8_t> bytes = MakePattern(4000, 1);
    VertexUpload upload = SubmitVertexUpload(bytes);
    ASSERT_NE(upload.command, nullptr);
    // With one family nothing changes owner: one submission carries the fence, and the single
    // barrier has both family indices ignored.
    EXPECT_FALSE(upload.command->TransfersOwnership());
    EXPECT_EQ(upload.command->GetByteCount(), bytes.size());

    EXPECT_EQ(upload.command->Wait(), WaitResult::Waited);

    EXPECT_EQ(upload.command->GetState(), State::Completed);
    EXPECT_TRUE(upload.command->IsComplete());
    const std::vector<SubmitCall> submits = Shim().GetSubmitCalls();
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_NE(submits[0].fence, VK_NULL_HANDLE);
    EXPECT_EQ(submits[0].commandBuffers.size(), 1u);
    const std::vector<RecordedBarrier> barriers = CommandRecorder::Get().GetBarriers();
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_FALSE(barriers[0].isImage);
    EXPECT_EQ(barriers[0].srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(barriers[0].dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
    EXPECT_EQ(ReadBackBuffer(Device(), Buffers().GetVertexBuffer(upload.vertices)->GetBuffer(), 0, bytes.size()),
              bytes);
}

TEST_F(TransferCommandTest, ReleasingTheResourcesDropsTheStagingBufferAndKeepsTheCompletion)
{
    VertexUpload upload = SubmitVertexUpload(MakePattern(256, 2));
    ASSERT_NE(upload.command, nullptr);
    EXPECT_EQ(upload.staging.GetUseCount(), 3); // this test, the pool's table and the command
    ASSERT_EQ(upload.command->Wait(), WaitResult::Waited);

    // After the release the command holds no handles and the staging use count drops by one, yet
    // completion and the byte count are still reported.
    upload.command->ReleaseResources();

    EXPECT_TRUE(upload.command->GetReferencedHandles().IsEmpty());
    EXPECT_EQ(upload.staging.GetUseCount(), 2);
    EXPECT_TRUE(upload.command->IsComplete());
    // Once completed, a later Wait reports AlreadyCompleted instead of waiting again.
    EXPECT_EQ(upload.command->Wait(), WaitResult::AlreadyCompleted);
    EXPECT_EQ(upload.command->GetByteCount(), 256u);
}

TEST_F(TransferCommandTest, WaitingForACommandThatWasNeverSubmittedChangesNothing)
{
    std::unique_ptr<AsyncTransferCommand> command = NewCommand();
    ASSERT_NE(command, nullptr);

    // With nothing submitted, Wait leaves the command Recorded and reports NotSubmitted.
    EXPECT_EQ(command->Wait(), WaitResult::NotSubmitted);
    EXPECT_EQ(command->GetState(), State::Recorded);
    EXPECT_FALSE(command->IsComplete());
}

TEST_F(TransferCommandTest, OfTwoConcurrentWaitersOneWaitsAndTheOtherFindsTheCommandCompleted)
{
    VertexUpload upload = SubmitVertexUpload(MakePattern(512, 3));
    ASSERT_NE(upload.command, nullptr);
    AsyncTransferCommand& command = *upload.command;

    WaitResult first = WaitResult::NotSubmitted;
    WaitResult second = WaitResult::NotSubmitted;
    std::thread firstWaiter;
    {
        std::promise<void> go;
        // The thread waits for the go signal so that Close can register its id first; only then is
        // its fence wait the one the gate holds.
        firstWaiter = std::thread(
            [&, goSignal = go.get_future()]
            {
                goSignal.wait();
                first = command.Wait();
            });
        FenceWaitGate::Get().Close(firstWaiter.get_id());
        go.set_value();
    }
    // The first waiter is inside the fence wait, so the second one can only poll.
    FenceWaitGate::Get().AwaitBlockedWait();
    // Started while the first waiter is held inside the fence wait.
    std::thread secondWaiter([&] { second = command.Wait(); });
    // Opening the gate lets the held fence wait return, so both threads can finish before the
    // joins.
    FenceWaitGate::Get().Open();
    firstWaiter.join();
    secondWaiter.join();

    // Only the thread that entered the fence wait reports Waited.
    EXPECT_EQ(first, WaitResult::Waited);
    EXPECT_EQ(second, WaitResult::AlreadyCompleted);
    EXPECT_EQ(command.GetState(), State::Completed);
}

TEST_F(TransferCommandTest, RecordingStepsRefuseResourcesTheyCannotFindOrThatWereNotPrepared)
{
    const StagingHandle staging = MakeStaging(Buffers(), MakePattern(16 * 16 * kRgbaBytes, 4));
    const VertexHandle vertices = Buffers().CreateVertexBuffer(staging.GetByteSize());
    // A new image that has not been transitioned, so CopyBufferToImage refuses it as not prepared.
    const ImageHandle image =
        Images().CreateImage(ImageFormat{ImageType::Type2D, 16, 16, 1, vk::Format::eR8G8B8A8Unorm, 1, false});
    ASSERT_TRUE(staging.IsValid() && vertices.IsValid() && image.IsValid());
    const uint64_t size = staging.GetByteSize();

    struct Case
    {
        const char* message;
        std::function<bool(AsyncTransferCommand&)> step;
    };
    // Default-constructed handles cover the not-found cases. Valid but unprepared resources cover
    // the order rules: barriers need an earlier copy, and a copy into an image needs a transition.
    const Case cases[] = {
        {"Image layout transition failed, no image was found in the ImageManager.",
         [&](AsyncTransferCommand& command)
         {
             return command.TransitionImageLayout(ImageHandle());
         }},
        {"VertexBuffer copy failed, one of the source or destination buffers was not found in the BufferManager.",
         [&](AsyncTransferCommand& command)
         {
             return command.CopyVertexBuffer(StagingHandle(), vertices, 0, size);
         }},
        {"VertexBuffer copy failed, one of the source or destination buffers was not found in the BufferManager.",
         [&](AsyncTransferCommand& command)
         {
             return command.CopyVertexBuffer(staging, VertexHandle(), 0, size);
         }},
        {"Buffer to image copy failed, the source buffer was not found in the BufferManager.",
         [&](AsyncTransferCommand& command)
         {
             return command.CopyBufferToImage(StagingHandle(), image, 0, 0, 0, 0);
         }},
        {"Buffer to image copy failed, the image was not found in the ImageManager.",
         [&](AsyncTransferCommand& command)
         {
             return command.CopyBufferToImage(staging, ImageHandle(), 0, 0, 0, 0);
         }},
        {"Buffer to image copy failed, the image was not prepared to accept transfers.",
         [&](AsyncTransferCommand& command)
         {
             return command.CopyBufferToImage(staging, image, 0, 0, 0, 0);
         }},
        {"Recording vertex buffer barriers failed, the buffer was not found in the BufferManager.",
         [&](AsyncTransferCommand& command)
         {
             return command.RecordVertexBufferBarriers(VertexHandle(), size);
         }},
        {"Recording vertex buffer barriers failed, no data was previously copied into the buffer.",
         [&](AsyncTransferCommand& command)
         {
             return command.RecordVertexBufferBarriers(vertices, size);
         }},
        {"Recording image barriers failed, the image was not found in the ImageManager.",
         [&](AsyncTransferCommand& command)
         {
             return command.RecordImageBarriers(ImageHandle(), MipChain::Uploaded);
         }},
        {"Recording image barriers failed, no data was previously copied into the image.",
         [&](AsyncTransferCommand& command)
         {
             return command.RecordImageBarriers(image, MipChain::Uploaded);
         }},
        {"Mipchain generation failed, the image was not found in the ImageManager.",
         [&](AsyncTransferCommand& command)
         {
             return command.GenerateMipchain(ImageHandle());
         }},
    };
    // Each step runs on a new command, so no earlier step prepares a resource for the next one.
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.message);
        std::unique_ptr<AsyncTransferCommand> command = NewCommand();
        ASSERT_NE(command, nullptr);
        LogRecorder log;
        // A refused step returns false, logs its message at ERRR level and adds nothing to the
        // byte count.
        EXPECT_FALSE(testCase.step(*command));
        EXPECT_TRUE(HasLine(log, "ERRR", testCase.message));
        EXPECT_EQ(command->GetByteCount(), 0u);
    }
}

TEST_F(TransferCommandTest, GeneratingTheChainOfASingleLevelImageOnlyMakesItReadable)
{
    const ImageHandle image =
        Images().CreateImage(ImageFormat{ImageType::Type2D, 8, 8, 1, vk::Format::eR8G8B8A8Unorm, 1, false});
    ASSERT_TRUE(image.IsValid());
    const StagingHandle staging = MakeStaging(Buffers(), MakePattern(8 * 8 * kRgbaBytes, 5));
    std::unique_ptr<AsyncTransferCommand> command = NewCommand();
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->TransitionImageLayout(image));
    ASSERT_TRUE(command->CopyBufferToImage(staging, image, 0, 0, 0, 0));
    ASSERT_TRUE(command->RecordImageBarriers(image, MipChain::Generated));
    // Cleared so only what GenerateMipchain records is inspected.
    CommandRecorder::Get().Clear();

    ASSERT_TRUE(command->GenerateMipchain(image));

    // With one level there is nothing to blit; the single barrier only moves level 0 from transfer
    // destination to shader read.
    EXPECT_TRUE(CommandRecorder::Get().GetBlits().empty());
    const std::vector<RecordedBarrier> barriers = CommandRecorder::Get().GetBarriers();
    ASSERT_EQ(barriers.size(), 1u);
    EXPECT_EQ(barriers[0].baseMipLevel, 0u);
    EXPECT_EQ(barriers[0].levelCount, 1u);
    EXPECT_EQ(barriers[0].oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(barriers[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    ASSERT_TRUE(command->Submit());
    EXPECT_EQ(command->Wait(), WaitResult::Waited);
}

// expectedLevels and expectedLayers are what the image manager makes of the format, which can
// differ from the format's own fields.
struct ChainCase
{
    const char* name;
    ImageFormat format;
    uint32_t expectedLevels;
    uint32_t expectedLayers;
};

class MipChainTest : public TransferCommandTest, public ::testing::WithParamInterface<ChainCase>
{
};

TEST_P(MipChainTest, EveryLayerIsBlittedLevelByLevelWithinTheImagesOwnExtent)
{
    const ChainCase& testCase = GetParam();
    const ImageHandle image = Images().CreateImage(testCase.format);
    ASSERT_TRUE(image.IsValid());
    const VulkanImage& vulkanImage = *Images().GetImage(image);
    ASSERT_EQ(vulkanImage.GetMipLevelCount(), testCase.expectedLevels);
    ASSERT_EQ(vulkanImage.GetArrayLayerCount(), testCase.expectedLayers);
    const std::vector<uint8_t> firstLevel = MakeFirstLevel(vulkanImage, 6);

    std::unique_ptr<AsyncTransferCommand> command = SubmitGeneratedChain(image, MakeStaging(Buffers(), firstLevel));
    ASSERT_NE(command, nullptr);
    ASSERT_EQ(command->Wait(), WaitResult::Waited);

    const std::vector<RecordedBlit> blits = CommandRecorder::Get().GetBlits();
    // One blit per level after the first, each covering all layers at once.
    ASSERT_EQ(blits.size(), testCase.expectedLevels - 1);
    for(uint32_t level = 1; level < testCase.expectedLevels; ++level)
    {
        SCOPED_TRACE(level);
        const VkImageBlit& region = blits[level - 1].region;
        const vk::Extent3D source = vulkanImage.GetMipExtent(level - 1);
        const vk::Extent3D destination = vulkanImage.GetMipExtent(level);
        EXPECT_EQ(region.srcSubresource.mipLevel, level - 1);
        EXPECT_EQ(region.dstSubresource.mipLevel, level);
        EXPECT_EQ(region.srcSubresource.layerCount, testCase.expectedLayers);
        EXPECT_EQ(region.dstSubresource.layerCount, testCase.expectedLayers);
        // The offsets span the full mip extent of each level, so a blit stays within that level; z
        // is 1 for these 2D images.
        EXPECT_EQ(region.srcOffsets[1].x, int32_t(source.width));
        EXPECT_EQ(region.srcOffsets[1].y, int32_t(source.height));
        EXPECT_EQ(region.srcOffsets[1].z, 1);
        EXPECT_EQ(region.dstOffsets[1].x, int32_t(destination.width));
        EXPECT_EQ(region.dstOffsets[1].y, int32_t(destination.height));
        EXPECT_EQ(region.dstOffsets[1].z, 1);
    }
    const std::vector<std::vector<uint8_t>> levels = ReadBackImage(Device(), vulkanImage, kRgbaBytes);
    ASSERT_EQ(levels.size(), testCase.expectedLevels);
    EXPECT_EQ(levels[0], firstLevel);
    EXPECT_TRUE(IsBoxFilteredChain(levels, vulkanImage));
}

// 16x8 halves to 8x4, 4x2, 2x1 and 1x1, five levels. 8x8 halves to 4, 2 and 1, four levels, even
// though the description's fourth field is 64.
INSTANTIATE_TEST_SUITE_P(
    Images, MipChainTest,
    ::testing::Values(ChainCase{"ArrayOfThreeLayers",
                                ImageFormat{ImageType::Type2DArray, 16, 8, 1, vk::Format::eR8G8B8A8Unorm, 3, true}, 5,
                                3},
                      ChainCase{"DescriptionDeeperThanItsImage",
                                ImageFormat{ImageType::Type2D, 8, 8, 64, vk::Format::eR8G8B8A8Unorm, 1, true}, 4, 1}),
    [](const ::testing::TestParamInfo<ChainCase>& testInfo) { return std::string(testInfo.param.name); });

TEST_F(TransferCommandTest, AFailedFenceWaitLeavesTheCommandFailedWithItsResourcesReferenced)
{
    VertexUpload upload = SubmitVertexUpload(MakePattern(128, 7));
    ASSERT_NE(upload.command, nullptr);
    LogRecorder log;
    // The next fence wait fails with device lost. Wait still returns Waited, but the command is
    // marked Failed and keeps its staging handle referenced, with the use count staying at 3.
    Shim().FailNext("vkWaitForFences", VK_ERROR_DEVICE_LOST);

    EXPECT_EQ(upload.command->Wait(), WaitResult::Waited);

    EXPECT_TRUE(upload.command->HasFailed());
    EXPECT_EQ(upload.command->GetState(), State::Failed);
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed waiting for fence with no timeout, error: ErrorDeviceLost"));
    EXPECT_EQ(upload.command->Wait(), WaitResult::AlreadyCompleted);
    EXPECT_EQ(upload.command->GetReferencedHandles().GetStagingHandles().size(), 1u);
    EXPECT_EQ(upload.staging.GetUseCount(), 3);
    // The fence itself tells when the GPU is done after all.
    ASSERT_TRUE(Device().WaitIdle());
    // IsComplete reports true here even though HasFailed stays set.
    EXPECT_TRUE(upload.command->IsComplete());
}

TEST_F(TransferCommandTest, ASubmissionThatNeverReachedTheQueueFailsTheWaitAndNeverCompletes)
{
    // The failure is set before SubmitVertexUpload, yet Submit still returns true and the command
    // is kept. The error surfaces at Wait, and because nothing reached the queue, IsComplete stays
    // false.
    Shim().FailNext("vkQueueSubmit", VK_ERROR_OUT_OF_HOST_MEMORY);
    LogRecorder log;
    VertexUpload upload = SubmitVertexUpload(MakePattern(128, 8));
    ASSERT_NE(upload.command, nullptr);

    EXPECT_EQ(upload.command->Wait(), WaitResult::Waited);

    EXPECT_TRUE(upload.command->HasFailed());
    EXPECT_FALSE(upload.command->IsComplete());
    EXPECT_EQ(upload.staging.GetUseCount(), 3);
    EXPECT_GE(CountLines(log, "ERRR"), 1u);
}

// --- A separate transfer family ------------------------------------------------------------------------------------

// lavapipe has one queue family. The driver stand-in adds a transfer-only family after it, whose queue is a handle of
// the shim that submits on the real queue 0 and whose command pools are made on the real family. The library sees
// two families and records ownership transfers; the driver and the validation layer see one family, so each barrier
// is passed on without its family indices, and the acquire half of a pair without its layout change, which the
// release half has already made.
class FakeTransferFamily
{
public:
    // Each override replaces one entry point in the shim. Blits go to RecordingCmdBlitImage so
    // they are still recorded under this configuration.
    static void Install(VulkanShim& shim)
    {
        shim.Override("vkGetPhysicalDeviceQueueFamilyProperties",
                      reinterpret_cast<PFN_vkVoidFunction>(&GetQueueFamilyProperties));
        shim.Override("vkCreateDevice", reinterpret_cast<PFN_vkVoidFunction>(&CreateDevice));
        shim.Override("vkGetDeviceQueue", reinterpret_cast<PFN_vkVoidFunction>(&GetDeviceQueue));
        shim.Override("vkCreateCommandPool", reinterpret_cast<PFN_vkVoidFunction>(&CreateCommandPool));
        shim.Override("vkCmdPipelineBarrier2KHR", reinterpret_cast<PFN_vkVoidFunction>(&CmdPipelineBarrier2));
        shim.Override("vkCmdBlitImage", reinterpret_cast<PFN_vkVoidFunction>(&RecordingCmdBlitImage));
    }

    // The added family's index, equal to the driver's real family count; the fixture reads it to
    // confirm the device chose that family for transfers.
    [[nodiscard]] static uint32_t GetIndex() { return s_index.load(); }

private:
    // Handed out as the added family's queue; MapFakeQueue ties it to the driver's queue 0, so
    // submissions on it run there.
    static constexpr uintptr_t kQueueHandle = 0xFB00'0000;

    VKAPI_ATTR static void VKAPI_CALL GetQueueFamilyProperties(VkPhysicalDevice device, uint32_t* count,
                                                               VkQueueFamilyProperties* families)
    {
        const auto next = VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
            "vkGetPhysicalDeviceQueueFamilyProperties");
        // The real count is fetched on every call because the added family's index is that count.
        uint32_t realCount = 0;
        next(device, &realCount, nullptr);
        s_index = realCount;
        if(families == nullptr)
        {
            *count = realCount + 1;
            return;
        }
        std::vector<VkQueueFamilyProperties> all(realCount);
        next(device, &realCount, all.data());
        // The added family is transfer-only with one queue, copies the first family's timestamp
        // bits and has a 1x1x1 granularity.
        all.push_back({VK_QUEUE_TRANSFER_BIT, 1, all.front().timestampValidBits, VkExtent3D{1, 1, 1}});
        *count = std::min<uint32_t>(*count, uint32_t(all.size()));
        std::copy_n(all.begin(), *count, families);
    }

    VKAPI_ATTR static VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physicalDevice,
                                                       const VkDeviceCreateInfo* createInfo,
                                                       const VkAllocationCallbacks* allocator, VkDevice* device)
    {
        // Requests for the added family are dropped because the driver does not have that family;
        // its queue comes from GetDeviceQueue instead.
        std::vector<VkDeviceQueueCreateInfo> requests;
        for(uint32_t i = 0; i < createInfo->queueCreateInfoCount; ++i)
        {
            if(createInfo->pQueueCreateInfos[i].queueFamilyIndex != s_index.load())
            {
                requests.push_back(createInfo->pQueueCreateInfos[i]);
            }
        }
        VkDeviceCreateInfo patched = *createInfo;
        patched.queueCreateInfoCount = uint32_t(requests.size());
        patched.pQueueCreateInfos = requests.data();
        return VulkanShim::Current().Next<PFN_vkCreateDevice>("vkCreateDevice")(physicalDevice, &patched, allocator,
                                                                                device);
    }

    VKAPI_ATTR static void VKAPI_CALL GetDeviceQueue(VkDevice device, uint32_t family, uint32_t index, VkQueue* queue)
    {
        VulkanShim& shim = VulkanShim::Current();
        const auto next = shim.Next<PFN_vkGetDeviceQueue>("vkGetDeviceQueue");
        // Queues of real families pass straight through.
        if(family != s_index.load())
        {
            next(device, family, index, queue);
            return;
        }
        VkQueue driverQueue = VK_NULL_HANDLE;
        next(device, 0, 0, &driverQueue);
        *queue = reinterpret_cast<VkQueue>(kQueueHandle);
        shim.MapFakeQueue(*queue, driverQueue);
    }

    VKAPI_ATTR static VkResult VKAPI_CALL CreateCommandPool(VkDevice device, const VkCommandPoolCreateInfo* createInfo,
                                                            const VkAllocationCallbacks* allocator, VkCommandPool* pool)
    {
        VkCommandPoolCreateInfo patched = *createInfo;
        // Pools for the added family are created on family 0, the driver's real family.
        if(patched.queueFamilyIndex == s_index.load())
        {
            patched.queueFamilyIndex = 0;
        }
        return VulkanShim::Current().Next<PFN_vkCreateCommandPool>("vkCreateCommandPool")(device, &patched, allocator,
                                                                                          pool);
    }

    VKAPI_ATTR static void VKAPI_CALL CmdPipelineBarrier2(VkCommandBuffer commandBuffer,
                                                          const VkDependencyInfo* dependency)
    {
        // Records the barriers as the library issued them, with their family indices, before they
        // are changed for the driver.
        RecordBarriers(commandBuffer, *dependency);
        std::vector<VkBufferMemoryBarrier2> bufferBarriers(dependency->pBufferMemoryBarriers,
                                                           dependency->pBufferMemoryBarriers +
                                                               dependency->bufferMemoryBarrierCount);
        std::vector<VkImageMemoryBarrier2> imageBarriers(
            dependency->pImageMemoryBarriers, dependency->pImageMemoryBarriers + dependency->imageMemoryBarrierCount);
        for(VkBufferMemoryBarrier2& barrier : bufferBarriers)
        {
            (void)IsAcquire(barrier.srcQueueFamilyIndex, barrier.dstQueueFamilyIndex, uint64_t(barrier.buffer));
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        }
        for(VkImageMemoryBarrier2& barrier : imageBarriers)
        {
            if(IsAcquire(barrier.srcQueueFamilyIndex, barrier.dstQueueFamilyIndex, uint64_t(barrier.image)))
            {
                barrier.oldLayout = barrier.newLayout;
            }
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        }
        // The patched info points at the local copies, which outlive the next call.
        VkDependencyInfo patched = *dependency;
        patched.pBufferMemoryBarriers = bufferBarriers.data();
        patched.pImageMemoryBarriers = imageBarriers.data();
        VulkanShim::Current().Next<PFN_vkCmdPipelineBarrier2KHR>("vkCmdPipelineBarrier2KHR")(commandBuffer, &patched);
    }

    // An ownership transfer is recorded twice, release first; true for the second of the pair.
    static bool IsAcquire(uint32_t srcFamily, uint32_t dstFamily, uint64_t resource)
    {
        // A barrier without a change of family is not part of a pair.
        if(srcFamily == dstFamily || srcFamily == VK_QUEUE_FAMILY_IGNORED || dstFamily == VK_QUEUE_FAMILY_IGNORED)
        {
            return false;
        }
        std::lock_guard<std::mutex> guard(s_lock);
        // A resource already in the set marks the acquire half. Erasing it lets the same resource
        // be transferred again later.
        if(s_released.erase(resource) != 0)
        {
            return true;
        }
        // The first barrier of a pair, the release, marks the resource.
        s_released.insert(resource);
        return false;
    }

    // UINT32_MAX until the first properties query, so no request matches before then. It is atomic
    // because the shim callbacks and the fixture both read it.
    inline static std::atomic<uint32_t> s_index{UINT32_MAX};
    inline static std::mutex s_lock;
    // Resources whose release has been seen and whose acquire is pending; s_lock guards it.
    inline static std::set<uint64_t> s_released;
};

class SeparateFamiliesTest : public CommandTestBase<SeparateFamiliesTest>
{
public:
    static void ConfigureShim(VulkanShim& shim) { FakeTransferFamily::Install(shim); }

protected:
    void SetUp() override
    {
        CommandTestBase::SetUp();
        // Stops here if the base SetUp failed, because a failed ASSERT only returns from the
        // function it is in.
        ASSERT_FALSE(HasFatalFailure());
        // The device must choose the added family for transfers and another family for graphics;
        // otherwise these tests would check the one-family path.
        ASSERT_EQ(Device().GetTransferQueueFamily()->GetFamilyIndex(), FakeTransferFamily::GetIndex());
        ASSERT_NE(Device().GetGraphicsQueueFamily()->GetFamilyIndex(), FakeTransferFamily::GetIndex());
    }
};

TEST_F(SeparateFamiliesTest, AVertexBufferIsReleasedByTheTransferQueueAndAcquiredByTheGraphicsQueue)
{
    const std::vector<uint8_t> bytes = MakePattern(3000, 9);
    VertexUpload upload = SubmitVertexUpload(bytes);
    ASSERT_NE(upload.command, nullptr);
    EXPECT_TRUE(upload.command->TransfersOwnership());

    ASSERT_EQ(upload.command->Wait(), WaitResult::Waited);

    const std::vector<RecordedBarrier> barriers = CommandRecorder::Get().GetBarriers();
    // Two barriers, the release and the acquire, both naming the transfer family as source and the
    // graphics family as destination.
    ASSERT_EQ(barriers.size(), 2u);
    for(const RecordedBarrier& barrier : barriers)
    {
        EXPECT_EQ(barrier.srcQueueFamilyIndex, FakeTransferFamily::GetIndex());
        EXPECT_EQ(barrier.dstQueueFamilyIndex, Device().GetGraphicsQueueFamily()->GetFamilyIndex());
    }
    // The transfer submission signals the semaphore without a fence; the graphics one carries the fence.
    const std::vector<SubmitCall> submits = Shim().GetSubmitCalls();
    ASSERT_EQ(submits.size(), 2u);
    // Each submission holds exactly the command buffer that recorded its own half of the transfer.
    EXPECT_TRUE(Shim().IsFakeQueue(submits[0].queue));
    EXPECT_EQ(submits[0].fence, VK_NULL_HANDLE);
    EXPECT_EQ(submits[0].commandBuffers, std::vector<VkCommandBuffer>{barriers[0].commandBuffer});
    EXPECT_FALSE(Shim().IsFakeQueue(submits[1].queue));
    EXPECT_NE(submits[1].fence, VK_NULL_HANDLE);
    EXPECT_EQ(submits[1].commandBuffers, std::vector<VkCommandBuffer>{barriers[1].commandBuffer});
    EXPECT_EQ(ReadBackBuffer(Device(), Buffers().GetVertexBuffer(upload.vertices)->GetBuffer(), 0, bytes.size()),
              bytes);
}

TEST_F(SeparateFamiliesTest, AnImageWhoseChainFollowsStaysATransferDestinationAndIsBlittedOnTheGraphicsQueue)
{
    const ImageHandle image =
        Images().CreateImage(ImageFormat{ImageType::Type2D, 32, 16, 1, vk::Format::eR8G8B8A8Unorm, 1, true});
    ASSERT_TRUE(image.IsValid());
    const VulkanImage& vulkanImage = *Images().GetImage(image);
    const std::vector<uint8_t> firstLevel = MakeFirstLevel(vulkanImage, 10);

    std::unique_ptr<AsyncTransferCommand> command = SubmitGeneratedChain(image, MakeStaging(Buffers(), firstLevel));
    ASSERT_NE(command, nullptr);
    ASSERT_EQ(command->Wait(), WaitResult::Waited);

    const std::vector<SubmitCall> submits = Shim().GetSubmitCalls();
    ASSERT_EQ(submits.size(), 2u);
    const VkCommandBuffer transferCommands = submits[0].commandBuffers.at(0);
    const VkCommandBuffer graphicsCommands = submits[1].commandBuffers.at(0);
    // Only barriers with a source family form the ownership pair; the others are layout
    // transitions within one queue.
    std::vector<RecordedBarrier> handOver;
    for(const RecordedBarrier& barrier : CommandRecorder::Get().GetBarriers())
    {
        if(barrier.srcQueueFamilyIndex != VK_QUEUE_FAMILY_IGNORED)
        {
            handOver.push_back(barrier);
        }
    }
    ASSERT_EQ(handOver.size(), 2u);
    EXPECT_EQ(handOver[0].commandBuffer, transferCommands);
    EXPECT_EQ(handOver[1].commandBuffer, graphicsCommands);
    for(const RecordedBarrier& barrier : handOver)
    {
        // The image stays a transfer destination across the handover on all levels, since the
        // graphics queue blits into the rest of the chain.
        EXPECT_EQ(barrier.oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        EXPECT_EQ(barrier.newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        EXPECT_EQ(barrier.levelCount, vulkanImage.GetMipLevelCount());
    }
    const std::vector<RecordedBlit> blits = CommandRecorder::Get().GetBlits();
    ASSERT_EQ(blits.size(), vulkanImage.GetMipLevelCount() - 1);
    for(const RecordedBlit& blit : blits)
    {
        // Every blit is in the graphics command buffer, none in the transfer one.
        EXPECT_EQ(blit.commandBuffer, graphicsCommands);
    }
    const std::vector<std::vector<uint8_t>> levels = ReadBackImage(Device(), vulkanImage, kRgbaBytes);
    ASSERT_EQ(levels.size(), vulkanImage.GetMipLevelCount());
    EXPECT_EQ(levels[0], firstLevel);
    EXPECT_TRUE(IsBoxFilteredChain(levels, vulkanImage));
}

TEST_F(SeparateFamiliesTest, TheTransferManagerUploadsVerticesAndImagesAcrossTheFamilies)
{
    const std::vector<uint8_t> bytes = MakePattern(5000, 11);
    const std::vector<uint8_t> texels = MakePattern(8 * 4 * kRgbaBytes, 12);

    // Start and Finish are called back to back; Finish returns the handle used for the read-back.
    const VertexHandle vertices =
        Transfers().FinishVertexTransfer(Transfers().StartVertexTransfer(MakeStaging(Buffers(), bytes)));
    const ImageHandle image = Transfers().FinishImageTransfer(Transfers().StartImageTransfer(
        texels.data(), texels.size(), ImageFormat{ImageType::Type2D, 8, 4, 1, vk::Format::eR8G8B8A8Unorm, 1, false}));

    ASSERT_TRUE(vertices.IsValid() && image.IsValid());
    EXPECT_EQ(ReadBackBuffer(Device(), Buffers().GetVertexBuffer(vertices)->GetBuffer(), 0, bytes.size()), bytes);
    const std::vector<std::vector<uint8_t>> levels = ReadBackImage(Device(), *Images().GetImage(image), kRgbaBytes);
    // The image was created without a chain, so only level 0 is read back.
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0], texels);
    // Counts only submissions on the added family's queue; graphics-queue submissions are left
    // out.
    const std::vector<SubmitCall> submits = Shim().GetSubmitCalls();
    EXPECT_EQ(std::count_if(submits.begin(), submits.end(),
                            [](const SubmitCall& submit) { return Shim().IsFakeQueue(submit.queue); }),
              2); // one on the transfer queue per upload
}

} // namespace
} // namespace orle::vulkan_test
