/*
 * Drives the viewer's lifetime under the JUCE application framework. The constructor builds the
 * private part in the reserved storage and attaches the console writer, the log-file writer and
 * the crash handler. initialise loads the settings, loads the instrumentation library and calls
 * its vtInitialize, then starts graphics, the UI and server discovery, and finally queues the
 * command line. shutdown stops discovery, rendering and the session before releasing the UI and
 * engine and saving the settings, and the destructor tears down the private part last. A start-up
 * step that fails goes through FailStartup, whose quit request waits while a session save runs.
 */
#include "App/Application.h"

#include "App/ApplicationPimpl.h"
#include "App/CacheFolder.h"
#include "App/CommandLine.h"
#include "App/GraphicsStartup.h"
#include "Core/ApplicationInfo.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Core/MainThread.h"
#include "Core/OutputStreamFile.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

namespace orle
{

// The private part is placement-constructed in m_pimplStorage, so these checks stop the build when
// it no longer fits the reserved size or alignment.
static_assert(sizeof(Application::Pimpl) <= Application::kPimplStorageSize,
              "the private part outgrew the room the application object reserves for it");
static_assert(alignof(Application::Pimpl) <= alignof(std::max_align_t));

namespace
{

// The version word the viewer hands to the instrumentation library: 2.0.0.
constexpr int32_t kVtApiVersion = 0x02000000;

} // namespace

Application::Application(CrashReportInfo crashReportInfo)
{
    // Built first, because every step below reaches its members through m_pimpl.
    m_pimpl = new(m_pimplStorage) Pimpl(*this, std::move(crashReportInfo));
    (void)MainThread::GetInstance();

    Logger& logger = Logger::GetInstance();
    logger.AddWriter(&m_pimpl->consoleWriter);
    // Without a log file (a folder that cannot be written) the viewer still logs to the console.
    const ApplicationInfo& info = *ApplicationInfo::GetCurrent();
    if(std::unique_ptr<OutputStream> stream = OutputStreamFile::Open(info.GetLocalDataFolder().Join("log.log")))
    {
        // The writer takes ownership of the stream, and the private part holds the writer, so the
        // logger's pointer stays valid until the destructor detaches it.
        m_pimpl->logFileWriter = std::make_unique<TextWriterPlainTextFile>(std::move(stream));
        logger.AddWriter(m_pimpl->logFileWriter.get());
    }
    logger.EnableLevels(uint8_t(LogLevel::INFO) | uint8_t(LogLevel::WARN) | uint8_t(LogLevel::ERRR));
    logger.Log(LogLevel::INFO, "Logging started for ", info.product, " v", info.version.ToString());

    // The log file is registered with the crash handler so a crash report gathers it; a failed
    // registration is not treated as an error.
    m_pimpl->crashReporting =
        std::make_unique<CrashHandler>(m_pimpl->crashReportInfo, info.GetTempFolder(), info.GetLocalDataFolder());
    (void)m_pimpl->crashReporting->AddFile(info.GetLocalDataFolder().Join("log.log").GetPath());
}

Application::~Application()
{
    Logger& logger = Logger::GetInstance();
    // Detached first because the console writer lives inside the private part, which is destroyed
    // below.
    logger.RemoveWriter(&m_pimpl->consoleWriter);
    // Kept until the private part is gone, so that what its teardown logs still reaches the file.
    std::unique_ptr<TextWriterPlainTextFile> logFile = std::move(m_pimpl->logFileWriter);
    m_pimpl->sessionStore.reset();
    // Reads config, so it must run before the private part's destructor call.
    ClearCacheOnShutdown(m_pimpl->config);
    m_pimpl->crashReporting.reset();
    // An explicit destructor call pairs with the placement new in the constructor; the storage is
    // a member and is not freed.
    m_pimpl->~Pimpl();
    m_pimpl = nullptr;
    // Detached after the private part is gone but before the writer is destroyed, so the logger
    // never holds a dangling writer.
    if(logFile != nullptr)
    {
        logger.RemoveWriter(logFile.get());
        logFile.reset();
    }
}

const juce::String Application::getApplicationName()
{
    return juce::String(ApplicationInfo::GetCurrent()->product);
}

const juce::String Application::getApplicationVersion()
{
    return juce::String(ApplicationInfo::GetCurrent()->version.ToString());
}

void Application::initialise(const juce::String&)
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Initializing Application");
    logger.Log(LogLevel::INFO, "Running deployment build.");

    Pimpl& pimpl = *m_pimpl;
    // A failed Save of the defaults is ignored; the run continues with them.
    if(!pimpl.config.Load(pimpl.config))
    {
        (void)pimpl.config.Save();
    }
    // Sessions keep their data there; a folder that is not the user's own is logged and not used.
    (void)PrepareCacheFolder(pimpl.config.GetCacheFolder());

    // The library comes from the executable's folder. A missing library, a missing vtInitialize
    // symbol and a null backend all end in the same failure below.
    pimpl.instrumentationLibrary = DynamicLibrary::Load(Pimpl::GetInstrumentationLibraryPath().GetPath());
    if(pimpl.instrumentationLibrary)
    {
        if(auto initialize =
               reinterpret_cast<decltype(&vtInitialize)>(pimpl.instrumentationLibrary->GetSymbol("vtInitialize")))
        {
            pimpl.backend = initialize(kVtApiVersion, &OnVtApiLogMessage);
        }
    }
    if(pimpl.backend == nullptr)
    {
        scope.EndWithMessage(LogLevel::ERRR, "Initialization failed, VtApi initialization failed.");
        FailStartup("VtApi initialization Failed.\nPlease contact support.");
        return;
    }

