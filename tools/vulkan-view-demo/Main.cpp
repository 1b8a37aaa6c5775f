// A JUCE window with a VulkanView between ordinary components, drawn by the engine on the software GPU: the render
// thread clears the view's output to one colour every frame. For looking at the view by eye and for the tests that
// drive it with commands, X input and screenshots. Built with the tests and never installed.
//
//   vulkan-view-demo [--intern-wm-atoms] [--zero-height]
//
// --intern-wm-atoms  interns the window manager's atoms first, for an X server without a window manager
// --zero-height      lays the view out 0 pixels high at the start (it then makes no output until "restore-height")
//
// Standard output gets one line per event (see DemoContent), and first "TopLevelWindow <X window id>". Standard
// input takes one command per line: those of DemoContent::HandleCommand and "quit"; the end of the input quits too.
// The validation layer is on when VK_INSTANCE_LAYERS names it or ORLE_VULKAN_VALIDATION is 1; its messages go to
// standard error, and the demo then ends with status 1 when it reported an error.
#include "ClearStrategy.h"
#include "CommandReader.h"
#include "DemoContent.h"
#include "WindowManagerAtoms.h"

#include "App/RenderThread.h"
#include "Core/ApplicationInfo.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/MainThread.h"
#include "Core/TextWriterCommandLine.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputTypeDisplay.h"
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PipelineManager.h"
#include "Shaders/ShaderManager.h"
#include "Support/ValidationMessenger.h"
#include "ToolEngine.h"
#include "Vulkan/VulkanInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{

using orle::WindowManagerAtoms;
using orle::vulkan_test::ValidationMessenger;
using orle::vulkan_view_demo::ClearStrategy;
using orle::vulkan_view_demo::CommandReader;
using orle::vulkan_view_demo::DemoContent;
using orle::vulkan_view_demo::StartHeight;

constexpr int kWindowX = 100;
constexpr int kWindowY = 80;
constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 640;
constexpr int kTitleBarHeight = 26;
// Deferred output deletions and the outputs' swapchain retries run in the main thread's pump.
constexpr int kPumpMilliseconds = 50;
// 0x20A040, the colour the tests look for.
constexpr orle::ClearPass::Colour kClearColour = {float(0x20) / 255.0f, float(0xA0) / 255.0f, float(0x40) / 255.0f,
                                                  1.0f};

struct Options
{
    bool internAtoms = false;
    StartHeight startHeight = StartHeight::Normal;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for(int index = 1; index < argc; ++index)
    {
        if(std::strcmp(argv[index], "--intern-wm-atoms") == 0)
        {
            options.internAtoms = true;
        }
        else if(std::strcmp(argv[index], "--zero-height") == 0)
        {
            options.startHeight = StartHeight::Zero;
        }
        else
        {
            std::fprintf(stderr, "usage: %s [--intern-wm-atoms] [--zero-height]\n", argv[0]);
            return false;
        }
    }
    return true;
}

