#include "../../../Support/ScratchFolder.h"
#include "Data/Store/HotPath.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace orle
{
namespace
{

// The live hot path of the store: a recurring activity started and stopped on one channel, one record appended per
// iteration, 100 ns apart, so that a new segment folder is made every ten million records.
void BM_AppendRecurringActivities(benchmark::State& state)
{
    bench::ScratchFolder scratch("vantrel-data-bench");
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(scratch.GetPath() + "session/"));
    store->AddActivityChannel(1, "Main", 0);
    store->AddRecurringActivity(0, "Update", 0);
    uint64_t id = 0;
    int64_t time = 0;
    for(auto _ : state)
    {
        store->StartRecurringActivity(1, id, time, 0);
        store->StopActivity(1, id, time + 50);
        ++id;
        time += 100;
    }
    state.SetItemsProcessed(int64_t(id));
    if(store->IsFailed())
    {
        state.SkipWithError("the store failed");
    }
}
BENCHMARK(BM_AppendRecurringActivities);

// Named activities also intern their name on every start.
// A deeply nested stream: 200,000 activities started inside one another on one channel, then stopped innermost
// first, as a recursive program streams them.
void BM_DeeplyNestedStream(benchmark::State& state)
{
    constexpr uint64_t kLevels = 200'000;
    for(auto _ : state)
    {
        state.PauseTiming();
        bench::ScratchFolder scratch("vantrel-data-bench");
        std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(scratch.GetPath() + "session/"));
        store->AddActivityChannel(1, "Main", 0);
        store->AddRecurringActivity(0, "Recurse", 0);
        state.ResumeTiming();
        for(uint64_t level = 0; level < kLevels; ++level)
        {
            store->StartRecurringActivity(1, level, int64_t(level), 0);
        }
        for(uint64_t level = kLevels; level-- > 0;)
        {
            store->StopActivity(1, level, int64_t(2 * kLevels - level));
        }
        state.PauseTiming();
        if(store->IsFailed())
        {
            state.SkipWithError("the store failed");
        }
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kLevels));
}
BENCHMARK(BM_DeeplyNestedStream)->Unit(benchmark::kMillisecond);

void BM_AppendNamedActivities(benchmark::State& state)
{
    bench::ScratchFolder scratch("vantrel-data-bench");
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(scratch.GetPath() + "session/"));
    store->AddActivityChannel(1, "Main", 0);
    uint64_t id = 0;
    int64_t time = 0;
    for(auto _ : state)
    {
        store->StartActivity(1, id, time, "Update", 0x00FF8000);
        store->StopActivity(1, id, time + 50);
        ++id;
        time += 100;
    }
    state.SetItemsProcessed(int64_t(id));
}
BENCHMARK(BM_AppendNamedActivities);

void BM_AppendCounterValues(benchmark::State& state)
{
    bench::ScratchFolder scratch("vantrel-data-bench");
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(scratch.GetPath() + "session/"));
    store->AddCounter(1, "Frame time", 0);
    store->AddCounter(2, "Memory", 0);
    int64_t items = 0;
    int64_t time = 0;
    for(auto _ : state)
    {
        store->SetCounterValue(uint16_t(1 + (items & 1)), time, float(items));
        ++items;
        time += 100;
    }
    state.SetItemsProcessed(items);
}
BENCHMARK(BM_AppendCounterValues);

// The hot path of one channel over one million activities: frames, each with an update (holding a physics step)
// and a render, and every name stored again at each start.
void BM_HotPathOfOneMillionActivities(benchmark::State& state)
{
    bench::ScratchFolder scratch("vantrel-data-bench");
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(scratch.GetPath() + "session/"));
    store->AddActivityChannel(1, "Main", 0);
    constexpr int64_t kFrames = 250'000;
    constexpr int64_t kFrameLength = 16'000;
    uint64_t id = 0;
    for(int64_t frame = 0; frame < kFrames; ++frame)
    {
        const int64_t start = frame * kFrameLength;
        const uint64_t frameId = id++;
        const uint64_t updateId = id++;
        const uint64_t physicsId = id++;
        const uint64_t renderId = id++;
        store->StartActivity(1, frameId, start, "Frame", 0);
        store->StartActivity(1, updateId, start + 100, "Update", 0);
        store->StartActivity(1, physicsId, start + 200, "Physics", 0);
        store->StopActivity(1, physicsId, start + 3000);
        store->StopActivity(1, updateId, start + 6000);
        store->StartActivity(1, renderId, start + 6100, "Render", 0);
        store->StopActivity(1, renderId, start + 15'000);
        store->StopActivity(1, frameId, start + 15'500);
    }
    DataRequest request;
    request.span = {0, kFrames * kFrameLength};
    request.channelIds = {1};
    const ProfilerDataReader reader = store->BuildReader(request);
    const std::vector<uint16_t> channels{1};
    for(auto _ : state)
    {
        std::shared_ptr<HotPath> tree = HotPath::Build(request.span, reader, channels);
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * 4);
}
BENCHMARK(BM_HotPathOfOneMillionActivities)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orle
