#pragma once

#include "App/AppConfig.h"
#include "App/Application.h"
#include "App/EventDispatcher.h"
#include "App/EventSink.h"
#include "App/FontManagerSlot.h"
#include "App/FrameHook.h"
#include "App/ProcessGlobals.h"
#include "App/RenderThread.h"
#include "App/UIEventHandler.h"
#include "App/UIThemeSource.h"
#include "Core/DynamicLibrary.h"
#include "Core/TextWriterCommandLine.h"
#include "Core/TextWriterPlainTextFile.h"
#include "Data/Live/ProfilerOutputTCPClient.h"
#include "Data/Live/TCPServerDiscoveryService.h"
#include "Data/Store/ProfilerData.h"
#include "Draw2D/EngineStatsOverlay.h"
#include "Engine/GraphicsEngine.h"
#include "LookAndFeel/LookAndFeel.h"
#include "State/AsyncUpdateTrigger.h"
#include "State/StateController.h"
#include "Views/Input/InputQueue.h"
#include "Views/ViewLoadProgress.h"
#include "Views/VtView.h"
#include "Views/WidgetViewPass.h"

#include "VtApi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace orle
{

// The window the viewer shows until it has its main window: titled with the product name, placed at the
// configured bounds; its close button asks the application to quit.
class PlaceholderMainWindow : public juce::DocumentWindow
{
public:
    PlaceholderMainWindow(const juce::String& title, juce::Rectangle<int> bounds);

    void closeButtonPressed() override;
};

// Everything the running viewer owns, built in place inside the application object. It is the sink of every event
// and action that windows, panels and views post, the framework's asynchronous updater that handles them later on
// the GUI thread, and the handler of those events (each kind is handled here once its owner exists).
//
// Members are built in declaration order and destroyed in reverse; later work adds its members at their place.
class Application::Pimpl : public EventSink, public juce::AsyncUpdater, private UIEventHandler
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
    std::optional<DynamicLibrary> instrumentationLibrary;
    IVtApiBackend* backend = nullptr; // owned by the library
    TextWriterCommandLine consoleWriter;
    std::unique_ptr<TextWriterPlainTextFile> logFileWriter;
    std::unique_ptr<GraphicsEngine> engine;
    // Registered as the engine's font service while it holds a manager.
    FontManagerSlot fontManager;
    std::unique_ptr<EngineStatsOverlay> statsOverlay;
    // Started by a session's start, stopped when it closes; the main window's views pause it around window moves.
    std::unique_ptr<RenderThread> renderThread;
    // The desktop's default look-and-feel from here on, for every window made after it.
    LookAndFeel lookAndFeel;
    std::unique_ptr<PlaceholderMainWindow> mainWindow;
    UpdateTrigger updateTrigger{*this};
    TCPServerDiscoveryService discovery;
    std::unique_ptr<ProfilerData> sessionStore;
    std::unique_ptr<ProfilerOutputTCPClient> liveClient;
    std::unique_ptr<StateController> stateController;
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
    void OnVulkanViewChanged(const TimelineVulkanViewChanged& event) override;
};

} // namespace orle
