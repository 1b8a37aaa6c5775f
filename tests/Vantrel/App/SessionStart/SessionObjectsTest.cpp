#include "App/Sessions/SessionObjects.h"

#include "App/CacheFolder.h"
#include "Core/OutputStreamZip.h"
#include "Data/Import/ProfilerOutputCTraceClient.h"
#include "Data/Import/ProfilerOutputVtTrace.h"
#include "Data/Live/ProfilerOutputTCPClient.h"
#include "Data/Live/SocketUtils.h"
#include "Data/Live/TCPServerDiscoveryService.h"
#include "Data/Store/ProfilerData.h"
#include "State/AsyncUpdateTrigger.h"
#include "State/StateController.h"

#include "Live/LoopbackPeer.h"
#include "SessionTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, handed to the spawned example program so it runs with the test's
// variables.
extern char** environ;

namespace orle
{
namespace
{

using data_test::HasLine;
using data_test::LogRecorder;
using data_test::TemporaryFolder;
using live_test::LoopbackPeer;
using Kind = AvailableDataSource::Kind;

// Upper bound for waits on other threads and processes; WaitFor returns as soon as its condition
// holds, so passing tests never wait this long.
constexpr uint32_t kGenerousMs = 20000;
// The expected message box texts, compared in full with SessionStartFailure::messageBoxText.
constexpr const char* kCacheFailedText = "Cannot start profiling, could not create data cache.";
constexpr const char* kApplicationGoneText = "Cannot start profiling, selected application could no longer be found.";
constexpr const char* kConnectFailedText = "Cannot start profiling, failed to connect to remote application.";
constexpr const char* kUnknownKindText = "Cannot start profiling, unsure what kind of profiling was selected.";

// The session folder of starts at kStartTime.
const DateTime kStartTime(2025, 3, 1, 9, 15, 42, 120);
// Must match the folder name the start derives from kStartTime; changing one means changing the
// other.
constexpr const char* kSessionFolderName = "2025-03-01T09_15_42.120Z";

bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = kGenerousMs)
{
    // steady_clock keeps clock changes during a test from cutting or stretching the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while(!condition())
    {
        // The condition is checked before the deadline, so a condition that holds on the last
        // check still gives true.
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts TriggerAsyncUpdate calls; the count is atomic, so calls from other threads can be read by
// the test without a data race.
class CountingTrigger final : public AsyncUpdateTrigger
{
public:
    void TriggerAsyncUpdate() override { ++m_count; }
    [[nodiscard]] int GetCount() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};

// The names in a folder, sorted; empty when the folder does not exist.
std::vector<std::string> ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload turns a missing folder into an empty loop instead of an exception.
    for(const auto& entry : std::filesystem::directory_iterator(folder, error))
    {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because directory iteration order is unspecified and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Every file below a folder by its relative path, sorted.
std::vector<std::string> ListFilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    for(const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        if(entry.is_regular_file())
        {
            // Paths relative to the folder, so a recorded session's listing can be compared with
            // that of its imported copy.
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A small recorded session in folder (which must not exist), as a live capture leaves it.
void WriteRecordedSession(const std::string& folder)
{
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(folder));
    ASSERT_NE(store, nullptr);
    store->AddActivityChannel(0, "Main", 0);
    store->StartActivity(0, 1, 1000, "frame", 0);
    store->StopActivity(0, 1, 1500000000);
    store->AddMarker(2200, "mark");
}

// Packs every file of a session folder into a saved-session archive.
void SaveAsArchive(const std::string& folder, const std::string& archive)
{
    for(const std::string& file : ListFilesBelow(folder))
    {
        // folder + file needs folder to end in a separator, as the callers' paths do.
        const std::string bytes = TemporaryFolder::ReadFile(folder + file);
        // One stream per file, each adding an entry named by its relative path to the same
        // archive.
        OutputStreamZip stream{File(archive), String(file)};
        ASSERT_TRUE(stream.WriteAll(bytes.data(), bytes.size()) && stream.Commit()) << file;
    }
}

// The data server a session holds, whichever kind it is.
ProfilerDataServer* GetServer(const SessionObjects& objects)
{
    // Checked in this order; with none set it gives the session importer's pointer, which is then
    // null.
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

int CountDataServers(const SessionObjects& objects)
{
    // An open session has exactly one server and a closed one has none.
    return int(objects.liveClient != nullptr) + int(objects.traceImporter != nullptr) +
           int(objects.sessionImporter != nullptr);
}

// The program's end of a connection on 127.0.0.1 that only tells whether the viewer connected: the connection is
// complete in the kernel's queue once the viewer's connect returned, so a zero wait suffices.
class ListeningEnd
{
public:
    ListeningEnd()
    {
        // SOCK_CLOEXEC keeps the spawned example program from inheriting this socket.
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(local);
        // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; if
        // any step fails, m_port stays 0.
        if(m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
           listen(m_socket, 4) == 0 && getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        {
            m_port = ntohs(local.sin_port);
        }
    }
    ~ListeningEnd()
    {
        if(m_socket >= 0)
        {
            close(m_socket);
        }
    }
    ListeningEnd(const ListeningEnd&) = delete;
    ListeningEnd& operator=(const ListeningEnd&) = delete;

    [[nodiscard]] HostAddress GetAddress() const { return HostAddress(IPv4Address::FromText("127.0.0.1"), m_port); }

    [[nodiscard]] bool WasConnected() const
    {
        pollfd waitFor{m_socket, POLLIN, 0};
        // A listening socket polls readable while a connection waits to be accepted; the zero
        // timeout makes this a check, not a wait.
        return poll(&waitFor, 1, 0) == 1;
    }

    // Accepts and closes the queued connections, so that WasConnected tells of the next ones only.
    void DropConnections() const
    {
        while(WasConnected())
        {
            // Each accept takes one queued connection off; a failed accept ends the loop so it
            // cannot spin on a broken socket.
            const int connection = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if(connection < 0)
            {
                return;
            }
            close(connection);
        }
    }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

// A cache folder for one test, with the calls of the sampling stop counted.
class SessionStartTest : public ::testing::Test
{
protected:
    [[nodiscard]] SessionContext MakeContext()
    {
        SessionContext context(m_trigger);
        context.cacheFolder = File(GetCacheFolder());
        context.localHostName = "this-host";
        // Captures this, so a context must not be used after its fixture is gone; each call adds
        // one to m_samplingStops, which tests compare with the expected count.
        context.stopSampling = [this]
        {
            ++m_samplingStops;
        };
        // A fixed start time fixes the session folder's name, the one GetSessionFolder gives.
        context.startTime = kStartTime;
        return context;
    }

    // Ends in a separator so kSessionFolderName can be appended directly.
    [[nodiscard]] std::string GetCacheFolder() const { return m_folder / "cache/"; }
    [[nodiscard]] std::string GetSessionFolder() const { return GetCacheFolder() + kSessionFolderName + "/"; }

    TemporaryFolder m_folder;
    CountingTrigger m_trigger;
    int m_samplingStops = 0;
};

// Expects a started session of the kind and name with exactly its data server and a running controller that
// describes the source by name, its store in a new folder of the cache folder.
void ExpectOpenSession(SessionObjects& objects, Kind kind, const std::string& name, const std::string& folder)
{
    EXPECT_EQ(objects.kind, kind);
    EXPECT_EQ(objects.name, name);
    ASSERT_NE(objects.store, nullptr);
    EXPECT_EQ(objects.store->GetFolder().GetPath(), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(CountDataServers(objects), 1);
    // Relies on Kind's order: every kind from LocalApplication on is expected to have a live
    // client, and the file kinds to have none.
    EXPECT_EQ(objects.liveClient != nullptr, kind >= Kind::LocalApplication);
    EXPECT_EQ(objects.traceImporter != nullptr, kind == Kind::TraceFile);
    EXPECT_EQ(objects.sessionImporter != nullptr, kind == Kind::SavedSession);
    ASSERT_NE(objects.stateController, nullptr);
    EXPECT_TRUE(objects.stateController->IsRunning());
    // The newest snapshot handed to the GUI must already name the data server after the session.
    const StateSnapshot* snapshot = objects.stateController->GetGuiSlot().TakeNewest();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->dataServer->name, name);
}

// ---- Sessions of each kind ----

TEST_F(SessionStartTest, FileSourcesOpenWithTheirNamesAndLoadIntoANewSessionFolder)
{
    const std::string recorded = m_folder / "Recorded Session/";
    WriteRecordedSession(recorded);
    const std::string archive = m_folder / "saved.vtr";
    SaveAsArchive(recorded, archive);
    // Taken before any start, to compare with what each saved-session import writes into its
    // session folder.
    const std::vector<std::string> recordedFiles = ListFilesBelow(recorded);

    struct Case
    {
        const char* label;
        AvailableDataSource source;
        std::string name;
        std::vector<std::string> importedFiles; // compared when not empty
    };
    // An archive is named by its file name with extension, a folder by its name alone.
    const Case cases[] = {
        {"saved archive", {Kind::SavedSession, archive}, "saved.vtr", recordedFiles},
        {"saved folder", {Kind::SavedSession, recorded}, "Recorded Session", recordedFiles},
        {"Chrome trace",
         {Kind::TraceFile, std::string(VANTREL_DATA_FIXTURES) + "handmade-mixed.json"},
         "handmade-mixed.json",
         {}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.label);
        SessionContext context = MakeContext();
        // With no fixed time GetSessionFolder can't be used, so the folder is read back from the
        // store and checked only by its place and the form of its name.
        context.startTime = std::nullopt; // named by the clock, as the application does
        SessionStartResult result = StartSessionObjects(test.source, context);
        SessionObjects* objects = std::get_if<SessionObjects>(&result);
        ASSERT_NE(objects, nullptr) << std::get<SessionStartFailure>(result).messageBoxText.value_or("no box");
        const std::string folder = objects->store->GetFolder().GetPath();
        EXPECT_EQ(File(folder).GetContainingFolder().GetPath(), GetCacheFolder());
        EXPECT_TRUE(IsSessionFolderName(File(folder).GetFolderName()));
        ExpectOpenSession(*objects, test.source.kind, test.name, folder);

        // Loading goes on after the start returns; the wait ends once reading is over, and the
        // result must then be FileLoaded.
        ASSERT_TRUE(
            WaitFor([&] { return GetServer(*objects)->GetStatus() != DataServerStatus::FileReadingInProgress; }));
        EXPECT_EQ(GetServer(*objects)->GetStatus(), DataServerStatus::FileLoaded);
        if(!test.importedFiles.empty())
        {
            EXPECT_EQ(ListFilesBelow(folder), test.importedFiles);
        }

        // Closing calls stopSampling even for file sessions, which the count after the loop
        // checks.
        CloseSessionObjects(*objects, context.stopSampling);
        EXPECT_FALSE(objects->IsOpen());
        EXPECT_EQ(CountDataServers(*objects), 0);
        EXPECT_EQ(objects->stateController, nullptr);
        // The folder stays for the session's save until the cache is cleared at exit.
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }
    EXPECT_EQ(m_samplingStops, 3) << "each close stops a sampling session, whatever the kind";
}

TEST_F(SessionStartTest, ASamplingSessionConnectsToItsEndpointAndIsStoppedOnlyAtClose)
{
    ListeningEnd sampler;
    SessionContext context = MakeContext();
    SessionStartResult result = StartSessionObjects(AvailableDataSource(sampler.GetAddress(), "sampled.exe"), context);
    SessionObjects* objects = std::get_if<SessionObjects>(&result);
    ASSERT_NE(objects, nullptr);
    ExpectOpenSession(*objects, Kind::SamplingSession, "sampled.exe", GetSessionFolder());
    // The connection is in the kernel's queue by the time the start returns, so no wait is needed.
    EXPECT_TRUE(sampler.WasConnected());
    EXPECT_EQ(objects->liveClient->GetStatus(), DataServerStatus::Connected);
    // The start has already asked for at least one asynchronous update.
    EXPECT_GE(m_trigger.GetCount(), 1);
    // Starting the sampling session does not call stopSampling; only the close does.
    EXPECT_EQ(m_samplingStops, 0);

    CloseSessionObjects(*objects, context.stopSampling);
    EXPECT_FALSE(objects->IsOpen());
    EXPECT_EQ(m_samplingStops, 1);
}

// ---- Choosing the discovered program ----

TEST_F(SessionStartTest, TheChosenDiscoveredProgramIsConnectedNotANamesake)
{
    // Four programs of one name: two instances on this host, two on another, a remote one listed first.
    ListeningEnd ends[4];
    // Process ids 10 to 13 each appear once, and each host appears twice, so only host and process
    // id together single out a program.
    const std::vector<DiscoveredServer> servers = {
        {"far-away", "Game", ends[0].GetAddress(), 10, 0},
        {"this-host", "Game", ends[1].GetAddress(), 11, 0},
        {"this-host", "Game", ends[2].GetAddress(), 12, 0},
        {"far-away", "Game", ends[3].GetAddress(), 13, 0},
    };
    // A local source has no host; the start matches it against context.localHostName, which
    // MakeContext sets to "this-host".
    auto local = [](const std::string& application, uint64_t processId)
    {
        AvailableDataSource source(application, "", processId);
        source.kind = Kind::LocalApplication;
        return source;
    };
    struct Case
    {
        const char* label;
        AvailableDataSource source;
        int connected; // index into ends; -1 for none
        std::string name;
    };
    // A remote source's name gets " @ " and the host appended. A local process id listed under
    // another host, an unlisted host or process, or another name all fail as a program that is
    // gone.
    const Case cases[] = {
        {"local, second instance", local("Game", 12), 2, "Game"},
        {"local, behind a remote namesake", local("Game", 11), 1, "Game"},
        {"remote, listed last", {"Game", "far-away", 13}, 3, "Game @ far-away"},
        {"remote, listed first", {"Game", "far-away", 10}, 0, "Game @ far-away"},
        {"local, but that process is remote", local("Game", 13), -1, ""},
        {"remote, but on another host", {"Game", "elsewhere", 10}, -1, ""},
        {"remote, process gone", {"Game", "far-away", 14}, -1, ""},
        {"another name", local("Tool", 11), -1, ""},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.label);
        SessionContext context = MakeContext();
        context.discoveredServers = servers;
        SessionStartResult result = StartSessionObjects(test.source, context);
        if(test.connected < 0)
        {
            const SessionStartFailure* failure = std::get_if<SessionStartFailure>(&result);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->messageBoxText, std::optional<std::string>(kApplicationGoneText));
            // A failed match creates no session folder.
            EXPECT_TRUE(ListNames(GetCacheFolder()).empty());
        }
        else
        {
            SessionObjects* objects = std::get_if<SessionObjects>(&result);
            ASSERT_NE(objects, nullptr);
            ExpectOpenSession(*objects, test.source.kind, test.name, GetSessionFolder());
            CloseSessionObjects(*objects, {});
            // Removed so the next case, with the same start time and so the same folder name, can
            // create it again.
            std::filesystem::remove_all(GetSessionFolder());
        }
        for(int index = 0; index < 4; ++index)
        {
            // Only the chosen program's end may hold a queued connection.
            EXPECT_EQ(ends[index].WasConnected(), index == test.connected) << "program " << index;
        }
        if(test.connected >= 0)
        {
            // Accepts that connection so it doesn't count as connected in the next case.
            ends[test.connected].DropConnections();
        }
    }
}

// ---- Failures ----

TEST_F(SessionStartTest, AFailedStartShowsItsTextAndLeavesNothingBehind)
{
    ListeningEnd program;
    LoopbackPeer closed;
    // The port of a listener that was closed, so connecting to it is refused.
    const HostAddress refused = HostAddress(IPv4Address::FromText("127.0.0.1"), closed.CloseListener());
    const std::string sessionFolder = GetSessionFolder();
    // The error logged when the store cannot be made in the session folder.
    const std::string storeFailed = "Failed creating profiler data cache in " + sessionFolder;
    const AvailableDataSource localGame = []
    {
        AvailableDataSource source("Game", "", 11);
        source.kind = Kind::LocalApplication;
        return source;
    }();
    AvailableDataSource unknown;
    // A Kind value the start doesn't handle, which leads to kUnknownKindText.
    unknown.kind = Kind(7);

    struct Case
    {
        const char* label;
        AvailableDataSource source;
        std::vector<DiscoveredServer> servers;
        bool folderExists;  // the session folder is there before the start, with a file of someone else's
        bool relativeCache; // the configuration names a cache folder that is never used
        std::optional<std::string> text;
        std::string loggedError;
        int samplingStops;
    };
    const std::vector<DiscoveredServer> listed = {{"this-host", "Game", program.GetAddress(), 11, 0}};
    const std::vector<DiscoveredServer> refusing = {{"far-away", "Game", refused, 12, 0}};
    // Where the session folder already exists, the store fails before any connection, and the
    // saved session logs its own error. Sampling cases call stopSampling once even when they fail.
    // The unknown kind shows no box and only logs its text.
    const Case cases[] = {
        {"saved session, folder exists",
         {Kind::SavedSession, m_folder / "any.vtr"},
         {},
         true,
         false,
         kCacheFailedText,
         "Cannot create ProfilerData in pre-existing folder.",
         0},
        {"trace file, folder exists",
         {Kind::TraceFile, m_folder / "any.json"},
         {},
         true,
         false,
         kCacheFailedText,
         storeFailed,
         0},
        {"local program, folder exists", localGame, listed, true, false, kCacheFailedText, storeFailed, 0},
        {"sampling, folder exists",
         {program.GetAddress(), "sampled"},
         {},
         true,
         false,
         kCacheFailedText,
         storeFailed,
         1},
        {"sampling, cache folder refused",
         {program.GetAddress(), "sampled"},
         {},
         false,
         true,
         kCacheFailedText,
         "Failed creating profiler data cache in relative/cache/" + std::string(kSessionFolderName) + "/",
         1},
        {"local program gone", localGame, {}, false, false, kApplicationGoneText, "", 0},
        {"remote program refuses", {"Game", "far-away", 12}, refusing, false, false, kConnectFailedText, "", 0},
        {"sampling endpoint refuses", {refused, "sampled"}, {}, false, false, kConnectFailedText, "", 1},
        {"unknown kind", unknown, {}, false, false, std::nullopt, kUnknownKindText, 0},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.label);
        // Each case starts with no cache folder, so the listings below see only that case's
        // leftovers.
        std::filesystem::remove_all(GetCacheFolder());
        if(test.folderExists)
        {
            m_folder.WriteFile(std::string("cache/") + kSessionFolderName + "/keep.txt", "not the session's");
        }
        m_samplingStops = 0;
        SessionContext context = MakeContext();
        context.discoveredServers = test.servers;
        if(test.relativeCache)
        {
            context.cacheFolder = File("relative/cache/");
        }

        // Recording starts before the start, so its error lines are caught.
        LogRecorder log;
        SessionStartResult result = StartSessionObjects(test.source, context);
        const SessionStartFailure* failure = std::get_if<SessionStartFailure>(&result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->messageBoxText, test.text);
        EXPECT_EQ(failure->loggedError, test.loggedError);
        if(!test.loggedError.empty())
        {
            EXPECT_TRUE(HasLine(log, "ERRR", test.loggedError));
        }
        EXPECT_EQ(m_samplingStops, test.samplingStops);
        // The cases that name this program all fail on the store, so the store is made before any
        // connection.
        EXPECT_FALSE(program.WasConnected());
        if(test.folderExists)
        {
            // A folder that already existed is left as it was found, with its file.
            EXPECT_EQ(ListNames(GetCacheFolder()), std::vector<std::string>{kSessionFolderName});
            EXPECT_EQ(ListNames(sessionFolder), std::vector<std::string>{"keep.txt"});
        }
        else
        {
            EXPECT_EQ(ListNames(GetCacheFolder()), std::vector<std::string>{});
        }
        // The relative cache folder must not appear in the working folder.
        EXPECT_FALSE(std::filesystem::exists("relative"));
    }
}

// ---- Sessions one after another ----

TEST_F(SessionStartTest, ASecondSessionStartsBesideAnOpenOneAndEitherCanBeClosedFirst)
{
    const std::string trace = std::string(VANTREL_DATA_FIXTURES) + "chromium-startup-trimmed.json";
    ListeningEnd sampler;
    LoopbackPeer closed;
    const HostAddress refused = HostAddress(IPv4Address::FromText("127.0.0.1"), closed.CloseListener());

    SessionContext context = MakeContext();
    // A trace keeps loading after the start, so the later starts happen while it may still load.
    SessionStartResult first = StartSessionObjects({Kind::TraceFile, trace}, context);
    ASSERT_TRUE(std::holds_alternative<SessionObjects>(first));
    SessionObjects current = std::move(std::get<SessionObjects>(first));
    const std::string firstFolder = current.store->GetFolder().GetPath();

    // A start that fails while a session is open leaves the open one alone.
    context.startTime = DateTime(2025, 3, 1, 9, 15, 43, 0);
    ASSERT_TRUE(std::holds_alternative<SessionStartFailure>(StartSessionObjects({refused, "sampled"}, context)));
    EXPECT_TRUE(current.stateController->IsRunning());
    EXPECT_TRUE(std::filesystem::is_directory(firstFolder));

    // The next session is built while the first still loads; the first is closed, then replaced.
    context.startTime = DateTime(2025, 3, 1, 9, 15, 44, 0);
    SessionStartResult second = StartSessionObjects({sampler.GetAddress(), "sampled"}, context);
    ASSERT_TRUE(std::holds_alternative<SessionObjects>(second));
    // The first session is closed only once the second has started, and then the second takes its
    // place.
    CloseSessionObjects(current, context.stopSampling);
    current = std::move(std::get<SessionObjects>(second));
    EXPECT_EQ(current.kind, Kind::SamplingSession);
    EXPECT_TRUE(current.stateController->IsRunning());

    // Replacing an open session by assignment stops its controller before its data server and store go.
    context.startTime = DateTime(2025, 3, 1, 9, 15, 45, 0);
    SessionStartResult third = StartSessionObjects({Kind::TraceFile, trace}, context);
    ASSERT_TRUE(std::holds_alternative<SessionObjects>(third));
    // Move assignment over the open sampling session, without CloseSessionObjects, so no sampling
    // stop is counted for it.
    current = std::move(std::get<SessionObjects>(third));
    EXPECT_EQ(current.kind, Kind::TraceFile);
    EXPECT_EQ(current.name, "chromium-startup-trimmed.json");
    EXPECT_TRUE(current.stateController->IsRunning());
    EXPECT_NE(current.store->GetFolder().GetPath(), firstFolder);

    // The failed start left no folder; the folders of the three started sessions remain.
    EXPECT_EQ(ListNames(GetCacheFolder()),
              (std::vector<std::string>{kSessionFolderName, "2025-03-01T09_15_44.000Z", "2025-03-01T09_15_45.000Z"}));
    EXPECT_EQ(m_samplingStops, 2) << "the failed sampling start and the close of the first session";
    CloseSessionObjects(current, context.stopSampling);
    EXPECT_FALSE(current.IsOpen());
    CloseSessionObjects(current, {}); // closing twice does nothing
}

// ---- End to end with the example program ----

// The example program, running until its standard input is closed.
class ExampleProgram
{
public:
    explicit ExampleProgram(const std::string& tracePath)
    {
        int pipeEnds[2] = {-1, -1};
        // Both pipe ends are close-on-exec; the dup2 onto standard input makes a copy without that
        // flag, so the child keeps only its standard input.
        if(pipe2(pipeEnds, O_CLOEXEC) != 0)
        {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        // Standard output goes to /dev/null to keep the program's printing out of the test log.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string path = VTAPI_EXAMPLE_PATH;
        std::string traceOption = "--trace";
        std::string trace = tracePath;
        char* arguments[] = {path.data(), traceOption.data(), trace.data(), nullptr};
        // posix_spawn returns an error number instead of setting errno, so any non-zero result
        // means there is no child.
        if(posix_spawn(&m_pid, path.c_str(), &actions, nullptr, arguments, environ) != 0)
        {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent keeps only the writing end; closing it in the destructor gives the child end
        // of file on standard input.
        close(pipeEnds[0]);
        m_input = pipeEnds[1];
    }
    ~ExampleProgram()
    {
        if(m_input >= 0)
        {
            close(m_input);
        }
        if(m_pid > 0)
        {
            // Reaps the child after its input closed, so no zombie is left.
            waitpid(m_pid, nullptr, 0);
        }
    }
    ExampleProgram(const ExampleProgram&) = delete;
    ExampleProgram& operator=(const ExampleProgram&) = delete;

    [[nodiscard]] pid_t GetPid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
};

TEST_F(SessionStartTest, TheExampleProgramFoundByDiscoveryStreamsIntoItsSession)
{
    // Discovery runs before the program starts, and the wait below gives it time to see the
    // program.
    TCPServerDiscoveryService discovery({});
    ASSERT_TRUE(discovery.Start());
    ExampleProgram program(m_folder / "example.json");
    ASSERT_GT(program.GetPid(), 0);
    ASSERT_TRUE(WaitFor([&] { return !discovery.GetServers().empty(); }));

    SessionContext context = MakeContext();
    context.discoveredServers = discovery.GetServers();
    // The real host name, so the discovered program on this host counts as local.
    context.localHostName = SocketUtils::GetHostName().value_or("");
    ASSERT_EQ(context.discoveredServers.size(), 1u);
    const DiscoveredServer& server = context.discoveredServers[0];
    // The only server found must be the spawned child.
    EXPECT_EQ(server.processId, uint64_t(program.GetPid()));
    AvailableDataSource source(server.applicationName, "", server.processId);
    source.kind = Kind::LocalApplication;

    SessionStartResult result = StartSessionObjects(source, context);
    SessionObjects* objects = std::get_if<SessionObjects>(&result);
    ASSERT_NE(objects, nullptr) << std::get<SessionStartFailure>(result).messageBoxText.value_or("no box");
    ExpectOpenSession(*objects, Kind::LocalApplication, server.applicationName, GetSessionFolder());
    // Waiting for a started activity shows data flows from the program into the session.
    EXPECT_TRUE(WaitFor([&] { return objects->liveClient->GetTotalActivitiesStarted() > 0; }));
    EXPECT_EQ(objects->liveClient->GetStatus(), DataServerStatus::Connected);

    CloseSessionObjects(*objects, context.stopSampling);
    EXPECT_FALSE(objects->IsOpen());
    // Stopped only after the session is closed.
    discovery.Stop();
}

} // namespace
} // namespace orle
