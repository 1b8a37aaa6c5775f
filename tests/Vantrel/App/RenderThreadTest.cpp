#include "RenderThreadTestSupport.h"

#include "Support/FrameGraphTestEngine.h"
#include "Support/OffscreenReadBack.h"

#include "App/RenderThread.h"
#include "Core/Logger.h"
#include "Core/MainThread.h"
#include "Core/TextWriter.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutput.h"
#include "Engine/Outputs/GfxOutputCreateInfo.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputOffscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace orle::app_test
{
namespace
{

using namespace std::chrono_literals;

// How long a test waits for something the thread is bound to do before it gives up: a guard against a hang, far
// beyond what the software GPU needs.
constexpr std::chrono::milliseconds kPatience = 20s;
// Questions of the demand the thread is let idle through before a test checks that it drew nothing.
constexpr uint64_t kIdleQuestions = 10;
constexpr uint32_t kOutputSize = 64;

const std::string kHello = "Hello from the RenderThread.";

// Polls until the condition holds; false when it did not within kPatience.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while(!condition())
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// An offscreen output whose revision the test changes, as a window's resize or expose changes a display output's.
class ChangingOutput final : public GfxOutput
{
public:
    explicit ChangingOutput(std::unique_ptr<GfxOutputOffscreen> image)
        : m_image(std::move(image))
    {
    }

    [[nodiscard]] GfxOutputImage Acquire() override { return m_image->Acquire(); }
    void Present(bool frameRendered) override { m_image->Present(frameRendered); }
    [[nodiscard]] uint16_t GetWidth() const override { return m_image->GetWidth(); }
    [[nodiscard]] uint16_t GetHeight() const override { return m_image->GetHeight(); }
    [[nodiscard]] uint64_t GetRevision() const override { return m_revision.load(); }

    void Change() { m_revision.fetch_add(1); }
    [[nodiscard]] GfxOutputOffscreen& GetImage() const { return *m_image; }

private:
    std::unique_ptr<GfxOutputOffscreen> m_image;
    std::atomic<uint64_t> m_revision{0};
};

// Makes a ChangingOutput of kOutputSize x kOutputSize and tells the test where it is.
class ChangingOutputCreateInfo final : public GfxOutputCreateInfo
{
public:
    ChangingOutputCreateInfo(ImageManager& images, ChangingOutput*& made)
        : GfxOutputCreateInfo(GfxOutputTypeID{1, 1})
        , m_images(&images)
        , m_made(&made)
    {
    }

    [[nodiscard]] std::unique_ptr<GfxOutput> Create(VulkanDevice& device) override
    {
        GfxOutputCreateInfoOffscreen createInfo(GetTypeID(), *m_images);
        createInfo.width = kOutputSize;
        createInfo.height = kOutputSize;
        std::unique_ptr<GfxOutputOffscreen> image = GfxOutputOffscreen::Create(device, *m_images, createInfo);
        if(!image)
        {
            return nullptr;
        }
        auto output = std::make_unique<ChangingOutput>(std::move(image));
        *m_made = output.get();
        return output;
    }

private:
    ImageManager* m_images;  // not owned
    ChangingOutput** m_made; // not owned
};

// Counts the entries the process-wide logger writes with a given text while it exists.
class LineCounter final : public TextWriter
{
public:
    explicit LineCounter(std::string text)
        : m_text(std::move(text))
    {
        Logger::GetInstance().EnableLevels(uint8_t(LogLevel::INFO) | uint8_t(LogLevel::WARN) | uint8_t(LogLevel::ERRR));
        Logger::GetInstance().AddWriter(this);
    }
    ~LineCounter() override { Logger::GetInstance().RemoveWriter(this); }

    LineCounter(const LineCounter&) = delete;
    LineCounter& operator=(const LineCounter&) = delete;

    void SetColor(int32_t /*colorCode*/) override {}
    void Write(const String& /*prefix*/) override {}
    void WriteLine(const String& text) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_count += text == m_text ? 1 : 0;
    }

    [[nodiscard]] int GetCount()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_count;
    }

private:
    const std::string m_text;
    std::mutex m_mutex;
    int m_count = 0;
};

