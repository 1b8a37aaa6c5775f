#include "Core/FlightRecorder.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

namespace
{

// Heap allocations of the calling thread, counted by the replaced operator new below (which serves the whole
// benchmark program; counting is all it adds).
thread_local uint64_t t_allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    ++t_allocations;
    if(void* memory = std::malloc(size != 0 ? size : 1))
    {
        return memory;
    }
    throw std::bad_alloc();
}

// g++ 12 takes the free of memory from the operator new above for a mismatch once the two meet after inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop

namespace orle
{
namespace
{

// One progress message into the process-wide recorder, as the render thread records them several times a frame;
// with several threads they contend for the sequence counter and neighbouring entries. "allocations" counts heap
// allocations per record and must stay 0.
void BM_FlightRecorderRecord(benchmark::State& state)
{
    FlightRecorder& recorder = FlightRecorder::GetProcessRecorder();
    const uint64_t allocationsBefore = t_allocations;
    for(auto _ : state)
    {
        recorder.Record("Rendering Timeline");
    }
    state.counters["allocations"] =
        benchmark::Counter(double(t_allocations - allocationsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FlightRecorderRecord)->Threads(1)->Threads(4)->UseRealTime();

// A message longer than an entry: the copy is cut at 127 bytes.
void BM_FlightRecorderRecordLong(benchmark::State& state)
{
    FlightRecorder& recorder = FlightRecorder::GetProcessRecorder();
    const std::string text(300, 'x');
    const uint64_t allocationsBefore = t_allocations;
    for(auto _ : state)
    {
        recorder.Record(text);
    }
    state.counters["allocations"] =
        benchmark::Counter(double(t_allocations - allocationsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FlightRecorderRecordLong)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
} // namespace orle
