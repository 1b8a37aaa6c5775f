/*
 * Runs the application's FrameHook against real views on an offscreen output and checks four
 * things: what each frame draws, which view receives the published snapshot, when queued input is
 * dispatched, and which render fields the hook writes back into the slot's current snapshot. Each
 * test publishes hand-built StateSnapshots into the fixture's SnapshotSlot, which the hook reaches
 * through a getter lambda. It then calls Frame, which runs the frame graph the hook builds and
 * reads the output back. Time comes from the global testNow through ViewerClock, so a test moves
 * the clock by assigning testNow.
 */
#include "App/FrameHook.h"
#include "Core/FlightRecorder.h"
#include "Draw2D/EngineStatsOverlay.h"
#include "State/MakeWritable.h"
#include "State/SnapshotSlot.h"
#include "State/ViewerClock.h"
#include "Views/HotPath/ViewHotPath.h"
#include "Views/Input/InputQueue.h"
#include "Views/Input/VisitorInputEvent.h"
#include "Views/ViewLoadProgress.h"
#include "Views/ViewTimeline.h"

#include "../Views/ViewGpuTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using framegraph_test::OffscreenReadBack;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 120;
constexpr int64_t kSecond = 1'000'000'000;
// The status of a file being read.
constexpr int32_t kFileReading = 6;
constexpr int32_t kFileLoaded = 8;

// Discards every event and action, so views built with it can post without any receiver.
class NullSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> /*event*/) override {}
    void PostAction(std::unique_ptr<Action> /*action*/) override {}
};

// An input event that counts its dispatches and its destruction.
class CountedEvent final : public InputEvent
{
public:
    // Both counters are held by reference, so they must outlive the event.
    CountedEvent(std::atomic<int>& dispatched, std::atomic<int>& destroyed)
        : InputEvent(nullptr)
        , m_dispatched(dispatched)
        , m_destroyed(destroyed)
    {
    }
    ~CountedEvent() override { ++m_destroyed; }
    // Dispatch is counted here whatever visitor is handed in, so a test can tell dispatched events
    // from ones destroyed undelivered.
    void Accept(VisitorInputEvent& /*visitor*/) const override { ++m_dispatched; }

private:
    std::atomic<int>& m_dispatched;
    std::atomic<int>& m_destroyed;
};

// The clock the tests set.
std::atomic<int64_t> testNow{0};
// Installed by SetUp through ViewerClock::Set, so clock reads during a frame return testNow, in
// the same units as kSecond.
int64_t TestClock()
{
    return testNow.load();
}

// The application's frame hook with the real views over one offscreen output (id {0, 1}) on the software GPU with
// validation, fed by hand-built snapshots through a slot of the test's own.
class FrameHookGpuTest : public views_test::ViewGpuTest
{
protected:
    FrameHookGpuTest()
        : ViewGpuTest(kWidth, kHeight)
    {
    }

    void SetUp() override
    {
        ViewGpuTest::SetUp();
        ViewerClock::Set(&TestClock);
        // Every test starts at 50 s, so a live timeline with MakeSnapshot's 2 s offset ends at 52
        // s until a test moves the clock.
        testNow = 50 * kSecond;
        timelineView = ViewTimeline::Create(Engine(), &m_sink);
        ASSERT_NE(timelineView, nullptr);
        hotPathView = std::make_unique<ViewHotPath>(&m_sink);
        hotPathView->SetClearColour({0.0f, 1.0f, 0.0f, 1.0f});
        statsOverlay = std::make_unique<EngineStatsOverlay>(Engine(), *m_fonts);
        // Filled over the whole output, so that the overlay shows at every pixel.
        statsOverlay->backgroundColour = {1.0f, 0.0f, 1.0f, 1.0f};
        // Announces the output the base class reads back; a test that sets an empty GfxOutputID
        // sees nothing handed to a view.
        viewPass.SetOutput(GfxOutputID{0, 1});
    }

    void TearDown() override
    {
        // The clock is unhooked and the views and overlay made from Engine() are released before
        // the base class's TearDown runs.
        ViewerClock::Set(nullptr);
        timelineView.reset();
        hotPathView.reset();
        statsOverlay.reset();
        ViewGpuTest::TearDown();
    }

    // A live session 320 x 120 wide on the timeline, drawing the timeline, with nothing loaded.
    [[nodiscard]] static std::unique_ptr<StateSnapshot> MakeSnapshot()
    {
        auto snapshot = std::make_unique<StateSnapshot>();
        snapshot->session->timelineWidth = int32_t(kWidth);
        snapshot->session->timelineHeight = int32_t(kHeight);
        snapshot->clockOffset = 2 * kSecond;
        return snapshot;
    }

