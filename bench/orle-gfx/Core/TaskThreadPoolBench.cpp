#include "Core/Future.h"
#include "Core/TaskThreadPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace orle
{
namespace
{

// Latency of one round trip through the pool: post a task that does almost nothing and wait for its future. This is
// the cost the state controller pays per hot-path request beyond the work itself (slot, queue, semaphore wake-up,
// event).
void BM_TaskPoolPostAndWait(benchmark::State& state)
{
    TaskThreadPool& pool = TaskThreadPool::GetInstance();
    int32_t value = 0;
    for(auto _ : state)
    {
        Future<int32_t> future = pool.Post([value] { return value + 1; });
        value = future.Get().value_or(0);
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_TaskPoolPostAndWait)->UseRealTime();

// Throughput of a burst: post 10,000 tiny tasks, then wait for all of them. Bursts larger than the 512-slot store
// also measure the poster helping to run queued tasks.
void BM_TaskPoolTenThousandTinyTasks(benchmark::State& state)
{
    constexpr int32_t kTasks = 10000;
    TaskThreadPool& pool = TaskThreadPool::GetInstance();
    std::vector<Future<int32_t>> futures;
    futures.reserve(kTasks);
    int64_t sum = 0;
    for(auto _ : state)
    {
        for(int32_t i = 0; i < kTasks; ++i)
        {
            futures.push_back(pool.Post([i] { return i; }));
        }
        for(Future<int32_t>& future : futures)
        {
            sum += future.Get().value_or(0);
        }
        futures.clear();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_TaskPoolTenThousandTinyTasks)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orle
