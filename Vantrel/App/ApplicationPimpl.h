#pragma once

#include "App/AppConfig.h"
#include "App/Application.h"
#include "App/EventDispatcher.h"
#include "App/EventSink.h"
#include "App/ExampleProcess.h"
#include "App/FontManagerSlot.h"
#include "App/FrameHook.h"
#include "App/ProcessGlobals.h"
#include "App/RenderThread.h"
#include "App/Sessions/MetricLists.h"
#include "App/UIEventHandler.h"
#include "App/UIThemeSource.h"
#include "Core/DynamicLibrary.h"
#include "Core/TextWriterCommandLine.h"
#include "Core/TextWriterPlainTextFile.h"
#include "Crash/CrashHandler.h"
#include "Data/Import/ProfilerOutputCTraceClient.h"
#include "Data/Import/ProfilerOutputVtTrace.h"
#include "Data/Live/ProfilerOutputTCPClient.h"
#include "Data/Live/TCPServerDiscoveryService.h"
#include "Data/Store/ProfilerData.h"
#include "Draw2D/EngineStatsOverlay.h"
#include "Engine/GraphicsEngine.h"
#include "LookAndFeel/LookAndFeel.h"
#include "Rest/RESTServer.h"
#include "State/AsyncUpdateTrigger.h"
#include "State/StateController.h"
#include "Update/UpdateChecker.h"
#include "Views/Input/InputQueue.h"
#include "Views/ViewLoadProgress.h"
#include "Views/VtView.h"
#include "Views/WidgetViewPass.h"
#include "Windows/MainWindow/MainWindow.h"
#include "Windows/MainWindow/MainWindowHost.h"
#include "Windows/Preferences/PreferencesHost.h"
#include "Windows/Preferences/PreferencesWindow.h"
#include "Windows/Sampler/WebWindow.h"
#include "Windows/SaveSession/DialogWindowSaveSession.h"

