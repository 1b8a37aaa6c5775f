/*
 * Starts and ends the objects of one profiling session. StartSessionObjects rejects unknown kinds,
 * looks up a discovered program before anything is made on disk, records whether the session
 * folder was already there, and prepares the cache folder. BuildStoreAndServer then fills a local
 * SessionObjects with the store and one data server. On a failure those objects are reset, only a
 * folder this start created is deleted, and a sampling session is stopped. On success a
 * StateController is built over the store and the server GetDataServer picks, then started and
 * handed back. Reset, move assignment and CloseSessionObjects all tear down in the order
 * controller, data server, store.
 */
#include "App/Sessions/SessionObjects.h"

#include "App/Sessions/DataSourceList.h"

#include "App/CacheFolder.h"
#include "Core/Logger.h"
#include "Data/Import/ProfilerOutputCTraceClient.h"
#include "Data/Import/ProfilerOutputVtTrace.h"
#include "Data/Live/ProfilerOutputTCPClient.h"
#include "Data/Store/ProfilerData.h"
#include "State/StateController.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace orle
{

namespace
{

// kCacheFailedText, kApplicationGoneText and kConnectFailedText become warning-box text;
// kUnknownKindText, kPreExistingFolderText and the prefix are used as the logged error line.
constexpr const char* kCacheFailedText = "Cannot start profiling, could not create data cache.";
constexpr const char* kApplicationGoneText = "Cannot start profiling, selected application could no longer be found.";
constexpr const char* kConnectFailedText = "Cannot start profiling, failed to connect to remote application.";
constexpr const char* kUnknownKindText = "Cannot start profiling, unsure what kind of profiling was selected.";
constexpr const char* kPreExistingFolderText = "Cannot create ProfilerData in pre-existing folder.";
constexpr const char* kStoreFailedPrefix = "Failed creating profiler data cache in ";

// The switch has no default, so a value outside the five enumerators falls through to false and
// the start fails before touching disk.
bool IsKnownKind(AvailableDataSource::Kind kind)
{
    switch(kind)
    {
        case AvailableDataSource::Kind::SavedSession:
        case AvailableDataSource::Kind::TraceFile:
        case AvailableDataSource::Kind::LocalApplication:
        case AvailableDataSource::Kind::RemoteApplication:
        case AvailableDataSource::Kind::SamplingSession:
            return true;
    }
    return false;
}

// Only these two kinds are matched against the discovery list; a SamplingSession is never looked
// up and connects to source.endpoint instead.
bool IsDiscoveredKind(AvailableDataSource::Kind kind)
{
    return kind == AvailableDataSource::Kind::LocalApplication || kind == AvailableDataSource::Kind::RemoteApplication;
}

// The state controller's description of the source.
std::string MakeSessionName(const AvailableDataSource& source)
{
    switch(source.kind)
    {
        // A saved session given as a directory path is named by its folder, any other path by its
        // file name.
        case AvailableDataSource::Kind::SavedSession:
        {
            const File path(source.path);
            return path.IsDirectoryPath() ? path.GetFolderName() : path.GetFileName();
        }
        case AvailableDataSource::Kind::TraceFile:
            return File(source.path).GetFileName();
        case AvailableDataSource::Kind::RemoteApplication:
            return source.applicationName + " @ " + source.hostName;
        case AvailableDataSource::Kind::LocalApplication:
        case AvailableDataSource::Kind::SamplingSession:
            return source.applicationName;
    }
    // Reached only for a value outside the enumerators; the session then has an empty name.
    return {};
}

// Logs error at ERRR and returns it as loggedError too, so the caller can tell a logged failure
// from one with an empty loggedError.
SessionStartFailure LogFailure(std::optional<std::string> messageBoxText, std::string error)
{
    Logger::GetInstance().Log(LogLevel::ERRR, error);
    return SessionStartFailure{std::move(messageBoxText), std::move(error)};
}

// The session folder and whether this start made it: only a folder made here is deleted when the start fails.
class SessionFolder
{
public:
    // Existence is sampled once, here, before the store is made; later checks of the folder would
    // see what this start created.
    explicit SessionFolder(File folder)
        : m_folder(std::move(folder))
        , m_existedBefore(m_folder.Exists())
    {
    }

    [[nodiscard]] const File& Get() const { return m_folder; }
    [[nodiscard]] bool ExistedBefore() const { return m_existedBefore; }

    // Deletes the folder with everything in it, unless it was there before. Links inside are removed as links.
    void RemoveIfCreated() const
    {
        if(m_existedBefore)
        {
            return;
        }
        // Trailing slashes are stripped so remove_all acts on the path without them; the size
        // check keeps a lone "/" unchanged.
        std::string path = m_folder.GetPath();
        while(path.size() > 1 && path.back() == '/')
        {
            path.pop_back();
        }
        std::error_code error;
        // The error_code overload reports failure instead of throwing, and a folder that cannot be
        // removed only logs a warning.
        std::filesystem::remove_all(path, error);
        if(error)
        {
            Logger::GetInstance().Log(LogLevel::WARN, "orle::StartSessionObjects: Cannot remove session folder '", path,
                                      "' (error: '", error.message(), "').");
        }
    }

private:
    File m_folder;
    bool m_existedBefore;
};

// Builds the store and the data server of source into objects. The failure, when one happened; objects may then
// hold part of the session, which the caller throws away.
std::optional<SessionStartFailure> BuildStoreAndServer(const AvailableDataSource& source, const SessionContext& context,
                                                       const SessionFolder& folder, const DiscoveredServer* server,
                                                       SessionObjects& objects)
{
    // Built once as the logged error for whichever store creation fails below.
    const std::string storeFailed = kStoreFailedPrefix + folder.Get().GetPath();
    switch(source.kind)
    {
        case AvailableDataSource::Kind::SavedSession:
            // A saved session must get a fresh folder, so an existing one fails the start, and
            // RemoveIfCreated then leaves it alone.
            if(folder.ExistedBefore())
            {
                return LogFailure(kCacheFailedText, kPreExistingFolderText);
            }
            // A bare store: the importer places the saved files in its folder and opens them as a session.
            objects.store = std::make_unique<ProfilerData>(folder.Get());
            // This constructor gives no result of its own, so the folder's existence afterwards is
            // the test that the store was made.
            if(!folder.Get().Exists())
            {
                return LogFailure(kCacheFailedText, storeFailed);
            }
            objects.sessionImporter =
                ProfilerOutputVtTrace::Create(context.transfers, *objects.store, File(source.path));
            return std::nullopt;
        case AvailableDataSource::Kind::TraceFile:
            objects.store = ProfilerData::Create(folder.Get());
            if(objects.store == nullptr)
            {
                return LogFailure(kCacheFailedText, storeFailed);
            }
            objects.traceImporter =
                ProfilerOutputCTraceClient::Create(context.transfers, *objects.store, File(source.path));
            return std::nullopt;
        case AvailableDataSource::Kind::LocalApplication:
        case AvailableDataSource::Kind::RemoteApplication:
        case AvailableDataSource::Kind::SamplingSession:
        {
            objects.store = ProfilerData::Create(folder.Get());
            if(objects.store == nullptr)
            {
                return LogFailure(kCacheFailedText, storeFailed);
            }
            // A discovered program uses the address found in the list; a sampling session has no
            // server and uses the source's endpoint.
            const HostAddress& address = server != nullptr ? server->address : source.endpoint;
            objects.liveClient = ProfilerOutputTCPClient::Create(
                *objects.store, address, ProfilerOutputTCPClient::kDefaultDiskFloorBytes, context.transfers);
            if(objects.liveClient == nullptr)
            {
                // The socket layer logged why the connection failed.
                return SessionStartFailure{kConnectFailedText, {}};
            }
            return std::nullopt;
        }
    }
    // Only an out-of-range kind gets here; it shows no box.
    return LogFailure(std::nullopt, kUnknownKindText);
}

// Picks the first set of live client, trace importer and session importer, the same order
// BuildStoreAndServer fills them by kind.
ProfilerDataServer* GetDataServer(const SessionObjects& objects)
{
    if(objects.liveClient != nullptr)
    {
        return objects.liveClient.get();
    }
    if(objects.traceImporter != nullptr)
    {
        return objects.traceImporter.get();
    }
    return objects.sessionImporter.get();
}

} // namespace

SessionObjects::SessionObjects() = default;

SessionObjects::~SessionObjects()
{
    Reset();
}

SessionObjects::SessionObjects(SessionObjects&& other) noexcept = default;

SessionObjects& SessionObjects::operator=(SessionObjects&& other) noexcept
{
    if(this != &other)
    {
        // A member-wise move would replace the store first, under a controller and a data server that still read it.
        Reset();
        // Reset has already emptied this object; each move then leaves other's pointers null, so
        // its destructor stops nothing twice.
        stateController = std::move(other.stateController);
        sessionImporter = std::move(other.sessionImporter);
        traceImporter = std::move(other.traceImporter);
        liveClient = std::move(other.liveClient);
        store = std::move(other.store);
        name = std::move(other.name);
        kind = other.kind;
    }
    return *this;
}

// kind is left as it was; IsOpen turns false because store is null.
void SessionObjects::Reset()
{
    if(stateController != nullptr)
    {
        // The result of StopAndWait is discarded, and the controller is destroyed either way.
        static_cast<void>(stateController->StopAndWait(Thread::kNoTimeout));
        stateController.reset();
    }
    liveClient.reset();
    traceImporter.reset();
    sessionImporter.reset();
    store.reset();
    name.clear();
}

SessionStartResult StartSessionObjects(const AvailableDataSource& source, const SessionContext& context)
{
    if(!IsKnownKind(source.kind))
    {
        return LogFailure(std::nullopt, kUnknownKindText);
    }
    const bool sampling = source.kind == AvailableDataSource::Kind::SamplingSession;
    // Used only for failures after the lookup, the only place a sampling session can fail, so the
    // sampling it started is ended.
    const auto failSampling = [&context, sampling](SessionStartFailure failure) -> SessionStartResult
    {
        if(sampling && context.stopSampling)
        {
            context.stopSampling();
        }
        return failure;
    };

    // The program is looked up before anything is made on disk: a program that went away leaves nothing behind.
    std::optional<DiscoveredServer> server;
    if(IsDiscoveredKind(source.kind))
    {
        server = FindDiscoveredServer(context.discoveredServers, source, context.localHostName);
        if(!server)
        {
            return SessionStartFailure{kApplicationGoneText, {}};
        }
    }

    // A given startTime fixes the folder name, for example to get a known folder.
    const DateTime startTime = context.startTime ? *context.startTime : DateTime::UTCNow();
    const SessionFolder folder(MakeSessionFolder(context.cacheFolder, startTime));
    if(!PrepareCacheFolder(context.cacheFolder))
    {
        // PrepareCacheFolder logged why the cache folder is not used.
        return failSampling(LogFailure(kCacheFailedText, kStoreFailedPrefix + folder.Get().GetPath()));
    }

    SessionObjects objects;
    objects.kind = source.kind;
    objects.name = MakeSessionName(source);
    if(std::optional<SessionStartFailure> failure =
           BuildStoreAndServer(source, context, folder, server ? &*server : nullptr, objects))
    {
        // The objects go before the folder, so the store and server are destroyed before their
        // files are removed.
        objects.Reset();
        folder.RemoveIfCreated();
        return failSampling(std::move(*failure));
    }

    // Made only once every part has succeeded, so a failed start never creates or stops a
    // controller.
    objects.stateController =
        std::make_unique<StateController>(*objects.store, *GetDataServer(objects), context.updateTrigger, objects.name);
    objects.stateController->Start();
    // The objects are moved into the result variant; the local is left empty and destroys nothing.
    return objects;
}

// Unlike Reset, this calls stopSampling after the live client is gone but before the importers and
// store; Reset then finds the controller and live client already null.
void CloseSessionObjects(SessionObjects& objects, const std::function<void()>& stopSampling)
{
    if(objects.stateController != nullptr)
    {
        static_cast<void>(objects.stateController->StopAndWait(Thread::kNoTimeout));
        objects.stateController.reset();
    }
    objects.liveClient.reset();
    if(stopSampling)
    {
        stopSampling();
    }
    // The importers, then the store.
    objects.Reset();
}

} // namespace orle
