// The session view with every panel filled from hand-built session state, in a JUCE window, with the engine on the
// software GPU drawing into the timeline's Vulkan view: the render thread clears the timeline's output to one
// colour every frame. For looking at the panels together by eye and for the screenshot test. Built with the tests
// and never installed; it runs beside the copied "Resources/" folder in bin/ for the shipped theme and icons.
//
//   panels-showcase [--intern-wm-atoms]
//
// --intern-wm-atoms  interns the window manager's atoms first, for an X server without a window manager
//
// Standard output gets one line per event: "TopLevelWindow <X window id>" first, "TimelineOutput <index>
// <generation>" when the timeline announces its output, and "ViewBounds <x> <y> <width> <height>", the timeline
// view's screen area in physical pixels, whenever it changed. "quit" on standard input, or its end, ends the program.
// The validation layer is on when VK_INSTANCE_LAYERS names it or ORLE_VULKAN_VALIDATION is 1; its messages go to
// standard error, and the program then ends with status 1 when it reported an error.
#include "ShowcaseSink.h"
#include "ShowcaseState.h"
#include "TimelineClearStrategy.h"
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
#include "LookAndFeel/LookAndFeel.h"
#include "Panels/ProfilerView.h"
#include "Shaders/ShaderManager.h"
#include "Support/ValidationMessenger.h"
#include "Theme/UITheme.h"
#include "ToolEngine.h"
#include "Views/Input/InputQueue.h"
#include "Vulkan/VulkanInstance.h"
#include "Vulkan/VulkanView.h"
#include "Window/GfxRect.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace
{

using orle::WindowManagerAtoms;
using orle::panels_showcase::PrintLine;
using orle::panels_showcase::ShowcaseSink;
using orle::panels_showcase::TimelineClearStrategy;
using orle::vulkan_test::ValidationMessenger;

constexpr int kWindowX = 60;
constexpr int kWindowY = 40;
constexpr int kContentWidth = 1280;
constexpr int kContentHeight = 720;
constexpr int kTitleBarHeight = 26;
// Deferred output deletions, the outputs' swapchain retries, the bounds report and the input all run on this beat.
constexpr int kPumpMilliseconds = 50;
// 0xD02090, the colour the test looks for; no theme colour is near it.
constexpr orle::ClearPass::Colour kClearColour = {float(0xD0) / 255.0f, float(0x20) / 255.0f, float(0x90) / 255.0f,
                                                  1.0f};

// The showcase's window around the session view; closing it ends the message loop.
class ShowcaseWindow final : public juce::DocumentWindow
{
public:
    explicit ShowcaseWindow(orle::ProfilerView& view)
        : juce::DocumentWindow("Panels showcase", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(false);
        setTitleBarHeight(kTitleBarHeight);
        setResizable(true, false);
        // The window takes the content's size, so that the session view is exactly 1280 x 720 inside the borders.
        view.setSize(kContentWidth, kContentHeight);
        setContentNonOwned(&view, true);
        setTopLeftPosition(kWindowX, kWindowY);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

// On the GUI thread, every beat: pumps the main thread's timers and deferred calls, reports the timeline view's
// screen area when it changed, and reads standard input without waiting, ending the message loop at "quit" or at
// the end of the input.
class Pump final : public juce::Timer
{
public:
    explicit Pump(orle::ProfilerView& view)
        : m_view(view)
    {
        startTimer(kPumpMilliseconds);
    }
    ~Pump() override { stopTimer(); }

    Pump(const Pump&) = delete;
    Pump& operator=(const Pump&) = delete;

    void timerCallback() override
    {
        orle::MainThread::GetInstance().Pump();
        ReportBounds();
        if(IsQuitRequested())
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    }

private:
    void ReportBounds()
    {
        // Not isShowing: on X11 that asks the server, a round trip on JUCE's connection that would read X events
        // into Xlib's queue behind the back of JUCE's descriptor callback.
        orle::VulkanView& view = m_view.timeline.GetView();
        if(view.getPeer() == nullptr)
        {
            return;
        }
        const orle::GfxRect bounds = orle::GetPhysicalScreenBounds(view);
        if(m_reported == bounds)
        {
            return;
        }
        m_reported = bounds;
        PrintLine("ViewBounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
                  std::to_string(bounds.GetWidth()) + " " + std::to_string(bounds.GetHeight()));
    }

    // True at a line "quit" or at the end (or failure) of standard input.
    bool IsQuitRequested()
    {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        while(poll(&input, 1, 0) > 0)
        {
            char buffer[256];
            const ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
            if(count < 0 && errno == EINTR)
            {
                continue;
            }
            if(count <= 0)
            {
                return true;
            }
            m_pending.append(buffer, size_t(count));
            if(m_pending.find("quit") != std::string::npos)
            {
                return true;
            }
        }
        return (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }

    orle::ProfilerView& m_view;
    std::optional<orle::GfxRect> m_reported;
    std::string m_pending;
};

// Runs the window until it is closed or told to quit, then takes it down in the order the outputs need: the session
// view (and so the timeline's output) before the top-level window that holds the output window, the render thread
// after the view (so the output may be destroyed while a frame renders into it), then the deferred deletions.
void RunWindow(orle::GraphicsEngine& engine, orle::RenderThread& renderThread, ShowcaseSink& sink)
{
    orle::LookAndFeel lookAndFeel(orle::UITheme::GetInstance());
    orle::InputQueue inputQueue;
    auto view = std::make_unique<orle::ProfilerView>(*engine.GetOutputManager(), renderThread, inputQueue, sink);
    orle::panels_showcase::ApplyShowcaseState(*view);
    {
        ShowcaseWindow window(*view);
        window.setVisible(true);
        window.toFront(true);
        if(juce::ComponentPeer* peer = window.getPeer())
        {
            PrintLine("TopLevelWindow " + std::to_string(reinterpret_cast<uintptr_t>(peer->getNativeHandle())));
        }
        Pump pump(*view);
        juce::MessageManager::getInstance()->runDispatchLoop();
        window.clearContentComponent();
        view.reset();
    }
    (void)renderThread.StopAndWait(orle::Thread::kNoTimeout);
    orle::MainThread::GetInstance().Pump();
}

int Run(bool internAtoms)
{
    std::unique_ptr<WindowManagerAtoms> atoms;
    if(internAtoms && (atoms = WindowManagerAtoms::Intern()) == nullptr)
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
    std::unique_ptr<orle::GraphicsEngine> engine = orle::CreateToolEngine("PanelsShowcase", validation.get());
    if(engine == nullptr)
    {
        std::fprintf(stderr, "panels-showcase: no graphics engine could be made (see the log above)\n");
        return 1;
    }
    (void)engine->GetOutputManager()->RegisterOutputType(std::make_unique<orle::GfxOutputTypeDisplay>());
    {
        TimelineClearStrategy strategy(kClearColour);
        ShowcaseSink sink(strategy);
        orle::RenderThread renderThread(*engine, strategy, &strategy);
        renderThread.Start();
        RunWindow(*engine, renderThread, sink);
    }
    engine.reset();
    if(validation != nullptr && validation->GetErrorCount() > 0)
    {
        for(const std::string& error : validation->GetErrors())
        {
            std::fprintf(stderr, "validation error: %s\n", error.c_str());
        }
        std::fprintf(stderr, "panels-showcase: the validation layer reported %zu errors\n",
                     validation->GetErrorCount());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool internAtoms = false;
    for(int index = 1; index < argc; ++index)
    {
        if(std::strcmp(argv[index], "--intern-wm-atoms") != 0)
        {
            std::fprintf(stderr, "usage: %s [--intern-wm-atoms]\n", argv[0]);
            return 2;
        }
        internAtoms = true;
    }
    // The outputs and the engine belong to the main thread, and the first caller of the main-thread context
    // becomes it.
    (void)orle::MainThread::GetInstance();
    // Without a driver named in the environment, the software GPU the build knows.
    setenv("VK_ICD_FILENAMES", PANELS_SHOWCASE_DEFAULT_ICD, 0);

    // The log's warnings and errors go to standard error: standard output carries the events.
    orle::Logger& logger = orle::Logger::GetInstance();
    orle::TextWriterCommandLine console(stderr, orle::TextWriterCommandLine::Colors::Never);
    logger.AddWriter(&console);
    logger.EnableLevels(uint8_t(orle::LogLevel::WARN) | uint8_t(orle::LogLevel::ERRR));
    const int status = Run(internAtoms);
    logger.RemoveWriter(&console);
    return status;
}
