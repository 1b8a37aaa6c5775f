/*
 * Runs whole frames through the engine on a GPU device and checks their results. Passes are added
 * either through the engine's frame step, via the builder callback from AddPasses, or to the
 * fixture's own graph, which is then compiled and executed, and offscreen outputs are read back
 * pixel by pixel. FrameSubmissionTest builds its engine over a VulkanShim that records queue
 * submissions. Three atomic countdowns make command-buffer begin, end and framebuffer creation
 * fail, so tests can check how passes are batched into submissions and what a failure logs and
 * leaves behind.
 */
#include "FrameGraphGpuTestSupport.h"

#include "Engine/OutputSetup.h"
#include "Engine/ReferencedHandles.h"
#include "Support/VulkanShim.h"
#include "Vulkan/VulkanQueryPool.h"

#include "../Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using vulkan_test::SubmitCall;
using vulkan_test::VulkanShim;

// The first output of the frame, as the engine stored it.
FrameGraphImageID FirstOutput(FrameData& frameData)
{
    const OutputSetup* setup = frameData.Get<OutputSetup>();
    // Gives a default FrameGraphImageID when the frame has no OutputSetup or its count is zero;
    // otherwise always entry 0, whatever other outputs exist.
    return setup != nullptr && setup->count > 0 ? setup->entries[0].image : FrameGraphImageID{};
}

// A frame of `count` passes into the first output; the first clears it to `colour`, the others draw over it.
std::function<void(FrameGraphBuilder&, FrameData&)> AddPasses(size_t count, vk::ClearValue colour)
{
    // Count and colour are captured by value, since the callback runs after AddPasses has
    // returned.
    return [count, colour](FrameGraphBuilder& builder, FrameData& frameData)
    {
        const FrameGraphImageID output = FirstOutput(frameData);
        for(size_t pass = 0; pass < count; ++pass)
        {
            // Only pass 0 carries a clear value; later passes use the image without one and so
            // load what the earlier pass left. With a count of 2 and red, pass 0 clears to red and
            // pass 1 keeps it.
            const std::optional<vk::ClearValue> clear = pass == 0 ? std::optional(colour) : std::nullopt;
            (void)builder.AddPass(std::make_unique<TestPass>(UseImage(output, clear)));
        }
    };
}

bool HasLine(const LogRecorder& log, const LoggedLine& expected)
{
    // The level and the whole text must match one recorded line exactly, unlike the prefix or
    // substring checks used elsewhere.
    return std::find(log.GetLines().begin(), log.GetLines().end(), expected) != log.GetLines().end();
}

// --- Frames through the engine's frame step ---------------------------------------------------------------------

class FrameExecutionTest : public FrameGraphGpuTest
{
};

TEST_F(FrameExecutionTest, APassClearingTheOutputLeavesItsColourAndAnUntouchedOutputReadsZero)
{
    // Two outputs, but FirstOutput picks only entry 0, so every pass of the frame uses the first
    // one.
    GfxOutputOffscreen& drawn = AddOutput(256, 256);
    GfxOutputOffscreen& untouched = AddOutput(256, 256);

    ASSERT_TRUE(RunFrame(AddPasses(1, ClearColour(0.2f, 0.4f, 1.0f, 1.0f))));

    const std::optional<std::vector<uint8_t>> drawnPixels = OffscreenReadBack::ReadRGBA8(drawn);
    const std::optional<std::vector<uint8_t>> untouchedPixels = OffscreenReadBack::ReadRGBA8(untouched);
    ASSERT_TRUE(drawnPixels.has_value());
    ASSERT_TRUE(untouchedPixels.has_value());
    // 256 by 256 pixels of four bytes each: 262144 bytes.
    ASSERT_EQ(drawnPixels->size(), 256u * 256u * 4u);
    // 0.2 and 0.4 of 255 round to 51 and 102.
    for(const auto& [x, y] :
        std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {255, 0}, {128, 77}, {0, 255}, {255, 255}})
    {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        EXPECT_EQ(OffscreenReadBack::PixelAt(*drawnPixels, 256, x, y), OffscreenReadBack::PackRGBA8(51, 102, 255, 255));
    }
    // No pass of the frame used the second output, so every byte of it is expected to read 0.
    EXPECT_TRUE(std::all_of(untouchedPixels->begin(), untouchedPixels->end(), [](uint8_t byte) { return byte == 0; }));
}