#include "VtApi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace orle
{

// Everything the running viewer owns, built in place inside the application object. It is the sink of every event
// and action that windows, panels and views post, the framework's asynchronous updater that handles them later on
// the GUI thread, and the handler of those events (each kind is handled here once its owner exists).
//
// Members are built in declaration order and destroyed in reverse; later work adds its members at their place.
class Application::Pimpl : public EventSink,
                           public juce::AsyncUpdater,
                           public MainWindowHost,
                           public PreferencesHost,
                           private UIEventHandler
{
public:
    Pimpl(Application& owner, CrashReportInfo crashReportInfoIn);
    ~Pimpl() override;

    Pimpl(const Pimpl&) = delete;
    Pimpl& operator=(const Pimpl&) = delete;

    // EventSink: from any thread.
    void Post(std::unique_ptr<UIEvent> event) override;
    void PostAction(std::unique_ptr<Action> action) override;

    // AsyncUpdater: the queued events are handled on the GUI thread.
    void handleAsyncUpdate() override;

    // The viewer's own rendering; true when everything exists. What was made before a failure stays for
    // shutdown.
    [[nodiscard]] bool InitGraphics();
    // Stops the render thread, if there is one, without a time limit.
    void StopRenderThread();
    // The windows of the viewer.
    void CreateUI();
    void DestroyUI();

    // Opens a session for source, closing an open one first; failures are shown in a box and logged.
    void StartSession(const AvailableDataSource& source);
    // Ends the live connection; the session stays open with what it received.
    void DisconnectSession();
    // Ends the session: render thread, controller, data server and store, back to the source selection. The
    // instrumentation library's sampling session stops too, unless keepSamplingSession is set (it is the one about
    // to be opened).
    void CloseSession(bool keepSamplingSession = false);
    // The list of everything the user can open, handed to the source selection.
    void RefreshSources();
    // The newest published state to the session view's panels, and the metric lists to its available metrics.
    void ApplyStateToPanels();
    // The source list while the source selection shows, then the panels: after every drain and on the 2 Hz timer.
    void RefreshMainWindow();
    // Ends a running example program (stop byte, bounded wait, then killed).
    void StopExample();
    // True while a save copies the session's files; session changes and quitting wait for its end.
    [[nodiscard]] bool IsSaving() const { return saving; }
    // Set when the user asked to quit during a save; the application quits once the save has ended.
    bool quitAfterSave = false;

    // MainWindowHost.
    juce::Component* GetPreferencesWindow() override;
    juce::Component* PrepareSaveSessionDialog(bool disconnectNote) override;
    void CheckForUpdates() override;

    // PreferencesHost.
    AppConfig& GetConfig() override { return config; }
    EventSink& GetEventSink() override { return *this; }
    bool GetAutomaticUpdateChecks() override { return updateChecker.GetAutomaticChecks(); }
    void SetAutomaticUpdateChecks(bool enabled) override;
    std::vector<NetworkAdapter> GetNetworkAdapters() override;
    File GetLogFile() override;
    std::string GetFeedbackServiceAddress() override;

    // The path of the instrumentation library: beside the executable, never searched for.
    [[nodiscard]] static File GetInstrumentationLibraryPath();

    // Wakes the GUI thread for the event queue; bound to this object's asynchronous update.
    class UpdateTrigger : public AsyncUpdateTrigger
    {
    public:
        explicit UpdateTrigger(juce::AsyncUpdater& updater)
            : m_updater(updater)
        {
        }
        void TriggerAsyncUpdate() override { m_updater.triggerAsyncUpdate(); }

    private:
        juce::AsyncUpdater& m_updater;
    };

    Application& application;
    CrashReportInfo crashReportInfo;
    // The theme store, built here on first use, as the session state and the views read it.
    UIThemeSource themeSource{UITheme::GetInstance()};
    AppConfig config;
    // Looks for newer releases: silently at UI creation when its switch is on, and from the menu.
    UpdateChecker updateChecker;
    std::optional<DynamicLibrary> instrumentationLibrary;
    IVtApiBackend* backend = nullptr; // owned by the library
    TextWriterCommandLine consoleWriter;
    std::unique_ptr<TextWriterPlainTextFile> logFileWriter;
    // The report of a fatal signal; set up by the application object once the log runs.
    std::unique_ptr<CrashHandler> crashReporting;
    std::unique_ptr<GraphicsEngine> engine;
    // Registered as the engine's font service while it holds a manager.
    FontManagerSlot fontManager;
    std::unique_ptr<EngineStatsOverlay> statsOverlay;
    // Started by a session's start, stopped when it closes; the main window's views pause it around window moves.
    std::unique_ptr<RenderThread> renderThread;
    // The sampler page's server on 127.0.0.1, from UI creation to UI teardown.
    std::optional<RESTServer> restServer;
    // The desktop's default look-and-feel from here on, for every window made after it.
    LookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<WebWindow> samplerWindow;
    std::unique_ptr<PreferencesWindow> preferencesWindow;
    std::unique_ptr<DialogWindowSaveSession> saveSessionDialog;
    UpdateTrigger updateTrigger{*this};
    TCPServerDiscoveryService discovery;
    std::unique_ptr<ProfilerData> sessionStore;
    std::unique_ptr<ProfilerOutputTCPClient> liveClient;
    std::unique_ptr<ProfilerOutputCTraceClient> traceImporter;
    std::unique_ptr<ProfilerOutputVtTrace> sessionImporter;
    std::unique_ptr<StateController> stateController;
    ExampleProcess exampleProcess;
    EventDispatcher events;
    // The main window's input for the shown view: pushed on the GUI thread, drained by the render thread.
    InputQueue inputEvents;
    // Draws the shown view into the timeline's output, once the timeline announced it.
    WidgetViewPass viewPass;
    ViewLoadProgress loadProgressView{this};
    std::unique_ptr<VtView> timelineView;
    std::unique_ptr<VtView> hotPathView;
    // The render thread's side of each frame; points to the members above.
    FrameHook frameHook{FrameHook::Members{
        [this] { return stateController != nullptr ? &stateController->GetRenderSlot() : nullptr; }, inputEvents,
        viewPass, loadProgressView, timelineView, hotPathView, statsOverlay, config.showStats}};

private:
    void OnLaunchSampler(const SourceSelectionLaunchSampler& event) override;
    void OnToggleExampleRunning(const SourceSelectionToggleExampleRunning& event) override;
    void OnTraceFileDeleted(const SourceSelectionTraceFileDeleted& event) override;
    void OnSelectionCompleted(const SourceSelectionCompleted& event) override;
    void OnSamplingStarted(const RESTSamplingStarted& event) override;
    void OnDisconnectSession(const MenuDisconnectSession& event) override;
    void OnCloseSession(const MenuCloseSession& event) override;
    void OnVulkanViewChanged(const TimelineVulkanViewChanged& event) override;
    void OnPreferencesChanged(const PreferencesWindowChanged& event) override;
    void OnSaveSession(const SaveSessionDialogSave& event) override;
    void OnEventsDrained() override;

    // The data server of the open session, whichever kind it is; null without a session.
    [[nodiscard]] ProfilerDataServer* GetDataServer() const;
    // Stops the instrumentation library's sampling session, if any.
    void StopSamplingSession();
    // Whether the session will be cut off from its program by a save (a live client still connected).
    [[nodiscard]] bool IsLiveConnected() const;
    // Runs a save to its end while the message loop turns; false when it failed (the log says why).
    [[nodiscard]] bool RunSave(const SaveSessionDialogSave& event);

    // Set while a save runs; the events that would change the session meanwhile wait here and are posted again
    // when it ends.
    bool saving = false;
    std::vector<std::unique_ptr<UIEvent>> eventsAfterSave;
    // The session's counters and channels, sorted for the session view's lists; rebuilt only when the tables change.
    MetricLists metricLists;
};

} // namespace orle
