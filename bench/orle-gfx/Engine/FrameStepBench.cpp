/*
 * Times the engine's frame step (acquire outputs, render, present) in a loop, once into an
 * offscreen output and once into a display output on a private X server. Each benchmark makes a
 * test engine without validation, registers one output type, takes the first create info that type
 * enumerates, sets its size or bounds and creates the output, then hands the engine to RunFrames.
 * A missing device, output kind or output skips the benchmark with an error instead of failing.
 */
#include "Support/TestEngine.h"
#include "Support/XvfbServer.h"

#include "Core/MainThread.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputCreateInfoDisplay.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputTypeDisplay.h"
#include "Engine/Outputs/GfxOutputTypeOffscreen.h"
#include "Engine/RenderStrategy.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace orle::engine_test
{
namespace
{

// Adds nothing: the clearing frame graph of the tests is the whole frame.
class EmptyStrategy final : public RenderStrategy
{
public:
    void BuildFrameGraph(FrameGraphBuilder& /*builder*/, FrameData& /*frameData*/) override {}
};

// The render thread's loop over the engine's outputs: acquire, the frame step, present; the rate of frames the
// graph rendered.
void RunFrames(benchmark::State& state, GraphicsEngine& engine)
{
    GfxOutputManager& outputs = *engine.GetOutputManager();
    EmptyStrategy strategy;
    for(auto _ : state)
    {
        // Acquire, render and present must run in this order every iteration, since the render
        // call takes the acquired images, ids and registration flags.
        GfxOutputManager::AcquiredOutputs acquired = outputs.AcquireOutputs();
        const bool rendered = engine.RenderFrame(strategy, acquired.images, acquired.ids, acquired.registered);
        // Presenting comes before the failure check and is passed the rendered flag, so the
        // acquired outputs are handed back even when the loop then stops.
        outputs.PresentOutputs(acquired, rendered);
        if(!rendered)
        {
            state.SkipWithError("a frame was not rendered");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // kIsRate divides the frame count by the measured seconds: for example, 6,000 frames over 2 s
    // reports 3,000 frames per second.
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The frame step with three frames in flight into one 1280x720 offscreen output, without validation.
void BM_FrameStepOffscreen(benchmark::State& state)
{
    (void)MainThread::GetInstance();
    TestEngineOptions options;
    options.validation = false;
    std::unique_ptr<TestEngine> engine = TestEngine::Create(options);
    if(engine->Get() == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    GfxOutputManager& outputs = *engine->Get()->GetOutputManager();
    const GfxOutputTypeID type =
        outputs.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(*engine->Get()->GetImageManager()));
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = outputs.EnumerateOutputs(type);
    // Only the first enumerated create info is used, and only if it is the offscreen kind; an
    // empty list or another type yields null and a skip.
    auto* createInfo =
        createInfos.empty() ? nullptr : dynamic_cast<GfxOutputCreateInfoOffscreen*>(createInfos[0].get());
    if(createInfo == nullptr)
    {
        state.SkipWithError("no offscreen output kind");
        return;
    }
    // The size must be set on the create info before CreateOutput, which reads it.
    createInfo->width = 1280;
    createInfo->height = 720;
    if(!outputs.CreateOutput(*createInfo).IsValid())
    {
        state.SkipWithError("no offscreen output");
        return;
    }
    RunFrames(state, *engine->Get());
}
BENCHMARK(BM_FrameStepOffscreen)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The frame step into one 800x600 display output on a private X server that presents without waiting for vertical
// blank, without validation.
void BM_FrameStepDisplay(benchmark::State& state)
{
    (void)MainThread::GetInstance();
    std::unique_ptr<window_test::XvfbServer> server = window_test::XvfbServer::Start(1024, 768);
    if(!server)
    {
        state.SkipWithError("no X server");
        return;
    }
    // DISPLAY is pointed at the private server before the engine is created, and the 1 overwrites
    // any value already set.
    setenv("DISPLAY", server->GetDisplayName().c_str(), 1);
    TestEngineOptions options;
    options.validation = false;
    options.presentation = true;
    std::unique_ptr<TestEngine> engine = TestEngine::Create(options);
    if(engine->Get() == nullptr)
    {
        state.SkipWithError("no Vulkan device that can present");
        return;
    }
    GfxOutputManager& outputs = *engine->Get()->GetOutputManager();
    const GfxOutputTypeID type = outputs.RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>());
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = outputs.EnumerateOutputs(type);
    auto* createInfo = createInfos.empty() ? nullptr : dynamic_cast<GfxOutputCreateInfoDisplay*>(createInfos[0].get());
    if(createInfo == nullptr)
    {
        state.SkipWithError("no monitor");
        return;
    }
    // From 100,100 to 900,700 this gives the 800x600 output, inside the server's 1024x768 screen.
    createInfo->bounds = GfxRect{100, 100, 900, 700};
    createInfo->waitForVerticalBlank = false;
    createInfo->tearFree = false;
    const GfxOutputID output = outputs.CreateOutput(*createInfo);
    if(!output.IsValid())
    {
        state.SkipWithError("no display output");
        return;
    }
    // The output is destroyed and the engine reset while DISPLAY still names the server; the
    // server object, declared first, is destroyed last when the function returns.
    RunFrames(state, *engine->Get());
    (void)outputs.DestroyOutput(output);
    engine.reset();
    unsetenv("DISPLAY");
}
BENCHMARK(BM_FrameStepDisplay)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace orle::engine_test