TEST_F(FrameExecutionTest, AHundredFramesWithThreeInFlightEachLeaveTheirColour)
{
    GfxOutputOffscreen& output = AddOutput(64, 64);
    for(int frame = 0; frame < 100; ++frame)
    {
        // Frame f clears red to f/255, so frame 0 gives red 0 and the last frame, 99, gives red
        // 99.
        ASSERT_TRUE(RunFrame(AddPasses(2, ClearColour(float(frame) / 255.0f, 0.0f, 0.0f, 1.0f)))) << frame;
        // The ring index after frame f is (f+1) mod 3: 1 after frame 0, 0 again after frame 2, so
        // three frame contexts take turns.
        EXPECT_EQ(Engine().GetFrameRingIndex(), uint64_t((frame + 1) % 3));
    }

    const std::optional<std::vector<uint8_t>> pixels = OffscreenReadBack::ReadRGBA8(output);
    ASSERT_TRUE(pixels.has_value());
    // Only the last frame's colour remains: 99/255 of 255 is 99.
    EXPECT_EQ(OffscreenReadBack::PixelAt(*pixels, 64, 10, 10), OffscreenReadBack::PackRGBA8(99, 0, 0, 255));
    EXPECT_EQ(output.GetRenderedFrameCount(), 100u);
}

TEST_F(FrameExecutionTest, HandlesAPassReferencedAreReleasedWhenItsFrameHasCompleted)
{
    (void)AddOutput(32, 32);
    const ImageHandle& white = Engine().GetWhiteImage();
    // The count before the frame is the baseline for the checks while the frame runs and after it
    // completes.
    const int64_t before = white.GetUseCount();
    const auto build = [&white](FrameGraphBuilder& builder, FrameData& frameData)
    {
        (void)builder.AddPass(std::make_unique<TestPass>(UseImage(FirstOutput(frameData), ClearColour(0, 0, 0, 1)),
                                                         [&white](PassProcessorGfx& processor)
                                                         {
                                                             processor.GetReferencedHandles().AddImage(white);
                                                             // Listed once however often it is added.
                                                             processor.GetReferencedHandles().AddImage(white);
                                                         }));
    };

    // Read before RunFrame advances the ring, so it names the context this frame runs in.
    const uint64_t context = Engine().GetFrameRingIndex();
    ASSERT_TRUE(RunFrame(build));
    // The frame is still in flight: its referenced handles hold exactly one extra use, although
    // the image was added twice.
    EXPECT_EQ(white.GetUseCount(), before + 1);

    // Waiting for that context's graph completes the frame and lets it give back the handles it
    // referenced.
    Engine().GetFrameContext(context).GetFrameGraph()->WaitForCompletion();
    EXPECT_EQ(white.GetUseCount(), before);
}

TEST_F(FrameExecutionTest, TheQueryPoolTimesEveryPassWithTwoQueries)
{
    GfxOutputOffscreen& output = AddOutput(32, 32);
    const FrameGraphImageID outputId = RegisterOutput(output);
    std::vector<std::unique_ptr<TestPass>> passes;
    for(int pass = 0; pass < 3; ++pass)
    {
        passes.push_back(std::make_unique<TestPass>(UseImage(outputId, ClearColour(0, 0, 0, 1))));
        (void)OwnGraph().AddPass(*passes.back());
    }
    FrameGraphDumpSettings settings;
    // With timestamps on, Compile creates a query pool for the graph.
    settings.timestamps = true;
    OwnGraph().SetDumpSettings(settings);

    ASSERT_TRUE(OwnGraph().Compile());
    ASSERT_NE(OwnGraph().GetQueryPool(), nullptr);
    // Two queries per pass, one at its start and one at its end: 3 passes give 6.
    EXPECT_EQ(OwnGraph().GetQueryPool()->GetQueryCount(), 6u);
    ASSERT_TRUE(OwnGraph().Execute());

    const std::vector<PassTiming> timings = OwnGraph().GetPassTimings();
    ASSERT_EQ(timings.size(), 3u);
    for(const PassTiming& timing : timings)
    {
        EXPECT_GT(timing.cpuTime, 0u);
        EXPECT_GT(timing.setupTime, 0u);
        // Below 2^40 rules out the huge value that an unsigned end-minus-start subtraction gives
        // when the end stamp is the smaller one.
        EXPECT_LT(timing.gpuTime, uint64_t(1) << 40) << "a GPU time from timestamps written out of order";
    }
    FinishOwnFrame();
    // Finishing the frame releases the query pool.
    EXPECT_EQ(OwnGraph().GetQueryPool(), nullptr);
}

// --- Submissions and failures through the Vulkan shim ------------------------------------------------------------

// Captureless stand-ins for the driver's command-buffer calls, failing while their countdown allows.
std::atomic<int> g_beginFailures{0};
std::atomic<int> g_endFailures{0};
std::atomic<int> g_framebufferFailures{0};

