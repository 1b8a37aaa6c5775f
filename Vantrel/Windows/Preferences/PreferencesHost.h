#pragma once

#include "Core/File.h"
#include "Data/Live/NetworkAdapter.h"

#include <string>
#include <vector>

namespace orle
{

class AppConfig;
class EventSink;

// What the preference pages need of the application: the configuration record they edit and save, the event sink
// they tell of network changes, the update checker's automatic-check switch, the network adapters, the log file and
// the feedback service. The application object lies above the windows layer, so the pages reach it only through
// this interface; tests give the pages a host of their own.
//
// The host outlives the preferences window; the pages keep a plain, non-owning pointer to it. GUI thread only.
class PreferencesHost
{
public:
    // The configuration record; its setters and Save write "AppConfig.xml".
    [[nodiscard]] virtual AppConfig& GetConfig() = 0;

    // The application's event sink.
    [[nodiscard]] virtual EventSink& GetEventSink() = 0;

    // The update checker's switch for a silent check at start-up. It is kept in the checker's own settings file,
    // never in "AppConfig.xml".
    [[nodiscard]] virtual bool GetAutomaticUpdateChecks() = 0;
    virtual void SetAutomaticUpdateChecks(bool enabled) = 0;

    // The local network adapters, "Localhost" first.
    [[nodiscard]] virtual std::vector<NetworkAdapter> GetNetworkAdapters() = 0;

    // The viewer's log file, "log.log" in the local data folder.
    [[nodiscard]] virtual File GetLogFile() = 0;

    // The feedback service's base address (its path ends in "/vantrel"); the form goes to "ProcessFeedback.php"
    // below it.
    [[nodiscard]] virtual std::string GetFeedbackServiceAddress() = 0;

protected:
    PreferencesHost() = default;
    ~PreferencesHost() = default;
    PreferencesHost(const PreferencesHost&) = default;
    PreferencesHost& operator=(const PreferencesHost&) = default;
};

} // namespace orle
