/*
 * Drives a StateController by hand over a real profiler store and a scripted FakeDataServer,
 * calling Update itself instead of starting its thread, then checks the working snapshot, the two
 * published slots and the requests sent to the server. The fixture owns the store, the server, a
 * refresh trigger and a fixed viewer clock. Helpers fill the store with nested activities, hand
 * the server a reader, and push actions that edit the rows or the view. A pushed action takes
 * effect on the next Update, so each test pushes, steps and then inspects. Hot-path trees are
 * built on a task pool, so those tests poll with StepUntilHotPath.
 */
#include "State/StateController.h"

#include "ControllerTestSupport.h"
#include "Data/Store/HotPath.h"
#include "Data/Store/ProfilerData.h"
#include "State/HotPathSpan.h"
#include "State/MakeWritable.h"
#include "StateStoreSupport.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace orle::state_test
{
namespace
{

// Times are in nanoseconds: kMs is one millisecond and kSecond one second.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000'000'000;

// A controller over a real store in a temporary folder and a scripted data server; the tests run its steps
// themselves, without its thread.
class StateControllerTest : public ::testing::Test
{
protected:
    // Registers channels 1 and 2 before any controller exists; the nested-data and reader helpers
    // use these ids.
    void SetUp() override
    {
        // Ends the test early when the store is not valid, so no test runs with m_store unset.
        ASSERT_TRUE(m_data.IsValid());
        m_store = &m_data.Get();
        m_store->AddActivityChannel(1, "Main", 0);
        m_store->AddActivityChannel(2, "Worker", 0);
    }

    // The status is set before construction because the constructor already publishes it: the
    // start test sees it in both slots before any Update. The description becomes the data
    // server's name.
    [[nodiscard]] std::unique_ptr<StateController> MakeController(DataServerStatus status,
                                                                  std::string description = "test source")
    {
        m_server.SetStatus(status);
        return std::make_unique<StateController>(*m_store, m_server, m_trigger, std::move(description));
    }

    // Nested activities on channel, levels deep, each 1 ms shorter at both ends than its parent.
    void AddNested(uint16_t channel, int levels, int64_t start, int64_t end)
    {
        // Example: levels 3, start 0 and end 200 ms give [0, 200], [1, 199] and [2, 198] ms under
        // ids m_nextId to m_nextId + 2.
        for(int level = 0; level < levels; ++level)
        {
            m_store->StartActivity(channel, m_nextId + uint64_t(level), start + level * kMs, "level", 0);
        }
        // Stops run in reverse, innermost first, so each activity closes inside its parent.
        for(int level = levels - 1; level >= 0; --level)
        {
            m_store->StopActivity(channel, m_nextId + uint64_t(level), end - level * kMs);
        }
        // Moves the id base past the ids just used, so a later call never reuses one.
        m_nextId += uint64_t(levels);
    }

    // Hands the data server a snapshot of the channels over span, as the store would publish it.
    void PublishReader(std::vector<uint16_t> channels, Timespan span, bool incomplete = false)
    {
        DataRequest request;
        request.span = span;
        request.channelIds = std::move(channels);
        // The reader is built straight from the store, so it holds whatever activities were added
        // before this call.
        ProfilerDataReader reader = m_store->BuildReader(request);
        if(incomplete)
        {
            // An incomplete reader lets the hot-path tests check that the build waits for complete
            // data.
            ProfilerDataReaderTestAccess::MarkIncomplete(reader);
        }
        m_server.SetReader(std::move(reader));
    }

    // Replaces the whole row list through an action, which applies on the controller's next
    // Update.
    static void SetRows(StateController& controller, std::vector<Metric> rows)
    {
        controller.PushAction(TestAction::Make(
            [rows = std::move(rows)](StateSnapshot& snapshot)
            {
                // Both levels go through MakeWritable, the session first and then its metrics, so
                // a snapshot already published keeps its old rows.
                MakeWritable(MakeWritable(snapshot.session)->metrics)->rows = rows;
                // Returning true accepts the change; the refused-action test returns false
                // instead.
                return true;
            }));
    }

    // Switches the view through an action, which applies on the next Update.
    static void ChangeView(StateController& controller, ViewKind view)
    {
        controller.PushAction(TestAction::Make(
            [view](StateSnapshot& snapshot)
            {
                MakeWritable(snapshot.session)->view = view;
                return true;
            }));
    }

    // Steps until the hot-path state holds a tree for the current span (the build runs on the task pool), at most
    // for ten seconds.
    static bool StepUntilHotPath(StateController& controller)
    {
        // 1000 attempts with a 10 ms sleep after each give the ten-second limit.
        for(int attempt = 0; attempt < 1000; ++attempt)
        {
            controller.Update();
            const HotPathState& hotPath = *controller.GetWorkingSnapshot().hotPath;
            const std::optional<Timespan> span = FindHotPathSpan(controller.GetWorkingSnapshot());
            // The tree has to match the span the current snapshot calls for. A tree built for an
            // older span does not count, because the view may have moved after that build started.
            if(hotPath.hotPath != nullptr && span && hotPath.hotPath->GetSpan() == *span)
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Owns the store; after SetUp, m_store points at it.
    StateStore m_data;
    ProfilerData* m_store = nullptr; // m_data's
    FakeDataServer m_server;
    CountingTrigger m_trigger;
    // The viewer's clock stays at 1 s until a test calls Set, so a live view ends at 1 s plus the
    // clock offset.
    ScopedViewerClock m_clock{kSecond};
    // Next activity id for AddNested; it starts at 1.
    uint64_t m_nextId = 1;
};

// One construction case: the server's status, and whether the first snapshot should be paused.
struct StartCase
{
    DataServerStatus status;
    bool paused;
};

class StateControllerStartTest : public StateControllerTest, public ::testing::WithParamInterface<StartCase>
{
};

// The constructor itself publishes the first snapshot and fires one refresh, before any Update
// runs.
TEST_P(StateControllerStartTest, ANewControllerPublishesItsFirstSnapshotIntoBothSlotsAndTriggersOneRefresh)
{
    std::unique_ptr<StateController> controller = MakeController(GetParam().status, "my program");

    EXPECT_EQ(m_trigger.GetCount(), 1);
    for(SnapshotSlot* slot : {&controller->GetGuiSlot(), &controller->GetRenderSlot()})
    {
        const StateSnapshot* current = slot->GetCurrent();
        ASSERT_NE(current, nullptr);
        // TakeNewest returns the current snapshot, which shows the constructor left exactly one
        // snapshot in each slot.
        EXPECT_EQ(slot->TakeNewest(), current) << "nothing else pending";
        EXPECT_EQ(current->dataServer->name, "my program");
        EXPECT_EQ(current->dataServer->status, int32_t(GetParam().status));
        EXPECT_EQ(current->timeline->paused, GetParam().paused);
        // File sources start paused on [0, 10 s]; live sources follow the clock instead.
        if(GetParam().paused)
        {
            EXPECT_EQ(current->timeline->GetVisibleSpan(0, 0), (Timespan{0, 10 * kSecond}));
        }
    }
    EXPECT_TRUE(m_server.GetRequests().empty()) << "no step before the thread runs";
}

// Connected and NetworkError count as live sources and start running; the three file statuses
// start paused.
INSTANTIATE_TEST_SUITE_P(Sources, StateControllerStartTest,
                         ::testing::Values(StartCase{DataServerStatus::Connected, false},
                                           StartCase{DataServerStatus::NetworkError, false},
                                           StartCase{DataServerStatus::FileReadingInProgress, true},
                                           StartCase{DataServerStatus::FileLoaded, true},
                                           StartCase{DataServerStatus::FileChanged, true}));

struct ImportCase
{
    const char* name;
    // The data the import delivers, [first, last]; none when first is after last.
    int64_t first;
    int64_t last;
    // Whether the load had ended before the controller was made.
    bool loadedAtStart;
    // The visible span expected once the load has ended.
    Timespan shown;
};

class StateControllerImportTest : public StateControllerTest, public ::testing::WithParamInterface<ImportCase>
{
};

// The framing is [first, min(last, first + 60 s)]. A single instant, or no data at all, gets a 10
// s span, as the cases below trace.
TEST_P(StateControllerImportTest, AFinishedImportShowsAtMostItsFirstMinute)
{
    const ImportCase& testCase = GetParam();
    std::unique_ptr<StateController> controller =
        MakeController(testCase.loadedAtStart ? DataServerStatus::FileLoaded : DataServerStatus::FileReadingInProgress);
    // While the file is still being read, the view stays on the default [0, 10 s].
    if(!testCase.loadedAtStart)
    {
        controller->Update();
        EXPECT_EQ(controller->GetWorkingSnapshot().timeline->GetVisibleSpan(0, 0), (Timespan{0, 10 * kSecond}));
    }
    if(testCase.first <= testCase.last)
    {
        m_store->StartActivity(1, 1, testCase.first, "whole", 0);
        m_store->StopActivity(1, 1, testCase.last);
    }
    // The switch to FileLoaded, together with the source name, is what the next Update reacts to.
    m_server.SetStatus(DataServerStatus::FileLoaded);
    m_server.SetSourceName("/traces/run.json");
    controller->Update();

    const StateSnapshot& working = controller->GetWorkingSnapshot();
    EXPECT_TRUE(working.timeline->paused);
    EXPECT_EQ(working.timeline->GetVisibleSpan(0, 0), testCase.shown);
    EXPECT_EQ(working.dataServer->status, int32_t(DataServerStatus::FileLoaded));
    EXPECT_EQ(working.dataServer->sourceName, "/traces/run.json");

    // Only the end of the load moves the view: the user's own changes stay afterwards.
    controller->PushAction(TestAction::Make(
        [](StateSnapshot& snapshot)
        {
            MakeWritable(snapshot.timeline)->endTime = 123;
            return true;
        }));
    // If the import were framed again on every step rather than once when the load ends, endTime
    // would snap back and this check would fail.
    controller->Update();
    EXPECT_EQ(controller->GetWorkingSnapshot().timeline->endTime, 123);
}

// Traced: Short keeps [2, 32] s. Long stops at 5 + 60 = 65 s. A single instant at 7 s gets [7, 17]
// s. No data keeps [0, 10 s]. A load that ended before the controller was made is framed the same
// as one that ends after.
INSTANTIATE_TEST_SUITE_P(
    Imports, StateControllerImportTest,
    ::testing::Values(ImportCase{"Short", 2 * kSecond, 32 * kSecond, false, {2 * kSecond, 32 * kSecond}},
                      ImportCase{"Long", 5 * kSecond, 500 * kSecond, false, {5 * kSecond, 65 * kSecond}},
                      ImportCase{
                          "LoadedBeforeTheController", 5 * kSecond, 500 * kSecond, true, {5 * kSecond, 65 * kSecond}},
                      ImportCase{"OneInstant", 7 * kSecond, 7 * kSecond, false, {7 * kSecond, 17 * kSecond}},
                      ImportCase{"NoData", 1, 0, false, {0, 10 * kSecond}}),
    [](const ::testing::TestParamInfo<ImportCase>& testCase) { return std::string(testCase.param.name); });

// A live source that stops pauses the timeline with endTime at the latest data, 5 s here, not at
// the clock.
TEST_F(StateControllerTest, ALiveSourceThatStopsDeliveringFreezesTheTimelineAtItsLastData)
{
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    m_store->StartActivity(1, 1, 2 * kSecond, "work", 0);
    m_store->StopActivity(1, 1, 5 * kSecond);
    controller->Update();
    EXPECT_FALSE(controller->GetWorkingSnapshot().timeline->paused);

    m_server.SetStatus(DataServerStatus::ConnectionFailed);
    controller->Update();
    const StateSnapshot& working = controller->GetWorkingSnapshot();
    EXPECT_TRUE(working.timeline->paused);
    EXPECT_EQ(working.timeline->endTime, 5 * kSecond);
    EXPECT_EQ(working.dataServer->status, int32_t(DataServerStatus::ConnectionFailed));
    // The source name stays empty for a live source; only the imports set one.
    EXPECT_EQ(working.dataServer->sourceName, "");
}

// With no data there is no offset yet, so the freeze point is the clock itself: 3 s plus an offset
// of 0.
TEST_F(StateControllerTest, ALiveSourceThatFailsBeforeAnyDataFreezesWhereTheViewStands)
{
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    m_clock.Set(3 * kSecond);
    m_server.SetStatus(DataServerStatus::ApplicationUnavailable);
    controller->Update();
    const StateSnapshot& working = controller->GetWorkingSnapshot();
    EXPECT_TRUE(working.timeline->paused);
    EXPECT_EQ(working.timeline->endTime, 3 * kSecond);
    EXPECT_EQ(working.clockOffset, 0);
}

TEST_F(StateControllerTest, TheClockOffsetIgnoresAnEmptyStoreAndKeepsTheLargestCandidate)
{
    // Each step: the viewer's clock, the last time of the data delivered before it (none: 0), and the offset.
    struct Step
    {
        int64_t now;
        int64_t dataUntil;
        int64_t offset;
    };
    // The offset is the largest value of data end minus clock seen so far: 6 - 2 = 4 s, then 8.5 -
    // 4 = 4.5 s. After that, 9 - 5 = 4 s and 10.5 - 6 = 4.5 s leave it at 4.5 s.
    const Step steps[] = {
        {1 * kSecond, 0, 0},                     // no data yet: no candidate
        {2 * kSecond, 6 * kSecond, 4 * kSecond}, // the first candidate
        {3 * kSecond, 0, 4 * kSecond},           // idle: 3 s is smaller, the offset stays
        {4 * kSecond, 8500 * kMs, 4500 * kMs},   // data with less delay: closer to the true offset
        {5 * kSecond, 9 * kSecond, 4500 * kMs},  // a late delivery does not shrink it
        {6 * kSecond, 10500 * kMs, 4500 * kMs},  // equal candidates change nothing
    };
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    uint64_t id = 1;
    for(const Step& step : steps)
    {
        m_clock.Set(step.now);
        // A dataUntil of zero means no activity is added on this step.
        if(step.dataUntil != 0)
        {
            m_store->StartActivity(1, id, step.dataUntil - kMs, "tick", 0);
            m_store->StopActivity(1, id, step.dataUntil);
            ++id;
        }
        controller->Update();
        EXPECT_EQ(controller->GetWorkingSnapshot().clockOffset, step.offset) << "at " << step.now;
        // The live view ends at the clock plus the offset.
        EXPECT_EQ(m_server.GetRequests().back().span.end, step.now + step.offset);
    }
}

// When the data lies behind the viewer's clock, the offset is negative: 2 - 10 = -8 s. At 11 s the
// candidate is 2 - 11 = -9 s, which is smaller, so -8 s stays.
TEST_F(StateControllerTest, AProgramStartedAfterTheViewerGetsANegativeOffset)
{
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    m_clock.Set(10 * kSecond);
    m_store->StartActivity(1, 1, 1 * kSecond, "tick", 0);
    m_store->StopActivity(1, 1, 2 * kSecond);
    controller->Update();
    EXPECT_EQ(controller->GetWorkingSnapshot().clockOffset, -8 * kSecond);
    m_clock.Set(11 * kSecond);
    controller->Update();
    EXPECT_EQ(controller->GetWorkingSnapshot().clockOffset, -8 * kSecond);
}

// Traced: the first counters row holds counter 3 plus the added counter 1, and the third row adds
// 5. The channel rows give 2 and then 1. Each list keeps row order.
TEST_F(StateControllerTest, TheRequestListsCountersRowByRowThenChannelsAndTheMarkersFlag)
{
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    Metric counters = Metric::ForCounters(1, 3, 144);
    ASSERT_TRUE(counters.AddCounter(1));
    SetRows(*controller,
            {counters, Metric::ForChannel(2, 2, 144), Metric::ForCounters(3, 5, 144), Metric::ForChannel(4, 1, 144)});
    controller->Update();

    DataRequest expected;
    // The view is live and unpaused, the clock is at 1 s and the offset is 0, so the request spans
    // the default width and ends at 1 s.
    expected.span = {kSecond - TimelineState::kDefaultSpan, kSecond};
    expected.counterIds = {3, 1, 5};
    expected.channelIds = {2, 1};
    expected.markersWanted = true;
    ASSERT_EQ(m_server.GetRequests().size(), 1u);
    EXPECT_EQ(m_server.GetRequests().back(), expected);

    // An action pushed between two steps is applied before the next step builds its request.
    controller->PushAction(TestAction::Make(
        [](StateSnapshot& snapshot)
        {
            TimelineState* timeline = MakeWritable(snapshot.timeline);
            timeline->markersVisible = false;
            timeline->paused = true;
            timeline->endTime = 50 * kSecond;
            timeline->span = 2 * kSecond;
            return true;
        }));
    controller->Update();
    // Paused with endTime 50 s and span 2 s, the request covers [48, 50] s; markersWanted follows
    // markersVisible.
    expected.span = {48 * kSecond, 50 * kSecond};
    expected.markersWanted = false;
    EXPECT_EQ(m_server.GetRequests().back(), expected);
}

// Only the channel 1 row grows, because its ten levels need more room. Rows that already fit, the
// row of a channel without data and the counters row keep their heights.
TEST_F(StateControllerTest, RowsGrowToTheirChannelsNestingAndNeverShrink)
{
    AddNested(1, 10, 0, 100 * kMs);
    AddNested(2, 1, 0, 100 * kMs);
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    // Channel 1 ten levels deep, channel 2 shallow, a tall row of channel 2, a row of a channel without data, and a
    // counters row.
    SetRows(*controller, {Metric::ForChannel(1, 1, 144), Metric::ForChannel(2, 2, 144), Metric::ForChannel(3, 2, 300),
                          Metric::ForChannel(4, 9, 10), Metric::ForCounters(5, 1, 20)});
    PublishReader({1, 2}, {0, kSecond});
    controller->Update();

    const std::vector<Metric>& rows = controller->GetWorkingSnapshot().session->metrics->rows;
    ASSERT_EQ(rows.size(), 5u);
    // The deep row grew from 144 to 241 for its ten levels under the default theme.
    EXPECT_EQ(rows[0].height, 241);
    EXPECT_EQ(rows[1].height, 144);
    EXPECT_EQ(rows[2].height, 300);
    // Channel 4 has no data in the reader, so its 10-pixel row is left alone.
    EXPECT_EQ(rows[3].height, 10);
    EXPECT_EQ(rows[4].height, 20);

    {
        // A theme with taller lanes grows the deep row again, to at least the theme's minimum.
        ScopedThemeIntegers theme({{"activityHeight", 30}, {"minMetricHeight", 400}});
        // The next step recomputes with the theme's values and raises row 0 to the 400 minimum;
        // row 1 stays as it was.
        controller->Update();
        EXPECT_EQ(controller->GetWorkingSnapshot().session->metrics->rows[0].height, 400);
        EXPECT_EQ(controller->GetWorkingSnapshot().session->metrics->rows[1].height, 144);
    }
    // Once the theme scope ends, the defaults would ask for only 241, yet the row keeps 400.
    controller->Update();
    EXPECT_EQ(controller->GetWorkingSnapshot().session->metrics->rows[0].height, 400) << "heights never shrink";
}

// The tree is computed only in the hot-path view and only from a complete reader; leaving the view
// clears both the tree and its window.
TEST_F(StateControllerTest, TheHotPathIsComputedInItsViewWaitsForACompleteReaderAndIsDroppedOnLeaving)
{
    AddNested(1, 3, 0, 200 * kMs);
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::FileLoaded);
    SetRows(*controller, {Metric::ForChannel(1, 1, 144)});
    PublishReader({1}, {0, 10 * kSecond});
    controller->Update();
    // In the timeline view no tree is built, even from a complete reader.
    EXPECT_EQ(controller->GetWorkingSnapshot().hotPath->hotPath, nullptr) << "not in the timeline view";

    // An incomplete reader is waited for: no window, no computation.
    PublishReader({1}, {0, 10 * kSecond}, true);
    ChangeView(*controller, ViewKind::HotPath);
    for(int step = 0; step < 5; ++step)
    {
        controller->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // windowEnd stays 0: no window is set while the build waits.
    EXPECT_EQ(controller->GetWorkingSnapshot().hotPath->hotPath, nullptr);
    EXPECT_EQ(controller->GetWorkingSnapshot().hotPath->windowEnd, 0);

    PublishReader({1}, {0, 10 * kSecond});
    ASSERT_TRUE(StepUntilHotPath(*controller));
    const StateSnapshot& working = controller->GetWorkingSnapshot();
    // The finished import shows [0, 200 ms]; the hot path covers it, its window all of it.
    EXPECT_EQ(working.hotPath->hotPath->GetSpan(), (Timespan{0, 200 * kMs}));
    EXPECT_EQ(working.hotPath->windowStart, 0);
    EXPECT_EQ(working.hotPath->windowEnd, 200 * kMs);
    // A tree built from this data has a root entry under 1.
    ASSERT_TRUE(working.hotPath->hotPath->GetRoots().contains(1));

    // Up to date: further steps keep the same tree.
    const std::shared_ptr<const HotPath> computed = working.hotPath->hotPath;
    // With the span and data unchanged, no new build starts, and the same shared pointer comes
    // back.
    controller->Update();
    EXPECT_EQ(controller->GetWorkingSnapshot().hotPath->hotPath, computed);

    ChangeView(*controller, ViewKind::Timeline);
    controller->Update();
    // Leaving the view also resets the window to [0, 0].
    EXPECT_EQ(controller->GetWorkingSnapshot().hotPath->hotPath, nullptr);
    EXPECT_EQ(controller->GetWorkingSnapshot().hotPath->windowStart, 0);
    EXPECT_EQ(controller->GetWorkingSnapshot().hotPath->windowEnd, 0);
    // The published copy taken before leaving keeps its tree.
    EXPECT_NE(controller->GetGuiSlot().TakeNewest(), nullptr);
}

TEST_F(StateControllerTest, ANewHotPathSpanKeepsTheWindowsDistanceFromBothEnds)
{
    AddNested(1, 2, 0, 300 * kMs);
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::FileLoaded);
    SetRows(*controller, {Metric::ForChannel(1, 1, 144)});
    ChangeView(*controller, ViewKind::HotPath);
    PublishReader({1}, {0, kSecond});
    controller->Update(); // the import is framed on [0, 300 ms] first
    controller->PushAction(TestAction::Make(
        [](StateSnapshot& snapshot)
        {
            TimelineState* timeline = MakeWritable(snapshot.timeline);
            timeline->endTime = 100 * kMs;
            timeline->span = 100 * kMs;
            return true;
        }));
    // The hot-path span follows the timeline's visible span, which is [0, 100] ms after this
    // action.
    ASSERT_TRUE(StepUntilHotPath(*controller));
    ASSERT_EQ(controller->GetWorkingSnapshot().hotPath->hotPath->GetSpan(), (Timespan{0, 100 * kMs}));

    // The user narrows the window to [20, 60] ms, then the timeline moves on by 50 ms.
    controller->PushAction(TestAction::Make(
        [](StateSnapshot& snapshot)
        {
            HotPathState* hotPath = MakeWritable(snapshot.hotPath);
            hotPath->windowStart = 20 * kMs;
            hotPath->windowEnd = 60 * kMs;
            MakeWritable(snapshot.timeline)->endTime = 150 * kMs;
            return true;
        }));
    // Right after the step, before the new tree exists, the user's window is still [20, 60] ms.
    controller->Update();
    const HotPathState& hotPath = *controller->GetWorkingSnapshot().hotPath;
    EXPECT_EQ(hotPath.windowStart, 20 * kMs);
    EXPECT_EQ(hotPath.windowEnd, 60 * kMs);
    ASSERT_TRUE(StepUntilHotPath(*controller));
    // The new tree covers the moved view: the 150 ms end minus the 100 ms span gives [50, 150] ms.
    EXPECT_EQ(controller->GetWorkingSnapshot().hotPath->hotPath->GetSpan(), (Timespan{50 * kMs, 150 * kMs}));
}

// An empty store gives nothing to build on. Even in the hot-path view with a complete reader, no
// tree is started and the window stays [0, 0].
TEST_F(StateControllerTest, NoHotPathIsStartedWhileTheReaderHoldsNoData)
{
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    SetRows(*controller, {Metric::ForChannel(1, 1, 144)});
    ChangeView(*controller, ViewKind::HotPath);
    PublishReader({1}, {0, 10 * kSecond}); // the store is still empty
    for(int step = 0; step < 3; ++step)
    {
        controller->Update();
    }
    const HotPathState& hotPath = *controller->GetWorkingSnapshot().hotPath;
    EXPECT_EQ(hotPath.hotPath, nullptr);
    EXPECT_EQ(hotPath.windowStart, 0);
    EXPECT_EQ(hotPath.windowEnd, 0);
}

// Each Update publishes into both slots; a consumer that takes late gets only the last of them.
TEST_F(StateControllerTest, ASlowConsumerTakesOnlyTheNewestSnapshot)
{
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    for(int32_t step = 1; step <= 3; ++step)
    {
        controller->PushAction(TestAction::Make(
            [step](StateSnapshot& snapshot)
            {
                MakeWritable(snapshot.session)->timelineWidth = step;
                return true;
            }));
        controller->Update();
    }
    // One refresh from the constructor plus one per Update gives 1 + 3 = 4.
    EXPECT_EQ(m_trigger.GetCount(), 4);
    for(SnapshotSlot* slot : {&controller->GetGuiSlot(), &controller->GetRenderSlot()})
    {
        StateSnapshot* newest = slot->TakeNewest();
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->session->timelineWidth, 3);
        // The render thread writes its own fields into its copy; the working snapshot does not see them.
        newest->renderReady = true;
        // Taking again with nothing new returns the same snapshot, so the consumer's own writes
        // stay in place.
        EXPECT_EQ(slot->TakeNewest(), newest) << "nothing newer pending";
    }
    EXPECT_FALSE(controller->GetWorkingSnapshot().renderReady);
    // The two slots hold separate snapshot objects.
    EXPECT_NE(controller->GetGuiSlot().GetCurrent(), controller->GetRenderSlot().GetCurrent());
}

TEST_F(StateControllerTest, ARefusedActionIsDroppedAndTheNextOneStillApplies)
{
    std::unique_ptr<StateController> controller = MakeController(DataServerStatus::Connected);
    int applied = 0;
    // The comma operator counts the call and then refuses the change by returning false.
    controller->PushAction(TestAction::Make([&applied](StateSnapshot&) { return ++applied, false; }));
    controller->PushAction(TestAction::Make([&applied](StateSnapshot&) { return ++applied, true; }));
    // A null action is pushed as well; the two steps below have to get past it.
    controller->PushAction(nullptr);
    controller->Update();
    controller->Update();
    // Each real action ran exactly once across the two steps: the refused one was not run again.
    EXPECT_EQ(applied, 2);
}

} // namespace
} // namespace orle::state_test
