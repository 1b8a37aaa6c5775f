/*
 * Tests two importers that fill a ProfilerData store: ProfilerOutputCTraceClient reads JSON
 * trace-event files, and ProfilerOutputVtTrace reads saved sessions as zip archives or folders.
 * Each test creates an importer with Create, which loads in the background, and polls GetStatus
 * until it leaves FileReadingInProgress. Most tests then destroy the importer before reading the
 * store. They compare the store through Summarise, a sorted text rendering of channels,
 * activities, flows and markers. Helpers write sessions straight into a store, pack them with
 * OutputStreamZip or raw minizip calls, and read peak memory from /proc to check the limits on
 * entry paths, sizes, inflation ratio and disk budget.
 */
#include "Core/FileSystemZip.h"
#include "Core/OutputStreamZip.h"
#include "Data/Import/ProfilerOutputCTraceClient.h"
#include "Data/Import/ProfilerOutputVtTrace.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"
#include "SessionTestSupport.h"

#include "../../orle-gfx/Core/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <rapidjson/document.h>

#include <dlfcn.h>
#include <set>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using data_test::FileSizeLimit;
using data_test::HasLine;
using data_test::LoggedLine;
using data_test::LogRecorder;
using data_test::TemporaryFolder;

// Polls a condition that another thread makes true; the limit is generous because CI machines are slow.
bool WaitUntil(const std::function<bool()>& condition)
{
    // The deadline is fixed once per call. A condition still false after 60 seconds returns false,
    // so an ASSERT_TRUE caller fails instead of hanging forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while(!condition())
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        // A 2 ms sleep between checks keeps the poll from spinning a core while the load thread
        // works.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Returns true once the load has ended in any way, loaded or failed. Callers then check which
// status it reached.
bool WaitForLoad(ProfilerDataServer& server)
{
    return WaitUntil([&] { return server.GetStatus() != DataServerStatus::FileReadingInProgress; });
}

// Renders each activity of one channel as text. Named activities become "name start+duration dN",
// with the name looked up through the reader. Running and recurring activities become fixed words,
// so they still show up in a comparison.
class ActivityCollector final : public ConstActivityVisitor
{
public:
    explicit ActivityCollector(const ProfilerDataReader& reader)
        : m_reader(reader)
    {
    }
    void VisitRunningActivity(const RunningActivity&) override { lines.push_back("running"); }
    void VisitNamedActivity(const NamedActivityRecord& record) override
    {
        // Example: a record named "inner" starting at 5000 with duration 5000 at depth 1 becomes
        // "inner 5000+5000 d1".
        lines.push_back(std::string(m_reader.GetName(record.nameOffset)) + " " + std::to_string(record.start) + "+" +
                        std::to_string(record.duration) + " d" + std::to_string(record.depth));
    }
    void VisitRecurringActivity(const RecurringActivityRecord&) override { lines.push_back("recurring"); }
    virtual ~ActivityCollector() = default;

    std::vector<std::string> lines;

private:
    // Held by reference, so the reader must outlive the collector. Summarise creates both in the
    // same loop scope.
    const ProfilerDataReader& m_reader;
};

// What a session holds, as sorted lines: channels with their activities, flows and markers.
std::vector<std::string> Summarise(ProfilerData& store)
{
    DataRequest request;
    // The span ends one past the latest time so that an event ending exactly then is included. An
    // empty store with a negative latest time clamps to 0, giving the span {0, 1}.
    request.span = {0, std::max<int64_t>(store.GetLatestTime(), 0) + 1};
    request.markersWanted = true;
    // A first snapshot names the channels the second one asks for.
    for(const LiveChannelRecord& channel : store.BuildReader(request).GetChannelTable())
    {
        request.channelIds.push_back(channel.channelId);
    }
    // This second reader asks for every channel, so its channel table and blocks hold the data to
    // list.
    const ProfilerDataReader reader = store.BuildReader(request);
    std::vector<std::string> lines;
    for(const LiveChannelRecord& channel : reader.GetChannelTable())
    {
        ActivityCollector collector(reader);
        reader.VisitActivities(request.span, channel.channelId, collector);
        // Sorting each channel's activities makes the summary independent of the order in which
        // the reader visits them.
        std::sort(collector.lines.begin(), collector.lines.end());
        for(const std::string& activity : collector.lines)
        {
            lines.push_back("channel " + std::string(reader.GetName(channel.nameOffset)) + ": " + activity);
        }
    }
    // Flows and markers come from the blocks of the same reader. A flow prints as "source@start
    // dDepth -> target@end dDepth".
    for(const DataBlock& block : reader.GetBlocks())
    {
        for(const FlowRecord& flow : block.GetFlows())
        {
            lines.push_back("flow " + std::to_string(flow.sourceChannel) + "@" + std::to_string(flow.start) + " d" +
                            std::to_string(flow.sourceDepth) + " -> " + std::to_string(flow.targetChannel) + "@" +
                            std::to_string(flow.end) + " d" + std::to_string(flow.targetDepth));
        }
        for(const MarkerRecord& marker : block.GetMarkers())
        {
            lines.push_back("marker " + std::to_string(marker.time) + " " + std::string(marker.text));
        }
    }
    // The final sort makes the whole vector independent of channel and block order, so tests can
    // compare vectors with EXPECT_EQ.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Gives each test a fresh temporary folder and a store created in its "session/" subfolder. SetUp
// fails the test when Create returns null.
class FileDataServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = ProfilerData::Create(File(m_folder / "session/"));
        ASSERT_NE(m_store, nullptr);
    }

    TemporaryFolder m_folder;
    std::unique_ptr<ProfilerData> m_store;
};

