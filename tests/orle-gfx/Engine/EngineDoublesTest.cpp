/*
 * Tests the engine's test doubles on the software GPU: the clearing frame graph, the pipeline
 * manager double and the shader manager double. EngineDoublesTest installs two shim hooks. One
 * records every semaphore a queue submission signals, and the other can make pipeline cache
 * creation fail on request. Each test gets a fresh OffscreenFrameRig, whose graphs log calls and
 * fence waits into a shared control that also injects refusals and failures. EngineWithDoublesTest
 * builds a whole engine through TestEngine. It checks which doubles the engine holds and how a
 * shader manager double joins and leaves the garbage bin list. The hooks' state is static, so
 * SetUp resets it for every test.
 */
#include "Support/EngineDoubles.h"
#include "Support/ClearingFrameGraph.h"
#include "Support/PipelineManagerDouble.h"
#include "Support/ShaderManagerDouble.h"

#include "../Core/FileTestSupport.h"
#include "../Vulkan/VulkanTestLog.h"
#include "Outputs/OffscreenTestSupport.h"

#include "Core/MainThread.h"
#include "Engine/GarbageBinList.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/InlineGfxTaskProcessor.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputOffscreen.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/TestEngine.h"
#include "Support/VulkanShim.h"
#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanRenderPass.h"
#include "Vulkan/VulkanSemaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orle::engine_test
{
namespace
{

using files_test::TemporaryFolder;
using vulkan_test::HasLine;
using vulkan_test::LoggedLine;
using vulkan_test::LogRecorder;

// std::string copies of the doubles' messages, so the case tables and logged lines compare as
// strings.
const std::string kRefusal(ClearingFrameGraph::kRefusalMessage);
const std::string kCompileFailure(ClearingFrameGraph::kCompileFailureMessage);
const std::string kExecuteFailure(ClearingFrameGraph::kExecuteFailureMessage);

// The software GPU behind a shim that records the semaphores each submission signals, can fail the creation of
// pipeline caches, and fails fence waits when told to (VulkanShim::FailNext).
class EngineDoublesTest : public vulkan_test::ShimmedVulkanTest<EngineDoublesTest>
{
public:
    // Both replacements forward to the shim's next layer, so the real driver still does the work
    // unless a test asks for a failure.
    static void ConfigureShim(vulkan_test::VulkanShim& shim)
    {
        shim.Override("vkQueueSubmit", reinterpret_cast<PFN_vkVoidFunction>(&RecordingQueueSubmit));
        shim.Override("vkCreatePipelineCache", reinterpret_cast<PFN_vkVoidFunction>(&FailingCreatePipelineCache));
    }

protected:
    // The base SetUp must run first because the rig is built on Device(). The signalled list and
    // the failure flag are static, so they are reset here to keep an earlier test's submissions
    // and settings out of this one.
    void SetUp() override
    {
        ShimmedVulkanTest<EngineDoublesTest>::SetUp();
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_signalled.clear();
        }
        s_failPipelineCaches = false;
        m_rig = std::make_unique<OffscreenFrameRig>(Device());
        ASSERT_TRUE(m_rig->IsComplete());
    }

    void TearDown() override { m_rig.reset(); }

    [[nodiscard]] OffscreenFrameRig& Rig() const { return *m_rig; }

    // Builds an offscreen output backed by the rig's images, 8 by 8 unless a size is given.
    [[nodiscard]] std::unique_ptr<GfxOutputOffscreen> MakeOutput(uint32_t width = 8, uint32_t height = 8) const
    {
        GfxOutputCreateInfoOffscreen createInfo({1, 1}, m_rig->Images());
        createInfo.width = width;
        createInfo.height = height;
        return GfxOutputOffscreen::Create(Device(), m_rig->Images(), createInfo);
    }

    // The device's graphics queue family index, used as the present family for every valid
    // registration in these tests.
    [[nodiscard]] static uint32_t GraphicsFamily() { return Device().GetGraphicsQueueFamily()->GetFamilyIndex(); }

    // Every semaphore the submissions so far signalled, in order.
    [[nodiscard]] static std::vector<VkSemaphore> GetSignalledSemaphores()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_signalled;
    }

    // The cache hook reads this flag inside driver calls. Because it is atomic, tests can set it
    // without taking s_lock.
    inline static std::atomic<bool> s_failPipelineCaches{false};

private:
    // Appends each submit info's signal semaphores in submission order, holding s_lock only for
    // the copy, then passes the call through unchanged. For example, two submits signalling {A}
    // and {B, C} leave the list as A, B, C.
    static VKAPI_ATTR VkResult VKAPI_CALL RecordingQueueSubmit(VkQueue queue, uint32_t count,
                                                               const VkSubmitInfo* submits, VkFence fence)
    {
        {
            std::lock_guard<std::mutex> guard(s_lock);
            for(uint32_t i = 0; i < count; ++i)
            {
                s_signalled.insert(s_signalled.end(), submits[i].pSignalSemaphores,
                                   submits[i].pSignalSemaphores + submits[i].signalSemaphoreCount);
            }
        }
        return vulkan_test::VulkanShim::Current().Next<PFN_vkQueueSubmit>("vkQueueSubmit")(queue, count, submits,
                                                                                           fence);
    }

    // While the flag is set, returns VK_ERROR_OUT_OF_HOST_MEMORY without reaching the driver, and
    // *cache is left as the caller passed it.
    static VKAPI_ATTR VkResult VKAPI_CALL FailingCreatePipelineCache(VkDevice device,
                                                                     const VkPipelineCacheCreateInfo* info,
                                                                     const VkAllocationCallbacks* allocator,
                                                                     VkPipelineCache* cache)
    {
        if(s_failPipelineCaches)
        {
            return VK_ERROR_OUT_OF_HOST_MEMORY;
        }
        return vulkan_test::VulkanShim::Current().Next<PFN_vkCreatePipelineCache>("vkCreatePipelineCache")(
            device, info, allocator, cache);
    }

    // Guards s_signalled, which the submit hook appends to and GetSignalledSemaphores copies.
    inline static std::mutex s_lock;
    inline static std::vector<VkSemaphore> s_signalled;
    std::unique_ptr<OffscreenFrameRig> m_rig;
};

