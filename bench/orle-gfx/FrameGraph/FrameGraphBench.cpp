#include "OffscreenFrameBench.h"

#include "Core/ProcessTimeBase.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/OutputSetup.h"
#include "Engine/RenderStrategy.h"
#include "FrameGraph/PassBuilder.h"
#include "FrameGraph/RenderPass.h"

#include <benchmark/benchmark.h>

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
    std::unique_ptr<OffscreenFrameBench> bench = OffscreenFrameBench::Open(state);
    if(!bench)
    {
        return;
    }
    const size_t passCount = size_t(state.range(0));
    TimedStrategy strategy(passCount);
    bench->Run(
        state, strategy, passCount, "pass",
        [&strategy] {
            return FrameTimes{strategy.lastWall, strategy.lastCpu};
        },
        [] { return false; });
}
BENCHMARK(BM_CompileAndExecute)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
} // namespace orle::framegraph_test