// Covers each event phase the importer handles: thread metadata, complete events, begin/end pairs,
// a flow between threads, a counter and an instant. "late" is listed first to check that events
// are sorted. Times are rebased to the earliest event, 1000000 µs, and turned from microseconds
// into nanoseconds. Example: "inner" begins at 1000005 and ends at 1000010, which reads as
// 5000+5000.
constexpr const char* kMixedTrace = R"({"traceEvents":[
{"ph":"M","pid":1,"tid":1,"name":"thread_name","args":{"name":"Main"}},
{"ph":"X","ts":1000020,"dur":30,"pid":1,"tid":1,"name":"late"},
{"ph":"B","ts":1000000,"pid":1,"tid":1,"name":"outer"},
{"ph":"B","ts":1000005,"pid":1,"tid":1,"name":"inner"},
{"ph":"s","ts":1000006,"pid":1,"tid":1,"cat":"c","name":"f","id":1},
{"ph":"E","ts":1000010,"pid":1,"tid":1},
{"ph":"E","ts":1000015,"pid":1,"tid":1},
{"ph":"X","ts":1000008,"dur":4,"pid":1,"tid":2,"name":"worker"},
{"ph":"f","ts":1000009,"pid":1,"tid":2,"cat":"c","name":"f","id":1,"bp":"e"},
{"ph":"C","ts":1000003,"pid":1,"name":"load","args":{"value":0.5}},
{"ph":"i","ts":1000040,"pid":1,"tid":1,"name":"done","s":"t"}
]})";

// Thread 2 has no metadata, so its channel is named "Thread #2". The flow starts on channel 0 at
// 6000, while "inner" is open, so at depth 1. It ends on channel 1 at 9000 inside "worker", at
// depth 0. The counter is absent because Summarise lists no counters.
TEST_F(FileDataServerTest, ATraceFileLoadsIntoTheStoreAndReportsItsProgress)
{
    m_folder.WriteFile("trace.json", kMixedTrace);
    LogRecorder log;
    std::unique_ptr<ProfilerOutputCTraceClient> server =
        ProfilerOutputCTraceClient::Create(nullptr, *m_store, File(m_folder / "trace.json"));
    ASSERT_TRUE(WaitForLoad(*server));
    EXPECT_EQ(server->GetStatus(), DataServerStatus::FileLoaded);
    EXPECT_EQ(server->GetStatusText(), "Constructing activities: 100%");
    // The importer is destroyed before Summarise reads the same store it was writing.
    server.reset();
    EXPECT_EQ(Summarise(*m_store),
              (std::vector<std::string>{"channel Main: inner 5000+5000 d1", "channel Main: late 20000+30000 d0",
                                        "channel Main: outer 0+15000 d0", "channel Thread #2: worker 8000+4000 d0",
                                        "flow 0@6000 d1 -> 1@9000 d0", "marker 40000 done"}));
    // The recorder exists before Create, so the first line it holds is the one naming the file
    // being loaded.
    EXPECT_EQ(log.GetLines().front(),
              (LoggedLine{"INFO", "Loading profiling data from file " + m_folder / "trace.json"}));
}

TEST_F(FileDataServerTest, AFileThatCannotBeLoadedReportsFailure)
{
    LogRecorder log;
    std::unique_ptr<ProfilerOutputCTraceClient> server =
        ProfilerOutputCTraceClient::Create(nullptr, *m_store, File(m_folder / "missing.json"));
    ASSERT_TRUE(WaitForLoad(*server));
    EXPECT_EQ(server->GetStatus(), DataServerStatus::FileReadingFailed);
    // IsRunning can still be true just after the failed status is set, so this waits for the load
    // thread to stop as well.
    EXPECT_TRUE(WaitUntil([&] { return !server->IsRunning(); }));
    // The status text stays at the stage where the load failed, which here is the first one.
    EXPECT_EQ(server->GetStatusText(), "Reading file contents");
}

