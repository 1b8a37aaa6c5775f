/*
 * Tests CollectDataSources, which turns discovered servers, a traces folder and a list of recent
 * files into data-source rows, and FindDiscoveredServer, which maps a row back to its server. The
 * rows come in a fixed order: servers in discovery order, then the saved sessions found in the
 * traces folder, then the recent trace files in the order given. A server is local only when its
 * host name equals the local host exactly; a local row carries the program name and pid, and a
 * remote row adds the host. The PrintTo overload lets gmock show rows by their fields in failure
 * messages.
 */
#include "App/Sessions/DataSourceList.h"

#include "orle-gfx/Core/FileTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orle
{

// Names a record in failure messages by its fields instead of its bytes.
inline void PrintTo(const AvailableDataSource& source, std::ostream* stream)
{
    *stream << "{kind " << static_cast<int>(source.kind) << ", path \"" << source.path << "\", application \""
            << source.applicationName << "\", host \"" << source.hostName << "\", pid " << source.processId
            << ", endpoint " << source.endpoint.key << "}";
}

} // namespace orle

namespace orle::sessions_test
{
namespace
{

using Kind = AvailableDataSource::Kind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kLocalHost = "workstation";

DiscoveredServer Server(std::string hostName, std::string applicationName, uint64_t processId, uint16_t port)
{
    DiscoveredServer server;
    server.hostName = std::move(hostName);
    server.applicationName = std::move(applicationName);
    server.processId = processId;
    server.address = HostAddress(IPv4Address::FromText("127.0.0.1"), port);
    return server;
}

// Builds the row expected for a local program: kind LocalApplication with only a name and a pid.
AvailableDataSource Local(std::string applicationName, uint64_t processId)
{
    AvailableDataSource source;
    source.kind = Kind::LocalApplication;
    source.applicationName = std::move(applicationName);
    source.processId = processId;
    return source;
}

// "Workstation" differs from the local host only in case, yet its row is remote.
TEST(DataSourceListTest, ProgramsAreLocalOrRemoteByHostNameInDiscoveryOrder)
{
    const std::vector<DiscoveredServer> servers = {
        Server(kLocalHost, "Game", 100, 31000),
        Server("buildbox", "Game", 200, 31001),
        Server("Workstation", "Editor", 300, 31002), // host names compare exactly
        Server(kLocalHost, "Editor", 400, 31003),
    };
    const std::vector<AvailableDataSource> sources = CollectDataSources(servers, kLocalHost, File(), {});
    EXPECT_THAT(sources, ElementsAre(Local("Game", 100), AvailableDataSource("Game", "buildbox", 200),
                                     AvailableDataSource("Editor", "Workstation", 300), Local("Editor", 400)));
}

// With an empty local host name, the server without a host is local and the one named
// "workstation" is remote.
TEST(DataSourceListTest, WithoutAHostNameOnlyProgramsWithoutOneAreLocal)
{
    const std::vector<DiscoveredServer> servers = {Server("", "Game", 100, 31000), Server(kLocalHost, "Game", 200, 1)};
    EXPECT_THAT(CollectDataSources(servers, "", File(), {}),
                ElementsAre(Local("Game", 100), AvailableDataSource("Game", kLocalHost, 200)));
}

// The .vtr archive comes before the session folder, which is listed with a trailing slash. Neither
// the .vtr inside that folder nor the .txt file becomes a row.
TEST(DataSourceListTest, TracesFolderGivesArchivesThenFoldersNotDescending)
{
    files_test::TemporaryFolder traces;
    ASSERT_FALSE(traces.GetPath().empty());
    traces.WriteFile("a.vtr", "zip");
    traces.WriteFile("a/Session.bin", "bin");
    traces.WriteFile("a/inner.vtr", "zip"); // inside a session folder: not a saved session of its own
    traces.WriteFile("notes.txt", "text");

    const std::vector<AvailableDataSource> sources = CollectDataSources({}, kLocalHost, File(traces.GetPath()), {});
    EXPECT_THAT(sources, ElementsAre(AvailableDataSource(Kind::SavedSession, traces / "a.vtr"),
                                     AvailableDataSource(Kind::SavedSession, traces / "a/")));
    // Two saved sessions that differ only in path compare unequal.
    EXPECT_FALSE(sources[0] == sources[1]);
}

TEST(DataSourceListTest, TracesFolderWithoutItsFinalSlashIsScannedToo)
{
    files_test::TemporaryFolder traces;
    ASSERT_FALSE(traces.GetPath().empty());
    traces.WriteFile("b.vtr", "zip");
    std::string folder = traces.GetPath();
    // This removes the final slash of the temporary folder's path; the archive is still found and
    // gets the same path.
    folder.pop_back();
    EXPECT_THAT(CollectDataSources({}, kLocalHost, File(folder), {}),
                ElementsAre(AvailableDataSource(Kind::SavedSession, traces / "b.vtr")));
}

// A traces folder that does not exist adds no rows and does not stop the server and recent-file
// rows; a recent path is listed as given, without being checked on disk.
TEST(DataSourceListTest, MissingTracesFolderAddsNothingAndTheRestStays)
{
    files_test::TemporaryFolder parent;
    ASSERT_FALSE(parent.GetPath().empty());
    const std::vector<DiscoveredServer> servers = {Server(kLocalHost, "Game", 100, 31000)};
    EXPECT_THAT(CollectDataSources(servers, kLocalHost, File(parent / "Traces/"), {"/data/x.json"}),
                ElementsAre(Local("Game", 100), AvailableDataSource(Kind::TraceFile, "/data/x.json")));
}

// The remote server comes first, then the saved session, then the recent files in the order given,
// newest first.
TEST(DataSourceListTest, RecentTraceFilesComeLastNewestFirst)
{
    files_test::TemporaryFolder traces;
    ASSERT_FALSE(traces.GetPath().empty());
    traces.WriteFile("s.vtr", "zip");
    const std::vector<DiscoveredServer> servers = {Server("buildbox", "Game", 7, 31000)};
    const std::vector<std::string> recent = {"/data/newest.json", "/data/middle.json", "/data/oldest.json"};

    const std::vector<AvailableDataSource> sources =
        CollectDataSources(servers, kLocalHost, File(traces.GetPath()), recent);
    EXPECT_THAT(sources, ElementsAre(AvailableDataSource("Game", "buildbox", 7),
                                     AvailableDataSource(Kind::SavedSession, traces / "s.vtr"),
                                     AvailableDataSource(Kind::TraceFile, "/data/newest.json"),
                                     AvailableDataSource(Kind::TraceFile, "/data/middle.json"),
                                     AvailableDataSource(Kind::TraceFile, "/data/oldest.json")));
}

TEST(DataSourceListTest, RowsOfTwoRefreshesCompareEqual)
{
    files_test::TemporaryFolder traces;
    ASSERT_FALSE(traces.GetPath().empty());
    traces.WriteFile("s.vtr", "zip");
    std::vector<DiscoveredServer> servers = {Server(kLocalHost, "Game", 100, 31000), Server("buildbox", "Game", 1, 2)};
    const std::vector<AvailableDataSource> first = CollectDataSources(servers, kLocalHost, File(traces.GetPath()), {});
    // A later hello refreshes the time it was seen; the rows stay the same rows.
    servers[0].lastSeen = 5'000'000'000;
    EXPECT_EQ(CollectDataSources(servers, kLocalHost, File(traces.GetPath()), {}), first);
}

struct FindCase
{
    const char* name;
    AvailableDataSource source;
    // Index into the server table, or -1 for none.
    int expected;
};

// A local row matches a server of the local host with the same name and pid, and never the remote
// namesake with the same pid. A remote row naming the local host matches that host's server. Saved
// sessions, trace files and sampling sessions never match, even when the address is the same as
// server 1's.
TEST(DataSourceListTest, FindDiscoveredServerMatchesNameHostAndProcessId)
{
    const std::vector<DiscoveredServer> servers = {
        Server("buildbox", "Game", 100, 31000), // a remote namesake of the local instance below
        Server(kLocalHost, "Game", 100, 31001),
        Server(kLocalHost, "Game", 101, 31002), // a second instance of the same program
        Server(kLocalHost, "Editor", 100, 31003),
    };
    const FindCase cases[] = {
        {"local instance by its pid", Local("Game", 100), 1},
        {"second local instance", Local("Game", 101), 2},
        {"same pid, other program", Local("Editor", 100), 3},
        {"remote, not the local namesake", AvailableDataSource("Game", "buildbox", 100), 0},
        {"remote record of the local host", AvailableDataSource("Game", kLocalHost, 101), 2},
        {"local program that left", Local("Game", 102), -1},
        {"remote host not in the list", AvailableDataSource("Game", "laptop", 100), -1},
        {"saved session", AvailableDataSource(Kind::SavedSession, "/t/a.vtr"), -1},
        {"trace file", AvailableDataSource(Kind::TraceFile, "/t/a.json"), -1},
        {"sampling session", AvailableDataSource(HostAddress(IPv4Address::FromText("127.0.0.1"), 31001), "Game"), -1},
    };
    for(const FindCase& test : cases)
    {
        const std::optional<DiscoveredServer> found = FindDiscoveredServer(servers, test.source, kLocalHost);
        if(test.expected < 0)
        {
            EXPECT_FALSE(found.has_value()) << test.name;
            continue;
        }
        ASSERT_TRUE(found.has_value()) << test.name;
        EXPECT_EQ(found->address.key, servers[size_t(test.expected)].address.key) << test.name;
    }
}

// Because collection keeps discovery order, each program row is found again at the index of its
// own server, including two rows with the same pid on different hosts.
TEST(DataSourceListTest, CollectedProgramsAreFoundAgain)
{
    const std::vector<DiscoveredServer> servers = {
        Server(kLocalHost, "Game", 100, 31000),
        Server("buildbox", "Game", 100, 31001),
        Server(kLocalHost, "Game", 101, 31002),
    };
    const std::vector<AvailableDataSource> sources = CollectDataSources(servers, kLocalHost, File(), {});
    ASSERT_EQ(sources.size(), servers.size());
    for(size_t index = 0; index < sources.size(); ++index)
    {
        const std::optional<DiscoveredServer> found = FindDiscoveredServer(servers, sources[index], kLocalHost);
        ASSERT_TRUE(found.has_value()) << index;
        EXPECT_EQ(found->address.key, servers[index].address.key) << index;
    }
}

} // namespace
} // namespace orle::sessions_test