// The render thread over an engine on the software GPU with validation (any validation error fails the running
// test) and the test's outputs, drawing with a ClearingStrategy. The test thread is the GUI thread.
class RenderThreadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { (void)MainThread::GetInstance(); }

    void SetUp() override
    {
        m_engine = framegraph_test::CreateFrameGraphTestEngine();
        ASSERT_NE(m_engine->Get(), nullptr);
    }

    // The thread goes before the engine; a frame held in the strategy is let go first.
    void TearDown() override
    {
        m_strategy.Open();
        m_thread.reset();
        m_engine.reset();
    }

    [[nodiscard]] GfxOutputManager& Outputs() const { return *m_engine->Get()->GetOutputManager(); }

    ChangingOutput* AddOutput(GfxOutputID* id = nullptr)
    {
        ChangingOutput* made = nullptr;
        ChangingOutputCreateInfo createInfo(*m_engine->Get()->GetImageManager(), made);
        const GfxOutputID created = Outputs().CreateOutput(createInfo);
        EXPECT_TRUE(created.IsValid());
        if(id != nullptr)
        {
            *id = created;
        }
        return made;
    }

    // The thread, not started yet.
    void MakeThread(FrameDemand* demand, double maxFrameRate = RenderThread::kDefaultMaxFrameRate)
    {
        m_thread = std::make_unique<RenderThread>(*m_engine->Get(), m_strategy, demand);
        m_thread->SetMaxFrameRate(maxFrameRate);
    }

    // Lets the thread answer kIdleQuestions more questions of the demand; then no frame may have come meanwhile.
    void ExpectIdleAt(uint64_t frames)
    {
        ASSERT_TRUE(m_demand.WaitForMoreQuestions(kIdleQuestions, kPatience));
        EXPECT_EQ(m_strategy.GetCalls(), frames);
        EXPECT_EQ(m_thread->GetRenderedFrameCount(), frames);
    }

    std::unique_ptr<engine_test::TestEngine> m_engine;
    ClearingStrategy m_strategy;
    ScriptedDemand m_demand;
    std::unique_ptr<RenderThread> m_thread;
};

TEST_F(RenderThreadTest, EveryRunLogsItsGreetingOnce)
{
    LineCounter hello(kHello);
    (void)AddOutput();
    MakeThread(&m_demand);
    for(int run = 1; run <= 2; ++run)
    {
        m_thread->Start();
        ASSERT_TRUE(m_demand.WaitForMoreQuestions(kIdleQuestions, kPatience)) << "run " << run;
        ASSERT_TRUE(m_thread->StopAndWait(Thread::kNoTimeout));
        EXPECT_EQ(hello.GetCount(), run);
    }
}

// Lock waits for the frame in progress (held inside BuildFrameGraph until a helper sees Lock waiting) and holds the
// next frame until Unlock.
TEST_F(RenderThreadTest, LockWaitsForTheFrameInProgressAndHoldsTheNextUntilUnlock)
{
    (void)AddOutput();
    m_strategy.Close();
    MakeThread(nullptr, 0.0);
    m_thread->Start();
    ASSERT_TRUE(m_strategy.WaitUntilInside(kPatience));

    std::thread opener(
        [this]
        {
            // Lock is waiting once it counts as a waiting writer; the frame then ends.
            EXPECT_TRUE(WaitUntil([this] { return m_thread->GetPauseLock().GetWaitingWriterCount() == 1; }));
            m_strategy.Open();
        });
    m_thread->Lock();
    const bool frameInProgress = m_strategy.IsInside();
    const uint64_t framesWhenLocked = m_strategy.GetCalls();
    opener.join();
    EXPECT_FALSE(frameInProgress);
    EXPECT_EQ(framesWhenLocked, 1u);

    // Without a demand and without a cap the thread would draw at once; a frame that came now would have been let
    // past the lock.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_strategy.GetCalls(), framesWhenLocked);
    m_thread->Unlock();
    EXPECT_TRUE(m_strategy.WaitForCalls(framesWhenLocked + 1, kPatience));
}

// What, after the first frame, makes the thread draw again.
enum class FrameTrigger : uint8_t
{
    DemandWantsAFrame,
    OutputMade,
    OutputResized,
    OutputDestroyed,
};

class RenderThreadIdleTest : public RenderThreadTest, public ::testing::WithParamInterface<FrameTrigger>
{
protected:
    void Apply(FrameTrigger trigger, ChangingOutput& first, const GfxOutputID& second)
    {
        switch(trigger)
        {
            case FrameTrigger::DemandWantsAFrame:
                m_demand.Grant();
                break;
            case FrameTrigger::OutputMade:
                (void)AddOutput();
                break;
            case FrameTrigger::OutputResized:
                first.Change();
                break;
            case FrameTrigger::OutputDestroyed:
                EXPECT_TRUE(Outputs().DestroyOutput(second));
                break;
        }
    }
};

