// The viewer's graphics start-up, step by step, on the software GPU (lavapipe, forced through VK_ICD_FILENAMES)
// without the validation layer:
//   engine   GraphicsEngine::Create with the process's application record, the instance extensions the viewer asks
//            for ("VK_KHR_surface", "VK_KHR_xlib_surface"), the device extension "VK_KHR_swapchain" and the core
//            feature shaderInt64, and the real shader, pipeline and frame-graph layers;
//   fonts    a FontManager for the engine and its EnumerateSystemFonts over the system's font folders;
//   preload  the engine's shader manager given the built-in 2D bin and a directory bin over the viewer's shipped
//            "Resources/Shaders/", then PreloadPrograms.
// Each run is a child process of its own with a fresh home folder (so no pipeline cache from an earlier run), in
// which each step is the first of its kind: the first Vulkan instance and driver load, the first FreeType library,
// and the first GLSL compilation, for which glslang builds its tables of built-ins. That is what the viewer pays
// when it starts; a second preload in the same process, by a fresh shader manager, is printed beside it to show how
// much of the first one is glslang's one-time set-up.
//
// A driver of its own rather than Google Benchmark: every figure needs a fresh process, and a handful of runs says
// enough. Each run logs as the viewer does (information, warnings and errors into "log.log" in its home folder); the
// end of that log is printed when a step fails. Usage: graphics-startup-bench [--runs <n>] [--log] (--log: the log
// lines on stderr as well).
// Aim: the three steps together under 1.5 s.

#include "../../Support/ScratchFolder.h"

#include "App/ProcessGlobals.h"
#include "Core/ApplicationInfo.h"
#include "Core/File.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/MainThread.h"
#include "Core/OutputStreamFile.h"
#include "Core/TextWriterCommandLine.h"
#include "Core/TextWriterPlainTextFile.h"
#include "Draw2D/FontManager.h"
#include "Engine/GraphicsEngine.h"
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PipelineManager.h"
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderBinEmbeddedGfx.h"
#include "Shaders/ShaderManager.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

// The application record the viewer publishes before its entry runs.
const orle::ProcessGlobals g_processGlobals;

} // namespace

