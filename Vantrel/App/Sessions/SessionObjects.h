#pragma once

#include "App/AvailableDataSource.h"
#include "Core/DateTime.h"
#include "Core/File.h"
#include "Data/Live/DiscoveredServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orle
{

class AsyncUpdateTrigger;
class ProfilerData;
class ProfilerOutputCTraceClient;
class ProfilerOutputTCPClient;
class ProfilerOutputVtTrace;
class StateController;
class TransferManager;

// The objects of one open session: the store in its own cache folder, the one data server that fills it (the live
// client for a discovered program or a sampling session, a trace importer for a Chrome-trace file, a session
// importer for a saved session) and the running state controller that turns the store into snapshots.
//
// Owns all of them. The members are declared so that the default order of destruction is a safe one (controller,
// data server, store), and the move assignment destroys the objects it replaces in that order before it takes the
// new ones, so that no controller or data server outlives the store it reads. GUI thread only; the render thread,
// which reads the controller's slot, must be stopped by the caller before the objects go.
struct SessionObjects
{
    std::unique_ptr<ProfilerData> store;
    std::unique_ptr<ProfilerOutputTCPClient> liveClient;
    std::unique_ptr<ProfilerOutputCTraceClient> traceImporter;
    std::unique_ptr<ProfilerOutputVtTrace> sessionImporter;
    std::unique_ptr<StateController> stateController;
    // The controller's description of the source, shown by the session view.
    std::string name;
    AvailableDataSource::Kind kind = AvailableDataSource::Kind::SavedSession;

    SessionObjects();
    ~SessionObjects();
    SessionObjects(SessionObjects&& other) noexcept;
    SessionObjects& operator=(SessionObjects&& other) noexcept;
    SessionObjects(const SessionObjects&) = delete;
    SessionObjects& operator=(const SessionObjects&) = delete;

    // True while the objects of a session are held.
    [[nodiscard]] bool IsOpen() const { return store != nullptr; }

    // Destroys the objects in a safe order (controller stopped first, store last) and leaves this empty.
    void Reset();
};

// What starting a session reads of the application, handed over by value so that the start depends on nothing else.
struct SessionContext
{
    explicit SessionContext(AsyncUpdateTrigger& trigger)
        : updateTrigger(trigger)
    {
    }

    // The configuration's cache folder; every session gets a new folder inside it.
    File cacheFolder;
    // A copy of the discovery service's list, taken when the user chose the source.
    std::vector<DiscoveredServer> discoveredServers;
    // This host's name (SocketUtils::GetHostName); empty when unknown.
    std::string localHostName;
    // The engine's transfer manager for the data servers' GPU uploads (not owned, outliving the session); null
    // builds snapshots without GPU data.
    TransferManager* transfers = nullptr;
    // Triggered by the state controller at every publication (not owned, outliving the session).
    AsyncUpdateTrigger& updateTrigger;
    // Ends the instrumentation library's sampling session; called when a sampling session cannot be opened. May be
    // empty.
    std::function<void()> stopSampling;
    // The time that names the session folder; the current UTC time when empty.
    std::optional<DateTime> startTime;
};

// Why a session did not start. The start logs its errors itself; the caller shows the box.
struct SessionStartFailure
{
    // The text of the warning box the user sees, or none when the failure shows no box.
    std::optional<std::string> messageBoxText;
    // The error line the start logged, or empty when it logged none of its own.
    std::string loggedError;
};

using SessionStartResult = std::variant<SessionObjects, SessionStartFailure>;

// The title of the warning box of a failed start.
inline constexpr const char* kSessionStartFailedTitle = "Starting Session Failed";

// Builds the objects of a session for source and starts its state controller. Everything is made in locals and
// handed over only when all of it succeeded: a failed start returns no object, and the session folder it created
// (only that one, never the cache folder or a folder that was there before) is deleted again. A discovered program
// is looked up by application name, host name (this host's for a LocalApplication) and process id, so that the row
// the user chose is the one connected to. GUI thread.
[[nodiscard]] SessionStartResult StartSessionObjects(const AvailableDataSource& source, const SessionContext& context);

// Ends a session: the state controller stopped and destroyed, then the live client, then the sampling session stopped
// (stopSampling, when given, is called whatever the kind), then the importers and the store. Leaves objects empty.
// The caller stops the render thread first. GUI thread.
void CloseSessionObjects(SessionObjects& objects, const std::function<void()>& stopSampling);

} // namespace orle