// The rig hands each frame the next frame context, so three frames log with indices 0, 1 and 2.
TEST_F(EngineDoublesTest, EachGraphLogsItsCallsWithItsContextIndex)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput();
    ASSERT_NE(output, nullptr);

    ASSERT_TRUE(Rig().RenderFrame({output.get()}));
    ASSERT_TRUE(Rig().RenderFrame({output.get()}));
    // From here Compile returns false, so the third frame stops after "Compile 2" and never logs
    // "Execute 2".
    Rig().Control().failCompile = true;
    EXPECT_FALSE(Rig().RenderFrame({output.get()}));

    const std::vector<std::string> expected = {
        "Wait 0",    "Register 0", "Compile 0", "Execute 0",  "Wait 1",    "Register 1",
        "Compile 1", "Execute 1",  "Wait 2",    "Register 2", "Compile 2",
    };
    EXPECT_EQ(Rig().Control().GetCalls(), expected);
    // ClearCalls empties the recorded call list, which the check below confirms.
    Rig().Control().ClearCalls();
    EXPECT_TRUE(Rig().Control().GetCalls().empty());
}

// Registering fills the graph's per-frame registration list, and WaitForCompletion empties it
// again.
TEST_F(EngineDoublesTest, RegistrationsAreNumberedWithinTheFrameAndKeptAsRegistered)
{
    std::unique_ptr<GfxOutputOffscreen> first = MakeOutput();
    std::unique_ptr<GfxOutputOffscreen> second = MakeOutput();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ClearingFrameGraph& graph = Rig().Graph(0);
    const VulkanImage& firstImage = *first->Acquire().image;
    const VulkanImage& secondImage = *second->Acquire().image;
    std::unique_ptr<VulkanSemaphore> ready = VulkanSemaphore::Create(Device());
    ASSERT_NE(ready, nullptr);

    // The first component of the returned ID counts registrations within the frame: the first
    // output gets 0 and the second gets 1.
    EXPECT_EQ(
        graph.RegisterExternalOutput(firstImage, nullptr, vk::ImageLayout::eTransferSrcOptimal, GraphicsFamily(), 1.0f),
        (FrameGraphImageID{0, 1}));
    EXPECT_EQ(graph.RegisterExternalOutput(secondImage, ready.get(), vk::ImageLayout::eShaderReadOnlyOptimal,
                                           GraphicsFamily(), 2.5f),
              (FrameGraphImageID{1, 1}));

    // Each field passed to RegisterExternalOutput is stored unchanged, including the ready
    // semaphore and the 2.5 scale.
    const std::vector<ClearingFrameGraph::Registration>& registrations = graph.GetRegistrations();
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[1].image, &secondImage);
    EXPECT_EQ(registrations[1].outputReady, ready.get());
    EXPECT_EQ(registrations[1].finalLayout, vk::ImageLayout::eShaderReadOnlyOptimal);
    EXPECT_EQ(registrations[1].presentFamily, GraphicsFamily());
    EXPECT_EQ(registrations[1].scale, 2.5f);

    // Waiting ends the frame: the next frame numbers its registrations from 0 again.
    graph.WaitForCompletion();
    EXPECT_TRUE(graph.GetRegistrations().empty());
    // The same image registers as index 0 again, so the count restarted rather than the image
    // being remembered.
    EXPECT_EQ(
        graph.RegisterExternalOutput(firstImage, nullptr, vk::ImageLayout::eTransferSrcOptimal, GraphicsFamily(), 1.0f),
        (FrameGraphImageID{0, 1}));
    // Ends this second frame too, so the graph holds no registration when the rig tears down.
    graph.WaitForCompletion();
}

