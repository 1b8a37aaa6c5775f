/*
 * Opens an engine with the validation layer off and a 256x256 offscreen output, renders frames of
 * a strategy into that output, and turns the summed frame times into per-item counters. Open must
 * succeed before any other call. RenderFrame pairs each Acquire of the output with a Present. The
 * destructor waits on every frame context, so the engine's GPU work finishes before the output and
 * the engine are released.
 */
#include "OffscreenFrameBench.h"

#include "Core/MainThread.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"

#include <ctime>
#include <span>
#include <string>

namespace orle::framegraph_test
{

int64_t ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // For example, 2 s and 500 ns give 2,000,000,500.
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::unique_ptr<OffscreenFrameBench> OffscreenFrameBench::Open(benchmark::State& state)
{
    (void)MainThread::GetInstance();
    engine_test::TestEngineOptions options;
    options.validation = false;
    std::unique_ptr<engine_test::TestEngine> engine = CreateFrameGraphTestEngine(options);
    if(engine->Get() == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return nullptr;
    }
    GraphicsEngine& graphics = *engine->Get();
    GfxOutputCreateInfoOffscreen createInfo(GfxOutputTypeID{1, 1}, *graphics.GetImageManager());
    createInfo.width = 256;
    createInfo.height = 256;
    std::unique_ptr<GfxOutputOffscreen> output =
        GfxOutputOffscreen::Create(*graphics.GetDevice(), *graphics.GetImageManager(), createInfo);
    if(!output)
    {
        state.SkipWithError("no offscreen output");
        return nullptr;
    }
    return std::unique_ptr<OffscreenFrameBench>(new OffscreenFrameBench(std::move(engine), std::move(output)));
}

OffscreenFrameBench::OffscreenFrameBench(std::unique_ptr<engine_test::TestEngine> engine,
                                         std::unique_ptr<GfxOutputOffscreen> output)
    : m_engine(std::move(engine))
    , m_output(std::move(output))
{
}

OffscreenFrameBench::~OffscreenFrameBench()
{
    // The destructor body runs before the members are destroyed, so the engine and the output
    // still exist while in-flight frames finish.
    WaitForFrames();
}

void OffscreenFrameBench::WaitForFrames()
{
    for(size_t context = 0; context < GraphicsEngine::kFrameContextCount; ++context)
    {
        GetGraphics().GetFrameContext(context).GetFrameGraph()->WaitForCompletion();
    }
}

bool OffscreenFrameBench::RenderFrame(RenderStrategy& strategy)
{
    const GfxOutputID id{0, 1};
    const GfxOutputImage image = m_output->Acquire();
    const bool rendered = GetGraphics().RenderFrame(strategy, std::span(&image, 1), std::span(&id, 1));
    // Present is called even when the frame was not rendered, with that result, so every Acquire
    // is matched.
    m_output->Present(rendered);
    return rendered;
}

void OffscreenFrameBench::ReportPerItem(benchmark::State& state, const FrameTimes& total, uint64_t itemsPerFrame,
                                        const char* item)
{
    // For example, 100 iterations of 10 passes give 1,000 items, and a total CPU time of 5,000,000
    // ns gives 5 µs per pass. With zero items, such as a run skipped before its first iteration,
    // the counters are 0 rather than a division by zero.
    const double items = double(state.iterations()) * double(itemsPerFrame);
    state.counters[std::string("cpu_us_per_") + item] =
        benchmark::Counter(items > 0 ? double(total.cpu) * 1e-3 / items : 0.0);
    state.counters[std::string("wall_us_per_") + item] =
        benchmark::Counter(items > 0 ? double(total.wall) * 1e-3 / items : 0.0);
    state.SetItemsProcessed(int64_t(items));
}

} // namespace orle::framegraph_test
