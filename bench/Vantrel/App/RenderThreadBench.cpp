// The render thread with one 1536 x 864 offscreen output on the software GPU (validation off), each frame clearing
// it, for a fixed wall time per case:
// - idle: a demand that never wants a frame; the process's CPU time during the run as % of one core (aim: under 1 %)
//   and the frames after the first (aim: none); beside it, the process without the thread and a thread that only
//   repeats the idle wait, the floor of the idle case on the machine at hand;
// - live: a demand that always wants a frame, as a live timeline does; frames a second (aim: at most the default
//   cap of 60).
// A driver of its own rather than Google Benchmark: each case is one long run whose figures are what matters.
//
// Usage: vantrel-render-thread-bench [seconds]; the time per case is also read from VANTREL_BENCH_SECONDS; 10 by
// default.

#include "RenderThreadTestSupport.h"
#include "Support/FrameGraphTestEngine.h"

#include "App/RenderThread.h"
#include "Core/MainThread.h"
#include "Core/WaitableEvent.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputTypeOffscreen.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace orle::app_test
{
namespace
{

constexpr uint32_t kWidth = 1536;
constexpr uint32_t kHeight = 864;
constexpr double kDefaultSeconds = 10.0;

double ProcessCpuSeconds()
{
    rusage usage{};
    (void)getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value)
    {
        return double(value.tv_sec) + double(value.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ReadSeconds(int argc, char** argv)
{
    const char* text = argc > 1 ? argv[1] : std::getenv("VANTREL_BENCH_SECONDS");
    if(text == nullptr)
    {
        return kDefaultSeconds;
    }
    const double seconds = std::atof(text);
    return seconds > 0.0 ? seconds : kDefaultSeconds;
}

// The floor of the idle case on this machine: what a thread costs that does nothing but the idle wait.
double MeasureBareWaits(double seconds)
{
    WaitableEvent event;
    std::atomic<bool> stop{false};
    std::thread waiter(
        [&]
        {
            while(!stop.load())
            {
                (void)event.WaitFor(RenderThread::kIdleWaitMs);
            }
        });
    const double cpuStart = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpuEnd = ProcessCpuSeconds();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    stop.store(true);
    event.Set();
    waiter.join();
    return (cpuEnd - cpuStart) / wall * 100.0;
}

struct RunFigures
{
    double cpuPercentOfCore = 0.0;
    uint64_t framesAfterFirst = 0;
    double framesPerSecond = 0.0;
};

// One run of the thread with the demand: the first frame is drawn before the measurement starts.
bool Run(GraphicsEngine& engine, ScriptedDemand& demand, double seconds, RunFigures& figures)
{
    ClearingStrategy strategy;
    RenderThread thread(engine, strategy, &demand);
    thread.Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while(thread.GetRenderedFrameCount() == 0 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if(thread.GetRenderedFrameCount() == 0)
    {
        std::fprintf(stderr, "The first frame did not come.\n");
        return false;
    }
    const uint64_t firstFrames = thread.GetRenderedFrameCount();
    const double cpuStart = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpuEnd = ProcessCpuSeconds();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const uint64_t frames = thread.GetRenderedFrameCount() - firstFrames;
    if(!thread.StopAndWait(Thread::kNoTimeout))
    {
        return false;
    }
    figures.cpuPercentOfCore = (cpuEnd - cpuStart) / wall * 100.0;
    figures.framesAfterFirst = frames;
    figures.framesPerSecond = double(frames) / wall;
    return true;
}

int Main(int argc, char** argv)
{
    setenv("VK_ICD_FILENAMES", VANTREL_BENCH_VULKAN_ICD, 0);
    const double seconds = ReadSeconds(argc, argv);
    (void)MainThread::GetInstance();

    engine_test::TestEngineOptions options;
    options.validation = false;
    std::unique_ptr<engine_test::TestEngine> engine = framegraph_test::CreateFrameGraphTestEngine(options);
    if(engine->Get() == nullptr)
    {
        std::fprintf(stderr, "No Vulkan device.\n");
        return 1;
    }
    GfxOutputManager& outputs = *engine->Get()->GetOutputManager();
    const GfxOutputTypeID type =
        outputs.RegisterOutputType(std::make_unique<GfxOutputTypeOffscreen>(*engine->Get()->GetImageManager()));
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = outputs.EnumerateOutputs(type);
    auto* createInfo =
        createInfos.empty() ? nullptr : dynamic_cast<GfxOutputCreateInfoOffscreen*>(createInfos[0].get());
    if(createInfo == nullptr)
    {
        std::fprintf(stderr, "No offscreen output kind.\n");
        return 1;
    }
    createInfo->width = kWidth;
    createInfo->height = kHeight;
    if(!outputs.CreateOutput(*createInfo).IsValid())
    {
        std::fprintf(stderr, "No offscreen output.\n");
        return 1;
    }

    std::printf("Render thread, one %u x %u offscreen output, %.1f s per case\n", kWidth, kHeight, seconds);
    // What the process takes with the engine and its output but without the render thread, for comparison.
    const double cpuStart = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("without the thread: CPU %.3f %% of a core\n", (ProcessCpuSeconds() - cpuStart) / wall * 100.0);
    const double bareWait = MeasureBareWaits(seconds);
    std::printf("a thread that only waits %u ms on an event, again and again: CPU %.3f %% of a core\n",
                RenderThread::kIdleWaitMs, bareWait);
    ScriptedDemand idleDemand(ScriptedDemand::Answer::NoUnlessGranted);
    RunFigures idle;
    if(!Run(*engine->Get(), idleDemand, seconds, idle))
    {
        return 1;
    }
    std::printf("idle (no frame wanted): CPU %.3f %% of a core (aim < 1 %%), frames after the first %llu (aim 0), "
                "questions %llu\n",
                idle.cpuPercentOfCore, (unsigned long long)idle.framesAfterFirst,
                (unsigned long long)idleDemand.GetQuestions());

    ScriptedDemand liveDemand(ScriptedDemand::Answer::AlwaysYes);
    RunFigures live;
    if(!Run(*engine->Get(), liveDemand, seconds, live))
    {
        return 1;
    }
    std::printf("live (every frame wanted): %.2f frames/s (aim <= %.0f), CPU %.1f %% of a core\n", live.framesPerSecond,
                RenderThread::kDefaultMaxFrameRate, live.cpuPercentOfCore);
    return 0;
}

} // namespace
} // namespace orle::app_test

int main(int argc, char** argv)
{
    return orle::app_test::Main(argc, argv);
}