// Every rejection path returns the empty ID, logs exactly one error line and records nothing.
TEST_F(EngineDoublesTest, RefusedRegistrationsLogTheirReasonAndReturnTheEmptyIdentifier)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput();
    ASSERT_NE(output, nullptr);
    const VulkanImage& image = *output->Acquire().image;
    struct Case
    {
        const char* name;
        bool refusedByTest;
        vk::ImageLayout finalLayout;
        uint64_t family;
        std::string error;
    };
    // Three ways to be refused: the control's refuse hook, a layout outside the supported four
    // (eGeneral), and family 99, which is neither the graphics nor the transfer queue.
    const Case cases[] = {
        {"refused by the test", true, vk::ImageLayout::eTransferSrcOptimal, GraphicsFamily(), kRefusal},
        {"general layout", false, vk::ImageLayout::eGeneral, GraphicsFamily(),
         "FrameGraph external output registration failed, only supporting ePresentSrcKHR, eTransferSrcOptimal, "
         "eShaderReadOnlyOptimal and eUndefined."},
        {"unknown family", false, vk::ImageLayout::eTransferSrcOptimal, 99,
         "FrameGraph external output registration failed, outputting to a queue other than the graphics or transfer "
         "queue is not supported."},
    };
    ClearingFrameGraph& graph = Rig().Graph(0);
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // refuse receives the registration's index within the frame. Here the index is ignored and
        // the answer comes from the case.
        Rig().Control().refuse = [&c](size_t)
        {
            return c.refusedByTest;
        };
        // Created per case, so each case sees only the lines its own registration logged.
        LogRecorder log;

        const FrameGraphImageID id = graph.RegisterExternalOutput(image, nullptr, c.finalLayout, c.family, 1.0f);

        EXPECT_TRUE(id.IsEmpty());
        EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", c.error}}));
        EXPECT_TRUE(graph.GetRegistrations().empty());
    }
    // Cleared so the rig's later frames and teardown are not refused.
    Rig().Control().refuse = nullptr;
    graph.WaitForCompletion();
}

// Refusing one registration out of three skips only that output; the frame still succeeds.
TEST_F(EngineDoublesTest, ARefusedOutputIsLeftOutWhileTheOthersAreCleared)
{
    std::vector<std::unique_ptr<GfxOutputOffscreen>> outputs;
    for(int i = 0; i < 3; ++i)
    {
        // Widths 4, 5 and 6 give three outputs of different sizes.
        outputs.push_back(MakeOutput(4 + i, 4));
        ASSERT_NE(outputs.back(), nullptr);
    }
    Rig().Control().refuse = [](size_t registrationIndex)
    {
        return registrationIndex == 1;
    };
    // Blue {0, 0, 1, 1} reads back as the bytes {0, 0, 255, 255} checked below.
    Rig().Control().colour = {0.0f, 0.0f, 1.0f, 1.0f};

    ASSERT_TRUE(Rig().RenderFrame({outputs[0].get(), outputs[1].get(), outputs[2].get()}));

    // The refused output never rendered; outputs 0 and 2 each rendered once and hold only the
    // clear colour.
    EXPECT_EQ(outputs[1]->GetRenderedFrameCount(), 0u);
    for(size_t index : {size_t(0), size_t(2)})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(outputs[index]->GetRenderedFrameCount(), 1u);
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(outputs[index]->ReadPixels(pixels));
        EXPECT_TRUE(AllTexelsEqual(pixels, {0, 0, 255, 255}));
    }
}

