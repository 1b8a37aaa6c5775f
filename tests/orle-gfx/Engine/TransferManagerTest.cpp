/*
 * Tests the transfer manager against a driver shim that records transfer commands, counts
 * allocated command buffers and can fail a chosen command pool creation. Each test gets fresh
 * upload managers (buffers, images, transfers and their garbage-bin list) and a cleared command
 * recorder. Uploads go through staging buffers and are checked by reading device memory back. The
 * budget tests use the fence wait gate to hold one thread's fence wait while another thread
 * finishes, collects or reads statistics, then open it. Staging-buffer use counts show who still
 * holds a buffer: the test, the pool's table and, until it is released, the upload's command.
 */
#include "../Vulkan/VulkanTestLog.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/VulkanShim.h"
#include "TransferTestSupport.h"

#include "Engine/TransferManager.h"
#include "Engine/TransferStatistics.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orle::vulkan_test
{
namespace
{

constexpr uint64_t kKiB = 1024;

// Command buffers the driver stand-in was asked for, and command pool creations counted down to one that fails.
std::atomic<uint64_t> g_allocatedCommandBuffers{0};
std::atomic<int32_t> g_poolCreationsBeforeFailure{-1};

// Adds each request's buffer count to the global counter and forwards the call to the next layer
// of the shim, so allocation itself is unchanged.
VKAPI_ATTR VkResult VKAPI_CALL CountingAllocateCommandBuffers(VkDevice device, const VkCommandBufferAllocateInfo* info,
                                                              VkCommandBuffer* commandBuffers)
{
    g_allocatedCommandBuffers.fetch_add(info->commandBufferCount);
    return VulkanShim::Current().Next<PFN_vkAllocateCommandBuffers>("vkAllocateCommandBuffers")(device, info,
                                                                                                commandBuffers);
}

VKAPI_ATTR VkResult VKAPI_CALL FailingCreateCommandPool(VkDevice device, const VkCommandPoolCreateInfo* info,
                                                        const VkAllocationCallbacks* allocator, VkCommandPool* pool)
{
    // fetch_sub gives the value before the decrement. A count of N lets N creations through and
    // fails the one after. A count of -1 goes further below zero at once and never reaches 0, so
    // nothing fails.
    if(g_poolCreationsBeforeFailure.fetch_sub(1) == 0)
    {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return VulkanShim::Current().Next<PFN_vkCreateCommandPool>("vkCreateCommandPool")(device, info, allocator, pool);
}

class TransferManagerTest : public ShimmedVulkanTest<TransferManagerTest>
{
public:
    // Installed for the fixture: the transfer recording plus both overrides above.
    static void ConfigureShim(VulkanShim& shim)
    {
        InstallTransferRecording(shim);
        shim.Override("vkAllocateCommandBuffers",
                      reinterpret_cast<PFN_vkVoidFunction>(&CountingAllocateCommandBuffers));
        shim.Override("vkCreateCommandPool", reinterpret_cast<PFN_vkVoidFunction>(&FailingCreateCommandPool));
    }

protected:
    void SetUp() override
    {
        ShimmedVulkanTest::SetUp();
        ASSERT_TRUE(HasContext());
        // The recorder and the failure count are global, so each test clears what an earlier test
        // left.
        CommandRecorder::Get().Clear();
        g_poolCreationsBeforeFailure = -1;
        m_managers = std::make_unique<UploadManagers>(Device());
        ASSERT_TRUE(m_managers->IsComplete());
    }

    void TearDown() override { m_managers.reset(); }

    [[nodiscard]] TransferManager& Transfers() const { return *m_managers->transfers; }
    [[nodiscard]] BufferManager& Buffers() const { return *m_managers->buffers; }
    [[nodiscard]] ImageManager& Images() const { return *m_managers->images; }
    [[nodiscard]] GarbageBinList& Bins() const { return m_managers->bins; }

    [[nodiscard]] TransferHandle<VertexHandle> StartVertices(const std::vector<uint8_t>& bytes) const
    {
        return Transfers().StartVertexTransfer(MakeStaging(Buffers(), bytes));
    }

    // The bytes of the vertex range a finished upload yields.
    [[nodiscard]] std::vector<uint8_t> ReadVertices(const VertexHandle& vertices) const
    {
        // A missing buffer gives an empty list, so the comparison fails for any nonempty expected
        // bytes.
        const VulkanHardwareBuffer* buffer = Buffers().GetVertexBuffer(vertices);
        if(buffer == nullptr)
        {
            return {};
        }
        return ReadBackBuffer(Device(), buffer->GetBuffer(), vertices.GetByteOffset(), vertices.GetByteSize());
    }

    [[nodiscard]] std::vector<std::vector<uint8_t>> ReadImage(const ImageHandle& image) const
    {
        const VulkanImage* vulkanImage = Images().GetImage(image);
        if(vulkanImage == nullptr)
        {
            return {};
        }
        // One byte list per mip level, base level first, as the mip tests compare them.
        return ReadBackImage(Device(), *vulkanImage, kRgbaBytes);
    }

private:
    std::unique_ptr<UploadManagers> m_managers;
};

ImageFormat MakeRgbaFormat(uint32_t width, uint32_t height, bool mipMapped)
{
    // mipMapped asks for a full mip chain, so 64 by 64 gives the seven levels the mip test
    // expects.
    return ImageFormat{ImageType::Type2D, width, height, 1, vk::Format::eR8G8B8A8Unorm, 1, mipMapped};
}

// The largest difference between two equally long byte lists (256 when their lengths differ).
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // 256 is above any difference two bytes can have (at most 255), so a length mismatch always
    // fails a bound of 1.
    if(a.size() != b.size())
    {
        return 256;
    }
    int largest = 0;
    for(size_t i = 0; i < a.size(); ++i)
    {
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    return largest;
}

// --- Creation ------------------------------------------------------------------------------------------------------

TEST_F(TransferManagerTest, CreationFailsWithTheFamilyOfTheCommandPoolThatCouldNotBeMade)
{
    struct Case
    {
        int32_t poolCreationsBeforeFailure;
        const char* message;
    };
    // With 0 the first pool creation fails, and with 7 the eighth. The expected messages make
    // creations one to four transfer pools and five to eight graphics pools.
    const Case cases[] = {
        {0, "TransferManager creation failed, could not create transfer command pool"},
        {3, "TransferManager creation failed, could not create transfer command pool"},
        {4, "TransferManager creation failed, could not create graphics command pool"},
        {7, "TransferManager creation failed, could not create graphics command pool"},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.poolCreationsBeforeFailure);
        LogRecorder log;
        const size_t binsBefore = Bins().GetBins().size();
        g_poolCreationsBeforeFailure = testCase.poolCreationsBeforeFailure;
        std::unique_ptr<TransferManager> manager = TransferManager::Create(Device(), Bins(), Images(), Buffers());
        // Reset at once, so pool creations by the next case or the fixture are not failed.
        g_poolCreationsBeforeFailure = -1;
        EXPECT_EQ(manager, nullptr);
        EXPECT_TRUE(HasLine(log, "ERRR", testCase.message));
        EXPECT_FALSE(HasLine(log, "INFO", "Successfully created TransferManager"));
        // A failed creation leaves no bin registered on the list.
        EXPECT_EQ(Bins().GetBins().size(), binsBefore);
    }
}

// --- Vertex uploads ------------------------------------------------------------------------------------------------

struct VertexCase
{
    const char* name;
    uint64_t size;
    // Where the uploaded range starts within its staging buffer.
    uint64_t stagingOffset;
};

class VertexUploadTest : public TransferManagerTest, public ::testing::WithParamInterface<VertexCase>
{
};

TEST_P(VertexUploadTest, TheFinishedVertexRangeHoldsTheStagedBytes)
{
    const VertexCase& testCase = GetParam();
    const std::vector<uint8_t> bytes = MakePattern(testCase.size, 7);
    // The staging buffer is large enough for the offset plus the range, and only the range is
    // filled and marked.
    StagingHandle staging = Buffers().CreateStagingBuffer(testCase.stagingOffset + testCase.size);
    ASSERT_TRUE(staging.IsValid());
    auto* start = static_cast<uint8_t*>(staging.GetAddress()) + testCase.stagingOffset;
    std::memcpy(start, bytes.data(), bytes.size());
    staging.SetRange(testCase.stagingOffset, testCase.size, start);

    const TransferHandle<VertexHandle> transfer = Transfers().StartVertexTransfer(staging);
    ASSERT_TRUE(transfer.IsValid());
    // The test drops its own staging handle before the finish, so the upload must hold the buffer
    // by itself until the copy is done.
    staging.Reset();
    const VertexHandle vertices = Transfers().FinishVertexTransfer(transfer);

    ASSERT_TRUE(vertices.IsValid());
    EXPECT_EQ(vertices.GetID(), transfer.GetResult().GetID());
    // The uploaded range starts at byte 0 of its vertex buffer, whatever its staging offset was.
    EXPECT_EQ(vertices.GetByteOffset(), 0u);
    EXPECT_EQ(vertices.GetByteSize(), testCase.size);
    EXPECT_EQ(ReadVertices(vertices), bytes);
}

// Sizes run from one byte to several mebibytes; the last case puts a 777-byte range 4108 bytes
// into its staging buffer.
INSTANTIATE_TEST_SUITE_P(Sizes, VertexUploadTest,
                         ::testing::Values(VertexCase{"OneByte", 1, 0}, VertexCase{"OddSize", 1001, 0},
                                           VertexCase{"AboveTheSmallestPoolClass", 40 * kKiB + 3, 0},
                                           VertexCase{"SeveralMegabytes", 3 * kKiB* kKiB, 0},
                                           VertexCase{"RangeInsideALargerStagingBuffer", 777, 4096 + 12}),
                         [](const ::testing::TestParamInfo<VertexCase>& testInfo)
                         { return std::string(testInfo.param.name); });

TEST_F(TransferManagerTest, AValueIsUploadedThroughAStagingBufferOfItsOwn)
{
    struct InstanceBlock
    {
        std::array<uint32_t, 32> words;
    };
    static_assert(sizeof(InstanceBlock) == 128);
    InstanceBlock block{};
    for(uint32_t i = 0; i < block.words.size(); ++i)
    {
        // The words increase with i, so no two are equal, and a shifted or partial copy would not
        // match.
        block.words[i] = 0x01010101u * (i + 1) + i;
    }

    // This overload takes the value itself and stages its bytes in a buffer of its own.
    const VertexHandle vertices = Transfers().FinishVertexTransfer(Transfers().StartVertexTransfer(block));

    ASSERT_TRUE(vertices.IsValid());
    EXPECT_EQ(vertices.GetByteSize(), sizeof(InstanceBlock));
    const std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(&block),
                                        reinterpret_cast<const uint8_t*>(&block) + sizeof(block));
    EXPECT_EQ(ReadVertices(vertices), expected);
}

TEST_F(TransferManagerTest, AStridedVertexUploadWarnsOnceAndUploadsTheBytesUnchanged)
{
    const std::vector<uint8_t> bytes = MakePattern(512, 3);
    StagingHandle staging = MakeStaging(Buffers(), bytes);
    // Gives the staging buffer a row layout, which a vertex upload does not use.
    staging.SetImageLayout(16, 8);
    LogRecorder log;

    const VertexHandle vertices = Transfers().FinishVertexTransfer(Transfers().StartVertexTransfer(staging));

    ASSERT_TRUE(vertices.IsValid());
    EXPECT_EQ(CountLines(log, "WARN"), 1u);
    EXPECT_TRUE(
        HasLine(log, "WARN", "Strided uploads are not supported while uploading vertices, ignoring upload stride."));
    EXPECT_EQ(ReadVertices(vertices), bytes);
}

// --- Image uploads -------------------------------------------------------------------------------------------------

TEST_F(TransferManagerTest, GeneratedMipLevelsAreTheBoxFilteredLevelsAboveThem)
{
    const ImageFormat format = MakeRgbaFormat(64, 64, true);
    const std::vector<uint8_t> texels = MakePattern(64 * 64 * kRgbaBytes, 11);

    const ImageHandle image =
        Transfers().FinishImageTransfer(Transfers().StartImageTransfer(texels.data(), texels.size(), format));

    ASSERT_TRUE(image.IsValid());
    const std::vector<std::vector<uint8_t>> levels = ReadImage(image);
    // 64, 32, 16, 8, 4, 2 and 1 texels wide: seven levels.
    ASSERT_EQ(levels.size(), 7u);
    EXPECT_EQ(levels[0], texels);
    uint32_t size = 64;
    for(size_t level = 1; level < levels.size(); ++level)
    {
        SCOPED_TRACE(level);
        // Each level is compared with a box filter of the level read back above it, and each byte
        // may differ by at most 1.
        EXPECT_LE(MaxDifference(levels[level], BoxFilter(levels[level - 1].data(), size, size)), 1);
        // size is the width of the level above, halved after each comparison.
        size /= 2;
    }
    // One blit for each generated level, 1 to 6.
    EXPECT_EQ(CommandRecorder::Get().GetBlits().size(), 6u);
}

TEST_F(TransferManagerTest, AStagingHandlePerMipLevelUploadsEveryLevelAndGeneratesNothing)
{
    const ImageFormat format = MakeRgbaFormat(256, 256, true);
    ASSERT_EQ(format.GetNumMipLevels(), 9u);
    std::vector<std::vector<uint8_t>> texels;
    std::vector<StagingHandle> staging;
    // Levels from 256 down to 1 texel a side, each with its own pattern and staging buffer.
    for(uint32_t level = 0, size = 256; level < 9; ++level, size /= 2)
    {
        texels.push_back(MakePattern(size_t(size) * size * kRgbaBytes, 100 + level));
        staging.push_back(MakeStaging(Buffers(), texels.back()));
    }

    const ImageHandle image = Transfers().FinishImageTransfer(Transfers().StartImageTransfer(staging, format));

    ASSERT_TRUE(image.IsValid());
    // Every level is given, so none is generated and nothing is blitted.
    EXPECT_TRUE(CommandRecorder::Get().GetBlits().empty());
    EXPECT_EQ(ReadImage(image), texels);
}

TEST_F(TransferManagerTest, AMipChainTheDeviceCannotBlitIsRefusedBeforeAnyCommandIsRecorded)
{
    const ImageFormat format{ImageType::Type2D, 64, 64, 1, vk::Format::eBc1RgbaUnormBlock, 1, true};
    // BC1 stores each 4 by 4 texel block in 8 bytes, so the 64 by 64 base level is 16 by 16
    // blocks: 2048 bytes.
    const std::vector<uint8_t> blocks(16 * 16 * 8, 0x5a);
    LogRecorder log;
    // Read before the start, so an unchanged count shows that no command buffer was allocated for
    // the refused start.
    const uint64_t allocatedBefore = g_allocatedCommandBuffers.load();

    const TransferHandle<ImageHandle> transfer = Transfers().StartImageTransfer(blocks.data(), blocks.size(), format);

    EXPECT_FALSE(transfer.IsValid());
    EXPECT_FALSE(transfer.GetResult().IsValid());
    EXPECT_TRUE(HasLine(log, "ERRR",
                        "Failed starting image transfer, device does not support generating the requested mipchain."));
    EXPECT_EQ(g_allocatedCommandBuffers.load(), allocatedBefore);
    EXPECT_EQ(Transfers().GetStatistics().pendingTransfers, 0u);
}

// --- Finishing and collecting --------------------------------------------------------------------------------------

TEST_F(TransferManagerTest, FinishingAHandleThatIsNotInFlightLogsAndGivesAnEmptyHandle)
{
    const std::string vertexMessage =
        "Cannot finish vertex transfer, there's no in-progress transfer for the passed in handle.";
    const std::string imageMessage =
        "Cannot finish image transfer, there's no in-progress transfer for the passed in handle.";
    const std::vector<uint8_t> texels = MakePattern(4 * 4 * kRgbaBytes, 5);
    const TransferHandle<VertexHandle> vertexTransfer = StartVertices(MakePattern(64, 1));
    const TransferHandle<ImageHandle> imageTransfer =
        Transfers().StartImageTransfer(texels.data(), texels.size(), MakeRgbaFormat(4, 4, false));
    // Both uploads are finished once here, so the cases below finish them a second time.
    ASSERT_TRUE(Transfers().FinishVertexTransfer(vertexTransfer).IsValid());
    ASSERT_TRUE(Transfers().FinishImageTransfer(imageTransfer).IsValid());

    struct Case
    {
        const char* name;
        std::function<bool(TransferManager&)> finish; // true when the finish gave a handle
        // Refers to the messages above, which outlive the cases.
        const std::string& message;
    };
    const Case cases[] = {
        {"vertex upload finished twice",
         [&](TransferManager& transfers) { return transfers.FinishVertexTransfer(vertexTransfer).IsValid(); },
         vertexMessage},
        {"empty vertex transfer handle",
         [](TransferManager& transfers) { return transfers.FinishVertexTransfer({}).IsValid(); }, vertexMessage},
        {"image upload finished twice",
         [&](TransferManager& transfers) { return transfers.FinishImageTransfer(imageTransfer).IsValid(); },
         imageMessage},
        {"empty image transfer handle",
         [](TransferManager& transfers) { return transfers.FinishImageTransfer({}).IsValid(); }, imageMessage},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Each case starts its own recorder, so a line from an earlier case cannot satisfy a later
        // one.
        LogRecorder log;
        EXPECT_FALSE(testCase.finish(Transfers()));
        EXPECT_TRUE(HasLine(log, "ERRR", testCase.message));
    }
}

TEST_F(TransferManagerTest, ADroppedTransferIsCollectedAfterItsFenceWithoutAThroughputSample)
{
    const StagingHandle staging = MakeStaging(Buffers(), MakePattern(2048, 9));
    {
        // The transfer handle is dropped at the end of this block, so this upload is never
        // finished.
        const TransferHandle<VertexHandle> dropped = Transfers().StartVertexTransfer(staging);
        ASSERT_TRUE(dropped.IsValid());
        EXPECT_EQ(staging.GetUseCount(), 3); // this test, the pool's table and the command
    }
    // Collection waits for the GPU to finish the upload, however long that takes here.
    while(Transfers().GetStatistics().pendingTransfers != 0)
    {
        // Collect releases the upload only once it sees its fence signalled, so the loop spins
        // until that happens.
        Transfers().Collect();
        std::this_thread::yield();
    }

    // The command's reference is gone; only the test and the pool's table are left.
    EXPECT_EQ(staging.GetUseCount(), 2);
    const TransferStatistics statistics = Transfers().GetStatistics();
    EXPECT_EQ(statistics.pendingBytes, 0u);
    // A dropped upload is never finished, so it gives no throughput sample.
    EXPECT_EQ(statistics.bytesPerSecond, 0u);
}

TEST_F(TransferManagerTest, ATransferWhoseHandleIsHeldSurvivesCollectionAndCanStillBeFinished)
{
    const std::vector<uint8_t> bytes = MakePattern(300, 4);
    const TransferHandle<VertexHandle> held = StartVertices(bytes);
    // The later upload's submission follows the held one's on the same queue, so once it is finished and the device
    // is idle, the held upload has completed too.
    ASSERT_TRUE(Transfers().FinishVertexTransfer(StartVertices(MakePattern(100, 5))).IsValid());
    ASSERT_TRUE(Device().WaitIdle());

    // With the device idle, both uploads' fences have signalled before this Collect.
    Transfers().Collect();

    // Collect kept the held upload even though its fence has signalled.
    EXPECT_EQ(Transfers().GetStatistics().pendingTransfers, 1u);
    const VertexHandle vertices = Transfers().FinishVertexTransfer(held);
    ASSERT_TRUE(vertices.IsValid());
    EXPECT_EQ(ReadVertices(vertices), bytes);
}

TEST_F(TransferManagerTest, AFailedFenceWaitFailsTheFinishAndKeepsTheStagingBufferUntilTheFenceIsSeenSignalled)
{
    const std::vector<uint8_t> bytes = MakePattern(1000, 8);
    const StagingHandle staging = MakeStaging(Buffers(), bytes);
    const TransferHandle<VertexHandle> transfer = Transfers().StartVertexTransfer(staging);
    ASSERT_TRUE(transfer.IsValid());
    LogRecorder log;
    // The next fence wait, the one the finish makes, returns device lost.
    Shim().FailNext("vkWaitForFences", VK_ERROR_DEVICE_LOST);

    const VertexHandle vertices = Transfers().FinishVertexTransfer(transfer);

    EXPECT_FALSE(vertices.IsValid());
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed waiting for fence with no timeout, error: ErrorDeviceLost"));
    EXPECT_TRUE(HasLine(log, "ERRR", "Failed finishing vertex transfer, waiting for the upload failed."));
    EXPECT_EQ(staging.GetUseCount(), 3); // this test, the pool's table and the failed command
    EXPECT_EQ(Transfers().GetStatistics().bytesPerSecond, 0u);

    // Only a fence seen signalled releases the command; the device is idle now, so the next collection does.
    ASSERT_TRUE(Device().WaitIdle());
    Transfers().Collect();
    EXPECT_EQ(staging.GetUseCount(), 2);
}

// --- Budget --------------------------------------------------------------------------------------------------------

TEST_F(TransferManagerTest, AStartOverTheBudgetWaitsForTheOldestUploadWhileOtherThreadsFinishTheirs)
{
    constexpr uint64_t kUploadSize = 64 * kKiB;
    // The budget is 96 KiB. The 64 KiB oldest upload and the 16 KiB small one fit (80 KiB
    // together), but a further 64 KiB upload does not.
    Transfers().SetBudget(kUploadSize + kUploadSize / 2);
    const StagingHandle oldestStaging = MakeStaging(Buffers(), MakePattern(kUploadSize, 1));
    const TransferHandle<VertexHandle> oldest = Transfers().StartVertexTransfer(oldestStaging);
    const std::vector<uint8_t> smallBytes = MakePattern(kUploadSize / 4, 2);
    const TransferHandle<VertexHandle> small = StartVertices(smallBytes);
    ASSERT_TRUE(oldest.IsValid() && small.IsValid());
    EXPECT_EQ(oldestStaging.GetUseCount(), 3); // within the budget nothing was released

    // The next start goes over the budget and waits for the oldest upload; its fence wait is held at the gate.
    std::promise<void> go;
    std::atomic<bool> overBudgetReturned{false};
    TransferHandle<VertexHandle> overBudget;
    std::thread starter(
        [&, goSignal = go.get_future()]() mutable
        {
            goSignal.wait();
            overBudget = StartVertices(MakePattern(kUploadSize, 3));
            overBudgetReturned = true;
        });
    // Close holds only the starter thread's fence waits; this thread's own waits below still pass.
    FenceWaitGate::Get().Close(starter.get_id());
    go.set_value();
    // Returns once the starter is blocked inside its budget wait, so what follows runs while that
    // start cannot return.
    FenceWaitGate::Get().AwaitBlockedWait();

    // Meanwhile this thread finishes another upload, collects and reads the statistics.
    const VertexHandle smallVertices = Transfers().FinishVertexTransfer(small);
    Transfers().Collect();
    const TransferStatistics whileWaiting = Transfers().GetStatistics();
    // The starter is still held at the gate, whatever this thread did meanwhile.
    EXPECT_FALSE(overBudgetReturned.load());
    // The budget wait has not yet released the oldest upload's staging buffer.
    EXPECT_EQ(oldestStaging.GetUseCount(), 3);

    FenceWaitGate::Get().Open();
    starter.join();

    ASSERT_TRUE(smallVertices.IsValid());
    EXPECT_EQ(ReadVertices(smallVertices), smallBytes);
    EXPECT_EQ(whileWaiting.pendingTransfers, 2u); // the oldest and the waiting start's own
    ASSERT_TRUE(overBudget.IsValid());
    // The budget wait released the oldest upload's staging buffer; the upload itself is still there to finish.
    EXPECT_EQ(oldestStaging.GetUseCount(), 2);
    EXPECT_TRUE(Transfers().FinishVertexTransfer(oldest).IsValid());
    EXPECT_TRUE(Transfers().FinishVertexTransfer(overBudget).IsValid());
}

TEST_F(TransferManagerTest, AFinishOfTheUploadTheBudgetWaitHoldsGetsItsBufferOnceTheWaitIsDone)
{
    constexpr uint64_t kUploadSize = 32 * kKiB;
    // The budget equals one upload, so the second start goes over it and waits for the oldest.
    Transfers().SetBudget(kUploadSize);
    const std::vector<uint8_t> oldestBytes = MakePattern(kUploadSize, 6);
    const StagingHandle oldestStaging = MakeStaging(Buffers(), oldestBytes);
    const TransferHandle<VertexHandle> oldest = Transfers().StartVertexTransfer(oldestStaging);
    ASSERT_TRUE(oldest.IsValid());

    std::promise<void> go;
    TransferHandle<VertexHandle> overBudget;
    std::thread starter(
        [&, goSignal = go.get_future()]() mutable
        {
            goSignal.wait();
            overBudget = StartVertices(MakePattern(kUploadSize, 7));
        });
    FenceWaitGate::Get().Close(starter.get_id());
    go.set_value();
    FenceWaitGate::Get().AwaitBlockedWait();

    // The finish takes the upload out of its table and waits for the budget wait, which holds the command too.
    VertexHandle oldestVertices;
    std::thread finisher([&] { oldestVertices = Transfers().FinishVertexTransfer(oldest); });
    // Two uploads are pending before this (the oldest and the waiting start's own). There is one
    // once the finish has taken the oldest out of its table, and only then is the gate opened.
    while(Transfers().GetStatistics().pendingTransfers != 1)
    {
        std::this_thread::yield();
    }
    FenceWaitGate::Get().Open();
    starter.join();
    finisher.join();

    ASSERT_TRUE(oldestVertices.IsValid());
    EXPECT_EQ(ReadVertices(oldestVertices), oldestBytes);
    // Only the test and the pool's table still hold the staging buffer.
    EXPECT_EQ(oldestStaging.GetUseCount(), 2);
    ASSERT_TRUE(overBudget.IsValid());
    EXPECT_TRUE(Transfers().FinishVertexTransfer(overBudget).IsValid());
}

// --- Statistics ----------------------------------------------------------------------------------------------------

TEST_F(TransferManagerTest, StatisticsCountThePendingUploadsAndTheirBytes)
{
    std::vector<TransferHandle<VertexHandle>> pending;
    for(uint32_t i = 0; i < 3; ++i)
    {
        // Three uploads of 512 KiB each, 1.5 MiB in all, started and not finished.
        pending.push_back(StartVertices(MakePattern(512 * kKiB, i)));
    }

    // 1.5 MiB shows as 1.5MB, and no upload has finished yet, so throughput reads 0.0.
    EXPECT_EQ(Transfers().GetStatistics().ToString(), "Pending Transfers: 3 (1.5MB)\nTransfer Throughput: 0.0 MB/s");

    for(const TransferHandle<VertexHandle>& transfer : pending)
    {
        // Each upload is finished here, so none is left pending.
        EXPECT_TRUE(Transfers().FinishVertexTransfer(transfer).IsValid());
    }
}

TEST(TransferStatisticsTest, TheTextShowsCountsAndMegabytesWithOneDecimal)
{
    struct Case
    {
        TransferStatistics statistics;
        const char* text;
    };
    // The fields are, in order, pending transfers, pending bytes and bytes per second. 104857
    // bytes is just under 0.1 MiB yet shows as 0.1, so the text rounds rather than truncates. 3
    // MiB plus 512 KiB a second shows as 3.5.
    const Case cases[] = {
        {{0, 0, 0}, "Pending Transfers: 0 (0.0MB)\nTransfer Throughput: 0.0 MB/s"},
        {{3, 1572864, 0}, "Pending Transfers: 3 (1.5MB)\nTransfer Throughput: 0.0 MB/s"},
        {{1, 104857, 3 * 1048576 + 524288}, "Pending Transfers: 1 (0.1MB)\nTransfer Throughput: 3.5 MB/s"},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(testCase.statistics.ToString(), testCase.text);
    }
}

} // namespace
} // namespace orle::vulkan_test