    if(pimpl.config.instrumentSelf)
    {
        logger.Log(LogLevel::WARN, "Failed enabling self instrumentaion, continuing without it.");
    }

    // Must come before CreateUI, which dereferences the engine's output manager and the render
    // thread.
    if(!pimpl.InitGraphics())
    {
        scope.EndWithMessage(LogLevel::ERRR, "Initialization failed, graphics initialization failed.");
        FailStartup("Initializing Graphics Failed.\nPlease contact support.");
        return;
    }

    pimpl.CreateUI();

    // The ignored adapters are set before discovery is enabled, so even the first discovery skips
    // them.
    pimpl.discovery.SetIgnoredAdapters(pimpl.config.ignoredAdapters);
    if(!pimpl.discovery.SetEnabled(pimpl.config.networkingEnabled))
    {
        scope.EndWithMessage(LogLevel::ERRR, "Initialization failed, failed starting server discovery.");
        FailStartup("Failed starting server discovery.\nPlease contact support.");
        return;
    }

    // 500 ms gives the 2 Hz housekeeping done in timerCallback.
    startTimer(500);

    std::vector<std::string> arguments;
    for(const juce::String& parameter : getCommandLineParameterArray())
    {
        arguments.push_back(parameter.toStdString());
    }
    // Posted only once the UI and discovery exist.
    PostCommandLine(pimpl, std::move(arguments));

    scope.EndWithMessage(LogLevel::INFO, "Application initialization succeeded.");
}

void Application::FailStartup(const char* boxText)
{
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Vantrel Startup Failed", boxText, "Quit");
    // The status is set before the quit request, so it holds whether the quit happens now or after
    // a save.
    setApplicationReturnValue(kStartupFailedExitStatus);
    systemRequestedQuit();
}

void Application::systemRequestedQuit()
{
    // While a save runs, the request is only recorded in quitAfterSave.
    if(m_pimpl->IsSaving())
    {
        m_pimpl->quitAfterSave = true;
        Logger::GetInstance().Log(LogLevel::INFO, "Quitting once the session is saved.");
        return;
    }
    quit();
}

void Application::shutdown()
{
    Pimpl& pimpl = *m_pimpl;
    // Discovery and rendering stop before the state controller, so nothing feeds or draws from
    // session state while it is released.
    pimpl.StopExample();
    if(pimpl.discovery.IsRunning())
    {
        pimpl.discovery.Stop();
    }
    pimpl.StopRenderThread();
    if(pimpl.stateController != nullptr)
    {
        // No time limit; a join that fails is logged by the thread.
        (void)pimpl.stateController->StopOrTerminate(Thread::kNoTimeout);
    }
    // No view keeps session data past the session.
    pimpl.loadProgressView.ConsumeState(StateSnapshot());
    // Each view gets an empty snapshot to drop its session data before the controller that
    // produced it is reset.
    for(VtView* view : {pimpl.timelineView.get(), pimpl.hotPathView.get()})
    {
        if(view != nullptr)
        {
            view->ConsumeState(StateSnapshot());
        }
    }
    // The dispatcher's pointer is cleared before the controller is destroyed, so no event reaches
    // a deleted controller.
    pimpl.events.SetStateController(nullptr);
    pimpl.stateController.reset();
    pimpl.liveClient.reset();
    if(pimpl.backend != nullptr)
    {
        if(IVtApiSamplingServer* sampling = pimpl.backend->GetSamplingServer())
        {
            (void)sampling->StopSession();
        }
    }
    pimpl.traceImporter.reset();
    pimpl.sessionImporter.reset();
    pimpl.DestroyUI();
    // The outputs the windows destroyed while a frame used them are deleted by the next pump.
    MainThread::GetInstance().Pump();
    // The render thread object goes only after that pump, then the views and the overlay, and then
    // the engine they render with.
    pimpl.renderThread.reset();
    pimpl.hotPathView.reset();
    pimpl.timelineView.reset();
    pimpl.statsOverlay.reset();
    pimpl.fontManager.Reset();
    // The engine is the last graphics object to go; the settings, including the window bounds
    // stored by DestroyUI, are saved after it.
    pimpl.engine.reset();
    (void)pimpl.config.Save();
}

void Application::BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData)
{
    // Runs on the render thread and forwards to frameHook, whose display scale CreateUI keeps
    // current.
    m_pimpl->frameHook.BuildFrameGraph(builder, frameData);
}

void Application::timerCallback()
{
    MainThread::GetInstance().Pump();
    Pimpl& pimpl = *m_pimpl;
    // Without a live client, housekeeping gets a null server address.
    const std::string* liveServer =
        pimpl.liveClient != nullptr ? &pimpl.liveClient->GetServerAddress().address.text : nullptr;
    RunGraphicsHousekeeping(pimpl.engine.get(), pimpl.renderThread.get(), liveServer);
    pimpl.RefreshMainWindow();
}

} // namespace orle