namespace orle
{
namespace
{

constexpr double kAimMilliseconds = 1500.0;
constexpr int kDefaultRuns = 5;
constexpr const char* kLogName = "log.log";

// What one run measured, handed from the child to the parent through a pipe as it is.
struct RunFigures
{
    double engineMs = 0.0;
    double fontsMs = 0.0;
    double preloadMs = 0.0;
    // A fresh shader manager's preload of the same bins after the first: the figure without glslang's set-up.
    double preloadAgainMs = 0.0;
    uint64_t fontFaces = 0;
    uint64_t modules = 0;
    uint64_t programs = 0;
    // 0, or the step that failed: 1 engine, 2 fonts, 3 preload, 4 second preload.
    int32_t failedStep = 0;
};

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string ReadLoad()
{
    std::ifstream load("/proc/loadavg");
    std::string line;
    std::getline(load, line);
    return line;
}

// The shader sources in the viewer's order: the 2D layer's built-in bin, then the shipped folder.
[[nodiscard]] bool AddViewerShaderBins(ShaderManager& shaders)
{
    const File folder{std::string(VANTREL_SHIPPED_SHADER_FOLDER)};
    return shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>()) != nullptr &&
           shaders.AddShaderBin(std::make_unique<ShaderBinDirectory>(folder, GetShaderProgramsFile(folder))) != nullptr;
}

// The three steps in the order the viewer takes them, in this (fresh) process.
RunFigures MeasureStartup()
{
    RunFigures figures;
    (void)MainThread::GetInstance();

    auto start = std::chrono::steady_clock::now();
    VulkanInstanceRequirements instanceRequirements;
    instanceRequirements.AddRequiredExtension("VK_KHR_surface");
    instanceRequirements.AddRequiredExtension("VK_KHR_xlib_surface");
    VulkanDeviceRequirements deviceRequirements;
    deviceRequirements.AddRequiredExtension("VK_KHR_swapchain");
    vk::PhysicalDeviceFeatures features;
    features.shaderInt64 = VK_TRUE;
    deviceRequirements.AddRequiredFeatures(features);
    EngineComponentFactories factories;
    factories.createShaderManager = &ShaderManager::CreateForEngine;
    factories.createPipelineManager = &PipelineManager::CreateForEngine;
    factories.createFrameGraph = &FrameGraph::CreateForEngine;
    std::unique_ptr<GraphicsEngine> engine =
        GraphicsEngine::Create(*ApplicationInfo::GetCurrent(), std::move(instanceRequirements),
                               std::move(deviceRequirements), std::move(factories));
    figures.engineMs = MillisecondsSince(start);
    if(engine == nullptr)
    {
        figures.failedStep = 1;
        return figures;
    }

    start = std::chrono::steady_clock::now();
    auto fonts = std::make_unique<FontManager>(engine->GetTransferManager());
    const bool enumerated = fonts->EnumerateSystemFonts();
    figures.fontsMs = MillisecondsSince(start);
    figures.fontFaces = fonts->GetSystemFonts().size();
    if(!enumerated)
    {
        figures.failedStep = 2;
        return figures;
    }

    auto& shaders = static_cast<ShaderManager&>(*engine->GetShaderManager());
    start = std::chrono::steady_clock::now();
    const bool preloaded = AddViewerShaderBins(shaders) && shaders.PreloadPrograms();
    figures.preloadMs = MillisecondsSince(start);
    figures.modules = shaders.GetStatistics().loadedModules;
    figures.programs = shaders.GetStatistics().loadedPrograms;
    if(!preloaded)
    {
        figures.failedStep = 3;
        return figures;
    }

    // The manager goes before the engine, whose garbage-bin list it leaves.
    auto again = std::make_unique<ShaderManager>(*engine->GetDevice(), *engine, *engine->GetImageManager());
    start = std::chrono::steady_clock::now();
    const bool preloadedAgain = AddViewerShaderBins(*again) && again->PreloadPrograms();
    figures.preloadAgainMs = MillisecondsSince(start);
    again.reset();
    if(!preloadedAgain)
    {
        figures.failedStep = 4;
    }
    fonts.reset();
    engine.reset();
    return figures;
}

// The last lines of a run's log, on stderr.
void PrintLogTail(const std::string& path)
{
    constexpr size_t kLines = 20;
    std::ifstream file(path);
    std::vector<std::string> lines;
    std::string line;
    while(std::getline(file, line))
    {
        lines.push_back(line);
    }
    for(size_t i = lines.size() > kLines ? lines.size() - kLines : 0; i < lines.size(); ++i)
    {
        std::fprintf(stderr, "    %s\n", lines[i].c_str());
    }
}

// One run in a child process whose home and XDG folders lie in a scratch folder of their own; no value when the
// child could not be run or reported nothing.
std::optional<RunFigures> RunChild(bool log)
{
    const bench::ScratchFolder home("graphics-startup-bench");
    int fds[2] = {-1, -1};
    if(home.GetPath().empty() || pipe(fds) != 0)
    {
        std::fprintf(stderr, "no scratch folder or no pipe\n");
        return std::nullopt;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if(child == 0)
    {
        close(fds[0]);
        for(const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        {
            setenv(name, home.GetPath().c_str(), 1);
        }
        // Logged as the viewer logs: the information, warning and error levels into "log.log", and with --log to
        // stderr as well, so that formatting the engine's lines is part of the figures.
        Logger& logger = Logger::GetInstance();
        std::unique_ptr<TextWriterPlainTextFile> file;
        if(std::unique_ptr<OutputStream> stream = OutputStreamFile::Open(File(home.GetPath() + kLogName)))
        {
            file = std::make_unique<TextWriterPlainTextFile>(std::move(stream));
            logger.AddWriter(file.get());
        }
        TextWriterCommandLine console(stderr, TextWriterCommandLine::Colors::Never);
        if(log)
        {
            logger.AddWriter(&console);
        }
        logger.EnableLevels(uint8_t(LogLevel::INFO) | uint8_t(LogLevel::WARN) | uint8_t(LogLevel::ERRR));
        const RunFigures figures = MeasureStartup();
        logger.RemoveWriter(&console);
        if(file)
        {
            logger.RemoveWriter(file.get());
            file.reset();
        }
        const bool written = write(fds[1], &figures, sizeof(figures)) == ssize_t(sizeof(figures));
        std::fflush(stderr);
        std::_Exit(written ? 0 : 1);
    }
    close(fds[1]);
    RunFigures figures;
    const bool read = child > 0 && ::read(fds[0], &figures, sizeof(figures)) == ssize_t(sizeof(figures));
    close(fds[0]);
    int status = 0;
    const bool exited =
        child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if(!read || !exited || figures.failedStep != 0)
    {
        std::fprintf(stderr, "the run's process %s; the end of its log:\n",
                     read ? "reported a failed step" : "ended without figures");
        PrintLogTail(home.GetPath() + kLogName);
    }
    if(!read || !exited)
    {
        return std::nullopt;
    }
    return figures;
}

void PrintRow(const char* name, const RunFigures& figures)
{
    std::printf("| %-6s | %9.1f | %8.1f | %5" PRIu64 " | %10.1f | %8" PRIu64 " | %7" PRIu64 " | %8.1f | %16.1f |\n",
                name, figures.engineMs, figures.fontsMs, figures.fontFaces, figures.preloadMs, figures.programs,
                figures.modules, figures.engineMs + figures.fontsMs + figures.preloadMs, figures.preloadAgainMs);
    std::fflush(stdout);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

RunFigures MedianOf(const std::vector<RunFigures>& runs)
{
    const auto median = [&runs](double RunFigures::*field)
    {
        std::vector<double> values;
        for(const RunFigures& run : runs)
        {
            values.push_back(run.*field);
        }
        return Median(values);
    };
    // The counts are the last run's; the median row's sum is the sum of the step medians.
    RunFigures result = runs.back();
    result.engineMs = median(&RunFigures::engineMs);
    result.fontsMs = median(&RunFigures::fontsMs);
    result.preloadMs = median(&RunFigures::preloadMs);
    result.preloadAgainMs = median(&RunFigures::preloadAgainMs);
    return result;
}

} // namespace
} // namespace orle

int main(int argc, char** argv)
{
    int runs = orle::kDefaultRuns;
    bool log = false;
    for(int i = 1; i < argc; ++i)
    {
        if(std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
        {
            runs = std::max(1, std::atoi(argv[++i]));
        }
        else if(std::strcmp(argv[i], "--log") == 0)
        {
            log = true;
        }
        else
        {
            std::fprintf(stderr, "usage: %s [--runs <n>] [--log]\n", argv[0]);
            return 2;
        }
    }
    // The software GPU whatever the machine has, and no layer from the environment: the figures are the viewer's
    // own, without validation.
    setenv("VK_ICD_FILENAMES", VANTREL_BENCH_VULKAN_ICD, 1);
    unsetenv("VK_INSTANCE_LAYERS");
    unsetenv("VK_LOADER_LAYERS_ENABLE");

    std::printf("Graphics start-up on the software GPU, validation off, %d runs; each run is a fresh process, so each "
                "step is the first of its kind there (first Vulkan instance, first FreeType, first GLSL compilation "
                "of the process); \"again ms\" is a second preload in the same process, not part of the sum.\n"
                "load before: %s\n",
                runs, orle::ReadLoad().c_str());
    std::printf(
        "| run    | engine ms | fonts ms | faces | preload ms | programs | modules |   sum ms | again ms (warm) "
        "|\n");
    std::vector<orle::RunFigures> measured;
    bool failed = false;
    for(int run = 0; run < runs; ++run)
    {
        const std::optional<orle::RunFigures> figures = orle::RunChild(log);
        if(!figures.has_value() || figures->failedStep != 0)
        {
            static constexpr const char* kSteps[] = {"", "engine creation", "font enumeration", "shader preload",
                                                     "second shader preload"};
            std::printf("run %d failed%s%s\n", run + 1, figures.has_value() ? ": " : "",
                        figures.has_value() ? kSteps[std::clamp(figures->failedStep, 0, 4)] : "");
            failed = true;
            continue;
        }
        orle::PrintRow(std::to_string(run + 1).c_str(), *figures);
        measured.push_back(*figures);
    }
    if(!measured.empty())
    {
        orle::PrintRow("median", orle::MedianOf(measured));
        std::vector<double> sums;
        for(const orle::RunFigures& figures : measured)
        {
            sums.push_back(figures.engineMs + figures.fontsMs + figures.preloadMs);
        }
        const double sum = orle::Median(sums);
        std::printf("median of the runs' sums %.1f ms (largest %.1f ms): %s the aim of %.0f ms\n", sum,
                    *std::max_element(sums.begin(), sums.end()), sum < orle::kAimMilliseconds ? "within" : "over",
                    orle::kAimMilliseconds);
    }
    std::printf("load after: %s\n", orle::ReadLoad().c_str());
    return failed ? 1 : 0;
}
