/*
 * Drives GraphicsEngine::RenderFrame over offscreen outputs and checks the frame step from
 * outside: the cleared colour read back, the order of strategy hooks against the control's graph
 * calls, the ring of frame contexts and their fence waits, the OutputSetup given to the strategy,
 * the frame-rate window and the statistics texts. Each test gets a fresh TestEngine whose
 * ClearingFrameGraphControl clears to a known colour. RunFrame copies one render-thread iteration:
 * acquire every output, render, then present each output flagged as rendered only if the frame
 * succeeded and the output stayed registered. RecordingStrategy writes into the control's locked
 * call list, so one vector holds the whole sequence.
 */
#include "Core/MainThread.h"
#include "Engine/BufferManager.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/ImageManager.h"
#include "Engine/OutputSetup.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputOffscreen.h"
#include "Engine/RenderStrategy.h"
#include "Engine/SyncManager.h"
#include "Engine/TransferManager.h"
#include "Support/ShaderManagerDouble.h"
#include "Support/TestEngine.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPhysicalDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace orle::engine_test
{
namespace
{

// Logs the hooks into the graphs' call log, so that hooks and graph calls appear in one order, and keeps what the
// frame data held while the frame graph was built.
class RecordingStrategy final : public RenderStrategy
{
public:
    // Only a pointer is kept, so the control must outlive the strategy; every test passes the
    // fixture's control, which lives until TearDown.
    explicit RecordingStrategy(ClearingFrameGraphControl& control)
        : m_control(&control)
    {
    }

    void BeginFrame(FrameData& /*frameData*/) override { Record("BeginFrame"); }

    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData) override
    {
        Record("BuildFrameGraph");
        const OutputSetup* setup = frameData.Get<OutputSetup>();
        // The setup is copied rather than pointed to, so tests can read it after the frame has
        // ended; a missing entry leaves a default OutputSetup.
        setupSeen = setup != nullptr ? *setup : OutputSetup{};
        TransientAllocator* const* allocator = frameData.Get<TransientAllocator*>();
        // True only when the frame data holds an allocator pointer and that pointer is this
        // builder's own allocator; a missing entry counts as a mismatch.
        allocatorMatches = allocator != nullptr && *allocator == &builder.GetTransientAllocator();
    }

    void BeforeCompile(FrameData& /*frameData*/) override { Record("BeforeCompile"); }
    void AfterExecute(FrameData& /*frameData*/) override { Record("AfterExecute"); }
    void EndFrame(FrameData& /*frameData*/) override { Record("EndFrame"); }

    OutputSetup setupSeen;
    bool allocatorMatches = false;

private:
    void Record(const char* hook)
    {
        // Uses the lock that guards the control's own call log, so hook names and graph calls land
        // in one consistent order.
        std::lock_guard<std::mutex> guard(m_control->lock);
        m_control->calls.emplace_back(hook);
    }

    ClearingFrameGraphControl* m_control; // not owned
};

class FrameStepTest : public ::testing::Test
{
protected:
    // Calls MainThread::GetInstance once for the suite, before any test builds an engine.
    static void SetUpTestSuite() { (void)MainThread::GetInstance(); }

    void SetUp() override
    {
        m_engine = TestEngine::Create();
        ASSERT_NE(m_engine->Get(), nullptr);
        // The read-back test expects this colour as 51, 102, 255, 255 in each texel.
        m_engine->GetControl().colour = {0.2f, 0.4f, 1.0f, 1.0f};
    }

    void TearDown() override
    {
        // Outputs go first because they were created from the engine's device and image manager.
        m_outputs.clear();
        m_engine.reset();
    }

    // An offscreen output of the given size, kept by the fixture.
    GfxOutputOffscreen& AddOutput(uint32_t width, uint32_t height)
    {
        GfxOutputCreateInfoOffscreen createInfo(GfxOutputTypeID{1, 1}, *Engine().GetImageManager());
        createInfo.width = width;
        createInfo.height = height;
        std::unique_ptr<GfxOutputOffscreen> output =
            GfxOutputOffscreen::Create(*Engine().GetDevice(), *Engine().GetImageManager(), createInfo);
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot return from a function that
        // returns a value.
        EXPECT_NE(output, nullptr);
        m_outputs.push_back(std::move(output));
        // The reference stays valid as the vector grows, because it points at the heap object, not
        // at the unique_ptr slot.
        return *m_outputs.back();
    }

    // One frame over every output the fixture holds, as the render thread runs it: acquire, the frame step, present.
    bool RunFrame(RenderStrategy& strategy, std::vector<uint8_t>* registeredOut = nullptr,
                  std::optional<size_t> idCount = std::nullopt)
    {
        std::vector<GfxOutputImage> images;
        std::vector<GfxOutputID> ids;
        for(size_t index = 0; index < m_outputs.size(); ++index)
        {
            images.push_back(m_outputs[index]->Acquire());
            // Each output's ID is {position, 7}, so a test can tell from an ID which output it
            // came from.
            ids.push_back(GfxOutputID{index, 7});
        }
        // Only the ID list is trimmed: with three outputs and idCount 1, ids has one entry while
        // images has three, which exercises outputs without an ID.
        ids.resize(std::min(ids.size(), idCount.value_or(ids.size())));
        // Every output starts registered; RenderFrame clears the flag of outputs it refuses, as
        // the "second refused" case expects {1, 0, 1}.
        std::vector<uint8_t> registered(images.size(), 1);
        const bool rendered = Engine().RenderFrame(strategy, images, ids, registered);
        for(size_t index = 0; index < m_outputs.size(); ++index)
        {
            m_outputs[index]->Present(rendered && registered[index] != 0);
        }
        if(registeredOut != nullptr)
        {
            *registeredOut = registered;
        }
        return rendered;
    }

    [[nodiscard]] GraphicsEngine& Engine() const { return *m_engine->Get(); }
    [[nodiscard]] ClearingFrameGraphControl& Control() const { return m_engine->GetControl(); }

    std::unique_ptr<TestEngine> m_engine;
    std::vector<std::unique_ptr<GfxOutputOffscreen>> m_outputs;
};

TEST_F(FrameStepTest, EveryOutputReadsBackTheColourTheGraphCleared)
{
    GfxOutputOffscreen& wide = AddOutput(64, 32);
    GfxOutputOffscreen& small = AddOutput(16, 16);
    RecordingStrategy strategy(Control());

    ASSERT_TRUE(RunFrame(strategy));

    // 0.2 and 0.4 of 255 round to 51 and 102.
    const std::array<uint8_t, 4> expected = {51, 102, 255, 255};
    for(GfxOutputOffscreen* output : {&wide, &small})
    {
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(output->ReadPixels(pixels));
        // Four bytes per texel: the 64x32 output gives 8192 bytes and the 16x16 one gives 1024.
        ASSERT_EQ(pixels.size(), size_t(output->GetWidth()) * output->GetHeight() * 4);
        for(size_t texel = 0; texel < pixels.size() / 4; ++texel)
        {
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pixels.begin() + long(texel * 4)))
                << "texel " << texel << " of a " << output->GetWidth() << "x" << output->GetHeight() << " output";
        }
    }
    // This flag is set inside BuildFrameGraph, so it only holds after a frame that reached graph
    // building.
    EXPECT_TRUE(strategy.allocatorMatches);
}