    // Publishes the snapshot and runs one frame of the hook; the output's pixels.
    std::vector<uint8_t> Frame(std::unique_ptr<StateSnapshot> snapshot = nullptr)
    {
        // Without a snapshot the slot keeps its current one, so a test can run a second frame on
        // the same state, e.g. after moving the clock.
        if(snapshot != nullptr)
        {
            slot.Publish(std::move(snapshot));
        }
        (void)RunFrame([this](FrameGraphBuilder& builder, FrameData& frameData)
                       { hook.BuildFrameGraph(builder, frameData); });
        // If the read-back fails, a zero-filled buffer of 320 x 120 x 4 bytes is returned instead,
        // so pixel checks still index valid memory and fail unless they expect black.
        return OffscreenReadBack::ReadRGBA8(*m_output).value_or(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
    }

    [[nodiscard]] bool Everywhere(const std::vector<uint8_t>& pixels, uint32_t colour) const
    {
        for(uint32_t y = 0; y < kHeight; ++y)
        {
            for(uint32_t x = 0; x < kWidth; ++x)
            {
                // The top byte of each packed pixel and of the colour is masked off before
                // comparing, so only the low 24 bits must be near.
                if(!draw2d_test::IsNear(PixelAt(pixels, x, y) & 0xFFFFFFu, colour & 0xFFFFFFu))
                {
                    return false;
                }
            }
        }
        return true;
    }

public:
    void PushInputs(int count)
    {
        for(int i = 0; i < count; ++i)
        {
            // Every event shares the fixture's two counters, so dispatched and destroyed add up
            // across all pushes of a test.
            inputs.Push(std::make_unique<CountedEvent>(dispatched, destroyed));
        }
    }

    NullSink m_sink;
    SnapshotSlot slot;
    InputQueue inputs;
    WidgetViewPass viewPass;
    ViewLoadProgress loadProgressView{&m_sink};
    std::unique_ptr<VtView> timelineView;
    std::unique_ptr<VtView> hotPathView;
    std::unique_ptr<EngineStatsOverlay> statsOverlay;
    bool showStats = false;
    std::atomic<int> dispatched{0};
    std::atomic<int> destroyed{0};
    // Declared after every member it refers to, so those are constructed before the hook; tests
    // change showStats and the output after construction and the hook sees the change.
    FrameHook hook{FrameHook::Members{[this] { return &slot; }, inputs, viewPass, loadProgressView, timelineView,
                                      hotPathView, statsOverlay, showStats}};
};

TEST_F(FrameHookGpuTest, AViewWithoutAreaOnlyClearsTheFirstOutputInTheViewsBackground)
{
    struct Case
    {
        const char* name;
        ViewKind view;
        int32_t width;
        int32_t height;
    };
    const std::vector<Case> cases = {
        {"TimelineZeroWide", ViewKind::Timeline, 0, int32_t(kHeight)},
        {"HotPathZeroHigh", ViewKind::HotPath, int32_t(kWidth), 0},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The whole output must show this view's clear colour even though the view itself is given
        // nothing to draw.
        const VtView& view = test.view == ViewKind::Timeline ? *timelineView : *hotPathView;
        const uint32_t colour = draw2d_test::ToPixel(view.GetClearColour());
        PushInputs(1);
        std::unique_ptr<StateSnapshot> snapshot = MakeSnapshot();
        snapshot->session->view = test.view;
        snapshot->session->timelineWidth = test.width;
        snapshot->session->timelineHeight = test.height;
        // 77 marks this snapshot, so a view whose snapshot carried it would prove the hook handed
        // the state over.
        snapshot->nextMetricId = 77;

        EXPECT_TRUE(Everywhere(Frame(std::move(snapshot)), colour));
        // No view took the state or the input.
        EXPECT_NE(timelineView->GetSnapshot().nextMetricId, 77);
        EXPECT_NE(hotPathView->GetSnapshot().nextMetricId, 77);
        EXPECT_EQ(inputs.GetSize(), 1u);
        // Drops the one pushed event so the next case starts with an empty queue and its size
        // check again expects 1.
        inputs.TakeOldest().reset();
    }
}

TEST_F(FrameHookGpuTest, WhileAFileLoadsTheProgressIsDrawnAndInputWaitsUntilTheLoadEnds)
{
    PushInputs(3);
    std::unique_ptr<StateSnapshot> loading = MakeSnapshot();
    // While the data server reports the reading status, only the load progress view takes the
    // snapshot and all three inputs stay queued.
    loading->dataServer->status = kFileReading;
    (void)Frame(std::move(loading));

    EXPECT_EQ(loadProgressView.GetSnapshot().dataServer->status, kFileReading);
    EXPECT_EQ(inputs.GetSize(), 3u);
    EXPECT_EQ(dispatched, 0);

    std::unique_ptr<StateSnapshot> loaded = MakeSnapshot();
    loaded->dataServer->status = kFileLoaded;
    (void)Frame(std::move(loaded));

    // Once loaded, the same frame hands the state to the timeline and dispatches all three events,
    // each destroyed after its dispatch.
    EXPECT_EQ(timelineView->GetSnapshot().dataServer->status, kFileLoaded);
    EXPECT_TRUE(inputs.IsEmpty());
    EXPECT_EQ(dispatched, 3);
    EXPECT_EQ(destroyed, 3);
}

TEST_F(FrameHookGpuTest, APausedTimelineKeepsItsEndAndALiveOneFollowsTheClock)
{
    hook.SetDisplayScale(1.5f);
    std::unique_ptr<StateSnapshot> paused = MakeSnapshot();
    paused->timeline->paused = true;
    paused->timeline->endTime = 100 * kSecond;
    paused->timeline->span = 10 * kSecond;
    (void)Frame(std::move(paused));
    // Moving the clock must not move a paused timeline: the second frame, on the same snapshot,
    // still shows endTime 100 s minus span 10 s, i.e. 90 s to 100 s.
    testNow = 60 * kSecond;
    (void)Frame();
    EXPECT_EQ(slot.GetCurrent()->visibleSpan, (Timespan{90 * kSecond, 100 * kSecond}));
    EXPECT_EQ(slot.GetCurrent()->pixelScale, 1.5f);
    EXPECT_TRUE(slot.GetCurrent()->renderReady);

    // Live: the clock plus the offset of 2 s, every frame anew.
    std::unique_ptr<StateSnapshot> live = MakeSnapshot();
    live->timeline->span = 10 * kSecond;
    (void)Frame(std::move(live));
    // The clock reads 60 s here, so the end is 60 + 2 = 62 s and the start 62 - 10 = 52 s.
    EXPECT_EQ(slot.GetCurrent()->visibleSpan, (Timespan{52 * kSecond, 62 * kSecond}));
    testNow = 61 * kSecond;
    (void)Frame();
    // One second later, with no new snapshot, the span is recomputed to 53 s to 63 s, and the
    // timeline view receives the same span.
    EXPECT_EQ(slot.GetCurrent()->visibleSpan, (Timespan{53 * kSecond, 63 * kSecond}));
    EXPECT_EQ(timelineView->GetSnapshot().visibleSpan, (Timespan{53 * kSecond, 63 * kSecond}));
}

TEST_F(FrameHookGpuTest, BeforeTheOutputIsAnnouncedNothingIsDrawn)
{
    // An empty id means no announced output; the hook then hands no state to a view and leaves the
    // input queued.
    viewPass.SetOutput(GfxOutputID{});
    PushInputs(1);
    std::unique_ptr<StateSnapshot> snapshot = MakeSnapshot();
    snapshot->nextMetricId = 77;
    (void)Frame(std::move(snapshot));

    EXPECT_NE(timelineView->GetSnapshot().nextMetricId, 77);
    EXPECT_EQ(inputs.GetSize(), 1u);
    // The render fields are set to their defaults all the same.
    EXPECT_TRUE(slot.GetCurrent()->renderReady);
    EXPECT_EQ(slot.GetCurrent()->visibleSpan, (Timespan{0, 0}));
    EXPECT_EQ(slot.GetCurrent()->pixelScale, 1.0f);
}

TEST_F(FrameHookGpuTest, TheStatisticsOverlayIsDrawnOverTheViewWhenSwitchedOn)
{
    // Matches the overlay background set in SetUp.
    const uint32_t magenta = OffscreenReadBack::PackRGBA8(255, 0, 255, 255);
    for(const bool on : {false, true})
    {
        SCOPED_TRACE(on);
        showStats = on;
        const std::vector<uint8_t> pixels = Frame(MakeSnapshot());
        // The overlay's text and bars sit at the top centre; its background fills the rest.
        for(const uint32_t x : {0u, kWidth - 1})
        {
            // Only the bottom corners are sampled, away from the text and bars, so they are
            // magenta exactly when the overlay is on.
            EXPECT_EQ(draw2d_test::IsNear(PixelAt(pixels, x, kHeight - 1) & 0xFFFFFFu, magenta & 0xFFFFFFu), on) << x;
        }
    }
}

TEST_F(FrameHookGpuTest, TheFlightRecorderNamesTheStepsOfAFrame)
{
    FlightRecorder& recorder = FlightRecorder::GetProcessRecorder();
    // Starting at the current count skips messages logged before this frame.
    const uint64_t before = recorder.GetNumMessages();
    (void)Frame(MakeSnapshot());

    std::vector<std::string> texts;
    for(uint64_t index = before; index < recorder.GetNumMessages(); ++index)
    {
        if(const std::optional<FlightRecorder::Message> message = recorder.GetMessage(index))
        {
            texts.emplace_back(message->text);
        }
    }
    const std::vector<std::string> steps = {"Building FrameGraph", "Consuming graphics state", "Dispatching inputs"};
    auto position = texts.begin();
    for(const std::string& step : steps)
    {
        // Searching on from the last match requires the three steps in this order; a missing step
        // leaves position at end, so every later step is reported missing too.
        position = std::find(position, texts.end(), step);
        EXPECT_NE(position, texts.end()) << step;
    }
}

// The idle rule: after a frame, another is wanted only when its picture would differ.
TEST_F(FrameHookGpuTest, AFrameIsWantedOnlyWhenSomethingChanged)
{
    EXPECT_FALSE(hook.IsFrameWanted()) << "no session state yet";

    std::unique_ptr<StateSnapshot> paused = MakeSnapshot();
    paused->timeline->paused = true;
    paused->timeline->endTime = 100 * kSecond;
    // Copied before the move into the slot, so a later publish can repeat the same content in a
    // new snapshot object.
    const StateSnapshot kept = *paused;
    slot.Publish(std::move(paused));
    EXPECT_TRUE(hook.IsFrameWanted()) << "nothing drawn yet";
    (void)Frame();
    EXPECT_FALSE(hook.IsFrameWanted()) << "the same state again";

    testNow = 70 * kSecond;
    slot.Publish(std::make_unique<StateSnapshot>(kept));
    // A paused timeline's picture does not depend on the clock, so equal content at a later time
    // still wants no frame.
    EXPECT_FALSE(hook.IsFrameWanted()) << "a copy of the drawn state, later";

    struct Case
    {
        const char* name;
        std::function<void(FrameHookGpuTest&, StateSnapshot&)> change;
    };
    const std::vector<Case> cases = {
        {"NewSubState",
         [](FrameHookGpuTest&, StateSnapshot& s)
         {
             MakeWritable(s.timeline)->endTime += kSecond;
         }},
        {"NewClockOffset",
         [](FrameHookGpuTest&, StateSnapshot& s)
         {
             s.clockOffset += 1;
         }},
        {"QueuedInput",
         [](FrameHookGpuTest& t, StateSnapshot&)
         {
             t.PushInputs(1);
         }},
        {"AnnouncedOutput",
         [](FrameHookGpuTest& t, StateSnapshot&)
         {
             t.viewPass.SetOutput(GfxOutputID{0, 1});
         }},
        {"DisplayScale",
         [](FrameHookGpuTest& t, StateSnapshot&)
         {
             t.hook.SetDisplayScale(2.0f);
         }},
    };
    // A frame on a different output comes first, so the AnnouncedOutput case is a real change back
    // to {0, 1}.
    viewPass.SetOutput(GfxOutputID{3, 9});
    (void)Frame();
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Each case starts from a copy of the drawn snapshot, so only its one change differs from
        // the last frame, and the frame after it must leave nothing wanted.
        auto snapshot = std::make_unique<StateSnapshot>(*slot.GetCurrent());
        test.change(*this, *snapshot);
        slot.Publish(std::move(snapshot));
        EXPECT_TRUE(hook.IsFrameWanted());
        (void)Frame();
        EXPECT_FALSE(hook.IsFrameWanted());
    }