// After the first frame the thread draws only when the demand wants a frame or the outputs changed, and then once;
// each frame is presented as rendered and leaves the strategy's clear in the output.
TEST_P(RenderThreadIdleTest, AfterTheFirstFrameOnlyTheTriggerDrawsExactlyOneMoreFrame)
{
    GfxOutputID second;
    ChangingOutput* first = AddOutput();
    (void)AddOutput(&second);
    ASSERT_NE(first, nullptr);
    MakeThread(&m_demand);
    m_thread->Start();

    ASSERT_TRUE(m_strategy.WaitForCalls(1, kPatience));
    ExpectIdleAt(1);
    Apply(GetParam(), *first, second);
    ASSERT_TRUE(m_strategy.WaitForCalls(2, kPatience));
    ExpectIdleAt(2);

    ASSERT_TRUE(m_thread->StopAndWait(Thread::kNoTimeout));
    EXPECT_EQ(first->GetImage().GetRenderedFrameCount(), 2u);
    const std::optional<std::vector<uint8_t>> pixels = framegraph_test::OffscreenReadBack::ReadRGBA8(first->GetImage());
    ASSERT_TRUE(pixels.has_value());
    const uint32_t cleared = framegraph_test::OffscreenReadBack::PackRGBA8(51, 102, 153, 255);
    for(const uint32_t corner : {0u, kOutputSize - 1})
    {
        EXPECT_EQ(framegraph_test::OffscreenReadBack::PixelAt(*pixels, kOutputSize, corner, corner), cleared);
    }
}

const char* GetTriggerName(FrameTrigger trigger)
{
    constexpr std::array<const char*, 4> kNames = {"DemandWantsAFrame", "OutputMade", "OutputResized",
                                                   "OutputDestroyed"};
    return kNames[size_t(trigger)];
}

void PrintTo(FrameTrigger trigger, std::ostream* stream)
{
    *stream << GetTriggerName(trigger);
}

std::string TriggerName(const ::testing::TestParamInfo<FrameTrigger>& paramInfo)
{
    return GetTriggerName(paramInfo.param);
}

INSTANTIATE_TEST_SUITE_P(Triggers, RenderThreadIdleTest,
                         ::testing::Values(FrameTrigger::DemandWantsAFrame, FrameTrigger::OutputMade,
                                           FrameTrigger::OutputResized, FrameTrigger::OutputDestroyed),
                         TriggerName);

// Where the thread waits, and what it drew before.
struct WaitCase
{
    const char* name;
    bool withOutput;
    bool withDemand;
    double maxFrameRate;
    uint64_t frames;
};

class RenderThreadStopTest : public RenderThreadTest, public ::testing::WithParamInterface<WaitCase>
{
};

// Every wait of the thread is a wait on its wake event, which the stop request sets: the thread is seen waiting
// there, and the stop ends even the frame-rate cap's wait of an hour.
TEST_P(RenderThreadStopTest, AStopRequestEndsTheWaitAtOnce)
{
    const WaitCase& waitCase = GetParam();
    if(waitCase.withOutput)
    {
        (void)AddOutput();
    }
    MakeThread(waitCase.withDemand ? &m_demand : nullptr, waitCase.maxFrameRate);
    m_thread->Start();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return m_thread->GetRenderedFrameCount() == waitCase.frames &&
                   m_thread->GetWakeEvent().GetWaiterCount() == 1;
        }));

    // Far below the hour: a wait that the stop did not end fails here.
    EXPECT_TRUE(m_thread->StopAndWait(uint32_t(kPatience.count())));
    EXPECT_FALSE(m_thread->IsRunning());
    EXPECT_EQ(m_thread->GetRenderedFrameCount(), waitCase.frames);
    EXPECT_EQ(m_strategy.GetCalls(), waitCase.frames);
}

void PrintTo(const WaitCase& waitCase, std::ostream* stream)
{
    *stream << waitCase.name;
}

std::string WaitCaseName(const ::testing::TestParamInfo<WaitCase>& paramInfo)
{
    return paramInfo.param.name;
}

INSTANTIATE_TEST_SUITE_P(Waits, RenderThreadStopTest,
                         ::testing::Values(WaitCase{"NoFrameWanted", true, true, RenderThread::kDefaultMaxFrameRate, 1},
                                           WaitCase{"NothingRendered", false, false, RenderThread::kDefaultMaxFrameRate,
                                                    0},
                                           WaitCase{"NextFrameAnHourAway", true, false, 1.0 / 3600.0, 1}),
                         WaitCaseName);

} // namespace
} // namespace orle::app_test
