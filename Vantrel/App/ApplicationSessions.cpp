// The private part's session work: starting, disconnecting, closing and saving sessions, the example program, and the
// refreshes that keep the main window current.

#include "App/ApplicationPimpl.h"

#include "App/Sessions/DataSourceList.h"
#include "App/Sessions/SessionObjects.h"
#include "App/Sessions/SessionSaving.h"
#include "App/TracesFolder.h"
#include "Core/Logger.h"
#include "Core/TaskThreadPool.h"
#include "Data/Live/SocketUtils.h"
#include "Panels/EnclosingSink.h"
#include "State/SetTimelineSize.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <variant>

namespace orle
{

namespace
{

// How long a save waits for a disconnected live client to hand in its last data before it copies the files.
constexpr uint32_t kLiveClientEndTimeoutMs = 10'000;

std::string GetLocalHostName()
{
    std::optional<std::string> name = SocketUtils::GetHostName();
    return name ? *name : std::string();
}

} // namespace

ProfilerDataServer* Application::Pimpl::GetDataServer() const
{
    if(liveClient != nullptr)
    {
        return liveClient.get();
    }
    if(traceImporter != nullptr)
    {
        return traceImporter.get();
    }
    return sessionImporter.get();
}

void Application::Pimpl::StopSamplingSession()
{
    if(backend != nullptr)
    {
        if(IVtApiSamplingServer* sampling = backend->GetSamplingServer())
        {
            (void)sampling->StopSession();
        }
    }
}

bool Application::Pimpl::IsLiveConnected() const
{
    return liveClient != nullptr && liveClient->GetStatus() == DataServerStatus::Connected;
}

void Application::Pimpl::StartSession(const AvailableDataSource& source)
{
    if(saving)
    {
        eventsAfterSave.push_back(std::make_unique<SourceSelectionCompleted>(source));
        return;
    }
    // One session at a time: the render thread and the old controller must be gone before their objects are. A
    // sampling session has already started in the instrumentation library when it gets here (the library runs one at
    // a time, so it is the new one): closing the old session must not stop it.
    if(sessionStore != nullptr || stateController != nullptr)
    {
        CloseSession(source.kind == AvailableDataSource::Kind::SamplingSession);
    }

    SessionContext context(updateTrigger);
    context.cacheFolder = config.GetCacheFolder();
    context.discoveredServers = discovery.GetServers();
    context.localHostName = GetLocalHostName();
    context.transfers = engine != nullptr ? engine->GetTransferManager() : nullptr;
    context.stopSampling = [this]
    {
        StopSamplingSession();
    };

    SessionStartResult result = StartSessionObjects(source, context);
    if(const SessionStartFailure* failure = std::get_if<SessionStartFailure>(&result))
    {
        if(failure->messageBoxText)
        {
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, kSessionStartFailedTitle,
                                                   juce::String::fromUTF8(failure->messageBoxText->c_str()), "OK");
        }
        return;
    }

    SessionObjects& objects = std::get<SessionObjects>(result);
    Logger::GetInstance().Log(LogLevel::INFO, "Session started: ", objects.name);
    sessionStore = std::move(objects.store);
    liveClient = std::move(objects.liveClient);
    traceImporter = std::move(objects.traceImporter);
    sessionImporter = std::move(objects.sessionImporter);
    stateController = std::move(objects.stateController);
    events.SetStateController(stateController.get());
    metricLists.Clear();

    if(mainWindow != nullptr)
    {
        mainWindow->SetSessionMenuState(true, liveClient != nullptr, liveClient != nullptr,
                                        source.kind != AvailableDataSource::Kind::SavedSession);
        mainWindow->ShowView(1);
    }
    if(renderThread != nullptr && !renderThread->IsRunning())
    {
        renderThread->Start();
    }
}

void Application::Pimpl::DisconnectSession()
{
    if(saving)
    {
        eventsAfterSave.push_back(std::make_unique<MenuDisconnectSession>());
        return;
    }
    if(liveClient != nullptr)
    {
        (void)liveClient->Disconnect();
        if(mainWindow != nullptr)
        {
            mainWindow->SetSessionMenuState(true, true, false, true);
        }
    }
    StopSamplingSession();
}