    // Always while something moves by itself.
    showStats = true;
    EXPECT_TRUE(hook.IsFrameWanted()) << "statistics";
    showStats = false;
    auto live = std::make_unique<StateSnapshot>(*slot.GetCurrent());
    MakeWritable(live->timeline)->paused = false;
    slot.Publish(std::move(live));
    (void)Frame();
    EXPECT_TRUE(hook.IsFrameWanted()) << "a live timeline";
    // Asking twice shows the query does not consume the wish.
    EXPECT_TRUE(hook.IsFrameWanted()) << "a live timeline, again";

    // Input queued during a load waits for its end and wants no frame meanwhile.
    auto loading = std::make_unique<StateSnapshot>(*slot.GetCurrent());
    MakeWritable(loading->dataServer)->status = kFileReading;
    slot.Publish(std::move(loading));
    (void)Frame();
    // Pushed after the frame that entered the load, so the event is queued while the load is under
    // way.
    PushInputs(1);
    EXPECT_FALSE(hook.IsFrameWanted()) << "input during a load";
}

// Input still queued when the application goes is destroyed without reaching a view.
TEST(InputEventQueueTest, EventsQueuedAtTeardownAreDestroyedUndispatched)
{
    std::atomic<int> dispatched{0};
    std::atomic<int> destroyed{0};
    {
        InputQueue queue;
        for(int i = 0; i < 3; ++i)
        {
            // The queue takes ownership; leaving the scope destroys it with all three events still
            // inside.
            queue.Push(std::make_unique<CountedEvent>(dispatched, destroyed));
        }
    }
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(dispatched, 0);
}

} // namespace
} // namespace orle