// Fails with out-of-device-memory while its countdown is positive, lowering it by one each time.
// At zero it forwards to the next implementation registered with the shim.
VKAPI_ATTR VkResult VKAPI_CALL FailingBegin(VkCommandBuffer commandBuffer, const VkCommandBufferBeginInfo* info)
{
    if(g_beginFailures.load() > 0)
    {
        --g_beginFailures;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return VulkanShim::Current().Next<PFN_vkBeginCommandBuffer>("vkBeginCommandBuffer")(commandBuffer, info);
}

// The same countdown as FailingBegin, for the end of command-buffer recording.
VKAPI_ATTR VkResult VKAPI_CALL FailingEnd(VkCommandBuffer commandBuffer)
{
    if(g_endFailures.load() > 0)
    {
        --g_endFailures;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return VulkanShim::Current().Next<PFN_vkEndCommandBuffer>("vkEndCommandBuffer")(commandBuffer);
}

// The same countdown, for framebuffer creation.
VKAPI_ATTR VkResult VKAPI_CALL FailingCreateFramebuffer(VkDevice device, const VkFramebufferCreateInfo* info,
                                                        const VkAllocationCallbacks* allocator,
                                                        VkFramebuffer* framebuffer)
{
    if(g_framebufferFailures.load() > 0)
    {
        --g_framebufferFailures;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return VulkanShim::Current().Next<PFN_vkCreateFramebuffer>("vkCreateFramebuffer")(device, info, allocator,
                                                                                      framebuffer);
}

class FrameSubmissionTest : public FrameGraphGpuTest
{
protected:
    void SetUp() override
    {
        // Counters are cleared first so a count left by an earlier test cannot fail this engine's
        // calls.
        g_beginFailures = 0;
        g_endFailures = 0;
        g_framebufferFailures = 0;
        m_shim = std::make_unique<VulkanShim>();
        // The overrides are registered before CreateEngine, which receives the shim through its
        // options.
        m_shim->Override("vkBeginCommandBuffer", reinterpret_cast<PFN_vkVoidFunction>(&FailingBegin));
        m_shim->Override("vkEndCommandBuffer", reinterpret_cast<PFN_vkVoidFunction>(&FailingEnd));
        m_shim->Override("vkCreateFramebuffer", reinterpret_cast<PFN_vkVoidFunction>(&FailingCreateFramebuffer));
        engine_test::TestEngineOptions options;
        options.shim = m_shim.get();
        CreateEngine(options);
    }

    void TearDown() override
    {
        // The base tear-down runs while the shim still exists, since the engine it tears down was
        // created over the shim.
        FrameGraphGpuTest::TearDown();
        m_shim.reset();
    }

    // Registers one output with the own graph and adds `passes` passes clearing it, then compiles.
    void PrepareOwnFrame(size_t passes)
    {
        const FrameGraphImageID output = RegisterOutput(AddOutput(32, 32));
        for(size_t pass = 0; pass < passes; ++pass)
        {
            m_passes.push_back(std::make_unique<TestPass>(UseImage(output, ClearColour(0, 0, 0, 1))));
            (void)OwnGraph().AddPass(*m_passes.back());
        }
        ASSERT_TRUE(OwnGraph().Compile());
        // Submissions made while compiling are dropped, so a test sees only those of Execute.
        m_shim->ClearSubmitCalls();
    }

    std::unique_ptr<VulkanShim> m_shim;
    // Owns the passes; the graph holds references to them, so they must outlive its frame.
    std::vector<std::unique_ptr<TestPass>> m_passes;
};

TEST_F(FrameSubmissionTest, TenPassesReachTheDriverInThreeSubmissions)
{
    (void)AddOutput(64, 64);
    // Drops submissions the engine made before this frame.
    m_shim->ClearSubmitCalls();

    ASSERT_TRUE(RunFrame(AddPasses(10, ClearColour(0, 0, 0, 1))));

    const std::vector<SubmitCall> calls = m_shim->GetSubmitCalls();
    ASSERT_EQ(calls.size(), 3u);
    // Eight batched pass submissions, the other two flushed by the final submission, then the final one with the
    // frame's fence.
    EXPECT_EQ(calls[0].submitCount, 8u);
    EXPECT_EQ(calls[1].submitCount, 2u);
    EXPECT_EQ(calls[2].submitCount, 1u);
    EXPECT_EQ(calls[0].fence, VkFence(VK_NULL_HANDLE));
    EXPECT_EQ(calls[1].fence, VkFence(VK_NULL_HANDLE));
    EXPECT_NE(calls[2].fence, VkFence(VK_NULL_HANDLE));
}

TEST_F(FrameSubmissionTest, APassWithEarlyTransitionsHasThemSubmittedOnTheirOwnBeforeIt)
{
    const FrameGraphImageID output = RegisterOutput(AddOutput(32, 32));
    TestPass first(UseImage(output, ClearColour(1, 0, 0, 1)));
    TestPass second(UseImage(output, std::nullopt));
    (void)OwnGraph().AddPass(first);
    (void)OwnGraph().AddPass(second);
    FrameGraphDumpSettings settings;
    // Marking the first pass sends its early transitions in a submission of their own, ahead of
    // the pass.
    settings.passesWithEarlyTransitions.insert(&first);
    OwnGraph().SetDumpSettings(settings);
    ASSERT_TRUE(OwnGraph().Compile());
    m_shim->ClearSubmitCalls();

    ASSERT_TRUE(OwnGraph().Execute());

    // The early transitions alone, flushed at once; then both passes, flushed by the final submission; then the
    // final one with the fence.
    const std::vector<SubmitCall> calls = m_shim->GetSubmitCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].submitCount, 1u);
    EXPECT_EQ(calls[1].submitCount, 2u);
    EXPECT_EQ(calls[2].submitCount, 1u);
    EXPECT_NE(calls[2].fence, VkFence(VK_NULL_HANDLE));
    // Each pass still records exactly once.
    EXPECT_EQ(first.renderCalls, 1);
    EXPECT_EQ(second.renderCalls, 1);
}

TEST_F(FrameSubmissionTest, AFailedFinalSubmissionFailsTheFrameAndLeavesNoFenceToWaitFor)
{
    // With no passes, the frame holds only the final submission, which the next vkQueueSubmit
    // failure hits.
    PrepareOwnFrame(0);
    m_shim->FailNext("vkQueueSubmit", VK_ERROR_OUT_OF_DEVICE_MEMORY);
    LogRecorder log;

    EXPECT_FALSE(OwnGraph().Execute());

    EXPECT_TRUE(std::any_of(log.GetLines().begin(), log.GetLines().end(),
                            [](const LoggedLine& line) {
                                // Only the prefix is compared; the text goes on with the error
                                // code.
                                return line.level == "ERRR" &&
                                       line.text.starts_with("orle::VulkanQueue::Submit: Submission failed. Error = ");
                            }));
    // The failed submission leaves the graph without a fence.
    EXPECT_FALSE(OwnGraph().HasFence());
    // Returns at once: the fence never reached the driver.
    FinishOwnFrame();
    // Finishing the frame released the graph's images.
    EXPECT_EQ(OwnGraph().GetImageCount(), 0u);
}

TEST_F(FrameSubmissionTest, ACommandBufferThatFailsToBeginOrEndIsNeverSubmitted)
{
    struct Case
    {
        const char* name;
        size_t passes;
        std::atomic<int>* failures;
        std::string error;
    };
    // With two passes, the single failure hits a pass's command buffer. With none, it can only hit
    // the final one.
    const std::vector<Case> cases = {
        {"a pass that fails to begin", 2, &g_beginFailures,
         "Failed beginning command buffer recording, error: ErrorOutOfDeviceMemory"},
        {"a pass that fails to end", 2, &g_endFailures,
         "Failed ending command buffer recording, error: ErrorOutOfDeviceMemory"},
        {"a final command buffer that fails to begin", 0, &g_beginFailures,
         "Failed beginning command buffer recording, error: ErrorOutOfDeviceMemory"},
        {"a final command buffer that fails to end", 0, &g_endFailures,
         "Failed ending command buffer recording, error: ErrorOutOfDeviceMemory"},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Each case prepares the graph anew after the previous case's FinishOwnFrame.
        PrepareOwnFrame(test.passes);
        *test.failures = 1;
        LogRecorder log;

        EXPECT_FALSE(OwnGraph().Execute());

        EXPECT_TRUE(HasLine(log, {"ERRR", test.error}));
        // Nothing reached the queue: neither the batched pass submissions nor the final one.
        EXPECT_TRUE(m_shim->GetSubmitCalls().empty());
        EXPECT_FALSE(OwnGraph().HasFence());
        FinishOwnFrame();
    }
}

TEST_F(FrameSubmissionTest, APassWithoutAFramebufferFailsTheFrame)
{
    PrepareOwnFrame(1);
    // The transient allocator tries once more after reclaiming memory.
    g_framebufferFailures = 2;
    LogRecorder log;

    EXPECT_FALSE(OwnGraph().Execute());

    EXPECT_TRUE(HasLine(log, {"ERRR", "Failed recording render pass 'Test Pass', no Vulkan render pass or framebuffer "
                                      "could be made for its attachments."}));
    // The render callback never ran, since no render pass could be begun.
    EXPECT_EQ(m_passes[0]->renderCalls, 0);
    EXPECT_TRUE(m_shim->GetSubmitCalls().empty());
}

} // namespace
} // namespace orle::framegraph_test