void Application::Pimpl::CloseSession(bool keepSamplingSession)
{
    if(saving)
    {
        eventsAfterSave.push_back(std::make_unique<MenuCloseSession>());
        return;
    }
    StopRenderThread();
    if(mainWindow != nullptr)
    {
        mainWindow->SetSessionMenuState(false, false, false, false);
        mainWindow->ShowView(0);
    }
    // Nothing posts to the controller once it is no longer set; the render thread, which also does, has stopped.
    events.SetStateController(nullptr);
    SessionObjects objects;
    objects.stateController = std::move(stateController);
    objects.store = std::move(sessionStore);
    objects.liveClient = std::move(liveClient);
    objects.traceImporter = std::move(traceImporter);
    objects.sessionImporter = std::move(sessionImporter);
    CloseSessionObjects(objects,
                        [this, keepSamplingSession]
                        {
                            if(!keepSamplingSession)
                            {
                                StopSamplingSession();
                            }
                        });
    metricLists.Clear();
    Logger::GetInstance().Log(LogLevel::INFO, "Session closed.");
    // The views let go of the closed session's data.
    loadProgressView.ConsumeState(StateSnapshot());
    for(VtView* view : {timelineView.get(), hotPathView.get()})
    {
        if(view != nullptr)
        {
            view->ConsumeState(StateSnapshot());
        }
    }
}

void Application::Pimpl::StopExample()
{
    exampleProcess.Stop();
}

void Application::Pimpl::OnToggleExampleRunning(const SourceSelectionToggleExampleRunning&)
{
    switch(exampleProcess.Toggle(ExampleProcess::GetDefaultExecutable()))
    {
        case ExampleProcess::ToggleResult::Started:
            if(mainWindow != nullptr)
            {
                mainWindow->sourceSelectionView.UpdateStartButton();
            }
            break;
        case ExampleProcess::ToggleResult::Failed:
            juce::AlertWindow::showMessageBoxAsync(
                juce::MessageBoxIconType::WarningIcon, "Launching example failed!",
                "Launching the example application failed. Please report this issue if it keeps happening.", "OK");
            break;
        case ExampleProcess::ToggleResult::Stopped:
            break;
    }
}

void Application::Pimpl::OnTraceFileDeleted(const SourceSelectionTraceFileDeleted&)
{
    RefreshSources();
}

void Application::Pimpl::OnSelectionCompleted(const SourceSelectionCompleted& event)
{
    if(event.source.kind == AvailableDataSource::Kind::TraceFile)
    {
        (void)config.AddRecentTraceFile(event.source.path);
    }
    StartSession(event.source);
}

void Application::Pimpl::OnLaunchSampler(const SourceSelectionLaunchSampler&)
{
    if(samplerWindow == nullptr || samplerWindow->GetURL().isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync(
            juce::MessageBoxIconType::WarningIcon, TRANS("Sampler not available"),
            TRANS("The sampler is not available: the viewer could not open its local port for the sampler page. The "
                  "log says why."),
            TRANS("OK"));
        return;
    }
    // Every showing starts the page afresh.
    samplerWindow->LoadPage();
    samplerWindow->setVisible(true);
    samplerWindow->toFront(true);
}

void Application::Pimpl::OnSamplingStarted(const RESTSamplingStarted& event)
{
    if(samplerWindow != nullptr)
    {
        samplerWindow->LoadPage();
        samplerWindow->setVisible(false);
    }
    StartSession(AvailableDataSource(event.endpoint, event.applicationName));
}

void Application::Pimpl::OnPreferencesChanged(const PreferencesWindowChanged&)
{
    discovery.SetIgnoredAdapters(config.ignoredAdapters);
    if(!discovery.SetEnabled(config.networkingEnabled))
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::Application::Pimpl::OnPreferencesChanged: discovery could "
                                                  "not be started again.");
    }
    // The new settings count from the next probe, which goes out at once.
    discovery.ProbeSoon();
    if(mainWindow != nullptr)
    {
        mainWindow->sourceSelectionView.networkingEnabled = config.networkingEnabled;
    }
}

void Application::Pimpl::OnDisconnectSession(const MenuDisconnectSession&)
{
    DisconnectSession();
}

void Application::Pimpl::OnCloseSession(const MenuCloseSession&)
{
    // Only an open session can be closed; the menu enables "Close" only then.
    if(sessionStore != nullptr || stateController != nullptr || saving)
    {
        CloseSession();
    }
}

void Application::Pimpl::OnSaveSession(const SaveSessionDialogSave& event)
{
    if(saving)
    {
        // One save at a time; the dialog posts no second one while it saves.
        return;
    }
    if(sessionStore == nullptr)
    {
        // The session closed before its save came up: the dialog leaves its saving state.
        if(saveSessionDialog != nullptr)
        {
            saveSessionDialog->EndSaving();
        }
        return;
    }
    if(RunSave(event))
    {
        if(saveSessionDialog != nullptr && saveSessionDialog->isVisible())
        {
            saveSessionDialog->setVisible(false);
        }
        RefreshSources();
    }
    if(quitAfterSave)
    {
        // Nothing else runs after a quit that waited for the save.
        eventsAfterSave.clear();
        juce::JUCEApplication::quit();
        return;
    }
    // What waited for the save runs now, in the order it came.
    std::vector<std::unique_ptr<UIEvent>> waiting = std::move(eventsAfterSave);
    eventsAfterSave.clear();
    for(std::unique_ptr<UIEvent>& waitingEvent : waiting)
    {
        Post(std::move(waitingEvent));
    }
}

