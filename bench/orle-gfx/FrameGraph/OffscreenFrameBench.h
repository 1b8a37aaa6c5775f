#pragma once

#include "Support/FrameGraphTestEngine.h"

#include "Engine/Outputs/GfxOutputOffscreen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace orle
{
class RenderStrategy;
}

namespace orle::framegraph_test
{

// The render thread's CPU time so far.
[[nodiscard]] int64_t ThreadCpuNanoseconds();

// What one frame's measured part took: wall time and the render thread's CPU time.
struct FrameTimes
{
    int64_t wall = 0;
    int64_t cpu = 0;
};

// An engine with the real frame graph on the software GPU without validation, and a 256x256 offscreen output. When
// there is no device or no output, Open marks the benchmark skipped and gives null.
class OffscreenFrameBench
{
public:
    [[nodiscard]] static std::unique_ptr<OffscreenFrameBench> Open(benchmark::State& state);

    // The engine's frames still in flight finish before the output goes.
    ~OffscreenFrameBench();

    [[nodiscard]] GraphicsEngine& GetGraphics() { return *m_engine->Get(); }

    // Renders a frame of strategy into the output for each iteration of state, reporting times().wall as the
    // iteration's manual time, until a frame is not rendered or failed() says a frame went wrong (the benchmark is
    // then skipped with that error). The counters "cpu_us_per_<item>" and "wall_us_per_<item>" give the measured
    // times per item, itemsPerFrame of them a frame.
    template <typename Times, typename Failed>
    void Run(benchmark::State& state, RenderStrategy& strategy, uint64_t itemsPerFrame, const char* item, Times times,
             Failed failed)
    {
        FrameTimes total;
        for(auto _ : state)
        {
            if(!RenderFrame(strategy) || failed())
            {
                state.SkipWithError("a frame was not rendered or a draw failed");
                break;
            }
            const FrameTimes last = times();
            state.SetIterationTime(double(last.wall) * 1e-9);
            total.wall += last.wall;
            total.cpu += last.cpu;
        }
        ReportPerItem(state, total, itemsPerFrame, item);
    }

    // One frame of strategy into the output; true when it was rendered.
    [[nodiscard]] bool RenderFrame(RenderStrategy& strategy);
    // Waits until every frame in flight has finished on the GPU.
    void WaitForFrames();

private:
    OffscreenFrameBench(std::unique_ptr<engine_test::TestEngine> engine, std::unique_ptr<GfxOutputOffscreen> output);

    static void ReportPerItem(benchmark::State& state, const FrameTimes& total, uint64_t itemsPerFrame,
                              const char* item);

    std::unique_ptr<engine_test::TestEngine> m_engine;
    std::unique_ptr<GfxOutputOffscreen> m_output;
};

} // namespace orle::framegraph_test