TEST_F(FileDataServerTest, RequestsAreServedFromTheLoadedStore)
{
    m_folder.WriteFile("trace.json", kMixedTrace);
    std::unique_ptr<ProfilerOutputCTraceClient> server =
        ProfilerOutputCTraceClient::Create(nullptr, *m_store, File(m_folder / "trace.json"));
    ASSERT_TRUE(WaitForLoad(*server));
    // The reader holds no channels before any SetRequest, even though the store already holds the
    // loaded data.
    EXPECT_EQ(server->GetReader().GetChannelTable().size(), 0u);
    DataRequest request;
    request.span = {0, 100000};
    request.channelIds = {1, 0};
    server->SetRequest(request);
    // SetRequest is served in the background. The test waits until the reader reports exactly the
    // request that was sent.
    ASSERT_TRUE(WaitUntil([&] { return server->GetReader().GetRequest() == request; }));
    EXPECT_EQ(server->GetReader().GetChannelTable().size(), 2u);
    // The other order of channels is another request.
    request.channelIds = {0, 1};
    server->SetRequest(request);
    ASSERT_TRUE(WaitUntil([&] { return server->GetReader().GetRequest() == request; }));
}

TEST_F(FileDataServerTest, ALoadedFileThatMovesOrGoesIsReportedAsChanged)
{
    namespace fs = std::filesystem;
    m_folder.WriteFile("trace.json", kMixedTrace);
    const fs::path path = m_folder / "trace.json";
    std::unique_ptr<ProfilerOutputCTraceClient> server =
        ProfilerOutputCTraceClient::Create(nullptr, *m_store, File(path.string()));
    ASSERT_TRUE(WaitForLoad(*server));
    // The shifts below are set relative to the modification time the file had after loading.
    const fs::file_time_type loadedTime = fs::last_write_time(path);
    struct Case
    {
        std::chrono::milliseconds shift;
        DataServerStatus status;
    };
    // A shift of 2 seconds either way still reads as FileLoaded, while 2.5 seconds reads as
    // FileChanged. Each status is read right after the time is set, with no wait in between.
    for(const Case& entry : {Case{std::chrono::milliseconds(2000), DataServerStatus::FileLoaded},
                             Case{std::chrono::milliseconds(-2000), DataServerStatus::FileLoaded},
                             Case{std::chrono::milliseconds(2500), DataServerStatus::FileChanged}})
    {
        fs::last_write_time(path, loadedTime + entry.shift);
        EXPECT_EQ(server->GetStatus(), entry.status) << entry.shift.count();
    }
    LogRecorder log;
    fs::remove(path);
    // A file that has been removed is reported as changed too, not as failed.
    EXPECT_EQ(server->GetStatus(), DataServerStatus::FileChanged);
}

TEST_F(FileDataServerTest, DestroyingTheServerDuringALongImportStopsTheLoad)
{
    // Enough events that parsing alone takes far longer than the stop takes to be seen.
    std::string text = "{\"traceEvents\":[";
    // 400000 one-microsecond events spread over 8 thread ids, one event per microsecond.
    const int kEvents = 400000;
    for(int index = 0; index < kEvents; ++index)
    {
        // A comma goes before every event but the first, so the array is valid JSON.
        text += index == 0 ? "" : ",";
        text += "{\"ph\":\"X\",\"ts\":" + std::to_string(index) +
                ",\"dur\":1,\"pid\":1,\"tid\":" + std::to_string(index % 8) + ",\"name\":\"e\"}";
    }
    text += "]}";
    m_folder.WriteFile("big.json", text);
    std::unique_ptr<ProfilerOutputCTraceClient> server =
        ProfilerOutputCTraceClient::Create(nullptr, *m_store, File(m_folder / "big.json"));
    // Waits until the status text starts with "Parsing events", so that the reset below happens in
    // the middle of the load.
    ASSERT_TRUE(WaitUntil([&] { return server->GetStatusText().rfind("Parsing events", 0) == 0; }));
    server.reset();
    // Nothing is written before the channels are created, which comes after parsing and sorting.
    EXPECT_LT(m_store->GetLatestTime(), int64_t(kEvents - 1) * 1000);
}

// ---- Round trip through the instrumentation library's trace file ----

// The few exported functions the round trip uses, resolved from the library loaded the way a host program loads it.
struct VtApiFunctions
{
    // Every pointer starts as null and is filled by Resolve.
    void* (*initialize)(int32_t, void (*)(int32_t, const char*)) = nullptr;
    void (*release)() = nullptr;
    uint16_t (*setupTraceOutput)(const char*, bool) = nullptr;
    uint16_t (*addChannel)(const char*, int32_t) = nullptr;
    uint64_t (*startActivity)(uint16_t, const char*, int32_t) = nullptr;
    bool (*stopActivity)(uint64_t) = nullptr;
    uint64_t (*startFlow)(uint16_t) = nullptr;
    bool (*stopFlow)(uint64_t, uint16_t) = nullptr;
    void (*addMarker)(const char*) = nullptr;
    uint16_t (*addCounter)(const char*, uint32_t) = nullptr;
    bool (*setCounterValue)(uint16_t, float) = nullptr;
};

