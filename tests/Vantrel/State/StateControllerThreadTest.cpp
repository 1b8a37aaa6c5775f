#include "State/StateController.h"

#include "../Data/SessionTestSupport.h"
#include "ControllerTestSupport.h"
#include "Data/Import/ProfilerOutputCTraceClient.h"
#include "Data/Store/HotPath.h"
#include "Data/Store/ProfilerData.h"
#include "State/MakeWritable.h"
#include "StateStoreSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace orle::state_test
{
namespace
{

using data_test::TemporaryFolder;

constexpr int64_t kMs = 1'000'000;

// Takes the GUI slot's newest snapshot until done says so, for at most ten seconds; the last one taken.
const StateSnapshot* TakeUntil(SnapshotSlot& slot, const std::function<bool(const StateSnapshot&)>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const StateSnapshot* snapshot = slot.TakeNewest();
    while(!done(*snapshot) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        snapshot = slot.TakeNewest();
    }
    return snapshot;
}

class StateControllerThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.IsValid());
        m_store = &m_data.Get();
    }

    TemporaryFolder m_folder;
    StateStore m_data;
    ProfilerData* m_store = nullptr; // m_data's
    CountingTrigger m_trigger;
};

TEST_F(StateControllerThreadTest, ATraceImportedUnderARunningControllerEndsPausedOnItsData)
{
    // Two seconds of a small program, from 1 s to 3 s on the trace's clock (microseconds).
    m_folder.WriteFile("trace.json", R"({"traceEvents":[
{"ph":"M","pid":1,"tid":1,"name":"thread_name","args":{"name":"Main"}},
{"ph":"X","ts":1000000,"dur":2000000,"pid":1,"tid":1,"name":"frame"},
{"ph":"X","ts":1500000,"dur":100000,"pid":1,"tid":1,"name":"update"}
]})");
    std::unique_ptr<ProfilerOutputCTraceClient> server =
        ProfilerOutputCTraceClient::Create(nullptr, *m_store, File(m_folder / "trace.json"));
    ASSERT_NE(server, nullptr);
    StateController controller(*m_store, *server, m_trigger, "trace.json");
    controller.Start();

    // A load that ends before the controller is made already shows in the snapshot its constructor publishes; the
    // first step then names the source and frames the data, so wait for a snapshot of a step.
    const StateSnapshot* shown =
        TakeUntil(controller.GetGuiSlot(),
                  [](const StateSnapshot& snapshot)
                  {
                      return snapshot.dataServer->status == int32_t(DataServerStatus::FileLoaded) &&
                             !snapshot.dataServer->sourceName.empty();
                  });
    ASSERT_EQ(shown->dataServer->status, int32_t(DataServerStatus::FileLoaded));
    EXPECT_EQ(shown->dataServer->name, "trace.json");
    EXPECT_EQ(shown->dataServer->sourceName, m_folder / "trace.json");
    const int64_t first = m_store->GetEarliestTime();
    const int64_t last = m_store->GetLatestTime();
    ASSERT_LT(first, last);
    EXPECT_TRUE(shown->timeline->paused);
    EXPECT_EQ(shown->timeline->GetVisibleSpan(0, 0), (Timespan{first, last}));
    ASSERT_TRUE(controller.StopAndWait(Thread::kNoTimeout));
}

TEST_F(StateControllerThreadTest, ActionsFromTwoThreadsApplyOnceInEachThreadsOrderWhileConsumersTakeSnapshots)
{
    constexpr int kActionsPerThread = 400;
    m_store->AddActivityChannel(1, "Main", 0);
    for(uint64_t index = 0; index < 200; ++index)
    {
        const int64_t start = int64_t(index) * kMs;
        m_store->StartActivity(1, 2 * index, start, "outer", 0);
        m_store->StartActivity(1, 2 * index + 1, start + kMs / 4, "inner", 0);
        m_store->StopActivity(1, 2 * index + 1, start + kMs / 2);
        m_store->StopActivity(1, 2 * index, start + 3 * kMs / 4);
    }
    FakeDataServer server(DataServerStatus::FileLoaded);
    DataRequest request;
    request.span = {0, 200 * kMs};
    request.channelIds = {1};
    server.SetReader(m_store->BuildReader(request));

    StateController controller(*m_store, server, m_trigger, "threads");
    controller.PushAction(TestAction::Make(
        [](StateSnapshot& snapshot)
        {
            SessionState* session = MakeWritable(snapshot.session);
            session->view = ViewKind::HotPath;
            MakeWritable(session->metrics)->rows = {Metric::ForChannel(1, 1, 144)};
            return true;
        }));
    controller.Start();

    // Applied only on the controller's thread, so the log needs no lock; the pushers only read their own counters.
    std::vector<std::pair<int, int>> applied;
    std::atomic<bool> consuming{true};
    std::atomic<int64_t> hotPathsSeen{0};
    // The last action moves the view's end here; the final hot path covers the 100 ms before it.
    constexpr int64_t kFinalEnd = 100 * kMs + (kActionsPerThread - 1) * kMs / 8;
    std::atomic<bool> finalSeen{false};
    const auto consume = [&](SnapshotSlot& slot)
    {
        while(consuming.load())
        {
            const StateSnapshot* snapshot = slot.TakeNewest();
            const std::shared_ptr<const HotPath>& hotPath = snapshot->hotPath->hotPath;
            if(hotPath != nullptr)
            {
                hotPathsSeen.fetch_add(int64_t(hotPath->GetNodes().size()));
                if(snapshot->timeline->endTime == kFinalEnd &&
                   hotPath->GetSpan() == Timespan{kFinalEnd - 100 * kMs, kFinalEnd})
                {
                    finalSeen.store(true);
                }
            }
            static_cast<void>(snapshot->session->metrics->GetMaxScroll());
            std::this_thread::yield();
        }
    };
    std::thread gui(consume, std::ref(controller.GetGuiSlot()));
    std::thread render(consume, std::ref(controller.GetRenderSlot()));
    std::vector<std::thread> pushers;
    for(int thread = 0; thread < 2; ++thread)
    {
        pushers.emplace_back(
            [&controller, &applied, thread]
            {
                for(int sequence = 0; sequence < kActionsPerThread; ++sequence)
                {
                    controller.PushAction(TestAction::Make(
                        [&applied, thread, sequence](StateSnapshot& snapshot)
                        {
                            applied.emplace_back(thread, sequence);
                            // Moving the view makes the controller compute the hot path again and again.
                            TimelineState* timeline = MakeWritable(snapshot.timeline);
                            timeline->endTime = 100 * kMs + sequence * kMs / 8;
                            timeline->span = 100 * kMs;
                            return true;
                        }));
                    if(sequence % 50 == 0)
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            });
    }
    for(std::thread& pusher : pushers)
    {
        pusher.join();
    }
    // Both consumers go on until one of them has seen the hot path of the final view, for at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while(!finalSeen.load() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    consuming.store(false);
    gui.join();
    render.join();
    EXPECT_TRUE(finalSeen.load());
    ASSERT_TRUE(controller.StopAndWait(Thread::kNoTimeout));

    ASSERT_EQ(applied.size(), size_t(2 * kActionsPerThread));
    int next[2] = {0, 0};
    for(const auto& [thread, sequence] : applied)
    {
        EXPECT_EQ(sequence, next[thread]) << "thread " << thread;
        next[thread] = sequence + 1;
    }
    EXPECT_GT(hotPathsSeen.load(), 0) << "the consumers saw computed hot paths";
}

} // namespace
} // namespace orle::state_test
