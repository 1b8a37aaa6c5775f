/*
 * Runs update checks on a worker thread and hands their results back to the GUI thread. Check
 * marks the checker busy and hands a job to Worker::Request, which stores it under the worker's
 * lock and wakes the thread. Run takes the job, fetches and evaluates the appcast, and posts the
 * result through JUCE's message queue with a weak reference. OnCheckFinished then clears the busy
 * flag and resets the presentation for the next check. The checker's own fields are touched only
 * on the GUI thread; the job slot is the only state the two threads share.
 */
#include "Update/UpdateChecker.h"

#include "Update/Appcast.h"
#include "Update/UpdateDialogs.h"
#include "Update/UpdateSettings.h"

#include "Core/ApplicationInfo.h"
#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Core/Thread.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace orle
{

// The thread that runs the checks: it sleeps on its wake event until a job arrives, fetches and reads the appcast,
// and posts the result to the GUI thread. Owns the download, so the checker can cancel it; points to the checker only
// through the weak reference, which only the GUI thread reads.
class UpdateChecker::Worker final : public Thread
{
public:
    Worker(juce::WeakReference<UpdateChecker> owner, AppcastDownload::Schemes schemes, uint32_t timeoutMs)
        : Thread("UpdateCheck")
        , m_owner(std::move(owner))
        , m_schemes(schemes)
        , m_timeoutMs(timeoutMs)
    {
    }

    ~Worker() override
    {
        // Cancel comes first so that a Fetch still in the network returns promptly instead of
        // running to its timeout before the join.
        m_download.Cancel();
        static_cast<void>(StopAndWait(kNoTimeout));
    }

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Request(std::string address, std::string runningVersion)
    {
        {
            const std::lock_guard lock(m_lock);
            // A new job replaces one not yet taken. The checker requests only when no check is
            // running, so at most one job waits here.
            m_job = Job{std::move(address), std::move(runningVersion)};
        }
        GetWakeEvent().Set();
    }

private:
    struct Job
    {
        std::string address;
        std::string runningVersion;
    };

    void Run() override
    {
        while(!IsStopRequested())
        {
            std::optional<Job> job;
            {
                const std::lock_guard lock(m_lock);
                // The swap takes the job and leaves the slot empty, so each job runs once.
                job.swap(m_job);
            }
            if(!job)
            {
                GetWakeEvent().Wait();
                continue;
            }
            const UpdateCheckResult result = CheckNow(*job);
            // A stop during the check means the checker is being destroyed, so nothing is posted.
            if(IsStopRequested())
            {
                break;
            }
            juce::MessageManager::callAsync(
                [owner = m_owner, result]
                {
                    if(UpdateChecker* checker = owner.get())
                    {
                        checker->OnCheckFinished(result);
                    }
                });
        }
    }

    [[nodiscard]] UpdateCheckResult CheckNow(const Job& job)
    {
        const std::optional<std::string> appcast = m_download.Fetch(job.address, m_schemes, m_timeoutMs);
        if(!appcast)
        {
            // Fetch has already logged why. The default result's outcome is Failed.
            return {};
        }
        const UpdateCheckResult result = EvaluateAppcast(*appcast, job.runningVersion);
        if(result.outcome == UpdateCheckResult::Outcome::Failed)
        {
            String address(job.address);
            Escape(address);
            Logger::GetInstance().Log(LogLevel::WARN, "orle::UpdateChecker: The appcast from '", address,
                                      "' could not be read.");
        }
        return result;
    }

    const juce::WeakReference<UpdateChecker> m_owner;
    const AppcastDownload::Schemes m_schemes;
    const uint32_t m_timeoutMs;
    AppcastDownload m_download;
    std::mutex m_lock;
    // Written by Request on the GUI thread and emptied by Run, always under m_lock.
    std::optional<Job> m_job;
};

UpdateChecker::UpdateChecker(UpdateDetails details)
    : UpdateChecker(details, Options{GetDefaultSettingsFile(details), std::make_unique<UpdateDialogs>()})
{
}

UpdateChecker::UpdateChecker(UpdateDetails details, Options options)
    : m_details(std::move(details))
    , m_settingsFile(std::move(options.settingsFile))
    , m_presenter(std::move(options.presenter))
    , m_schemes(options.schemes)
    , m_timeoutMs(options.timeoutMs)
    , m_automaticChecks(ReadAutomaticUpdateChecks(m_settingsFile))
{
    // OnCheckFinished calls the presenter without a null check, so a null one is refused here.
    Require(m_presenter != nullptr, "orle::UpdateChecker: a checker needs a presenter");
}

UpdateChecker::~UpdateChecker()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Cancels and joins; a result the worker posted before it stopped finds the weak reference cleared.
    m_worker.reset();
}