TEST_F(FrameStepTest, HooksAndGraphCallsComeInTheOrderOfTheFrameStep)
{
    AddOutput(8, 8);
    AddOutput(8, 8);
    RecordingStrategy strategy(Control());
    // Drops the calls logged while the engine was created, so only this frame's calls are
    // compared.
    Control().ClearCalls();

    ASSERT_TRUE(RunFrame(strategy));

    // Two outputs give two Register calls after one Wait; every call names context 0 because this
    // is the engine's first frame.
    const std::vector<std::string> expected = {"BeginFrame",      "Wait 0",        "Register 0", "Register 0",
                                               "BuildFrameGraph", "BeforeCompile", "Compile 0",  "Execute 0",
                                               "AfterExecute",    "EndFrame"};
    EXPECT_EQ(Control().GetCalls(), expected);
}

TEST_F(FrameStepTest, ContextsTakeTurnsAndTheFourthFrameWaitsForTheFirst)
{
    AddOutput(8, 8);
    RecordingStrategy strategy(Control());

    std::vector<uint64_t> rings;
    for(int frame = 0; frame < 3; ++frame)
    {
        // Read before the frame, so each entry is the context that frame then uses.
        rings.push_back(Engine().GetFrameRingIndex());
        ASSERT_TRUE(RunFrame(strategy));
    }
    // No context has been reused yet, so no frame had a fence to wait for.
    EXPECT_EQ(Control().GetTotalFenceWaits(), 0u);

    rings.push_back(Engine().GetFrameRingIndex());
    ASSERT_TRUE(RunFrame(strategy));
    EXPECT_EQ(rings, (std::vector<uint64_t>{0, 1, 2, 0}));
    // The fourth frame reuses context 0 and waits exactly once, on the fence the first frame left
    // there.
    EXPECT_EQ(Control().GetFenceWaits(0), 1u);
    EXPECT_EQ(Control().GetTotalFenceWaits(), 1u);
}

