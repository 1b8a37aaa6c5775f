#include "Support/TestEngine.h"

#include "Core/MainThread.h"
#include "Engine/EngineComponentFactories.h"
#include "Engine/GraphicsEngine.h"
#include "FrameGraph/GraphicsPipelineKey.h"
#include "FrameGraph/PipelineManager.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orle::framegraph_test
{
namespace
{

using engine_test::TestEngine;
using engine_test::TestEngineOptions;

constexpr uint32_t kCachedPipelines = 1000;

// A program of the built-in bin, as the 2D layer draws filled shapes with it.
constexpr const char* kDrawnProgram = "ORLE_FILL_TRIANGLES";

// The parts of the draws whose pipelines are cached: one colour target, positions only, the default state, and one
// integer specialization constant that tells the 1,000 draws apart.
struct DrawParts
{
    RenderPassLayout layout;
    ProgramHandle program;
    VertexStreamFormat stream{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8};
    RenderState state;

    [[nodiscard]] GraphicsPipelineKey MakeKey(uint32_t draw) const
    {
        SpecializationConstants constants;
        constants.constants = {{0, int32_t(draw)}};
        return GraphicsPipelineKey(layout, program, constants, {&stream, 1}, state);
    }
};

// The manager of the lookup benchmarks with its 1,000 pipelines, made once per benchmark run (creating the
// pipelines takes seconds on the software GPU) on an engine with the real shader manager, on the machine's Vulkan
// driver (the software GPU when VK_ICD_FILENAMES says so) and without the validation layer, whose checks would
// dominate the figures.
struct CachedPipelines
{
    std::unique_ptr<TestEngine> engine;
    std::unique_ptr<PipelineManager> manager;
    DrawParts parts;
    std::vector<GraphicsPipelineKey> keys;
    const char* failure = nullptr;
};
std::unique_ptr<CachedPipelines> s_cached;

void SetUpCachedPipelines(const benchmark::State& /*state*/)
{
    (void)MainThread::GetInstance();
    s_cached = std::make_unique<CachedPipelines>();
    TestEngineOptions options;
    options.validation = false;
    options.adjustFactories = [](EngineComponentFactories& factories)
    {
        factories.createShaderManager = &ShaderManager::CreateForEngine;
        factories.createPipelineManager = &PipelineManager::CreateForEngine;
    };
    s_cached->engine = TestEngine::Create(options);
    GraphicsEngine* engine = s_cached->engine->Get();
    if(engine == nullptr)
    {
        s_cached->failure = "no Vulkan device";
        return;
    }
    auto& shaders = static_cast<ShaderManager&>(*engine->GetShaderManager());
    (void)shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    s_cached->parts.layout.colorAttachments = {
        {vk::Format::eR8G8B8A8Unorm, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear}};
    s_cached->parts.program = shaders.GetProgram(kDrawnProgram);
    s_cached->manager = std::make_unique<PipelineManager>(*engine->GetDevice(), shaders);
    s_cached->keys.reserve(kCachedPipelines);
    for(uint32_t draw = 0; draw < kCachedPipelines; ++draw)
    {
        s_cached->keys.push_back(s_cached->parts.MakeKey(draw));
        if(s_cached->manager->CreateGraphicsPipeline(s_cached->keys.back()) == nullptr)
        {
            s_cached->failure = "a pipeline could not be created";
            return;
        }
    }
}

void TearDownCachedPipelines(const benchmark::State& /*state*/)
{
    // The manager before the engine, whose shader manager and device it uses.
    if(s_cached)
    {
        s_cached->keys.clear();
        s_cached->manager.reset();
    }
    s_cached.reset();
}

[[nodiscard]] bool Ready(benchmark::State& state)
{
    if(s_cached->failure != nullptr)
    {
        state.SkipWithError(s_cached->failure);
        return false;
    }
    return true;
}

// The pipeline of a key the manager already holds, among 1,000 cached pipelines: the manager lock, a probe of the
// hash index and one comparison of equal keys. The keys are made beforehand and asked for in turn, so every call
// finds another pipeline. Also reports the creation time of the 1,000 pipelines, from the manager's statistics.
// Aim: at most 1 µs per lookup.
void BM_LookupHitAmong1000Pipelines(benchmark::State& state)
{
    if(!Ready(state))
    {
        return;
    }
    PipelineManager& manager = *s_cached->manager;
    const std::vector<GraphicsPipelineKey>& keys = s_cached->keys;
    uint32_t next = 0;
    for(auto _ : state)
    {
        benchmark::DoNotOptimize(manager.CreateGraphicsPipeline(keys[next]));
        next = next + 1 == kCachedPipelines ? 0 : next + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    const PipelineStatistics statistics = manager.GetStatistics();
    if(statistics.graphics.count != kCachedPipelines)
    {
        state.SkipWithError("a lookup missed and created a pipeline");
    }
    state.counters["create_avg_ms"] = statistics.graphics.averageMilliseconds;
}
BENCHMARK(BM_LookupHitAmong1000Pipelines)->Setup(SetUpCachedPipelines)->Teardown(TearDownCachedPipelines);

// A draw's whole request as the pass processor makes it: the key built from the draw's parts (copies of the layout,
// the program handle, the constants, the stream and the state, and the hash), then the lookup among 1,000 cached
// pipelines. Reported beside the lookup, without an aim of its own.
void BM_KeyAndLookupPerDraw(benchmark::State& state)
{
    if(!Ready(state))
    {
        return;
    }
    PipelineManager& manager = *s_cached->manager;
    const DrawParts& parts = s_cached->parts;
    uint32_t next = 0;
    for(auto _ : state)
    {
        const GraphicsPipelineKey key = parts.MakeKey(next);
        benchmark::DoNotOptimize(manager.CreateGraphicsPipeline(key));
        next = next + 1 == kCachedPipelines ? 0 : next + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    if(manager.GetStatistics().graphics.count != kCachedPipelines)
    {
        state.SkipWithError("a lookup missed and created a pipeline");
    }
}
BENCHMARK(BM_KeyAndLookupPerDraw)->Setup(SetUpCachedPipelines)->Teardown(TearDownCachedPipelines);

} // namespace
} // namespace orle::framegraph_test
