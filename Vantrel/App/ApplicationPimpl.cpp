#include "App/ApplicationPimpl.h"

#include "App/GraphicsStartup.h"
#include "Core/ApplicationInfo.h"
#include "Core/Logger.h"
#include "Draw2D/FontManager.h"
#include "State/StateTheme.h"
#include "Theme/UITheme.h"

#include <utility>

namespace orle
{

namespace
{

File GetConfigPath()
{
    return ApplicationInfo::GetCurrent()->GetLocalDataFolder().Join("AppConfig.xml");
}

// The main display without task bars, where the default window bounds are placed.
WindowBounds GetMainDisplayUserArea()
{
    const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if(display == nullptr)
    {
        return WindowBounds{0, 0, 1920, 1080};
    }
    const juce::Rectangle<int> area = display->userArea;
    return WindowBounds{area.getX(), area.getY(), area.getWidth(), area.getHeight()};
}

} // namespace

PlaceholderMainWindow::PlaceholderMainWindow(const juce::String& title, juce::Rectangle<int> bounds)
    : juce::DocumentWindow(
          title, juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
          juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar(false);
    setResizable(true, false);
    setBounds(bounds);
    setVisible(true);
}

void PlaceholderMainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

Application::Pimpl::Pimpl(Application& owner, CrashReportInfo crashReportInfoIn)
    : application(owner)
    , crashReportInfo(std::move(crashReportInfoIn))
    , config(GetConfigPath(), *ApplicationInfo::GetCurrent(), GetMainDisplayUserArea())
    , discovery([this] { triggerAsyncUpdate(); })
    , events(updateTrigger)
{
    StateTheme::SetSource(&themeSource);
    events.SetEventHandler(this);
}

Application::Pimpl::~Pimpl()
{
    // Shutdown has normally stopped it; it must not draw with the views and state below while they go.
    StopRenderThread();
    StateTheme::SetSource(nullptr);
}

void Application::Pimpl::StopRenderThread()
{
    if(renderThread != nullptr && !renderThread->StopAndWait(Thread::kNoTimeout))
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed stopping the RenderThread.");
    }
}

void Application::Pimpl::Post(std::unique_ptr<UIEvent> event)
{
    events.Post(std::move(event));
}

void Application::Pimpl::PostAction(std::unique_ptr<Action> action)
{
    events.PostAction(std::move(action));
}

void Application::Pimpl::handleAsyncUpdate()
{
    events.DrainEvents();
}

bool Application::Pimpl::InitGraphics()
{
    GraphicsStartupOptions options;
    options.fontFolders = FontManager::GetDefaultSystemFontFolders();
    options.hotPathBackground = MakeHotPathBackground(UITheme::GetInstance().layerColors[0]);
    options.eventSink = this;
    options.strategy = &application;
    options.frameDemand = &frameHook;
    return orle::InitGraphics(
        GraphicsMembers{engine, fontManager, statsOverlay, timelineView, hotPathView, renderThread}, options);
}

void Application::Pimpl::OnVulkanViewChanged(const TimelineVulkanViewChanged& event)
{
    viewPass.SetOutput(event.outputID);
}

void Application::Pimpl::CreateUI()
{
    const WindowBounds& bounds = config.windowBounds;
    mainWindow = std::make_unique<PlaceholderMainWindow>(
        application.getApplicationName(), juce::Rectangle<int>(bounds.x, bounds.y, bounds.width, bounds.height));
}

void Application::Pimpl::DestroyUI()
{
    mainWindow.reset();
}

File Application::Pimpl::GetInstrumentationLibraryPath()
{
    return File::GetSpecialLocation(SpecialLocation::CurrentExecutableFolder).Join("libVtApi.so");
}

} // namespace orle