TEST_F(EngineDoublesTest, CompileAndExecuteFailWithAnErrorWhenThereIsNothingToDoOrTheyAreTold)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput();
    ASSERT_NE(output, nullptr);
    const GfxOutputImage image = output->Acquire();
    struct Case
    {
        const char* name;
        bool registerOutput;
        bool failCompile;
        bool failExecute;
        bool compiled;
        std::string error;
    };
    // With nothing registered, Compile fails on its own. The second case forces a Compile failure.
    // The third compiles and then fails Execute, so only that case expects compiled to be true.
    const Case cases[] = {
        {"nothing registered", false, false, false, false, kCompileFailure},
        {"compilation fails", true, true, false, false, kCompileFailure},
        {"execution fails", true, false, true, true, kExecuteFailure},
    };
    ClearingFrameGraph& graph = Rig().Graph(0);
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig().Control().failCompile = c.failCompile;
        Rig().Control().failExecute = c.failExecute;
        if(c.registerOutput)
        {
            ASSERT_FALSE(graph
                             .RegisterExternalOutput(*image.image, nullptr, vk::ImageLayout(image.finalLayout),
                                                     image.presentFamily, image.scale)
                             .IsEmpty());
        }
        LogRecorder log;

        const bool compiled = graph.Compile();
        // Execute runs only when Compile succeeded, so each case logs exactly one error: the
        // compile error or the execute error.
        const bool executed = compiled && graph.Execute();

        EXPECT_EQ(compiled, c.compiled);
        EXPECT_FALSE(executed);
        EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"ERRR", c.error}}));
        // Nothing was submitted, so there is no fence to wait for.
        graph.WaitForCompletion();
        // The total stays 0 across all three cases, because no case submitted anything.
        EXPECT_EQ(Rig().Control().GetTotalFenceWaits(), 0u);
    }
}

// Only registrations that carry a ready semaphore add a signal to the frame's submission.
TEST_F(EngineDoublesTest, ExecuteSignalsTheReadySemaphoresOfTheOutputsThatHaveOne)
{
    std::unique_ptr<GfxOutputOffscreen> first = MakeOutput();
    std::unique_ptr<GfxOutputOffscreen> second = MakeOutput();
    std::unique_ptr<VulkanSemaphore> ready = VulkanSemaphore::Create(Device());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(ready, nullptr);
    ClearingFrameGraph& graph = Rig().Graph(0);
    // The first output registers without a ready semaphore, so it must add nothing to the
    // signalled list.
    ASSERT_FALSE(graph
                     .RegisterExternalOutput(*first->Acquire().image, nullptr, vk::ImageLayout::eTransferSrcOptimal,
                                             GraphicsFamily(), 1.0f)
                     .IsEmpty());
    ASSERT_FALSE(graph
                     .RegisterExternalOutput(*second->Acquire().image, ready.get(),
                                             vk::ImageLayout::eShaderReadOnlyOptimal, GraphicsFamily(), 1.0f)
                     .IsEmpty());

    ASSERT_TRUE(graph.Compile());
    ASSERT_TRUE(graph.Execute());

    // The whole list equals just `ready`, so the frame's submission signals no other semaphore.
    EXPECT_EQ(GetSignalledSemaphores(), std::vector<VkSemaphore>{ready->GetHandle()});
    graph.WaitForCompletion();
    // Nothing waits on the semaphore; it is destroyed once its signal operation has completed.
    EXPECT_EQ(Rig().Control().GetFenceWaits(0), 1u);
}

// A fence wait is counted only when a submitted frame has a pending fence, and only once per
// frame.
TEST_F(EngineDoublesTest, WaitingCountsOnlyTheFencesOfSubmittedFrames)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput();
    ASSERT_NE(output, nullptr);

    // Waiting before anything was submitted finds no fence and leaves the count at 0.
    Rig().Graph(0).WaitForCompletion();
    EXPECT_EQ(Rig().Control().GetFenceWaits(0), 0u);

    ASSERT_TRUE(Rig().RenderFrame({output.get()}));
    Rig().Graph(0).WaitForCompletion();
    // The second wait finds no pending fence, so context 0's count stays at one.
    Rig().Graph(0).WaitForCompletion();

    EXPECT_EQ(Rig().Control().GetFenceWaits(0), 1u);
    EXPECT_EQ(Rig().Control().GetTotalFenceWaits(), 1u);
}