void UpdateChecker::SetAppcastURL(std::string address)
{
    JUCE_ASSERT_MESSAGE_THREAD
    m_appcastAddress = std::move(address);
}

void UpdateChecker::Start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if(m_worker != nullptr)
    {
        return;
    }
    auto worker = std::make_unique<Worker>(juce::WeakReference<UpdateChecker>(this), m_schemes, m_timeoutMs);
    try
    {
        // The worker is stored only after the thread started, so a failed start leaves m_worker
        // null and Check keeps refusing.
        worker->Start();
    }
    catch(const std::system_error& error)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::UpdateChecker::Start: Cannot start the update thread (",
                                  error.what(), ").");
        return;
    }
    m_worker = std::move(worker);
}

bool UpdateChecker::SetAutomaticChecks(bool enabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    m_automaticChecks = enabled;
    // The switch is set before writing, so a failed write still changes it for this run.
    return WriteAutomaticUpdateChecks(m_settingsFile, enabled);
}

void UpdateChecker::CheckWithoutUI()
{
    Check(Presentation::NewerVersionOnly);
}

void UpdateChecker::CheckWithUI()
{
    Check(Presentation::Everything);
}

File UpdateChecker::GetDefaultSettingsFile(const UpdateDetails& details)
{
    ApplicationInfo application;
    application.vendor = String(details.company);
    application.product = String(details.product);
    return application.GetLocalDataFolder().Join(kUpdateSettingsFileName);
}

void UpdateChecker::Check(Presentation presentation)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if(m_worker == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::UpdateChecker::Check: Not started; no check is made.");
        return;
    }
    if(presentation == Presentation::Everything)
    {
        // A request can raise the presentation but never lower it. Example: a menu check arriving
        // during the start-up check sets Everything, and the running check's result then shows its
        // dialogs.
        m_presentation = Presentation::Everything;
    }
    if(m_checking)
    {
        // The request joins the running check instead of starting another.
        return;
    }
    m_checking = true;
    // The address and version are copied now, so a later SetAppcastURL affects only the next
    // check.
    m_worker->Request(m_appcastAddress, m_details.version);
}

void UpdateChecker::OnCheckFinished(const UpdateCheckResult& result)
{
    JUCE_ASSERT_MESSAGE_THREAD
    m_checking = false;
    // The exchange reads the presentation for this result and resets it for the next check in one
    // step.
    const bool everything = std::exchange(m_presentation, Presentation::NewerVersionOnly) == Presentation::Everything;
    switch(result.outcome)
    {
        case UpdateCheckResult::Outcome::NewerVersion:
            // A newer release is shown whatever the presentation.
            m_presenter->ShowNewerVersion(m_details, result.offer);
            break;
        case UpdateCheckResult::Outcome::UpToDate:
            if(everything)
            {
                m_presenter->ShowUpToDate(m_details);
            }
            break;
        case UpdateCheckResult::Outcome::Failed:
            if(everything)
            {
                m_presenter->ShowCheckFailed(m_details);
            }
            break;
    }
}

} // namespace orle