// The demo's window; closing it (its close button, or the window manager's delete request) ends the message loop.
class DemoWindow final : public juce::DocumentWindow
{
public:
    explicit DemoWindow(DemoContent& content)
        : juce::DocumentWindow("Vulkan view demo", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(false);
        setTitleBarHeight(kTitleBarHeight);
        setResizable(true, false);
        setContentNonOwned(&content, false);
        setBounds(kWindowX, kWindowY, kWindowWidth, kWindowHeight);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

// Pumps the main thread's timers and deferred calls from the JUCE message loop.
class MainThreadPump final : public juce::Timer
{
public:
    MainThreadPump() { startTimer(kPumpMilliseconds); }
    ~MainThreadPump() override { stopTimer(); }

    MainThreadPump(const MainThreadPump&) = delete;
    MainThreadPump& operator=(const MainThreadPump&) = delete;

    void timerCallback() override { orle::MainThread::GetInstance().Pump(); }
};

// Posts each command line to the GUI thread: "quit" ends the message loop, the others go to the content while it
// exists.
void PostCommand(juce::Component::SafePointer<DemoContent> content, const std::string& line)
{
    juce::MessageManager::callAsync(
        [content, line]
        {
            if(line == "quit")
            {
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
            else if(content != nullptr)
            {
                content->HandleCommand(line);
            }
        });
}

// Runs the window until it is closed or told to quit, then takes it down in the order the outputs need: the view
// (and so its output) before the top-level window that holds the output window, the render thread after the view
// (so the output may be destroyed while a frame renders into it), then the deferred deletions.
void RunWindow(orle::GraphicsEngine& engine, orle::RenderThread& renderThread, const Options& options)
{
    MainThreadPump pump;
    DemoContent content(*engine.GetOutputManager(), renderThread, options.startHeight);
    DemoWindow window(content);
    window.setVisible(true);
    window.toFront(true);
    if(juce::ComponentPeer* peer = window.getPeer())
    {
        orle::vulkan_view_demo::PrintEvent("TopLevelWindow " +
                                           std::to_string(reinterpret_cast<uintptr_t>(peer->getNativeHandle())));
    }

    {
        const juce::Component::SafePointer<DemoContent> target(&content);
        CommandReader reader([target](const std::string& line) { PostCommand(target, line); });
        reader.Start();
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    content.DestroyView();
    (void)renderThread.StopAndWait(orle::Thread::kNoTimeout);
    orle::MainThread::GetInstance().Pump();
}

// Everything after the options: the engine, the render thread and the window, then the checks at the end.
int Run(const Options& options)
{
    std::unique_ptr<WindowManagerAtoms> atoms;
    if(options.internAtoms && (atoms = WindowManagerAtoms::Intern()) == nullptr)
    {
        return 1;
    }
    std::unique_ptr<ValidationMessenger> validation;
    if(orle::IsToolValidationRequested())
    {
        validation = std::make_unique<ValidationMessenger>();
        // Errors are kept and reported at the end; warnings go to standard error as they come.
        validation->SetExpectErrors(true);
    }
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<orle::GraphicsEngine> engine = orle::CreateToolEngine("VulkanViewDemo", validation.get());
    if(engine == nullptr)
    {
        std::fprintf(stderr, "vulkan-view-demo: no graphics engine could be made (see the log above)\n");
        return 1;
    }
    (void)engine->GetOutputManager()->RegisterOutputType(std::make_unique<orle::GfxOutputTypeDisplay>());
    {
        ClearStrategy strategy(kClearColour);
        orle::RenderThread renderThread(*engine, strategy, &strategy);
        renderThread.Start();
        RunWindow(*engine, renderThread, options);
    }
    engine.reset();
    if(validation != nullptr && validation->GetErrorCount() > 0)
    {
        for(const std::string& error : validation->GetErrors())
        {
            std::fprintf(stderr, "validation error: %s\n", error.c_str());
        }
        std::fprintf(stderr, "vulkan-view-demo: the validation layer reported %zu errors\n",
                     validation->GetErrorCount());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if(!ParseOptions(argc, argv, options))
    {
        return 2;
    }
    // The outputs and the engine belong to the main thread, and the first caller of the main-thread context
    // becomes it.
    (void)orle::MainThread::GetInstance();
    // Without a driver named in the environment, the software GPU the build knows.
    setenv("VK_ICD_FILENAMES", VULKAN_VIEW_DEMO_DEFAULT_ICD, 0);

    // The log's warnings and errors go to standard error: standard output carries the events.
    orle::Logger& logger = orle::Logger::GetInstance();
    orle::TextWriterCommandLine console(stderr, orle::TextWriterCommandLine::Colors::Never);
    logger.AddWriter(&console);
    logger.EnableLevels(uint8_t(orle::LogLevel::WARN) | uint8_t(orle::LogLevel::ERRR));
    const int status = Run(options);
    logger.RemoveWriter(&console);
    return status;
}
