// The state controller's costs over a store of 10^5 and 10^6 activities on eight channels: one step with 64 metric
// rows (both publications included), a box selection over every activity, and how long a push from another thread
// waits while the controller applies that selection.

#include "../../Support/ScratchFolder.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataServer.h"
#include "State/ActionTimelineSelect.h"
#include "State/AsyncUpdateTrigger.h"
#include "State/MakeWritable.h"
#include "State/StateController.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace orle
{
namespace
{

constexpr uint16_t kChannels = 8;
constexpr int32_t kRows = 64;
constexpr int32_t kRowHeight = 144;
constexpr int64_t kMicrosecond = 1000;
// One pair in this many on each channel sends a flow to the next channel.
constexpr int64_t kFlowEvery = 16;

// A session store with activities on eight channels: on each, pairs of an outer recurring activity of 15 µs with a
// named one of 5 µs inside, one pair every 20 µs, and every sixteenth job sending a flow to the next channel's
// frame; built once per size for all runs.
struct BenchStore
{
    bench::ScratchFolder folder{"vantrel-state-bench"};
    std::unique_ptr<ProfilerData> store;
    int64_t activities = 0;
    Timespan span;

    [[nodiscard]] static BenchStore& Get(int64_t activities)
    {
        static std::map<int64_t, std::unique_ptr<BenchStore>> stores;
        std::unique_ptr<BenchStore>& built = stores[activities];
        if(built == nullptr)
        {
            built = std::make_unique<BenchStore>();
            built->Build(activities);
        }
        return *built;
    }

    [[nodiscard]] DataRequest MakeRequest() const
    {
        DataRequest request;
        request.span = span;
        for(uint16_t channel = 0; channel < kChannels; ++channel)
        {
            request.channelIds.push_back(channel);
        }
        return request;
    }

private:
    void Build(int64_t count)
    {
        store = ProfilerData::Create(File(folder.GetPath() + "session/"));
        if(store == nullptr)
        {
            return;
        }
        store->AddRecurringActivity(0, "Frame", 0);
        for(uint16_t channel = 0; channel < kChannels; ++channel)
        {
            store->AddActivityChannel(channel, "Worker " + std::to_string(channel), 0);
        }
        const int64_t pairs = count / (2 * kChannels);
        uint64_t id = 0;
        for(int64_t pair = 0; pair < pairs; ++pair)
        {
            const int64_t start = pair * 20 * kMicrosecond;
            for(uint16_t channel = 0; channel < kChannels; ++channel)
            {
                store->StartRecurringActivity(channel, id, start, 0);
                store->StartActivity(channel, id + 1, start + 5 * kMicrosecond, "Job", 0);
                store->StopActivity(channel, id + 1, start + 10 * kMicrosecond);
                store->StopActivity(channel, id, start + 15 * kMicrosecond);
                if(pair % kFlowEvery == 0)
                {
                    // From the job to the next channel's frame.
                    store->AddFlow(channel, start + 6 * kMicrosecond, 1, uint16_t((channel + 1) % kChannels),
                                   start + 12 * kMicrosecond, 0);
                }
                id += 2;
            }
        }
        activities = int64_t(id);
        span = {0, pairs * 20 * kMicrosecond};
    }
};

// Serves one prebuilt snapshot, as a file server does once its data is in.
class PrebuiltServer final : public ProfilerDataServer
{
public:
    explicit PrebuiltServer(ProfilerDataReader reader)
        : m_reader(std::move(reader))
    {
    }

    void SetRequest(const DataRequest&) override {}
    [[nodiscard]] ProfilerDataReader GetReader() override { return m_reader; }
    [[nodiscard]] DataServerStatus GetStatus() override { return DataServerStatus::FileLoaded; }

private:
    ProfilerDataReader m_reader;
};

class NoTrigger final : public AsyncUpdateTrigger
{
public:
    void TriggerAsyncUpdate() override {}
};

class FunctionAction final : public Action
{
public:
    explicit FunctionAction(std::function<void(StateSnapshot&)> function)
        : m_function(std::move(function))
    {
    }

    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override
    {
        m_function(snapshot);
        return true;
    }

private:
    std::function<void(StateSnapshot&)> m_function;
};

// Eight channel rows, then counters rows up to 64, the timeline paused over the whole store.
void ArrangeSession(StateSnapshot& snapshot, Timespan span)
{
    MetricsState* metrics = MakeWritable(MakeWritable(snapshot.session)->metrics);
    metrics->rows.clear();
    for(int32_t row = 0; row < kRows; ++row)
    {
        metrics->rows.push_back(row < kChannels ? Metric::ForChannel(row + 1, uint16_t(row), kRowHeight)
                                                : Metric::ForCounters(row + 1, uint16_t(row), kRowHeight));
    }
    TimelineState* timeline = MakeWritable(snapshot.timeline);
    timeline->paused = true;
    timeline->endTime = span.end;
    timeline->span = span.end - span.begin;
}

// A controller over the store, served its whole data, with the session arranged by its first action.
struct BenchSession
{
    explicit BenchSession(BenchStore& data)
        : server(data.store->BuildReader(data.MakeRequest()))
        , controller(*data.store, server, trigger, "bench")
    {
        const Timespan span = data.span;
        controller.PushAction(std::make_unique<FunctionAction>([span](StateSnapshot& s) { ArrangeSession(s, span); }));
    }

    PrebuiltServer server;
    NoTrigger trigger;
    StateController controller;
};

// The store of a size, or null after marking the benchmark skipped.
BenchStore* GetStoreOrSkip(benchmark::State& state, int64_t activities)
{
    BenchStore& data = BenchStore::Get(activities);
    if(data.store == nullptr)
    {
        state.SkipWithError("no session store");
        return nullptr;
    }
    return &data;
}

void BM_ControllerStep(benchmark::State& state)
{
    BenchStore* data = GetStoreOrSkip(state, state.range(0));
    if(data == nullptr)
    {
        return;
    }
    BenchSession session(*data);
    session.controller.Update();
    for(auto _ : state)
    {
        session.controller.Update();
    }
    state.counters["activities"] = double(data->activities);
}
BENCHMARK(BM_ControllerStep)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_BoxSelection(benchmark::State& state)
{
    BenchStore* found = GetStoreOrSkip(state, state.range(0));
    if(found == nullptr)
    {
        return;
    }
    const BenchStore& data = *found;
    StateSnapshot snapshot;
    snapshot.reader = data.store->BuildReader(data.MakeRequest());
    ArrangeSession(snapshot, data.span);
    const auto started = std::chrono::steady_clock::now();
    for(auto _ : state)
    {
        ActionTimelineSelect select(data.span.begin, data.span.end, 0, kChannels * kRowHeight);
        benchmark::DoNotOptimize(select.Apply(snapshot));
    }
    const double nanoseconds =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    // Every activity lies in the box, so each is visited once per selection.
    state.SetItemsProcessed(state.iterations() * data.activities);
    state.counters["ns_per_activity"] = nanoseconds / double(state.iterations() * data.activities);
    size_t flows = 0;
    for(const TimelineSelectionState::Entry& row : snapshot.timelineSelection->rows)
    {
        flows += row.flows.size();
    }
    state.counters["flows"] = double(flows);
}
BENCHMARK(BM_BoxSelection)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The longest PushAction from this thread while the running controller applies a box selection over every
// activity; reported as the iteration time.
void BM_PushActionDuringSelection(benchmark::State& state)
{
    BenchStore* data = GetStoreOrSkip(state, 1'000'000);
    if(data == nullptr)
    {
        return;
    }
    BenchSession session(*data);
    StateController& controller = session.controller;
    const Timespan span = data->span;
    controller.Start();
    double worstSeconds = 0.0;
    for(auto _ : state)
    {
        std::atomic<bool> selecting{true};
        controller.PushAction(std::make_unique<ActionTimelineSelect>(span.begin, span.end, 0, kChannels * kRowHeight));
        controller.PushAction(
            std::make_unique<FunctionAction>([&selecting](StateSnapshot&) { selecting.store(false); }));
        double iterationWorst = 0.0;
        while(selecting.load())
        {
            const auto before = std::chrono::steady_clock::now();
            controller.PushAction(std::make_unique<FunctionAction>([](StateSnapshot&) {}));
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            iterationWorst = std::max(iterationWorst, seconds);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        worstSeconds = std::max(worstSeconds, iterationWorst);
        state.SetIterationTime(iterationWorst);
    }
    static_cast<void>(controller.StopAndWait(Thread::kNoTimeout));
    state.counters["worst_push_us"] = worstSeconds * 1e6;
}
BENCHMARK(BM_PushActionDuringSelection)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orle
