#include "../../orle-gfx/Support/BenchVulkanDevice.h"

#include "../../../tests/orle-gfx/Core/FileTestSupport.h"

#include "Data/Store/ActivityInstance.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Engine/BufferManager.h"
#include "Engine/GarbageBinList.h"
#include "Engine/ImageManager.h"
#include "Engine/TransferManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orle
{
namespace
{

constexpr int64_t kSeconds = 20;
constexpr uint16_t kChannels = 50;
constexpr int64_t kActivitiesPerChannelAndSecond = 2000;
constexpr int64_t kSecond = ProfilerData::kSegmentLength;

// 20 seconds rather than a minute: the store keeps at most a quarter of its mapping budget's files mapped (4,096),
// and a minute of 50 channels has over 6,000 activity files, so every call over the whole minute would map most of
// them again, which measures the store's file bound rather than the upload.
//
// A session of kSeconds seconds in which each of kChannels channels completes kActivitiesPerChannelAndSecond
// recurring activities a second, and the managers an upload needs on the machine's Vulkan driver (lavapipe under
// VK_ICD_FILENAMES) without the validation layer. Built once for all benchmarks: the writes take seconds.
struct UploadSession
{
    UploadSession()
        : gpu(vulkan_test::BenchVulkanDevice::Open())
    {
        if(gpu.device == nullptr)
        {
            return;
        }
        images = ImageManager::Create(*gpu.device, bins);
        buffers = std::make_unique<BufferManager>(*gpu.device, bins);
        (void)bins.Register(*buffers);
        transfers = images ? TransferManager::Create(*gpu.device, bins, *images, *buffers) : nullptr;
        store = ProfilerData::Create(File(folder / "session/"));
        if(store == nullptr)
        {
            return;
        }
        for(uint32_t index = 0; index < 8; ++index)
        {
            store->AddRecurringActivity(index, "activity", int32_t(0x203040 + index));
        }
        for(uint16_t channel = 1; channel <= kChannels; ++channel)
        {
            store->AddActivityChannel(channel, "channel", 0x405060);
            request.channelIds.push_back(channel);
        }
        constexpr int64_t kSpacing = kSecond / kActivitiesPerChannelAndSecond;
        uint64_t id = 0;
        for(int64_t second = 0; second < kSeconds; ++second)
        {
            for(int64_t index = 0; index < kActivitiesPerChannelAndSecond; ++index)
            {
                const int64_t start = second * kSecond + index * kSpacing + 1;
                for(uint16_t channel = 1; channel <= kChannels; ++channel)
                {
                    store->StartRecurringActivity(channel, ++id, start, uint32_t(index % 8));
                    store->StopActivity(channel, id, start + kSpacing * 3 / 4);
                }
            }
        }
        request.span = {0, kSeconds * kSecond};
    }

    ~UploadSession()
    {
        store.reset();
        transfers.reset();
        if(buffers)
        {
            bins.Unregister(*buffers);
        }
        buffers.reset();
        images.reset();
    }

    [[nodiscard]] bool IsReady() const { return store && transfers; }

    // Builds snapshots until one is complete; the calls made and the staging bytes they held.
    struct Build
    {
        uint64_t calls = 0;
        uint64_t stagingBytes = 0;
    };
    Build BuildComplete()
    {
        Build build;
        ProfilerDataReader reader;
        do
        {
            reader = store->UpdateReader(request, transfers.get());
            ++build.calls;
            // The arena's buffer is unreferenced now but not yet collected, so it still counts as hot.
            build.stagingBytes += buffers->GetStatistics().staging.hotBytes;
            bins.CollectAll();
        } while(reader.IsIncomplete());
        benchmark::DoNotOptimize(reader.GetBlocks().size());
        return build;
    }

    // Drops every instance buffer (the files stay mapped), so that the next build uploads everything again.
    void DropBuffers()
    {
        DataRequest none = request;
        none.channelIds.clear();
        benchmark::DoNotOptimize(store->UpdateReader(none, transfers.get()).GetBlocks().size());
        bins.CollectAll();
    }

    vulkan_test::BenchVulkanDevice gpu;
    GarbageBinList bins;
    std::unique_ptr<ImageManager> images;
    std::unique_ptr<BufferManager> buffers;
    std::unique_ptr<TransferManager> transfers;
    files_test::TemporaryFolder folder;
    std::unique_ptr<ProfilerData> store;
    DataRequest request;
};

UploadSession& GetSession()
{
    static UploadSession session;
    return session;
}

constexpr uint64_t kInstanceBytes =
    uint64_t(kSeconds) * kChannels * kActivitiesPerChannelAndSecond * sizeof(ActivityInstance);

// A first build of the whole session: every segment's instances written into staging memory and copied into vertex
// buffers, over as many calls as the 16 MiB of staging per call (and the 100 ms budget) need. Bytes are instance
// bytes uploaded end to end.
void BM_FirstBuild(benchmark::State& state)
{
    UploadSession& session = GetSession();
    if(!session.IsReady())
    {
        state.SkipWithError("no Vulkan device or session");
        return;
    }
    UploadSession::Build build;
    for(auto _ : state)
    {
        state.PauseTiming();
        session.DropBuffers();
        state.ResumeTiming();
        build = session.BuildComplete();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kInstanceBytes));
    state.counters["calls_per_snapshot"] = double(build.calls);
    state.counters["staging_bytes_per_snapshot"] = double(build.stagingBytes);
    state.counters["staging_bytes_per_call"] = double(build.stagingBytes) / double(build.calls);
}
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A repeat call with the same request and no new data: every buffer is current, so nothing is staged or copied.
void BM_RepeatWithoutNewData(benchmark::State& state)
{
    UploadSession& session = GetSession();
    if(!session.IsReady())
    {
        state.SkipWithError("no Vulkan device or session");
        return;
    }
    (void)session.BuildComplete();
    UploadSession::Build build;
    for(auto _ : state)
    {
        build = session.BuildComplete();
    }
    state.counters["calls_per_snapshot"] = double(build.calls);
    state.counters["staging_bytes_per_snapshot"] = double(build.stagingBytes);
}
BENCHMARK(BM_RepeatWithoutNewData)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace orle
