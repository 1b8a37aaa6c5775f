#include "OffscreenFrameBench.h"

#include "Core/ProcessTimeBase.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/OutputSetup.h"
#include "Engine/RenderStrategy.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/PassBuilder.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "FrameGraph/RenderPass.h"
#include "FrameGraph/UniformBindings.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPipeline.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace orle::framegraph_test
{
namespace
{

// A built-in program whose draws bind a descriptor set: the wide lines read their point strip from a storage
// buffer at set 0, binding 0. And one without descriptor sets, the filled triangles, whose draws show what a draw
// costs apart from its descriptor set.
constexpr const char* kLinesProgram = "ORLE_WIDE_LINES";
constexpr const char* kFillProgram = "ORLE_FILL_TRIANGLES";
const VertexStreamFormat kPositions{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8};

// The wide lines' push constants (std430): the transform, the colour, the viewport offset, the half width, the
// feather and the corner flag.
struct LineConstants
{
    std::array<float, 16> transform{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                    0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 2> viewportOffset{};
    float halfLineWidth = 1.0f;
    float feather = 1.0f;
    uint32_t sharpCorners = 0;
};

// The whole strip block the shader declares (1,040 bytes): the header with the point count, then 128 points, of
// which a short line segment uses two.
struct PointStrip
{
    std::array<uint32_t, 4> header{2, 0, 0, 0};
    std::array<float, 256> points{0.0f, 0.0f, 1.0f, 1.0f};
};
static_assert(sizeof(PointStrip) == 1040);

// A covering triangle of a pixel or so in device coordinates, so that the software GPU's share of the frame stays
// small and what is measured is the recording.
constexpr std::array<float, 6> kTinyTriangle{-1.0f, -1.0f, -0.99f, -1.0f, -1.0f, -0.99f};

// Clears the frame's first output and records `draws` draws into it, each as a view records one: the pipeline of the
// program asked for by name, its uniforms (for the wide lines, the point strip streamed into this frame's memory;
// for the filled triangles, an empty table), the streamed triangle, the push constants and the draw. Times its own
// Render: wall time and the render thread's CPU time.
class DrawingPass final : public RenderPass
{
public:
    DrawingPass(uint32_t draws, bool withDescriptorSet)
        : m_draws(draws)
        , m_withDescriptorSet(withDescriptorSet)
    {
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
        const VulkanDispatch& dispatch = processor.GetCommandBuffer().GetDevice().GetDispatch();
        const VkCommandBuffer commandBuffer = processor.GetCommandBuffer().GetHandle();
        TransientAllocator& allocator = processor.GetTransientAllocator();
        const LineConstants constants;
        const PointStrip strip;
        for(uint32_t draw = 0; draw < m_draws; ++draw)
        {
            if(!processor.SetupPipelineSingleStream(m_withDescriptorSet ? kLinesProgram : kFillProgram, kPositions,
                                                    RenderState()))
            {
                ++failures;
                continue;
            }
            UniformBindings bindings;
            if(m_withDescriptorSet)
            {
                const SoftAllocation stripData = allocator.AllocateStorageData(sizeof(strip));
                std::memcpy(stripData.address, &strip, sizeof(strip));
                bindings.At(0, 0).SetStreamedStorage(stripData);
            }
            const SoftAllocation vertices = allocator.AllocateSoftBuffer(sizeof(kTinyTriangle));
            std::memcpy(vertices.address, kTinyTriangle.data(), sizeof(kTinyTriangle));
            if(!processor.BindUniforms(bindings) || !processor.BindStreamingVertexBuffer(vertices))
            {
                ++failures;
                continue;
            }
            // The filled triangles' block ends after the colour.
            const uint32_t constantsSize = m_withDescriptorSet ? uint32_t(sizeof(constants)) : 80;
            dispatch.vkCmdPushConstants(commandBuffer, processor.GetBoundPipeline()->GetLayout(), VK_SHADER_STAGE_ALL,
                                        0, constantsSize, &constants);
            dispatch.vkCmdDraw(commandBuffer, 3, 1, 0, 0);
        }
        lastWall = ProcessTimeBase::NowNanoseconds() - wallStart;
        lastCpu = ThreadCpuNanoseconds() - cpuStart;
    }

    int64_t lastWall = 0;
    int64_t lastCpu = 0;
    uint64_t failures = 0;

private:
    uint32_t m_draws;
    bool m_withDescriptorSet;
};

class DrawingStrategy final : public RenderStrategy
{
public:
    explicit DrawingStrategy(DrawingPass& pass)
        : m_pass(&pass)
    {
    }

    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& /*frameData*/) override
    {
        (void)builder.AddPass(*m_pass);
    }

private:
    DrawingPass* m_pass; // not owned
};

// Frames of `draws` draws of a DrawingPass into a 256x256 offscreen output, on the software GPU without validation.
// The time reported is that of the pass's Render alone (manual time); the counters give it per draw, as wall time
// and as the render thread's CPU time.
void RunDrawingFrames(benchmark::State& state, bool withDescriptorSet)
{
    std::unique_ptr<OffscreenFrameBench> bench = OffscreenFrameBench::Open(state);
    if(!bench)
    {
        return;
    }
    (void)static_cast<ShaderManager&>(*bench->GetGraphics().GetShaderManager())
        .AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    const uint32_t draws = uint32_t(state.range(0));
    DrawingPass pass(draws, withDescriptorSet);
    DrawingStrategy strategy(pass);
    bench->Run(
        state, strategy, draws, "draw",
        [&pass] {
            return FrameTimes{pass.lastWall, pass.lastCpu};
        },
        [&pass] { return pass.failures != 0; });
}
// One draw through the pass processor as the views record theirs: SetupPipeline by program name (a shader-manager
// lookup and a pipeline-manager lookup of a kept pipeline), BindUniforms of one streamed storage buffer (a
// descriptor set of this frame, one write, one bind), the streamed vertex buffer, push constants and the draw.
// Aim: at most 5 µs per draw.
void BM_SetupBindAndDraw(benchmark::State& state)
{
    RunDrawingFrames(state, true);
}
BENCHMARK(BM_SetupBindAndDraw)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The same draw of a program without descriptor sets (BindUniforms of an empty table records nothing), which
// separates the cost of the descriptor set, which the driver's vkAllocateDescriptorSets dominates on the software
// GPU, from the rest of the draw.
void BM_SetupAndDrawWithoutDescriptorSet(benchmark::State& state)
{
    RunDrawingFrames(state, false);
}
BENCHMARK(BM_SetupAndDrawWithoutDescriptorSet)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
} // namespace orle::framegraph_test
