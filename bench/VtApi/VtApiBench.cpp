// Costs of the library's hot path as a host program sees it: linked against libVtApi.so and reached through the vt
// functions. Every benchmark reports the heap allocations its calling thread made per start+stop pair (the aim is
// none), and the baseline of two clock reads shows what the pair's two time stamps cost on their own.
//
// Allocations are counted by replacing the global operator new and delete in this executable: libVtApi.so takes
// them from the C++ runtime by dynamic binding, so its allocations come here too. Counting is per thread, so a
// writer thread's own allocations do not blur the producers' numbers.

#include "VtApi.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <unistd.h>

namespace
{

thread_local uint64_t t_allocations = 0;

void* CountedAllocate(std::size_t size, std::size_t alignment)
{
    ++t_allocations;
    if(size == 0)
    {
        size = 1;
    }
    void* block = nullptr;
    if(alignment <= alignof(std::max_align_t))
    {
        block = std::malloc(size);
    }
    else if(posix_memalign(&block, alignment, size) != 0)
    {
        block = nullptr;
    }
    return block;
}

void* CountedAllocateOrThrow(std::size_t size, std::size_t alignment)
{
    void* block = CountedAllocate(size, alignment);
    if(block == nullptr)
    {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

void* operator new(std::size_t size)
{
    return CountedAllocateOrThrow(size, 0);
}
void* operator new[](std::size_t size)
{
    return CountedAllocateOrThrow(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return CountedAllocateOrThrow(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return CountedAllocateOrThrow(size, std::size_t(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return CountedAllocate(size, std::size_t(alignment));
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

namespace
{

constexpr int32_t kColor = 0x0000C800;
// Fits the small-string buffer, like most activity names.
constexpr const char* kName = "Work item";
// Nested activities per iteration of the batch benchmark: below the channel pool's 128 blocks.
constexpr int kBatch = 100;

// One instance for the whole run, like a host program's; released when the benchmark program ends.
class Session
{
public:
    Session() { m_backend = vtInitialize(VTAPI_VERSION, &Session::Log); }
    ~Session()
    {
        if(m_backend != nullptr)
        {
            vtRelease();
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] bool IsValid() const { return m_backend != nullptr; }

private:
    // Failures only; the benchmarks should cause none.
    static void Log(int32_t level, const char* text)
    {
        if(level > 0)
        {
            std::fprintf(stderr, "%s\n", text);
        }
    }

    VtApiBackend* m_backend = nullptr;
};

Session& GetSession()
{
    static Session session;
    return session;
}

// A trace-file output running in /tmp for the lifetime of the object; the file is removed afterwards.
class RunningTraceOutput
{
public:
    RunningTraceOutput()
    {
        m_path = "/tmp/vtapi-bench-" + std::to_string(getpid()) + ".json";
        m_outputId = vtSetupGoogleTraceOutput(m_path.c_str(), true);
    }
    ~RunningTraceOutput()
    {
        if(m_outputId != VTAPI_INVALID_ID)
        {
            (void)vtRemoveOutput(m_outputId);
        }
        std::remove(m_path.c_str());
    }
    RunningTraceOutput(const RunningTraceOutput&) = delete;
    RunningTraceOutput& operator=(const RunningTraceOutput&) = delete;

    [[nodiscard]] bool IsValid() const { return m_outputId != VTAPI_INVALID_ID; }

private:
    std::string m_path;
    uint16_t m_outputId = VTAPI_INVALID_ID;
};

// The calling thread's heap allocations per measured event (a start+stop pair, or one call).
void ReportAllocations(benchmark::State& state, uint64_t allocations, uint64_t events,
                       const char* label = "allocs/pair")
{
    state.counters[label] =
        benchmark::Counter(events > 0 ? double(allocations) / double(events) : 0.0, benchmark::Counter::kAvgThreads);
}

// The calling thread's channel; created on its first call.
uint16_t GetThreadChannel()
{
    const uint16_t channel = vtGetChannelIDForCurrentThread();
    return channel != VTAPI_INVALID_ID ? channel : vtAddActivityChannelForCurrentThread("Benchmark thread", kColor);
}

// The baseline: the pair's two time stamps without anything else.
void BM_TwoClockReads(benchmark::State& state)
{
    timespec first{};
    timespec second{};
    for(auto _ : state)
    {
        clock_gettime(CLOCK_MONOTONIC, &first);
        clock_gettime(CLOCK_MONOTONIC, &second);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(BM_TwoClockReads);

void RunStartStopPairs(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    const uint16_t channel = GetThreadChannel();
    // One pair outside the measurement, so one-time growth is not counted.
    (void)vtStopActivity(vtStartActivity(channel, kName, kColor));
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        const uint64_t activity = vtStartActivity(channel, kName, kColor);
        benchmark::DoNotOptimize(activity);
        benchmark::DoNotOptimize(vtStopActivity(activity));
    }
    ReportAllocations(state, t_allocations - before, uint64_t(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

// A named start+stop pair with no output running: the state is updated, nothing is recorded.
void BM_StartStopPair_NoOutput(benchmark::State& state)
{
    RunStartStopPairs(state);
}
BENCHMARK(BM_StartStopPair_NoOutput);

// The same with a recurring activity, which carries an index instead of a name.
void BM_RecurringStartStopPair_NoOutput(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    const uint16_t channel = GetThreadChannel();
    const int32_t recurring = int32_t(vtAddRecurringActivity("Recurring work", kColor));
    (void)vtStopActivity(vtStartRecurringActivity(channel, recurring));
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        const uint64_t activity = vtStartRecurringActivity(channel, recurring);
        benchmark::DoNotOptimize(activity);
        benchmark::DoNotOptimize(vtStopActivity(activity));
    }
    ReportAllocations(state, t_allocations - before, uint64_t(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecurringStartStopPair_NoOutput);

// With the trace-file output running. A pair this short lasts less than the file's microsecond, so the output
// drops it after one comparison: this is the cost every event pays for a running trace output.
void BM_StartStopPair_TraceOutput(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    RunningTraceOutput output;
    if(!output.IsValid())
    {
        state.SkipWithError("trace output did not start");
        return;
    }
    RunStartStopPairs(state);
}
BENCHMARK(BM_StartStopPair_TraceOutput);

// With the trace-file output running and activities long enough to be written: 100 nested starts, then their
// stops, so most of them last several microseconds and are queued for the writer thread.
void BM_NestedBatch_TraceOutput(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    RunningTraceOutput output;
    if(!output.IsValid())
    {
        state.SkipWithError("trace output did not start");
        return;
    }
    const uint16_t channel = GetThreadChannel();
    uint64_t activities[kBatch] = {};
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        for(uint64_t& activity : activities)
        {
            activity = vtStartActivity(channel, kName, kColor);
        }
        for(int i = kBatch - 1; i >= 0; --i)
        {
            benchmark::DoNotOptimize(vtStopActivity(activities[i]));
        }
    }
    const uint64_t pairs = uint64_t(state.iterations()) * kBatch;
    ReportAllocations(state, t_allocations - before, pairs);
    state.SetItemsProcessed(int64_t(pairs));
}
BENCHMARK(BM_NestedBatch_TraceOutput);

// Eight threads, each on its own channel, no output: what the shared locks and the instance reference cost when
// threads report events at the same time.
void BM_StartStopPair_EightThreads(benchmark::State& state)
{
    RunStartStopPairs(state);
}
BENCHMARK(BM_StartStopPair_EightThreads)->Threads(8)->UseRealTime();

// A counter value with no output running.
void BM_SetCounterValue_NoOutput(benchmark::State& state)
{
    if(!GetSession().IsValid())
    {
        state.SkipWithError("vtInitialize failed");
        return;
    }
    static const uint16_t counter = vtAddCounter("Benchmark counter", uint32_t(kColor));
    float value = 0.0f;
    const uint64_t before = t_allocations;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(vtSetCounterValue(counter, value));
        value += 1.0f;
    }
    ReportAllocations(state, t_allocations - before, uint64_t(state.iterations()), "allocs/call");
}
BENCHMARK(BM_SetCounterValue_NoOutput);

} // namespace