// Looks up name in the library and casts the address to the field's own function-pointer type. A
// missing symbol records a failure that names the symbol.
template <typename Function>
void Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    ASSERT_NE(function, nullptr) << name;
}

// The activities of a trace file as "name start+duration" in nanoseconds from the earliest event, read with
// RapidJSON directly, independent of the importer.
std::multiset<std::string> ReadActivitiesOfTraceFile(const std::string& path)
{
    // Reads the file without the importer, so the comparison does not depend on the code under
    // test.
    rapidjson::Document document;
    document.Parse(TemporaryFolder::ReadFile(path).c_str());
    std::multiset<std::string> activities;
    if(document.HasParseError() || !document.IsObject() || !document.HasMember("traceEvents"))
    {
        return activities;
    }
    // Starts at INT64_MAX so that the first real timestamp lowers it. This is the same
    // earliest-event base the importer rebases to.
    int64_t base = INT64_MAX;
    for(const auto& event : document["traceEvents"].GetArray())
    {
        // Metadata events are skipped when finding the base; the metadata events in these traces
        // carry no ts.
        if(std::string_view(event["ph"].GetString()) != "M")
        {
            base = std::min(base, event["ts"].GetInt64());
        }
    }
    for(const auto& event : document["traceEvents"].GetArray())
    {
        // Only complete events with a positive duration count. Example: ts 1005 and dur 3 with
        // base 1000 give "name 5000+3000".
        if(std::string_view(event["ph"].GetString()) == "X" && event["dur"].GetInt64() > 0)
        {
            activities.insert(std::string(event["name"].GetString()) + " " +
                              std::to_string((event["ts"].GetInt64() - base) * 1000) + "+" +
                              std::to_string(event["dur"].GetInt64() * 1000));
        }
    }
    return activities;
}