TEST_F(EngineDoublesTest, AFailedFenceWaitIsLoggedWithTheResultText)
{
    std::unique_ptr<GfxOutputOffscreen> output = MakeOutput();
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(Rig().RenderFrame({output.get()}));
    // The frame has finished, so destroying its fence after the failed wait is safe.
    ASSERT_TRUE(Device().WaitIdle());
    LogRecorder log;

    // The next vkWaitForFences returns VK_ERROR_DEVICE_LOST. The graph logs the result's text and
    // does not count the wait.
    Shim().FailNext("vkWaitForFences", VK_ERROR_DEVICE_LOST);
    Rig().Graph(0).WaitForCompletion();

    EXPECT_TRUE(HasLine(log, "ERRR", "Failed waiting for fence with no timeout, error: ErrorDeviceLost"));
    EXPECT_EQ(Rig().Control().GetFenceWaits(0), 0u);
}

// The cases run in order on one manager. The second set-up is refused only because the file-path
// case has just succeeded; both the empty path and the folder count as directories.
TEST_F(EngineDoublesTest, SetupCachingRefusesDirectoriesASecondSetUpAndAFailedCache)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.GetPath().empty());
    const std::string opening = "Setting up PipelineManager caching.";
    struct Case
    {
        const char* name;
        std::string path;
        bool failCache;
        bool result;
        std::string last;
    };
    const Case cases[] = {
        {"empty path", "", false, false,
         "Failed setting up PipelineManager caching, cacheFile must not be a directory."},
        {"folder path", folder.GetPath(), false, false,
         "Failed setting up PipelineManager caching, cacheFile must not be a directory."},
        {"cache not created", folder / "PipelineCache.bin", true, false,
         "Failed setting up PipelineManager caching, cache creation failed."},
        {"file path", folder / "PipelineCache.bin", false, true, "Successfully set up PipelineManager caching."},
        {"second set-up", folder / "Other.bin", false, false,
         "Failed setting up PipelineManager caching, caching was already set up."},
    };
    InlineGfxTaskProcessor tasks;
    // Shares the rig's shader manager, and runs its tasks inline on the calling thread.
    PipelineManagerDouble pipelines(Device(), Rig().Pipelines().GetShaderManager(), tasks);
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the call because the cache hook reads it during SetupCaching.
        s_failPipelineCaches = c.failCache;
        LogRecorder log;

        EXPECT_EQ(pipelines.SetupCaching(String(c.path)), c.result);

        ASSERT_FALSE(log.GetLines().empty());
        // Every attempt opens with the same INFO line. It ends with the success line as INFO, or
        // with the reason as ERRR.
        EXPECT_EQ(log.GetLines().front(), (LoggedLine{"INFO", opening}));
        EXPECT_EQ(log.GetLines().back(), (LoggedLine{c.result ? "INFO" : "ERRR", c.last}));
        // HasCache is true only after the file-path case, and it stays true through the rejected
        // second set-up, which keeps the first cache.
        EXPECT_EQ(pipelines.HasCache(), c.name == std::string("file path") || c.name == std::string("second set-up"));
    }
    s_failPipelineCaches = false;
}

// The cache file appears only when the manager is destroyed, not when caching is set up.
TEST_F(EngineDoublesTest, DestroyingThePipelineManagerWritesTheCacheFile)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.GetPath().empty());
    const std::string path = folder / "PipelineCache.bin";
    InlineGfxTaskProcessor tasks;
    auto pipelines = std::make_unique<PipelineManagerDouble>(Device(), Rig().Pipelines().GetShaderManager(), tasks);
    ASSERT_TRUE(pipelines->SetupCaching(String(path)));
    ASSERT_FALSE(std::filesystem::exists(path));

    pipelines.reset();

    // The driver's cache data starts with Vulkan's 16-byte header plus the pipeline cache UUID.
    EXPECT_GE(TemporaryFolder::ReadFile(path).size(), size_t(16 + VK_UUID_SIZE));
}