TEST_F(FrameStepTest, AFrameWithoutOutputsOnlyBeginsEndsAndCollectsGarbage)
{
    RecordingStrategy strategy(Control());
    // The cast succeeds only if the engine was built with the shader-manager double, whose collect
    // counter this test reads.
    auto* shaders = dynamic_cast<ShaderManagerDouble*>(Engine().GetShaderManager());
    ASSERT_NE(shaders, nullptr);
    const uint64_t collectsBefore = shaders->GetCollectCount();
    Control().ClearCalls();

    // With no outputs RenderFrame returns false, yet still begins, waits on its context and ends
    // the frame.
    EXPECT_FALSE(RunFrame(strategy));

    EXPECT_EQ(Control().GetCalls(), (std::vector<std::string>{"BeginFrame", "Wait 0", "EndFrame"}));
    // Garbage is collected once per frame, even when nothing was rendered.
    EXPECT_EQ(shaders->GetCollectCount(), collectsBefore + 1);
}

TEST_F(FrameStepTest, TheOutputSetupListsTheRegisteredOutputsInOrder)
{
    struct Case
    {
        const char* name;
        size_t outputCount;
        std::function<bool(size_t)> refuse;
        std::optional<size_t> idCount;
        std::vector<size_t> expectedOutputs; // positions of the outputs in the setup, in order
        std::vector<uint8_t> expectedRegistered;
    };
    std::vector<size_t> first51(51);
    std::iota(first51.begin(), first51.end(), 0);
    // The test expects a 52nd output not to fit: the setup lists the first 51 and only the last
    // flag is cleared.
    std::vector<uint8_t> registered52(52, 1);
    registered52.back() = 0;
    const Case cases[] = {
        {"52 outputs", 52, nullptr, std::nullopt, first51, registered52},
        {"second refused", 3, [](size_t index) { return index == 1; }, std::nullopt, {0, 2}, {1, 0, 1}},
        {"one id for three outputs", 3, nullptr, 1, {0, 1, 2}, {1, 1, 1}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The engine lives on across cases; only the outputs are rebuilt.
        m_outputs.clear();
        for(size_t index = 0; index < test.outputCount; ++index)
        {
            // Width index + 1 makes every width distinct, so each setup entry can be matched to
            // its output position.
            AddOutput(uint32_t(index + 1), 2);
        }
        // The control refuses outputs whose index the callback accepts; in the "second refused"
        // case output 1 leaves the setup, which then holds {0, 2}.
        Control().refuse = test.refuse;
        RecordingStrategy strategy(Control());
        std::vector<uint8_t> registered;

        ASSERT_TRUE(RunFrame(strategy, &registered, test.idCount));

        EXPECT_EQ(registered, test.expectedRegistered);
        const OutputSetup& setup = strategy.setupSeen;
        ASSERT_EQ(setup.count, test.expectedOutputs.size());
        for(size_t entry = 0; entry < setup.count; ++entry)
        {
            const size_t output = test.expectedOutputs[entry];
            // Outputs past the ID list must carry a default GfxOutputID: with idCount 1 only
            // output 0 has {0, 7}.
            const bool hasId = output < test.idCount.value_or(test.outputCount);
            EXPECT_EQ(setup.entries[entry].output, hasId ? (GfxOutputID{output, 7}) : GfxOutputID{}) << entry;
            EXPECT_EQ(setup.entries[entry].width, output + 1) << entry;
            EXPECT_EQ(setup.entries[entry].height, 2u) << entry;
            EXPECT_FALSE(setup.entries[entry].image.IsEmpty()) << entry;
        }
        // Slots past count up to kMaxOutputs must stay empty: zero width and no image.
        for(size_t entry = setup.count; entry < OutputSetup::kMaxOutputs; ++entry)
        {
            EXPECT_EQ(setup.entries[entry].width, 0u) << entry;
            EXPECT_TRUE(setup.entries[entry].image.IsEmpty()) << entry;
        }
        // Cleared so the refusal does not reach the next case.
        Control().refuse = nullptr;
    }
}

TEST_F(FrameStepTest, FrameRateChangesOnlyOnTheFirstStepMoreThanASecondAfterTheWindowStart)
{
    AddOutput(8, 8);
    RecordingStrategy strategy(Control());
    int64_t now = 0;
    // The clock returns nanoseconds; each step sets milliseconds times one million.
    Engine().SetClock([&now] { return now; });

    String text;
    Engine().GetStatistics(&text, nullptr, nullptr);
    // Before any measurement the text shows 0 FPS with an infinite frame time.
    EXPECT_EQ(text.substr(0, 19), "FPS: 0.00 (infms)\n\n");

    struct Step
    {
        int64_t nowMs;
        bool failCompile;
        float expectedFps;
    };
    // At 1001 ms the window 0..1001 holds the frames at 0, 500 and 1000, giving 3 / 1.001 ≈ 2.997;
    // the window from 1001 to 2002 counts only 1500 and 2000, giving 2 / 1.001.
    const Step steps[] = {
        {0, false, 0.0f},            // the window starts at 0 with nothing counted
        {500, false, 0.0f},          // within the first second
        {1000, false, 0.0f},         // exactly one second is not later than the window's end
        {1001, true, 3.0f / 1.001f}, // measures the three finished frames, then fails: uncounted
        {1500, false, 3.0f / 1.001f},
        {2000, false, 3.0f / 1.001f},
        {2002, false, 2.0f / 1.001f}, // the failed frame did not count
    };
    for(const Step& step : steps)
    {
        SCOPED_TRACE(step.nowMs);
        now = step.nowMs * 1'000'000;
        // A failed compile makes RenderFrame return false, and that frame is not counted.
        Control().failCompile = step.failCompile;
        EXPECT_EQ(RunFrame(strategy), !step.failCompile);
        EXPECT_FLOAT_EQ(Engine().GetFramesPerSecond(), step.expectedFps);
    }
    // Reset so later tests compile normally.
    Control().failCompile = false;
}

TEST_F(FrameStepTest, StatisticsTextsListTheManagersTheDeviceAndItsMemoryTypes)
{
    // Starting with text shows that GetStatistics appends to the string rather than replacing it.
    String engineText("before|");
    String deviceText;
    String memoryText;
    Engine().GetStatistics(&engineText, &deviceText, &memoryText);

    // The sections are joined by blank lines in a fixed order: rate, image, buffer and transfer
    // managers, shader counts, pipeline counts, sync manager, outputs.
    const std::string expectedEngine =
        "before|FPS: 0.00 (infms)\n\n" + Engine().GetImageManager()->GetStatistics().ToString() + "\n\n" +
        Engine().GetBufferManager()->GetStatistics().ToString() + "\n\n" +
        Engine().GetTransferManager()->GetStatistics().ToString() + "\n\n" +
        "Loaded Modules: 0\nLoaded Programs: 0\n\n" +
        "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0\n\n" +
        Engine().GetSyncManager()->GetStatistics().ToString() + "\n\n" + "Num Outputs: 0";
    EXPECT_EQ(engineText, expectedEngine);

    const VulkanPhysicalDevice& gpu = Engine().GetDevice()->GetPhysicalDevice();
    const std::string deviceStart =
        "Device Name: " + std::string(gpu.GetDeviceName()) + "\nDevice Type: Cpu\n\nMemory Heap: 0\nMax Size (MB): ";
    EXPECT_EQ(deviceText.substr(0, deviceStart.size()), deviceStart);
    EXPECT_NE(deviceText.find("\nFlags: DeviceLocal\nNum Blocks: "), std::string::npos) << deviceText;
    EXPECT_NE(deviceText.find("\nNum Allocations: "), std::string::npos);
    EXPECT_NE(deviceText.find("\nUnused Range Size Min/Max (MB): "), std::string::npos);

    // The utility images live in lavapipe's one memory type, whose flags read without braces.
    const std::string memoryStart = "Memory Type: 0\nHeap Index: 0\nFlags: ";
    EXPECT_EQ(memoryText.substr(0, memoryStart.size()), memoryStart);
    EXPECT_NE(memoryText.find("Flags: DeviceLocal | HostVisible | HostCoherent | HostCached\n"), std::string::npos)
        << memoryText;
    EXPECT_NE(memoryText.find("\nNum Allocation: "), std::string::npos);
    // The memory-type text uses the singular "Num Allocation", unlike the device text.
    EXPECT_EQ(memoryText.find("Num Allocations"), std::string::npos);
    EXPECT_EQ(memoryText.find("17592186044416"), std::string::npos);
}

} // namespace
} // namespace orle::engine_test
