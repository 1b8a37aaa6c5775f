#include "Support/FrameGraphTestEngine.h"

#include "Core/MainThread.h"
#include "Core/ProcessTimeBase.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/OutputSetup.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputOffscreen.h"
#include "Engine/RenderStrategy.h"
#include "FrameGraph/PassBuilder.h"
#include "FrameGraph/RenderPass.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

// A pass that clears (the first of a frame) or draws over the frame's first output and records nothing itself, so
// that what is measured is the graph's own work per pass: the set-up, the barrier and framebuffer description, the
// render task with its Vulkan render pass, and the batched submission.
class OutputPass final : public RenderPass
{
public:
    explicit OutputPass(bool clears)
        : m_clears(clears)
    {
    }

    void Setup(PassBuilder& builder, FrameData& frameData) override
    {
        const OutputSetup* setup = frameData.Get<OutputSetup>();
        const std::optional<vk::ClearValue> clear =
            m_clears ? std::optional(vk::ClearValue(vk::ClearColorValue(0.0f, 0.0f, 0.0f, 1.0f))) : std::nullopt;
        (void)builder.UseOutputImage(setup->entries[0].image, clear,
                                     vk::PipelineStageFlagBits2::eColorAttachmentOutput);
    }

    void Render(PassProcessorGfx& /*processor*/, FrameData& /*frameData*/) override {}

private:
    bool m_clears;
};

[[nodiscard]] int64_t ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Adds the passes (the application keeps them across frames) and times Compile and Execute, which the engine runs
// between BeforeCompile and AfterExecute: wall time and the render thread's CPU time.
class TimedStrategy final : public RenderStrategy
{
public:
    explicit TimedStrategy(size_t passCount)
    {
        for(size_t pass = 0; pass < passCount; ++pass)
        {
            m_passes.push_back(std::make_unique<OutputPass>(pass == 0));
        }
    }

    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& /*frameData*/) override
    {
        for(const std::unique_ptr<OutputPass>& pass : m_passes)
        {
            (void)builder.AddPass(*pass);
        }
    }

    void BeforeCompile(FrameData& /*frameData*/) override
    {
        m_wallStart = ProcessTimeBase::NowNanoseconds();
        m_cpuStart = ThreadCpuNanoseconds();
    }

    void AfterExecute(FrameData& /*frameData*/) override
    {
        lastWall = ProcessTimeBase::NowNanoseconds() - m_wallStart;
        lastCpu = ThreadCpuNanoseconds() - m_cpuStart;
    }

    int64_t lastWall = 0;
    int64_t lastCpu = 0;

private:
    std::vector<std::unique_ptr<OutputPass>> m_passes;
    int64_t m_wallStart = 0;
    int64_t m_cpuStart = 0;
};

// Compile and Execute of a frame of 1, 10 or 50 passes into one 256x256 offscreen output, three frames in flight,
// on the software GPU without validation. The time reported is that of Compile and Execute alone (manual time);
// the counters give it per pass, as wall time and as the render thread's CPU time.
void BM_CompileAndExecute(benchmark::State& state)
{
    (void)MainThread::GetInstance();
    engine_test::TestEngineOptions options;
    options.validation = false;
    std::unique_ptr<engine_test::TestEngine> engine = CreateFrameGraphTestEngine(options);
    if(engine->Get() == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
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
        return;
    }

    const size_t passCount = size_t(state.range(0));
    TimedStrategy strategy(passCount);
    const GfxOutputID id{0, 1};
    int64_t totalCpu = 0;
    int64_t totalWall = 0;
    for(auto _ : state)
    {
        const GfxOutputImage image = output->Acquire();
        const bool rendered = graphics.RenderFrame(strategy, std::span(&image, 1), std::span(&id, 1));
        output->Present(rendered);
        if(!rendered)
        {
            state.SkipWithError("a frame was not rendered");
            break;
        }
        state.SetIterationTime(double(strategy.lastWall) * 1e-9);
        totalCpu += strategy.lastCpu;
        totalWall += strategy.lastWall;
    }
    // The frames still in flight finish before the output goes.
    for(size_t context = 0; context < GraphicsEngine::kFrameContextCount; ++context)
    {
        graphics.GetFrameContext(context).GetFrameGraph()->WaitForCompletion();
    }
    const double passes = double(state.iterations()) * double(passCount);
    state.counters["cpu_us_per_pass"] = benchmark::Counter(passes > 0 ? double(totalCpu) * 1e-3 / passes : 0.0);
    state.counters["wall_us_per_pass"] = benchmark::Counter(passes > 0 ? double(totalWall) * 1e-3 / passes : 0.0);
    state.SetItemsProcessed(int64_t(passes));
}
BENCHMARK(BM_CompileAndExecute)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
} // namespace orle::framegraph_test
