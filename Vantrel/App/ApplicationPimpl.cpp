/*
 * Implements the private part of the application object. It owns the settings, update checker,
 * server discovery, event dispatcher, windows and graphics objects, and it is the sink and host
 * that the windows call back into. The constructor wires the theme source and the dispatcher.
 * Discovery wakes the message thread through triggerAsyncUpdate, and handleAsyncUpdate then drains
 * queued events there. InitGraphics must run before CreateUI, which needs the engine and the
 * render thread; DestroyUI copies the window's bounds into the settings before the window goes,
 * ready for the final save.
 */
#include "App/ApplicationPimpl.h"

#include "App/GraphicsStartup.h"
#include "App/TracesFolder.h"
#include "Core/ApplicationInfo.h"
#include "Core/Logger.h"
#include "Data/Live/SocketUtils.h"
#include "Draw2D/FontManager.h"
#include "State/StateTheme.h"
#include "Theme/UITheme.h"
#include "Update/AppcastURL.h"
#include "Windows/Preferences/ComponentFeedbackPreferences.h"

#include <utility>

namespace orle
{

namespace
{

// The settings file sits in the local data folder beside log.log.
File GetConfigPath()
{
    return ApplicationInfo::GetCurrent()->GetLocalDataFolder().Join("AppConfig.xml");
}

// The main display without task bars, where the default window bounds are placed.
WindowBounds GetMainDisplayUserArea()
{
    // When no primary display is reported, a 1920 by 1080 area at the origin is assumed. From that
    // area the default window is 1536 by 864 at (192, 108).
    const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if(display == nullptr)
    {
        return WindowBounds{0, 0, 1920, 1080};
    }
    const juce::Rectangle<int> area = display->userArea;
    return WindowBounds{area.getX(), area.getY(), area.getWidth(), area.getHeight()};
}

} // namespace

// The discovery callback only triggers an async update, so queued events are drained on the
// message thread by handleAsyncUpdate, whichever thread discovery calls from.
Application::Pimpl::Pimpl(Application& owner, CrashReportInfo crashReportInfoIn)
    : application(owner)
    , crashReportInfo(std::move(crashReportInfoIn))
    , config(GetConfigPath(), *ApplicationInfo::GetCurrent(), GetMainDisplayUserArea())
    , updateChecker(UpdateDetails{ApplicationInfo::GetCurrent()->vendor, ApplicationInfo::GetCurrent()->product,
                                  ApplicationInfo::GetCurrent()->version.ToString()})
    , discovery([this] { triggerAsyncUpdate(); })
    , events(updateTrigger)
{
    // Published globally here and withdrawn in the destructor, so the theme source is set for the
    // whole life of the private part.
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
    // Waits without a time limit; a stop that reports failure is only logged, and teardown goes
    // on.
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
    // Runs on the message thread after triggerAsyncUpdate; several triggers before it runs lead to
    // one drain.
    events.DrainEvents();
}

bool Application::Pimpl::InitGraphics()
{
    GraphicsStartupOptions options;
    options.fontFolders = FontManager::GetDefaultSystemFontFolders();
    // The hot path background is derived from the UI theme's first layer colour.
    options.hotPathBackground = MakeHotPathBackground(UITheme::GetInstance().layerColors[0]);
    options.eventSink = this;
    options.strategy = &application;
    options.frameDemand = &frameHook;
    // The bundle names this object's own members, which orle::InitGraphics fills.
    return orle::InitGraphics(
        GraphicsMembers{engine, fontManager, statsOverlay, timelineView, hotPathView, renderThread}, options);
}

void Application::Pimpl::OnVulkanViewChanged(const TimelineVulkanViewChanged& event)
{
    // Points the view pass at the output the timeline now renders to.
    viewPass.SetOutput(event.outputID);
}

void Application::Pimpl::CreateUI()
{
    // A server of an earlier creation stops before the new one takes a port.
    restServer.reset();
    restServer.emplace(backend, this, RESTServer::GetDefaultPageFolder());

    auto window = std::make_unique<MainWindow>(*this, *this, *engine->GetOutputManager(), *renderThread, inputEvents,
                                               application.getApplicationName());
    // The swap puts the new window in place first, and the previous one, if any, is destroyed
    // after mainWindow already points at its successor.
    std::swap(mainWindow, window);
    window.reset();
    const WindowBounds& bounds = config.windowBounds;
    // A maximized window is first given the stored bounds and then made full screen.
    mainWindow->RestoreBounds(juce::Rectangle<int>(bounds.x, bounds.y, bounds.width, bounds.height));
    if(config.windowMaximized)
    {
        mainWindow->setFullScreen(true);
    }
    mainWindow->onDisplayScaleChanged = [this](float scale)
    {
        frameHook.SetDisplayScale(scale);
    };
    // Sets the current scale once now; the callback above keeps it current afterwards.
    frameHook.SetDisplayScale(mainWindow->GetDisplayScale());

    auto preferences = std::make_unique<PreferencesWindow>(*this);
    std::swap(preferencesWindow, preferences);
    preferences.reset();

    saveSessionDialog = std::make_unique<DialogWindowSaveSession>(*this, GetTracesFolder());

    // The channel is read here only: a channel changed later counts from the next start.
    updateChecker.SetAppcastURL(GetAppcastURL(int32_t(config.autoUpdateChannel)));
    // A silent check runs at start only when the checker's own automatic setting is on.
    updateChecker.Start();
    if(updateChecker.GetAutomaticChecks())
    {
        updateChecker.CheckWithoutUI();
    }

    auto sampler = std::make_unique<WebWindow>("Vantrel Sampler");
    std::swap(samplerWindow, sampler);
    sampler.reset();
    // Only 127.0.0.1 listens, so the page is addressed by that literal: "localhost" may resolve to ::1 first. Without
    // a port the window gets no address, and opening the sampler says that it is not available.
    if(restServer->IsListening())
    {
        samplerWindow->SetURL("http://127.0.0.1:" + juce::String(restServer->GetPort()) + "/gui/index.html");
        samplerWindow->LoadPage();
    }

    // The source list learns the networking setting before its first refresh.
    mainWindow->sourceSelectionView.networkingEnabled = config.networkingEnabled;
    RefreshSources();
}

void Application::Pimpl::DestroyUI()
{
    samplerWindow.reset();
    saveSessionDialog.reset();
    preferencesWindow.reset();
    if(mainWindow != nullptr)
    {
        // Full screen is read before it is left, so getBounds gives the normal window bounds
        // rather than the whole display. Both values go into config for the final Save.
        const bool fullScreen = mainWindow->isFullScreen();
        mainWindow->setFullScreen(false);
        const juce::Rectangle<int> bounds = mainWindow->getBounds();
        config.windowBounds = WindowBounds{bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight()};
        config.windowMaximized = fullScreen;
        mainWindow.reset();
    }
    // The REST server stops only after every window that could use it is gone.
    restServer.reset();
}

juce::Component* Application::Pimpl::GetPreferencesWindow()
{
    return preferencesWindow.get();
}

juce::Component* Application::Pimpl::PrepareSaveSessionDialog(bool disconnectNote)
{
    // Null when the UI was never created or has been destroyed.
    if(saveSessionDialog == nullptr)
    {
        return nullptr;
    }
    saveSessionDialog->GetContent().SetDisconnectNote(disconnectNote);
    saveSessionDialog->GetContent().Validate();
    return saveSessionDialog.get();
}

void Application::Pimpl::CheckForUpdates()
{
    updateChecker.CheckWithUI();
}

void Application::Pimpl::SetAutomaticUpdateChecks(bool enabled)
{
    // A failed write is logged by the checker; the switch holds for this run regardless.
    (void)updateChecker.SetAutomaticChecks(enabled);
}

std::vector<NetworkAdapter> Application::Pimpl::GetNetworkAdapters()
{
    // The argument is passed through to SocketUtils unchanged.
    return SocketUtils::GetNetworkAdapters(true);
}

File Application::Pimpl::GetLogFile()
{
    return ApplicationInfo::GetCurrent()->GetLocalDataFolder().Join("log.log");
}

std::string Application::Pimpl::GetFeedbackServiceAddress()
{
    return ComponentFeedbackPreferences::GetDefaultFeedbackServiceAddress();
}

File Application::Pimpl::GetInstrumentationLibraryPath()
{
    // The library is expected in the same folder as the running executable.
    return File::GetSpecialLocation(SpecialLocation::CurrentExecutableFolder).Join("libVtApi.so");
}

} // namespace orle
