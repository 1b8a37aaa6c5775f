#pragma once

#include "Update/AppcastDownload.h"
#include "Update/UpdatePresenter.h"

#include "Core/File.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orle
{

// Looks for a newer release of the viewer. The application tells it who it is (UpdateDetails) and which appcast to
// read (GetAppcastURL of the configured channel), starts it, and asks for a check: silently at start-up when the
// automatic switch is on, with dialogs from the menu. A check fetches the appcast over https on a worker thread
// (AppcastDownload), reads it and compares versions (EvaluateAppcast), and hands the result to the GUI thread, where
// the presenter shows it: a newer release always, "up to date" and a failure only when the user asked for the check
// (a silent check that fails leaves only its warning in the log). Nothing is ever downloaded beyond the appcast, and
// nothing is installed or run.
//
// One check runs at a time. A check asked for while one runs joins it: the running check's result is shown as the
// stricter of the two requests wants it (a menu check during the start-up check gets its dialogs).
//
// Owns the presenter, the worker thread ("UpdateCheck", started by Start) and the automatic switch, which lives in
// its own settings file (UpdateSettings.h) and never in "AppConfig.xml". Results travel to the GUI thread through
// JUCE's message queue with a weak reference, so a result that arrives after the checker is gone is dropped. The
// destructor cancels a running download and joins the worker; libcurl notices the cancellation within about a
// second, so closing the viewer during a check waits no longer than that.
//
// GUI thread only (the JUCE message thread), construction and destruction included.
class UpdateChecker
{
public:
    static constexpr uint32_t kDefaultTimeoutMs = 20000;

    struct Options
    {
        // The automatic switch's file.
        File settingsFile;
        // Shows the results; never null.
        std::unique_ptr<UpdatePresenter> presenter;
        // The viewer reads its appcast over https only; tests use a plain HTTP server on 127.0.0.1.
        AppcastDownload::Schemes schemes = AppcastDownload::Schemes::HttpsOnly;
        // For connecting and again for the whole answer.
        uint32_t timeoutMs = kDefaultTimeoutMs;
    };

    // The viewer's checker: its switch in "UpdateSettings.xml" in the local data folder named after the details'
    // company and product, its dialogs UpdateDialogs, https only.
    explicit UpdateChecker(UpdateDetails details);
    UpdateChecker(UpdateDetails details, Options options);
    ~UpdateChecker();

    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // The appcast that later checks read (GetAppcastURL of the update channel). A check without an address fails.
    void SetAppcastURL(std::string address);

    // Starts the worker thread; until then checks are refused (logged). A second call does nothing. When the system
    // cannot create the thread, the failure is logged and checks stay refused.
    void Start();

    // The switch for a silent check at start-up, as read from the settings file at construction and set since.
    [[nodiscard]] bool GetAutomaticChecks() const { return m_automaticChecks; }

    // Changes the switch and writes the settings file at once. False when the file could not be written (logged);
    // the switch holds the new value for this run all the same.
    [[nodiscard]] bool SetAutomaticChecks(bool enabled);

    // A check that shows only a newer release.
    void CheckWithoutUI();

    // A check that also says "up to date" or that the check failed.
    void CheckWithUI();

    // True from a check request until its result has been handled on the GUI thread.
    [[nodiscard]] bool IsChecking() const { return m_checking; }

    // "UpdateSettings.xml" in the local data folder of the details' company and product.
    [[nodiscard]] static File GetDefaultSettingsFile(const UpdateDetails& details);

private:
    enum class Presentation : uint8_t
    {
        NewerVersionOnly,
        Everything,
    };

    class Worker;

    void Check(Presentation presentation);
    void OnCheckFinished(const UpdateCheckResult& result);

    const UpdateDetails m_details;
    const File m_settingsFile;
    const std::unique_ptr<UpdatePresenter> m_presenter;
    const AppcastDownload::Schemes m_schemes;
    const uint32_t m_timeoutMs;
    std::string m_appcastAddress;
    bool m_automaticChecks = true;
    bool m_checking = false;
    // What the running check's result will show: the strictest request since it started.
    Presentation m_presentation = Presentation::NewerVersionOnly;
    std::unique_ptr<Worker> m_worker;

    JUCE_DECLARE_WEAK_REFERENCEABLE(UpdateChecker)
};

} // namespace orle