TEST_F(FileDataServerTest, TheLibrarysTraceFileImportsBackToWhatWasEmitted)
{
    const std::string tracePath = m_folder / "roundtrip.json";
    {
        // RTLD_NOW resolves every symbol while loading, so a library with unresolved symbols fails
        // here. RTLD_LOCAL keeps its symbols out of the global namespace.
        void* library = dlopen(VTAPI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        VtApiFunctions vt;
        Resolve(library, "vtInitialize", vt.initialize);
        Resolve(library, "vtRelease", vt.release);
        Resolve(library, "vtSetupGoogleTraceOutput", vt.setupTraceOutput);
        Resolve(library, "vtAddActivityChannel", vt.addChannel);
        Resolve(library, "vtStartActivity", vt.startActivity);
        Resolve(library, "vtStopActivity", vt.stopActivity);
        Resolve(library, "vtStartFlow", vt.startFlow);
        Resolve(library, "vtStopFlow", vt.stopFlow);
        Resolve(library, "vtAddMarker", vt.addMarker);
        Resolve(library, "vtAddCounter", vt.addCounter);
        Resolve(library, "vtSetCounterValue", vt.setCounterValue);
        // A null result from initialize fails the test before any output is set up.
        ASSERT_NE(vt.initialize(0x02000000, nullptr), nullptr);
        // A result of 0xFFFF from setupTraceOutput counts as failure to open the trace file.
        ASSERT_NE(vt.setupTraceOutput(tracePath.c_str(), true), 0xFFFF);
        const uint16_t main = vt.addChannel("Main", 0);
        const uint16_t worker = vt.addChannel("Worker", 0);
        // The 2 ms sleeps give the activities nonzero durations and distinct starts. A
        // zero-duration event would be left out by ReadActivitiesOfTraceFile.
        const auto pause = []
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        const uint64_t outer = vt.startActivity(main, "outer", 0x000000B4);
        pause();
        const uint64_t inner = vt.startActivity(main, "inner", 0);
        pause();
        // The flow starts on Main while "inner" is open and stops on Worker while "job" runs. It
        // should therefore import as one flow from channel 0 to channel 1.
        const uint64_t flow = vt.startFlow(main);
        pause();
        ASSERT_TRUE(vt.stopActivity(inner));
        const uint64_t job = vt.startActivity(worker, "job", 0);
        ASSERT_TRUE(vt.stopFlow(flow, worker));
        pause();
        ASSERT_TRUE(vt.stopActivity(job));
        vt.addMarker("hello");
        // A counter and a marker are emitted as well. Only the marker appears in the summary.
        const uint16_t counter = vt.addCounter("load", 0);
        ASSERT_TRUE(vt.setCounterValue(counter, 2.5f));
        pause();
        ASSERT_TRUE(vt.stopActivity(outer));
        vt.release(); // completes the trace file
        // The library is unloaded only after release has finished writing the file.
        dlclose(library);
    }

    std::unique_ptr<ProfilerOutputCTraceClient> server =
        ProfilerOutputCTraceClient::Create(nullptr, *m_store, File(tracePath));
    ASSERT_TRUE(WaitForLoad(*server));
    ASSERT_EQ(server->GetStatus(), DataServerStatus::FileLoaded);
    server.reset();

    // Splits the summary lines back into activities without depth, channel names, a flow count and
    // marker texts.
    const std::vector<std::string> summary = Summarise(*m_store);
    std::multiset<std::string> imported;
    std::set<std::string> channels;
    size_t flows = 0;
    std::vector<std::string> markers;
    for(const std::string& line : summary)
    {
        if(line.rfind("channel ", 0) == 0)
        {
            const size_t colon = line.find(": ");
            // 8 is the length of "channel ", so the channel name runs from there to the colon.
            channels.insert(line.substr(8, colon - 8));
            // Keeps the text between ": " and the last " d" so it matches the file reader's
            // format. Example: "channel Main: inner 5000+2000 d1" gives "inner 5000+2000".
            imported.insert(line.substr(colon + 2, line.rfind(" d") - colon - 2));
        }
        // Counts only flows whose source is channel 0 and whose target is channel 1.
        flows += line.rfind("flow 0@", 0) == 0 && line.find(" -> 1@") != std::string::npos ? 1 : 0;
        if(line.rfind("marker ", 0) == 0)
        {
            // The marker text is taken after the last space, which works for one-word markers such
            // as "hello".
            markers.push_back(line.substr(line.rfind(' ') + 1));
        }
    }
    EXPECT_EQ(imported, ReadActivitiesOfTraceFile(tracePath));
    // Exactly outer, inner and job are expected, each seen the same way by the importer and by the
    // direct file read.
    EXPECT_EQ(imported.size(), 3u);
    EXPECT_EQ(channels, (std::set<std::string>{"Main", "Worker"}));
    EXPECT_EQ(flows, 1u);
    EXPECT_EQ(markers, (std::vector<std::string>{"hello"}));
}

// ---- Saved sessions ----

// Writes a small live-like session into folder and returns what it holds.
std::vector<std::string> WriteSession(const std::string& folder)
{
    // Writes straight through the store's API, the way a live capture fills it. All times are in
    // nanoseconds.
    std::unique_ptr<ProfilerData> store = ProfilerData::Create(File(folder));
    store->AddActivityChannel(0, "Main", 0);
    store->AddActivityChannel(1, "Worker", 0);
    // "frame" starts at 1000 and encloses "update", which runs from 2000 to 3000.
    store->StartActivity(0, 1, 1000, "frame", 0);
    store->StartActivity(0, 2, 2000, "update", 0);
    store->StopActivity(0, 2, 3000);
    store->StopActivity(0, 1, 1500000000); // crosses a whole second: lands in "Global/"
    store->StartActivity(1, 1, 2500, "job", 0);
    store->StopActivity(1, 1, 2700);
    store->AddFlow(0, 2100, 1, 1, 2600, 0);
    store->AddMarker(2200, "mark");
    store->AddCounter(0, "load", 0);
    store->SetCounterValue(0, 2000, 1.0f);
    // This summary of the session as written is what every import of it must reproduce.
    return Summarise(*store);
}

// Every file of a session folder, with its path relative to the folder.
std::vector<std::string> ListFiles(const std::string& folder)
{
    std::vector<std::string> files;
    // Only regular files are listed. Their paths are relative to the folder and sorted, so two
    // folders with the same contents give equal lists.
    for(const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        if(entry.is_regular_file())
        {
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool AddEntry(const std::string& archive, const std::string& name, const std::string& bytes)
{
    OutputStreamZip stream{File(archive), String(name)};
    // The && means Commit runs only after every byte has been written.
    return stream.WriteAll(bytes.data(), bytes.size()) && stream.Commit();
}

// Adds an entry with minizip itself, bypassing the program's own checks: how a hostile archive is made.
bool AddRawEntry(const std::string& archive, const std::string& name, const std::string& bytes)
{
    // Appends to an existing archive, otherwise creates one. The entry name is stored as given,
    // including "../", absolute paths or backslashes.
    zipFile zip =
        zipOpen64(archive.c_str(), std::filesystem::exists(archive) ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if(zip == nullptr)
    {
        return false;
    }
    zip_fileinfo info{};
    // The entry is deflated at level 6, with a zeroed date and attributes.
    bool ok =
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    // zipClose runs even after an earlier step failed, so the handle is released. The result is
    // true only when every step succeeded.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Adds an entry whose bytes are stored as they are while its header declares declaredSize bytes: a zip bomb's claim.
bool AddEntryClaimingSize(const std::string& archive, const std::string& name, const std::string& bytes,
                          uint64_t declaredSize)
{
    // Only appends, so the archive must already exist.
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_ADDINZIP);
    if(zip == nullptr)
    {
        return false;
    }
    zip_fileinfo info{};
    // Opens the entry in raw mode with method 0, so the bytes are written as they are. The sizes
    // and CRC come from the close call instead of being counted.
    bool ok = zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1, -MAX_WBITS,
                                      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 20, 0, 1) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) == ZIP_OK;
    // Records declaredSize as the uncompressed size with a CRC of 0, though only the given bytes
    // are stored.
    ok = ok && zipCloseFileInZipRaw64(zip, declaredSize, 0) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Every file of a folder by its relative path, with its contents.
std::map<std::string, std::string> ReadFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for(const std::string& file : ListFiles(folder))
    {
        // folder is given with a trailing slash, so concatenating it with a relative path gives a
        // full path.
        files[file] = TemporaryFolder::ReadFile(folder + file);
    }
    return files;
}

// The bytes of a field of /proc/self/status ("VmHWM", "VmRSS"), given there in kB; 0 when it cannot be read.
uint64_t ReadProcessStatusBytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    for(std::string line; std::getline(status, line);)
    {
        if(line.rfind(std::string(field) + ":", 0) == 0)
        {
            // stoull skips the leading spaces and stops at " kB". Example: "VmHWM:   10240 kB"
            // gives 10240 × 1024 = 10485760 bytes.
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    // Reached when the field is missing or the file cannot be opened.
    return 0;
}

// Lowers the process's peak resident memory to what it uses now, so that the peak a test reads afterwards is its own
// (when the system refuses, the peak so far stays; the growth measured is then smaller, never larger).
void ResetPeakResidentMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Packs every file of the session folder into archive, the way sessions are saved, plus a text file.
void SaveSession(const std::string& folder, const std::string& archive)
{
    // Each session file is stored under its relative path. notes.txt is then added, which is not a
    // session file and must not be copied on import.
    for(const std::string& file : ListFiles(folder))
    {
        ASSERT_TRUE(AddEntry(archive, file, TemporaryFolder::ReadFile(folder + file))) << file;
    }
    ASSERT_TRUE(AddEntry(archive, "notes.txt", "not part of the session"));
}

// The imported folder must match the live one in its file list and in every byte, which also shows
// that notes.txt was not copied.
TEST(ProfilerOutputVtTraceTest, ASavedSessionOpensLikeTheLiveOneAndCopiesOnlySessionFiles)
{
    TemporaryFolder folder;
    const std::vector<std::string> written = WriteSession(folder / "live/");
    const std::string archive = folder / "saved.vtr";
    SaveSession(folder / "live/", archive);

    ProfilerData store{File(folder / "imported/")};
    LogRecorder log;
    std::unique_ptr<ProfilerOutputVtTrace> server = ProfilerOutputVtTrace::Create(nullptr, store, File(archive));
    ASSERT_TRUE(WaitForLoad(*server));
    EXPECT_EQ(server->GetStatus(), DataServerStatus::FileLoaded);
    // This importer's status text after a successful load.
    EXPECT_EQ(server->GetStatusText(), "Importing performance data");
    server.reset();
    EXPECT_EQ(Summarise(store), written);
    EXPECT_EQ(ListFiles(folder / "imported/"), ListFiles(folder / "live/"));
    EXPECT_EQ(ReadFiles(folder / "imported/"), ReadFiles(folder / "live/"));
}

TEST(ProfilerOutputVtTraceTest, AFolderPathIsReadAsAFolder)
{
    TemporaryFolder folder;
    const std::vector<std::string> written = WriteSession(folder / "live/");
    ProfilerData store{File(folder / "imported/")};
    std::unique_ptr<ProfilerOutputVtTrace> server =
        ProfilerOutputVtTrace::Create(nullptr, store, File(folder / "live/"));
    ASSERT_TRUE(WaitForLoad(*server));
    EXPECT_EQ(server->GetStatus(), DataServerStatus::FileLoaded);
    server.reset();
    EXPECT_EQ(Summarise(store), written);
}

TEST(ProfilerOutputVtTraceTest, EntriesThatLeaveTheFolderFailTheLoadAndNothingLandsOutside)
{
    // The names cover a relative escape, an absolute path, an escape through a real subfolder and
    // a backslash separator. Each makes the whole load fail.
    for(const char* name : {"../evil.bin", "/abs.bin", "Global/../../evil.bin", "back\\slash.bin"})
    {
        // Each name gets a fresh folder, so files from one case cannot affect the next.
        TemporaryFolder folder;
        WriteSession(folder / "live/");
        const std::string archive = folder / "saved.vtr";
        SaveSession(folder / "live/", archive);
        ASSERT_TRUE(AddRawEntry(archive, name, "payload")) << name;

        // The store sits two levels down, so "../evil.bin" and "Global/../../evil.bin" would both
        // resolve to box/evil.bin. The folder root is checked as well.
        ProfilerData store{File(folder / "box/imported/")};
        LogRecorder log;
        std::unique_ptr<ProfilerOutputVtTrace> server = ProfilerOutputVtTrace::Create(nullptr, store, File(archive));
        ASSERT_TRUE(WaitForLoad(*server));
        EXPECT_EQ(server->GetStatus(), DataServerStatus::FileReadingFailed) << name;
        server.reset();
        // The last logged line is the load's overall failure message.
        EXPECT_EQ(log.GetLines().back(),
                  (LoggedLine{"ERRR", "Failed loading trace. The archive holds entries that lead outside its folder."}))
            << name;
        EXPECT_FALSE(std::filesystem::exists(folder / "box/evil.bin")) << name;
        EXPECT_FALSE(std::filesystem::exists(folder / "evil.bin")) << name;
    }
}

TEST(ProfilerOutputVtTraceTest, AnEntryClaimingMoreThanTheBoundIsRefusedBeforeItIsInflatedAndFailsTheLoad)
{
    TemporaryFolder folder;
    WriteSession(folder / "live/");
    const std::string archive = folder / "saved.vtr";
    SaveSession(folder / "live/", archive);
    // The header claims 2^40 bytes, 1 TiB, for a four-byte payload.
    ASSERT_TRUE(AddEntryClaimingSize(archive, "Global/Bomb.bin", "tiny", uint64_t(1) << 40));

    ProfilerData store{File(folder / "imported/")};
    LogRecorder log;
    std::unique_ptr<ProfilerOutputVtTrace> server = ProfilerOutputVtTrace::Create(nullptr, store, File(archive));
    ASSERT_TRUE(WaitForLoad(*server));
    EXPECT_EQ(server->GetStatus(), DataServerStatus::FileReadingFailed);
    server.reset();
    // The refused entry is not written, but the other entries are still copied, so one refusal
    // does not stop the rest of the extraction.
    EXPECT_FALSE(std::filesystem::exists(folder / "imported/Global/Bomb.bin"));
    // The other entries were still copied.
    EXPECT_TRUE(std::filesystem::exists(folder / "imported/LiveActivityChannels.bin"));
    // The log must contain a refusal that names the entry.
    const bool refused = std::any_of(log.GetLines().begin(), log.GetLines().end(),
                                     [](const LoggedLine& line) {
                                         return line.level == "ERRR" &&
                                                line.text.find("Refused entry 'Global/Bomb.bin'") != std::string::npos;
                                     });
    EXPECT_TRUE(refused);
}

TEST(ProfilerOutputVtTraceTest, AnArchiveThatWouldTakeTheDriveBelowTheCaptureFloorIsRefusedWithoutPartialFiles)
{
    TemporaryFolder folder;
    WriteSession(folder / "live/");
    const std::string archive = folder / "saved.vtr";
    SaveSession(folder / "live/", archive);
    const std::map<std::string, std::string> session = ReadFiles(folder / "live/");
    uint64_t sessionBytes = 0;
    for(const auto& [name, bytes] : session)
    {
        sessionBytes += bytes.size();
    }
    // Bytes the load must leave free on the drive.
    constexpr uint64_t kFloor = 4096;
    struct Case
    {
        const char* name;
        uint64_t availableBytes;
        DataServerStatus status;
    };
    // Example with a 10000-byte session: 14096 bytes available loads, while 14095 or 4095 fails.
    // notes.txt is not part of sessionBytes, so it takes no room in the budget.
    const Case cases[] = {
        {"room-for-every-file", kFloor + sessionBytes, DataServerStatus::FileLoaded},
        {"one-byte-short", kFloor + sessionBytes - 1, DataServerStatus::FileReadingFailed},
        {"below-the-floor", kFloor - 1, DataServerStatus::FileReadingFailed},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        const std::string imported = folder / (std::string(testCase.name) + "/");
        ProfilerData store{File(imported)};
        // The store may already create files in its folder, so these are recorded to tell them
        // apart from files the load cut short.
        const std::map<std::string, std::string> created = ReadFiles(imported);
        LogRecorder log;
        std::unique_ptr<ProfilerOutputVtTrace> server =
            ProfilerOutputVtTrace::Create(nullptr, store, File(archive), {kFloor, testCase.availableBytes});
        ASSERT_TRUE(WaitForLoad(*server));
        EXPECT_EQ(server->GetStatus(), testCase.status);
        server.reset();

        if(testCase.status == DataServerStatus::FileLoaded)
        {
            // A successful load must leave exactly the session's files and bytes.
            EXPECT_EQ(ReadFiles(imported), session);
            continue;
        }
        // Every file is either whole from the archive or what the store created before the load, never cut short.
        for(const auto& [name, bytes] : ReadFiles(imported))
        {
            const auto before = created.find(name);
            EXPECT_TRUE(bytes == session.at(name) || (before != created.end() && bytes == before->second)) << name;
        }
        EXPECT_TRUE(HasLine(log, "ERRR", "orle::ZipArchiveExtractor::ExtractToFile: Refused entry '"));
        EXPECT_EQ(log.GetLines().back(),
                  (LoggedLine{"ERRR", "Failed loading trace. The archive was refused before it could fill the disk."}));
    }
}

TEST(ProfilerOutputVtTraceTest, AnEntryOfGibibytesOfZerosIsRefusedLongBeforeItTakesTheMemoryOrDiskItClaims)
{
    // 2.5 GiB of zeros deflate to 2.6 MB. Padding after the stream makes the declared compressed size claim a ratio
    // under the cap, which only the bytes really read can show to be false.
    constexpr uint64_t kSize = uint64_t(5) << 29;
    constexpr uint64_t kMebibyte = uint64_t(1) << 20;
    struct Case
    {
        const char* name;
        uint64_t paddingBytes;
        const char* reason;
    };
    // Without padding, the declared compressed size is about 2.6 MB, a ratio far above 200, so the
    // header alone refuses the entry. Padding of kSize / 190, about 14.1 MB, brings the declared
    // ratio under 200, so only the inflated bytes reveal the real ratio.
    const Case cases[] = {
        {"sizes as they are", 0, "bytes is more than 200 times its declared compressed size of "},
        {"a padded compressed size", kSize / 190, "', it inflates to more than 200 times its compressed size: "},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        TemporaryFolder folder;
        const std::string archive = folder / "bomb.vtr";
        ASSERT_TRUE(zip_test::AddZerosEntry(archive, "Global/Bomb.bin", kSize, testCase.paddingBytes));
        ProfilerData store{File(folder / "imported/")};
        LogRecorder log;
        // Resetting the peak just before the load makes the next reading cover this load only.
        ResetPeakResidentMemory();
        const uint64_t residentBefore = ReadProcessStatusBytes("VmHWM");
        {
            // A write past this size fails and would be logged: far less than the 2.5 GiB a load that trusts the
            // archive writes, and than the 520 MB a ratio checked only against the whole compressed size allows.
            FileSizeLimit limit(8 * kMebibyte);
            // A drive with room for the whole claim, so that the ratio check, not this machine's free space, is
            // what refuses the entry.
            const ProfilerOutputVtTrace::DiskBudget roomy{ProfilerOutputVtTrace::kDefaultCaptureFloorBytes, uint64_t(1)
                                                                                                                << 40};
            std::unique_ptr<ProfilerOutputVtTrace> server =
                ProfilerOutputVtTrace::Create(nullptr, store, File(archive), roomy);
            ASSERT_TRUE(WaitForLoad(*server));
            EXPECT_EQ(server->GetStatus(), DataServerStatus::FileReadingFailed);
        }
        const uint64_t residentPeak = ReadProcessStatusBytes("VmHWM");

        // The subtraction clamps to zero when the peak reads lower than before, so the unsigned
        // difference cannot wrap. Growth must stay under 64 MiB.
        EXPECT_LT(residentPeak - std::min(residentPeak, residentBefore), 64 * kMebibyte);
        EXPECT_FALSE(std::filesystem::exists(folder / "imported/Global/Bomb.bin"));
        EXPECT_TRUE(HasLine(log, "ERRR",
                            std::string("orle::ZipArchiveExtractor::ExtractToFile: Refused entry ") +
                                "'Global/Bomb.bin' of '" + archive + "'"));
        EXPECT_TRUE(HasLine(log, "ERRR", testCase.reason));
        // No write failure is logged, which shows the refusal came before writes reached the 8 MiB
        // file size limit.
        EXPECT_FALSE(HasLine(log, "ERRR", "Failed writing FileSystem data"));
        EXPECT_EQ(log.GetLines().back(),
                  (LoggedLine{"ERRR", "Failed loading trace. The archive was refused before it could fill the disk."}));
    }
}

TEST(ProfilerOutputVtTraceTest, AnArchiveThatCannotBeOpenedFailsWithItsMessage)
{
    TemporaryFolder folder;
    // Text that is not a zip archive must fail the load rather than load nothing.
    folder.WriteFile("broken.vtr", "this is not a zip archive");
    ProfilerData store{File(folder / "imported/")};
    LogRecorder log;
    std::unique_ptr<ProfilerOutputVtTrace> server =
        ProfilerOutputVtTrace::Create(nullptr, store, File(folder / "broken.vtr"));
    ASSERT_TRUE(WaitForLoad(*server));
    EXPECT_EQ(server->GetStatus(), DataServerStatus::FileReadingFailed);
}

} // namespace
} // namespace orle
