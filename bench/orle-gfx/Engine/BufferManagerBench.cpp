#include "../Support/BenchVulkanDevice.h"

#include "Engine/BufferManager.h"
#include "Engine/GarbageBinList.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanInstance.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace orle::vulkan_test
{
namespace
{

// One frame's worth of a pooled vertex buffer: a request its size class's free list serves, the caller dropping
// its handle, and the Collect that returns the buffer to the pool. After the first round no Vulkan call is made,
// so this is the manager's own cost (locks, table entry, handle count) per buffer and frame.
void BM_PooledVertexBufferRound(benchmark::State& state)
{
    const BenchVulkanDevice gpu = BenchVulkanDevice::OpenOrSkip(state);
    if(gpu.device == nullptr)
    {
        return;
    }
    VulkanDevice* device = gpu.device;
    GarbageBinList bins;
    BufferManager manager(*device, bins);
    (void)bins.Register(manager);
    const auto size = static_cast<uint64_t>(state.range(0));
    for(auto _ : state)
    {
        VertexHandle handle = manager.CreateVertexBuffer(size);
        if(!handle.IsValid())
        {
            state.SkipWithError("vertex buffer creation failed");
            break;
        }
        benchmark::DoNotOptimize(handle.GetID());
        handle.Reset();
        manager.Collect();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PooledVertexBufferRound)->Arg(4096)->Arg(1 << 20);

} // namespace
} // namespace orle::vulkan_test
