#include "../../Support/ScratchFolder.h"
#include "Support/TestEngine.h"

#include "Core/File.h"
#include "Core/MainThread.h"
#include "Engine/GraphicsEngine.h"
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace orle::shaders_test
{
namespace
{

using engine_test::TestEngine;
using engine_test::TestEngineOptions;

// The built-in bin's modules and programs, and what the shader folder below adds to them.
constexpr uint64_t kBuiltinModules = 18;
constexpr uint64_t kBuiltinPrograms = 12;
constexpr int kFolderPrograms = 10;
constexpr uint64_t kFolderModules = 2 * kFolderPrograms;

// A program of the built-in bin, as the 2D layer asks for it on every draw.
constexpr const char* kDrawnProgram = "ORLE_WIDE_LINES";

// The engine the managers are made on: the tests' engine with the doubles of the layers above the shaders, on the
// machine's Vulkan driver (the software GPU when VK_ICD_FILENAMES says so) and without the validation layer, whose
// checks would dominate the figures. The shader manager needs the whole engine (its garbage-bin list and image
// manager), not only a device. The engine is null when there is no device, and the benchmark is then skipped.
std::unique_ptr<TestEngine> StartEngine(benchmark::State* state)
{
    (void)MainThread::GetInstance();
    TestEngineOptions options;
    options.validation = false;
    std::unique_ptr<TestEngine> engine = TestEngine::Create(options);
    if(engine->Get() == nullptr && state != nullptr)
    {
        state->SkipWithError("no Vulkan device");
    }
    return engine;
}

std::unique_ptr<ShaderManager> MakeManager(GraphicsEngine& engine)
{
    return std::make_unique<ShaderManager>(*engine.GetDevice(), engine, *engine.GetImageManager());
}

[[nodiscard]] bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << text;
    return bool(stream);
}

// Whether GLSL has been compiled in this process. glslang builds its tables of the built-in functions and variables
// during the first compilation of the process and keeps them (the first module of another stage adds little), so
// the first preload of a process costs far more than any later one, and the first is what the application pays at
// start-up.
bool s_compiledBefore = false;

// A fresh manager with the built-in bin; the time its PreloadPrograms takes, or no value when a program failed.
[[nodiscard]] std::optional<double> TimeBuiltinPreload(GraphicsEngine& engine)
{
    std::unique_ptr<ShaderManager> manager = MakeManager(engine);
    (void)manager->AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = manager->PreloadPrograms();
    const auto end = std::chrono::steady_clock::now();
    s_compiledBefore = true;
    if(!loaded || manager->GetStatistics().loadedPrograms != kBuiltinPrograms)
    {
        return std::nullopt;
    }
    return std::chrono::duration<double>(end - start).count();
}

// Times one preload of the built-in programs per iteration, by a fresh manager each.
void TimePreloads(benchmark::State& state, GraphicsEngine& engine)
{
    for(auto _ : state)
    {
        const std::optional<double> seconds = TimeBuiltinPreload(engine);
        if(!seconds.has_value())
        {
            state.SkipWithError("a built-in program failed to load");
            break;
        }
        state.SetIterationTime(*seconds);
    }
}

// Start-up as the application sees it: the first preload of the process, glslang's tables included. It can be
// measured once per process only, so it is registered first and refuses to run after anything else compiled.
// Aim: at most 250 ms for the 12 programs (18 modules) on the software GPU.
void BM_PreloadBuiltinProgramsFirstInProcess(benchmark::State& state)
{
    if(s_compiledBefore)
    {
        state.SkipWithError("GLSL was compiled before in this process: run this benchmark first");
        return;
    }
    const std::unique_ptr<TestEngine> engine = StartEngine(&state);
    if(engine->Get() == nullptr)
    {
        return;
    }
    TimePreloads(state, *engine->Get());
}
BENCHMARK(BM_PreloadBuiltinProgramsFirstInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Every built-in program compiled and linked by a fresh manager per iteration, with glslang's tables already built
// (by an untimed preload first), so the figure is the manager's own work: compilation, modules, reflection and
// layouts. Only PreloadPrograms is timed; making and destroying the manager is not.
// Aim: at most 250 ms for the 12 programs (18 modules) on the software GPU.
void BM_PreloadBuiltinPrograms(benchmark::State& state)
{
    const std::unique_ptr<TestEngine> engine = StartEngine(&state);
    if(engine->Get() == nullptr)
    {
        return;
    }
    if(!s_compiledBefore && !TimeBuiltinPreload(*engine->Get()).has_value())
    {
        state.SkipWithError("a built-in program failed to load");
        return;
    }
    TimePreloads(state, *engine->Get());
    state.SetItemsProcessed(int64_t(state.iterations() * kBuiltinPrograms));
}
BENCHMARK(BM_PreloadBuiltinPrograms)->Unit(benchmark::kMillisecond)->UseManualTime();

// One manager shared by the threads of a run of the lookup benchmark: made once before the threads start, with the
// built-in programs preloaded, and destroyed after they end.
struct LoadedManager
{
    std::unique_ptr<TestEngine> engine;
    std::unique_ptr<ShaderManager> manager;
};
std::unique_ptr<LoadedManager> s_loaded;

void SetUpLoadedManager(const benchmark::State& /*state*/)
{
    s_loaded = std::make_unique<LoadedManager>();
    s_loaded->engine = StartEngine(nullptr);
    if(s_loaded->engine->Get() == nullptr)
    {
        return;
    }
    s_loaded->manager = MakeManager(*s_loaded->engine->Get());
    (void)s_loaded->manager->AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    const bool loaded = s_loaded->manager->PreloadPrograms();
    s_compiledBefore = true;
    if(!loaded)
    {
        s_loaded->manager.reset();
    }
}

void TearDownLoadedManager(const benchmark::State& /*state*/)
{
    // The manager first: it leaves the engine's garbage-bin list.
    if(s_loaded)
    {
        s_loaded->manager.reset();
    }
    s_loaded.reset();
}

// A draw's request for its program by name when the program is loaded: a shared hold of the bins lock, one hash of
// the name and one handle copy (and the copy's release). With 4 threads every call goes through the same lock's
// mutex and the same handle count. "Time" is wall time over the calls of all threads; "call_latency" is the wall
// time one call takes on its thread, which with several threads is what a drawing thread waits.
// Aim: at most 200 ns per call uncontended (1 thread); the 4-thread figure is reported, without an aim.
void BM_GetLoadedProgram(benchmark::State& state)
{
    if(!s_loaded || !s_loaded->manager)
    {
        state.SkipWithError(s_loaded && s_loaded->engine->Get() != nullptr ? "the built-in programs failed to load"
                                                                           : "no Vulkan device");
        return;
    }
    ShaderManager& manager = *s_loaded->manager;
    for(auto _ : state)
    {
        const ProgramHandle handle = manager.GetProgram(kDrawnProgram);
        benchmark::DoNotOptimize(handle.GetID());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Summed over the threads, divided by the run's wall time and by the thread count, then inverted: seconds per
    // call on one thread.
    state.counters["call_latency"] =
        benchmark::Counter(double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetLoadedProgram)
    ->Setup(SetUpLoadedManager)
    ->Teardown(TearDownLoadedManager)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

// Writes a shader folder of kFolderPrograms programs, each linking a vertex and a fragment module of its own
// ("Rows/Row<i>.vert", "Rows/Row<i>.frag"), and its program list. False when a file could not be written.
[[nodiscard]] bool WriteShaderFolder(const std::string& folder)
{
    std::string programs = "<ShaderPrograms>\n";
    for(int i = 0; i < kFolderPrograms; ++i)
    {
        const std::string index = std::to_string(i);
        const std::string vertex = "layout(location = 0) in vec2 position;\n"
                                   "void main() { gl_Position = vec4(position * " +
                                   index + ".0, 0.0, 1.0); }\n";
        const std::string fragment = "layout(location = 0) out vec4 outColor;\n"
                                     "void main() { outColor = vec4(" +
                                     index + ".0 / 10.0); }\n";
        if(!WriteFile(folder + "Rows/Row" + index + ".vert", vertex) ||
           !WriteFile(folder + "Rows/Row" + index + ".frag", fragment))
        {
            return false;
        }
        programs += "  <Program id=\"Row" + index + "\">\n    <Module id=\"Rows/Row" + index +
                    ".vert\"/>\n    <Module id=\"Rows/Row" + index + ".frag\"/>\n  </Program>\n";
    }
    programs += "</ShaderPrograms>\n";
    return WriteFile(folder + "ShaderPrograms.xml", programs);
}

// The GUI timer's reload tick when no file changed, over the built-in bin and a shader folder added after it (as the
// application adds "Resources/Shaders/"), with every module and program of both loaded: each of the 38 modules is
// asked for a change (the folder bin first, which for a built-in module finds no file) and each of the 22 programs
// is compared with its current definition (the folder bin re-checks its program list's time for each). Nothing is
// recompiled, which the unchanged object counts confirm.
// Aim: at most 1 ms per tick.
void BM_IdleReloadTick(benchmark::State& state)
{
    const std::unique_ptr<TestEngine> engine = StartEngine(&state);
    if(engine->Get() == nullptr)
    {
        return;
    }
    const bench::ScratchFolder scratch("orle-shaders-bench");
    if(scratch.GetPath().empty() || !File(scratch.GetPath() + "Rows/").Create() ||
       !WriteShaderFolder(scratch.GetPath()))
    {
        state.SkipWithError("the shader folder could not be written");
        return;
    }
    const std::unique_ptr<ShaderManager> manager = MakeManager(*engine->Get());
    (void)manager->AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>());
    const File folder(scratch.GetPath());
    (void)manager->AddShaderBin(std::make_unique<ShaderBinDirectory>(folder, GetShaderProgramsFile(folder)));
    const bool preloaded = manager->PreloadPrograms();
    s_compiledBefore = true;
    const ShaderManager::Statistics loaded = preloaded ? manager->GetStatistics() : ShaderManager::Statistics();
    if(loaded.loadedModules != kBuiltinModules + kFolderModules ||
       loaded.loadedPrograms != kBuiltinPrograms + kFolderPrograms)
    {
        state.SkipWithError("the programs failed to load");
        return;
    }
    for(auto _ : state)
    {
        manager->ReloadChangedModules();
    }
    // A reload would have entered new objects beside the superseded ones.
    const ShaderManager::Statistics after = manager->GetStatistics();
    if(after.loadedModules != loaded.loadedModules || after.loadedPrograms != loaded.loadedPrograms)
    {
        state.SkipWithError("the idle tick reloaded something");
    }
    state.counters["modules"] = double(after.loadedModules);
    state.counters["programs"] = double(after.loadedPrograms);
}
BENCHMARK(BM_IdleReloadTick)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orle::shaders_test