// Render passes are cached by layout value: an equal layout returns the same pass, and a different
// load op makes a second one.
TEST_F(EngineDoublesTest, RenderPassesAreMadeOncePerLayout)
{
    RenderPassLayout colour;
    colour.colorAttachments.push_back(
        {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eTransferSrcOptimal, vk::AttachmentLoadOp::eClear});
    RenderPassLayout other = colour;
    other.colorAttachments[0].loadOp = vk::AttachmentLoadOp::eLoad;
    PipelineManagerDouble& pipelines = Rig().Pipelines();

    const VulkanRenderPass* first = pipelines.GetOrCreateRenderPass(colour);
    // A temporary copy of the layout, so the lookup must match by value and not by the object's
    // address.
    const VulkanRenderPass* again = pipelines.GetOrCreateRenderPass(RenderPassLayout(colour));
    const VulkanRenderPass* different = pipelines.GetOrCreateRenderPass(other);

    ASSERT_NE(first, nullptr);
    ASSERT_NE(different, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_NE(different, first);
    // The new pass keeps the layout it was made for, eLoad included.
    EXPECT_EQ(different->GetLayout(), other);
    EXPECT_EQ(pipelines.GetRenderPassCount(), 2u);
}

TEST_F(EngineDoublesTest, ThePipelineManagerReportsNoPipelines)
{
    // The double makes no pipelines, so all three counts are 0.
    EXPECT_EQ(Rig().Pipelines().GetStatisticsText(),
              "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0");
}

// The doubles as the engine makes them through MakeDoubleFactories.
class EngineWithDoublesTest : public ::testing::Test
{
protected:
    // Creates the MainThread singleton once, before any engine in the suite is built.
    static void SetUpTestSuite() { (void)MainThread::GetInstance(); }

    void SetUp() override
    {
        m_engine = TestEngine::Create();
        ASSERT_NE(m_engine->Get(), nullptr);
    }

    void TearDown() override { m_engine.reset(); }

    [[nodiscard]] GraphicsEngine& Engine() const { return *m_engine->Get(); }

private:
    std::unique_ptr<TestEngine> m_engine;
};

// Each frame context's graph is a ClearingFrameGraph whose context index equals its position.
TEST_F(EngineWithDoublesTest, TheFrameGraphsAreNumberedInTheOrderTheEngineMadeThem)
{
    for(size_t index = 0; index < GraphicsEngine::kFrameContextCount; ++index)
    {
        auto* graph = dynamic_cast<ClearingFrameGraph*>(Engine().GetFrameContext(index).GetFrameGraph());
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->GetContextIndex(), index);
    }
    EXPECT_NE(dynamic_cast<PipelineManagerDouble*>(Engine().GetPipelineManager()), nullptr);
    EXPECT_NE(dynamic_cast<ShaderManagerDouble*>(Engine().GetShaderManager()), nullptr);
}

// Constructing a ShaderManagerDouble inserts it at the front of the engine's bin list, and
// destroying it removes it.
TEST_F(EngineWithDoublesTest, TheShaderManagerDoubleJoinsTheBinsAtTheFrontAndLeavesThemWhenDestroyed)
{
    GarbageBinList& bins = Engine().GetGarbageBins();
    const size_t binCount = bins.GetBins().size();
    std::vector<std::string> collectLog;
    GarbageBin* listed = nullptr;
    {
        ShaderManagerDouble shaders(*Engine().GetDevice(), Engine(), *Engine().GetImageManager());
        shaders.SetCollectLog(&collectLog);
        listed = &shaders;

        ASSERT_EQ(bins.GetBins().size(), binCount + 1);
        EXPECT_EQ(bins.GetBins().front(), listed);
        // Collect, reclaim, collect: the double counts two collects and one reclaim.
        bins.CollectAll();
        bins.ReclaimAll();
        bins.CollectAll();

        EXPECT_EQ(shaders.GetCollectCount(), 2u);
        EXPECT_EQ(shaders.GetReclaimCount(), 1u);
        EXPECT_EQ(shaders.GetStatisticsText(), "Loaded Modules: 0\nLoaded Programs: 0");
    }

    // The engine's own shader manager double has no log; only the one above wrote to it.
    EXPECT_EQ(collectLog, (std::vector<std::string>{"shader", "shader"}));
    EXPECT_EQ(bins.GetBins().size(), binCount);
    // `listed` now dangles and is only compared by address, to show that it left the list.
    EXPECT_EQ(std::find(bins.GetBins().begin(), bins.GetBins().end(), listed), bins.GetBins().end());
}

} // namespace
} // namespace orle::engine_test
