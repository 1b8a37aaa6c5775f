#include "../Support/BenchVulkanDevice.h"

#include "Engine/BufferManager.h"
#include "Engine/GarbageBinList.h"
#include "Engine/RenderPassSource.h"
#include "Engine/TransientAllocator.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanInstance.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace orle::vulkan_test
{
namespace
{

// Streaming allocations need no render passes.
class NoRenderPasses final : public RenderPassSource
{
public:
    const VulkanRenderPass* GetOrCreateRenderPass(const RenderPassLayout&) override { return nullptr; }
};

// Small streaming ranges as a frame's 2D layer takes them: a bump of the current block under the block lock and a
// copy of the block's handle. Every kRangesPerFrame ranges the frame is reset and the buffer manager collects
// (untimed), so the same block buffer is reused and the measured cost is the allocator's own, with a new block
// taken from the buffer manager's cold list only once per 1 MiB.
void BM_StreamingAllocation(benchmark::State& state)
{
    constexpr int kRangesPerFrame = 4096;
    const BenchVulkanDevice gpu = BenchVulkanDevice::OpenOrSkip(state);
    if(gpu.device == nullptr)
    {
        return;
    }
    VulkanDevice* device = gpu.device;
    GarbageBinList bins;
    BufferManager buffers(*device, bins);
    (void)bins.Register(buffers);
    NoRenderPasses renderPasses;
    TransientAllocator allocator(*device, buffers, renderPasses, bins);

    const auto size = static_cast<uint64_t>(state.range(0));
    int rangesThisFrame = 0;
    for(auto _ : state)
    {
        const SoftAllocation range = allocator.AllocateSoftBuffer(size);
        if(!range.IsValid())
        {
            state.SkipWithError("streaming allocation failed");
            break;
        }
        benchmark::DoNotOptimize(range.address);
        if(++rangesThisFrame == kRangesPerFrame)
        {
            state.PauseTiming();
            allocator.Reset();
            buffers.Collect();
            rangesThisFrame = 0;
            state.ResumeTiming();
        }
    }
    allocator.Reset();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StreamingAllocation)->Arg(68)->Arg(256);

} // namespace
} // namespace orle::vulkan_test
