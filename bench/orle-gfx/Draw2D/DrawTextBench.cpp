#include "OffscreenFrameBench.h"

#include "Core/ProcessTimeBase.h"
#include "Draw2D/Canvas2D.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/OutputSetup.h"
#include "Engine/RenderStrategy.h"
#include "FrameGraph/PassBuilder.h"
#include "FrameGraph/RenderPass.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Vulkan/VulkanDevice.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace orle::draw2d_test
{
namespace
{

using framegraph_test::FrameTimes;
using framegraph_test::OffscreenFrameBench;
using framegraph_test::ThreadCpuNanoseconds;

constexpr uint32_t kLabels = 2000;

// Draws the timeline's worst label load over the frame's output: 2,000 texts of ten glyphs each (numbers that change
// from label to label, as time and duration labels do), at the default font, spread over the output. Times its own
// Render: wall time and the render thread's CPU time.
class LabelPass final : public RenderPass
{
public:
    LabelPass()
    {
        for(uint32_t label = 0; label < kLabels; ++label)
        {
            m_labels.push_back("t=" + std::to_string(100000 + label * 7) + " ms");
        }
    }

    void Setup(PassBuilder& builder, FrameData& frameData) override
    {
        const OutputSetup* setup = frameData.Get<OutputSetup>();
        (void)builder.UseOutputImage(setup->entries[0].image,
                                     std::optional(vk::ClearValue(vk::ClearColorValue(0.0f, 0.0f, 0.0f, 1.0f))),
                                     vk::PipelineStageFlagBits2::eColorAttachmentOutput);
    }

    void Render(PassProcessorGfx& processor, FrameData& /*frameData*/) override
    {
        const int64_t wallStart = ProcessTimeBase::NowNanoseconds();
        const int64_t cpuStart = ThreadCpuNanoseconds();
        Canvas2D canvas(processor);
        for(uint32_t label = 0; label < kLabels; ++label)
        {
            const float x = float((label * 37) % 200);
            const float y = float((label * 11) % 240);
            if(canvas.DrawText(m_labels[label], x, y, 0.0f, TextAnchor::TopLeft, TextJustify::Left) == 0.0f)
            {
                ++failures;
            }
        }
        last = FrameTimes{ProcessTimeBase::NowNanoseconds() - wallStart, ThreadCpuNanoseconds() - cpuStart};
    }

    FrameTimes last;
    uint64_t failures = 0;

private:
    std::vector<std::string> m_labels;
};

class LabelStrategy final : public RenderStrategy
{
public:
    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& /*frameData*/) override { (void)builder.AddPass(pass); }

    LabelPass pass;
};

// The engine with the built-in programs and a font manager registered for its device, as the application has them.
struct LabelBench
{
    std::unique_ptr<OffscreenFrameBench> frames;
    std::unique_ptr<FontManager> fonts;

    explicit LabelBench(benchmark::State& state)
        : frames(OffscreenFrameBench::Open(state))
    {
        if(!frames)
        {
            return;
        }
        GraphicsEngine& graphics = frames->GetGraphics();
        (void)static_cast<ShaderManager&>(*graphics.GetShaderManager())
            .AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
        fonts = std::make_unique<FontManager>(graphics.GetTransferManager(), std::vector<String>{});
        VulkanServiceLocator<FontManager>::Set(graphics.GetDevice(), fonts.get());
    }

    ~LabelBench()
    {
        if(frames)
        {
            frames->WaitForFrames();
            VulkanServiceLocator<FontManager>::Set(frames->GetGraphics().GetDevice(), nullptr);
        }
    }
};

// Recording the 2,000 labels on the CPU (the pass's Render: layout, streaming memory, pipeline set-up, descriptor
// set and draw per label), 256x256 output, software GPU without validation. Aim: at most 10 ms a frame.
void BM_RecordTwoThousandLabels(benchmark::State& state)
{
    LabelBench bench(state);
    if(!bench.frames)
    {
        return;
    }
    LabelStrategy strategy;
    bench.frames->Run(
        state, strategy, kLabels, "label", [&strategy] { return strategy.pass.last; },
        [&strategy] { return strategy.pass.failures != 0; });
    state.counters["record_ms_per_frame"] = benchmark::Counter(state.counters["wall_us_per_label"] * kLabels * 1e-3);
}
BENCHMARK(BM_RecordTwoThousandLabels)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same frame from its start to the GPU's end: recording, submission and execution on the software GPU, one frame
// at a time.
void BM_RecordAndExecuteTwoThousandLabels(benchmark::State& state)
{
    LabelBench bench(state);
    if(!bench.frames)
    {
        return;
    }
    LabelStrategy strategy;
    for(auto _ : state)
    {
        if(!bench.frames->RenderFrame(strategy) || strategy.pass.failures != 0)
        {
            state.SkipWithError("a frame was not rendered or a label failed");
            break;
        }
        bench.frames->WaitForFrames();
    }
}
BENCHMARK(BM_RecordAndExecuteTwoThousandLabels)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace orle::draw2d_test