bool Application::Pimpl::RunSave(const SaveSessionDialogSave& event)
{
    if(IsLiveConnected())
    {
        (void)liveClient->Disconnect();
        StopSamplingSession();
        if(mainWindow != nullptr)
        {
            mainWindow->SetSessionMenuState(true, true, false, true);
        }
    }
    saving = true;
    if(saveSessionDialog != nullptr)
    {
        saveSessionDialog->BeginSaving();
    }

    std::atomic<float> progress{0.01f};
    const File storeFolder = sessionStore->GetFolder();
    const std::string tracesFolder = GetTracesFolder();
    ProfilerOutputTCPClient* client = liveClient.get();
    ProfilerDataServer* server = GetDataServer();
    Future<bool> result = TaskThreadPool::GetInstance().Post(
        [&progress, &event, storeFolder, tracesFolder, client, server]
        {
            // No file is copied while it is still written: the live client hands in its last data first, and a
            // running import finishes.
            if(client != nullptr && !client->WaitUntilEnded(kLiveClientEndTimeoutMs))
            {
                Logger::GetInstance().Log(LogLevel::WARN, "Saving while the live connection is still ending.");
            }
            while(client == nullptr && server != nullptr &&
                  server->GetStatus() == DataServerStatus::FileReadingInProgress)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return SaveSession(storeFolder, tracesFolder, event.name, event.archive, progress);
        });

    juce::MessageManager* messages = juce::MessageManager::getInstance();
    while(!result.IsReady())
    {
        // After a request to quit the message loop turns no more; the save still runs to its end.
        if(messages->hasStopMessageBeenSent())
        {
            result.Wait();
            break;
        }
        messages->runDispatchLoopUntil(10);
        if(saveSessionDialog != nullptr)
        {
            saveSessionDialog->SetProgress(progress.load(std::memory_order_relaxed));
        }
    }
    const bool saved = result.Get().value_or(false);
    if(saved)
    {
        Logger::GetInstance().Log(LogLevel::INFO, "Session saved as '", event.name, event.archive ? ".vtr'." : "/'.");
    }

    saving = false;
    if(saveSessionDialog != nullptr)
    {
        saveSessionDialog->SetProgress(1.0f);
        saveSessionDialog->EndSaving();
    }
    return saved;
}

void Application::Pimpl::OnEventsDrained()
{
    RefreshMainWindow();
}

void Application::Pimpl::RefreshMainWindow()
{
    if(mainWindow != nullptr && mainWindow->IsContentShowing(mainWindow->sourceSelectionView))
    {
        RefreshSources();
    }
    ApplyStateToPanels();
}

void Application::Pimpl::RefreshSources()
{
    if(mainWindow == nullptr)
    {
        return;
    }
    mainWindow->sourceSelectionView.SetDataSources(
        CollectDataSources(discovery.GetServers(), GetLocalHostName(), GetTracesFolder(), config.recentTraceFiles));
}

void Application::Pimpl::ApplyStateToPanels()
{
    if(mainWindow == nullptr || stateController == nullptr)
    {
        return;
    }
    ProfilerView& view = mainWindow->profilerView;
    if(!mainWindow->IsContentShowing(view))
    {
        return;
    }
    SnapshotSlot& slot = stateController->GetGuiSlot();
    const StateSnapshot* held = slot.GetCurrent();
    StateSnapshot* snapshot = slot.TakeNewest();
    if(snapshot == nullptr)
    {
        return;
    }
    if(snapshot != held)
    {
        view.connectionStatus.SetState(*snapshot);
        view.activeMetrics.SetState(*snapshot);
        view.timeline.GetToolbar().SetState(*snapshot);
        view.timeline.paused = snapshot->timeline->paused;
        const VulkanView& vulkanView = view.timeline.GetView();
        if(vulkanView.getWidth() != snapshot->session->timelineWidth ||
           vulkanView.getHeight() != snapshot->session->timelineHeight)
        {
            // Through the timeline's own sink, the way the component posts its size.
            PostToEnclosingSink(view.timeline,
                                std::make_unique<SetTimelineSize>(vulkanView.getWidth(), vulkanView.getHeight()));
        }
        view.hotPathSelection.SetState(*snapshot);
        view.timelineSelection.SetState(*snapshot);
    }
    if(metricLists.Update(snapshot->reader))
    {
        view.counterList = metricLists.GetCounters();
        view.channelList = metricLists.GetActivityChannels();
        view.availableMetrics.SetCounters(view.counterList);
        view.availableMetrics.SetActivityChannels(view.channelList);
    }
}

} // namespace orle
