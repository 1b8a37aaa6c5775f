#include "../Support/BenchVulkanDevice.h"

#include "Engine/BufferManager.h"
#include "Engine/GarbageBinList.h"
#include "Engine/ImageManager.h"
#include "Engine/TransferManager.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanInstance.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace orle::vulkan_test
{
namespace
{

// One vertex upload as the engine's users make it, start to finish: a vertex buffer from the pool, a command recorded
// on the next pool of the rotation, handed to the transfer family's submit thread, the fence waited for, the command
// destroyed. The staging buffer is filled once and one round is run before the measured ones; the frame's Collect
// returns the vertex buffer to its pool, so every measured round reuses it. lavapipe executes the copy on the CPU,
// so large uploads measure its copy speed as much as the manager.
void BM_VertexUploadStartAndFinish(benchmark::State& state)
{
    const BenchVulkanDevice gpu = BenchVulkanDevice::OpenOrSkip(state);
    if(gpu.device == nullptr)
    {
        return;
    }
    VulkanDevice* device = gpu.device;
    {
        GarbageBinList bins;
        std::unique_ptr<ImageManager> images = ImageManager::Create(*device, bins);
        BufferManager buffers(*device, bins);
        (void)bins.Register(buffers);
        std::unique_ptr<TransferManager> transfers =
            images ? TransferManager::Create(*device, bins, *images, buffers) : nullptr;
        const auto size = static_cast<uint64_t>(state.range(0));
        const StagingHandle staging = buffers.CreateStagingBuffer(size);
        if(!transfers || !staging.IsValid())
        {
            state.SkipWithError("the managers or the staging buffer could not be made");
        }
        else
        {
            std::memset(staging.GetAddress(), 0x5a, size);
            const auto uploadRound = [&]
            {
                VertexHandle vertices = transfers->FinishVertexTransfer(transfers->StartVertexTransfer(staging));
                benchmark::DoNotOptimize(vertices.GetID());
                const bool uploaded = vertices.IsValid();
                vertices.Reset();
                bins.CollectAll();
                return uploaded;
            };
            (void)uploadRound();
            for(auto _ : state)
            {
                if(!uploadRound())
                {
                    state.SkipWithError("the upload failed");
                    break;
                }
            }
            state.SetItemsProcessed(int64_t(state.iterations()));
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
        }
        transfers.reset();
        bins.Unregister(buffers);
    }
    (void)device->WaitIdle();
}
BENCHMARK(BM_VertexUploadStartAndFinish)
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(16 << 20)
    ->Arg(64 << 20)
    ->UseRealTime();

} // namespace
} // namespace orle::vulkan_test
