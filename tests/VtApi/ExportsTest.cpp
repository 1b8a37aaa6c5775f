// The shared library as a host program sees it: loaded with dlopen and reached only through the vt functions. The
// library stays loaded for the whole test program; every test balances its vtInitialize calls with vtRelease, so
// each one starts without an instance.

#include "VtApiLoader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using orle::test::Api;
using orle::test::Resolve;
using orle::test::VtApiFunctions;

// The 23 names the library must export, built once on first use in a function-local static.
const std::vector<std::string>& GetExportNames()
{
    static const std::vector<std::string> names = {
        "vtInitialize",
        "vtRelease",
        "vtSetupTCPOutput",
        "vtSetupGoogleTraceOutput",
        "vtStartOutput",
        "vtStopOutput",
        "vtStartAllOutputs",
        "vtStopAllOutputs",
        "vtRemoveOutput",
        "vtAddCounter",
        "vtRemoveCounter",
        "vtSetCounterValue",
        "vtAddActivityChannel",
        "vtAddActivityChannelForCurrentThread",
        "vtRemoveActivityChannel",
        "vtGetChannelIDForCurrentThread",
        "vtStartActivity",
        "vtStopActivity",
        "vtAddRecurringActivity",
        "vtStartRecurringActivity",
        "vtStartFlow",
        "vtStopFlow",
        "vtAddMarker",
    };
    return names;
}

// What the host's log callbacks received; two callbacks, so a test can tell which one the library kept.
struct LoggedMessage
{
    char callback = '?';
    int32_t level = -1;
    std::string text;
    // Defaulted equality compares callback, level and text, so tests can compare whole vectors of
    // messages with EXPECT_EQ.
    bool operator==(const LoggedMessage&) const = default;
};

// Lets gtest print a mismatched message as its callback letter, level and quoted text.
std::ostream& operator<<(std::ostream& stream, const LoggedMessage& message)
{
    return stream << message.callback << " " << message.level << " \"" << message.text << "\"";
}

// One static list gathers the messages of both callbacks for all tests. The mutex lets exports
// called from worker threads log while a test takes the list.
class HostLog
{
public:
    static void CallbackA(int32_t level, const char* text) { Append('A', level, text); }
    static void CallbackB(int32_t level, const char* text) { Append('B', level, text); }

    static std::vector<LoggedMessage> Take()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // A moved-from vector is left valid but unspecified, so clear() makes sure the next Append
        // starts a fresh empty list.
        std::vector<LoggedMessage> messages = std::move(s_messages);
        s_messages.clear();
        return messages;
    }

private:
    static void Append(char callback, int32_t level, const char* text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // A null text is stored as "(null)" so that it shows up in a failure, since a std::string
        // cannot be built from a null pointer.
        s_messages.push_back(LoggedMessage{callback, level, text != nullptr ? text : "(null)"});
    }

    static inline std::mutex s_mutex;
    static inline std::vector<LoggedMessage> s_messages;
};

// Expected message for callback A. As these tests expect them, the texts the library sends start
// with "VtApi: ", which this adds.
LoggedMessage A(int32_t level, const std::string& message)
{
    return LoggedMessage{'A', level, "VtApi: " + message};
}

// One vtInitialize with callback A, released when the object goes.
class ScopedInstance
{
public:
    // A refused version leaves m_backend null, and the destructor then skips vtRelease, so
    // initialize and release stay balanced either way.
    explicit ScopedInstance(int32_t version = VTAPI_VERSION, VtLogCallback log = &HostLog::CallbackA)
        : m_backend(Api().initialize(version, log))
    {
    }
    ~ScopedInstance()
    {
        if(m_backend != nullptr)
        {
            Api().release();
        }
    }
    ScopedInstance(const ScopedInstance&) = delete;
    ScopedInstance& operator=(const ScopedInstance&) = delete;

    [[nodiscard]] VtApiBackend* Get() const { return m_backend; }

private:
    VtApiBackend* m_backend;
};

// A fresh folder for trace files, removed with everything in it.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/vtapi-exports-test-XXXXXX";
        if(mkdtemp(pattern) != nullptr)
        {
            m_path = pattern;
        }
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        // The error_code overload reports a failed removal instead of throwing from the
        // destructor.
        std::filesystem::remove_all(m_path, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] const std::string& GetPath() const { return m_path; }
    [[nodiscard]] std::string PathOf(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Reads the whole file byte for byte; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The value of a numeric member ("ts", "dur") on the first line of a trace file that contains needle.
std::optional<int64_t> FindNumber(const std::string& trace, const std::string& needle, const std::string& member)
{
    const size_t found = trace.find(needle);
    if(found == std::string::npos)
    {
        return std::nullopt;
    }
    // When needle is on the first line, rfind returns npos and npos + 1 wraps to 0, the start of
    // the text. Without a following newline, lineEnd is npos and substr takes the rest.
    const size_t lineStart = trace.rfind('\n', found) + 1;
    const size_t lineEnd = trace.find('\n', found);
    const std::string line = trace.substr(lineStart, lineEnd - lineStart);
    const std::string key = "\"" + member + "\":";
    const size_t at = line.find(key);
    if(at == std::string::npos)
    {
        return std::nullopt;
    }
    // stoll skips leading spaces, reads the digits and stops at the first other character, so
    // "\"dur\":2013, ..." gives 2013. It throws if no number follows the key.
    return std::stoll(line.substr(at + key.size()));
}

// Busy-waits, so an activity lasts long enough for the trace file's whole microseconds. Not a timing assertion.
void SpinFor(std::chrono::microseconds duration)
{
    // Uses steady_clock, so a change of the wall clock cannot shorten or stretch the wait.
    const auto end = std::chrono::steady_clock::now() + duration;
    while(std::chrono::steady_clock::now() < end)
    {
    }
}

class ExportsTest : public ::testing::Test
{
protected:
    // Api() is touched before each test body, and Take discards messages that an earlier test left
    // behind, so every expectation sees only its own test's messages.
    void SetUp() override
    {
        (void)Api();
        (void)HostLog::Take();
    }
};

// ---------------------------------------------------------------------------------------------------------------
// The shared object

TEST(ExportedSymbolsTest, LibraryDefinesExactlyTheTwentyThreeVtFunctionsAndNothingOfItsInternals)
{
    // nm -D --defined-only lists the dynamic symbols the library itself defines, leaving out those
    // it imports. 2>&1 routes nm's errors into the pipe so that a failure can show them.
    FILE* pipe = popen("nm -D --defined-only '" VTAPI_LIBRARY_PATH "' 2>&1", "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> defined;
    std::vector<std::string> lines;
    char buffer[1024];
    while(std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
    {
        std::istringstream line(buffer);
        lines.emplace_back(buffer);
        std::string address;
        std::string type;
        std::string name;
        // Each defined symbol's line holds an address, a type letter and a name. A line without
        // three fields is kept only for the failure message.
        if(line >> address >> type >> name)
        {
            defined.insert(name);
        }
    }
    // pclose returns nm's exit status; on failure, the first line read, normally nm's error, is
    // printed.
    ASSERT_EQ(pclose(pipe), 0) << (lines.empty() ? std::string("no output") : lines.front());

    const std::set<std::string> expected(GetExportNames().begin(), GetExportNames().end());
    EXPECT_EQ(expected.size(), 23u);
    EXPECT_EQ(defined, expected);
    for(const std::string& name : defined)
    {
        // Mangled C++ names from the orle namespace contain "orle", so any exported internal
        // symbol would show up here.
        EXPECT_EQ(name.find("orle"), std::string::npos) << name;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Initialisation and release

TEST_F(ExportsTest, AcceptedVersionsShareOneObjectAndTheFirstCallback)
{
    // As the refusal texts below show, a version reads as major in the top byte, minor in the next
    // byte and patch in the low 16 bits, so 0x02000000 is 2.0.0.
    VtApiBackend* first = Api().initialize(0x02000000, &HostLog::CallbackA);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HostLog::Take(), (std::vector<LoggedMessage>{A(0, "VtApi Instance created.")}));

    // Patch 42: accepted; the same object, and callback B is ignored.
    VtApiBackend* second = Api().initialize(0x0200002A, &HostLog::CallbackB);
    EXPECT_EQ(second, first);
    // Provoking a level-1 error makes the instance log, which shows which of the two callbacks it
    // holds.
    EXPECT_FALSE(Api().stopOutput(1234));
    EXPECT_EQ(HostLog::Take(), (std::vector<LoggedMessage>{A(1, "Cannot stop output, no output with provided ID.")}));

    // Two initializes need two releases: the first leaves the instance alive and logs nothing, and
    // the second destroys it.
    Api().release();
    EXPECT_TRUE(HostLog::Take().empty());
    Api().release();
    EXPECT_EQ(HostLog::Take(),
              (std::vector<LoggedMessage>{A(0, "Final VtApi instance released."), A(0, "VtApi Instance destroyed.")}));
}

TEST_F(ExportsTest, EveryRefusedVersionIsReportedToItsCallbackAndCreatesNoInstance)
{
    struct Case
    {
        uint32_t version;
        const char* requested;
    };
    // Every case differs from 2.0.0 in major or minor, while a different patch is accepted above.
    // For example, 0x0200FFFF + 0x00FF0000 = 0x02FFFFFF, that is 2.255.65535.
    const Case cases[] = {
        {0x03000000, "3.0.0"},   {0x02010000, "2.1.0"}, {0x02020003, "2.2.3"},
        {0x01000000, "1.0.0"},   {0x00000000, "0.0.0"}, {0x0200FFFF + 0x00FF0000, "2.255.65535"},
        {0xFF000000, "255.0.0"},
    };
    for(const Case& testCase : cases)
    {
        // As int32_t, 0xFF000000 is negative, yet the message still has to read 255.0.0.
        EXPECT_EQ(Api().initialize(int32_t(testCase.version), &HostLog::CallbackB), nullptr) << testCase.requested;
        const std::string text = std::string("VtApi: Initialization failed. Version ") + testCase.requested +
                                 " was requested, but not supported by version 2.0.0 which is installed.";
        // The refused caller's callback B receives the level-2 failure text even though it is not
        // kept afterwards.
        EXPECT_EQ(HostLog::Take(), (std::vector<LoggedMessage>{{'B', 2, text}})) << testCase.requested;
        // No instance was created, and the refused callback was not stored.
        EXPECT_EQ(Api().addCounter("Counter", 0), VTAPI_INVALID_ID);
        EXPECT_TRUE(HostLog::Take().empty());
    }
    // Without a callback a refusal is silent.
    EXPECT_EQ(Api().initialize(0x03000000, nullptr), nullptr);
}

TEST_F(ExportsTest, InstanceLivesUntilTheFinalReleaseAndThenExportsFailSilently)
{
    VtApiBackend* first = Api().initialize(VTAPI_VERSION, &HostLog::CallbackA);
    ASSERT_NE(first, nullptr);
    // The second initialize means two releases are needed before the instance goes.
    ASSERT_EQ(Api().initialize(VTAPI_VERSION, &HostLog::CallbackA), first);
    EXPECT_EQ(Api().addCounter("Counter", 0), 0);
    Api().release();
    // Still alive: the sequence goes on.
    EXPECT_EQ(Api().addCounter("Counter", 0), 1);
    // The sampling server is created on first use and is the same object from then on.
    orle::IVtApiSamplingServer* server = first->GetSamplingServer();
    EXPECT_NE(server, nullptr);
    EXPECT_EQ(first->GetSamplingServer(), server);
    (void)HostLog::Take();

    Api().release();
    EXPECT_EQ(HostLog::Take(),
              (std::vector<LoggedMessage>{A(0, "Final VtApi instance released."), A(0, "VtApi Instance destroyed.")}));
    // The callback A set earlier is no longer used: after the final release, the export returns
    // the invalid id and logs nothing.
    EXPECT_EQ(Api().addCounter("Counter", 0), VTAPI_INVALID_ID);
    EXPECT_TRUE(HostLog::Take().empty());

    // A new instance starts its identifiers from 0 again.
    ScopedInstance again;
    EXPECT_EQ(Api().addCounter("Counter", 0), 0);
}

TEST_F(ExportsTest, ReleaseWithoutInitializeDoesNothing)
{
    Api().release();
    Api().release();
    EXPECT_TRUE(HostLog::Take().empty());
    // The stray releases left nothing behind: a new instance is created and hands out identifier
    // 0.
    ScopedInstance instance;
    EXPECT_NE(instance.Get(), nullptr);
    EXPECT_EQ(Api().addActivityChannel("Channel", 0), 0);
}

TEST_F(ExportsTest, CallsWithoutAnInstanceFailSilently)
{
    // Set a callback once and release, so that a message would have somewhere to go if one were logged.
    {
        ScopedInstance instance;
    }
    (void)HostLog::Take();
    struct Case
    {
        const char* call;
        std::function<bool()> failed;
    };
    // Each lambda returns true when its export reported failure. vtAddMarker returns nothing, so
    // its case only checks that the call returns and logs nothing.
    const std::vector<Case> cases = {
        {"vtSetupTCPOutput",
         []
         {
             return Api().setupTCPOutput("App", true) == VTAPI_INVALID_ID;
         }},
        {"vtSetupTCPOutput(null)",
         []
         {
             return Api().setupTCPOutput(nullptr, true) == VTAPI_INVALID_ID;
         }},
        {"vtSetupGoogleTraceOutput",
         []
         {
             return Api().setupGoogleTraceOutput("/tmp/never-written.json", true) == VTAPI_INVALID_ID;
         }},
        {"vtSetupGoogleTraceOutput(null)",
         []
         {
             return Api().setupGoogleTraceOutput(nullptr, true) == VTAPI_INVALID_ID;
         }},
        {"vtStartOutput",
         []
         {
             return !Api().startOutput(0);
         }},
        {"vtStopOutput",
         []
         {
             return !Api().stopOutput(0);
         }},
        {"vtStartAllOutputs",
         []
         {
             return !Api().startAllOutputs();
         }},
        {"vtStopAllOutputs",
         []
         {
             return !Api().stopAllOutputs();
         }},
        {"vtRemoveOutput",
         []
         {
             return !Api().removeOutput(0);
         }},
        {"vtAddCounter",
         []
         {
             return Api().addCounter("Counter", 0) == VTAPI_INVALID_ID;
         }},
        {"vtRemoveCounter",
         []
         {
             return !Api().removeCounter(0);
         }},
        {"vtSetCounterValue",
         []
         {
             return !Api().setCounterValue(0, 1.0f);
         }},
        {"vtAddActivityChannel",
         []
         {
             return Api().addActivityChannel("Channel", 0) == VTAPI_INVALID_ID;
         }},
        {"vtAddActivityChannelForCurrentThread",
         []
         {
             return Api().addActivityChannelForCurrentThread("Channel", 0) == VTAPI_INVALID_ID;
         }},
        {"vtRemoveActivityChannel",
         []
         {
             return !Api().removeActivityChannel(0);
         }},
        {"vtGetChannelIDForCurrentThread",
         []
         {
             return Api().getChannelIDForCurrentThread() == VTAPI_INVALID_ID;
         }},
        {"vtStartActivity",
         []
         {
             return Api().startActivity(0, "A", 0) == VTAPI_INVALID_ACTIVITY_ID;
         }},
        {"vtStopActivity",
         []
         {
             return !Api().stopActivity(1);
         }},
        {"vtStopActivity(all ones)",
         []
         {
             return !Api().stopActivity(VTAPI_INVALID_ACTIVITY_ID);
         }},
        {"vtStartRecurringActivity",
         []
         {
             return Api().startRecurringActivity(0, 0) == VTAPI_INVALID_ACTIVITY_ID;
         }},
        {"vtStartRecurringActivity(-1)",
         []
         {
             return Api().startRecurringActivity(0, -1) == VTAPI_INVALID_ACTIVITY_ID;
         }},
        {"vtStartFlow",
         []
         {
             return Api().startFlow(0) == VTAPI_INVALID_FLOW_ID;
         }},
        {"vtStopFlow",
         []
         {
             return !Api().stopFlow(0, 0);
         }},
        {"vtStopFlow(all ones)",
         []
         {
             return !Api().stopFlow(VTAPI_INVALID_FLOW_ID, 0);
         }},
        {"vtAddMarker",
         []
         {
             Api().addMarker("Marker");
             return true;
         }},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_TRUE(testCase.failed()) << testCase.call;
    }
    // Checked once after every case: none of the calls reached a callback.
    EXPECT_TRUE(HostLog::Take().empty());
}

// ---------------------------------------------------------------------------------------------------------------
// Identifiers

TEST_F(ExportsTest, CountersChannelsAndOutputsShareOneSequence)
{
    // The folder is declared first so that the instance, and with it any trace output, is
    // destroyed before the folder is removed.
    TemporaryFolder folder;
    ScopedInstance instance;
    // Counter 0, channel 1, output 2 and counter 3 all come from one sequence, whatever the kind.
    EXPECT_EQ(Api().addCounter("Counter", 0x00FF00), 0);
    EXPECT_EQ(Api().addActivityChannel("Channel", 0), 1);
    EXPECT_EQ(Api().setupGoogleTraceOutput(folder.PathOf("ids.json").c_str(), false), 2);
    EXPECT_EQ(Api().addCounter("Counter", 0), 3);
    EXPECT_TRUE(Api().removeCounter(0));
    EXPECT_TRUE(Api().removeOutput(2));
    // Freed identifiers come back only after the rest of the sequence.
    EXPECT_EQ(Api().addActivityChannel("Channel", 0), 4);
}

TEST_F(ExportsTest, ActivityIdsCarryTheChannelAboveASequenceFromOne)
{
    ScopedInstance instance;
    (void)HostLog::Take();
    (void)Api().addCounter("Takes identifier 0", 0);
    // With identifier 0 taken by the counter, the channel is 1, so the channel part of the
    // activity ids is nonzero.
    const uint16_t channel = Api().addActivityChannel("Channel", 0);
    ASSERT_EQ(channel, 1);
    const uint64_t first = Api().startActivity(channel, "First", 0);
    // Worked example: channel 1 shifted left by 48, plus sequence 1, is 0x0001000000000001.
    EXPECT_EQ(first, (uint64_t(1) << 48) | 1);
    EXPECT_TRUE(Api().stopActivity(first));
    // Stopping the first activity does not free its number; the second gets 2.
    EXPECT_EQ(Api().startActivity(channel, "Second", 0), (uint64_t(1) << 48) | 2);
    const uint32_t recurring = Api().addRecurringActivity("ExportsTest.Ids", 0);
    // A recurring activity draws from the same sequence and gets 3.
    EXPECT_EQ(Api().startRecurringActivity(channel, int32_t(recurring)), (uint64_t(1) << 48) | 3);

    // A second stop fails silently.
    EXPECT_FALSE(Api().stopActivity(first));
    EXPECT_TRUE(HostLog::Take().empty());
}

TEST_F(ExportsTest, RecurringActivitiesWorkBeforeInitializeAndKeepTheirIdsAcrossInstances)
{
    // The table is keyed by name and colour. The same pair gives the same index, while the same
    // name with another colour gets a new index, here before + 1.
    const uint32_t before = Api().addRecurringActivity("ExportsTest.Recurring", 0x0000FF);
    EXPECT_EQ(Api().addRecurringActivity("ExportsTest.Recurring", 0x0000FF), before);
    const uint32_t otherColour = Api().addRecurringActivity("ExportsTest.Recurring", 0x00FF00);
    EXPECT_EQ(otherColour, before + 1);
    {
        ScopedInstance instance;
        EXPECT_EQ(Api().addRecurringActivity("ExportsTest.Recurring", 0x0000FF), before);
        const uint16_t channel = Api().addActivityChannel("Channel", 0);
        EXPECT_NE(Api().startRecurringActivity(channel, int32_t(before)), VTAPI_INVALID_ACTIVITY_ID);
        // An index with no table entry is accepted without looking it up.
        EXPECT_NE(Api().startRecurringActivity(channel, 1'000'000), VTAPI_INVALID_ACTIVITY_ID);
    }
    ScopedInstance later;
    // The index made before the first instance survives that instance's release and is found again
    // in the next instance.
    EXPECT_EQ(Api().addRecurringActivity("ExportsTest.Recurring", 0x00FF00), otherColour);
    // A null name is the empty name.
    EXPECT_EQ(Api().addRecurringActivity(nullptr, 7), Api().addRecurringActivity("", 7));
}

TEST_F(ExportsTest, FlowIdsCountFromZeroAndAFlowStopsOnce)
{
    ScopedInstance instance;
    const uint16_t a = Api().addActivityChannel("A", 0);
    const uint16_t b = Api().addActivityChannel("B", 0);
    // Two nested activities on b stay running while flows end on b.
    const uint64_t outer = Api().startActivity(b, "Outer", 0);
    const uint64_t inner = Api().startActivity(b, "Inner", 0);
    EXPECT_EQ(Api().startFlow(a), 0u);
    EXPECT_EQ(Api().startFlow(a), 1u);
    // A flow may end on a different channel than the one it began on: flow 0 started on a and
    // stops on b.
    EXPECT_TRUE(Api().stopFlow(0, b));
    EXPECT_TRUE(Api().stopFlow(1, a));
    (void)HostLog::Take();
    // The second stop of flow 0 fails and, unlike calls made without an instance, logs a level-0
    // message.
    EXPECT_FALSE(Api().stopFlow(0, b));
    EXPECT_EQ(HostLog::Take(), (std::vector<LoggedMessage>{A(0, "Failed stopping flow, invalid flowID provided.")}));
    EXPECT_TRUE(Api().stopActivity(inner));
    EXPECT_TRUE(Api().stopActivity(outer));
}

// ---------------------------------------------------------------------------------------------------------------
// Messages

TEST_F(ExportsTest, RefusedCallsReportTheirMessagesAtTheirLevels)
{
    TemporaryFolder folder;
    ScopedInstance instance;
    const uint16_t channel = Api().addActivityChannelForCurrentThread("Main", 0);
    // The fresh instance's first identifier, 0, goes to this channel.
    ASSERT_EQ(channel, 0);
    (void)HostLog::Take();
    struct Case
    {
        const char* call;
        std::function<bool()> failed;
        std::vector<LoggedMessage> messages;
    };
    // Each case must both fail and log exactly its listed messages, in order, with Take emptying
    // the list between cases. vtRemoveOutput logs the stop-output message at level 1 before its
    // own message at level 0.
    const std::vector<Case> cases = {
        {"vtSetupGoogleTraceOutput(null)",
         [] { return Api().setupGoogleTraceOutput(nullptr, true) == VTAPI_INVALID_ID; },
         {A(2, "Failed setting up trace output, invalid file path provided.")}},
        {"vtSetupTCPOutput(null)",
         [] { return Api().setupTCPOutput(nullptr, true) == VTAPI_INVALID_ID; },
         {A(2, "Failed setting up TCP output, invalid appName provided.")}},
        {"vtStartOutput",
         [] { return !Api().startOutput(999); },
         {A(1, "Cannot start output, no output with provided ID.")}},
        {"vtStopOutput",
         [] { return !Api().stopOutput(999); },
         {A(1, "Cannot stop output, no output with provided ID.")}},
        {"vtRemoveOutput",
         [] { return !Api().removeOutput(999); },
         {A(1, "Cannot stop output, no output with provided ID."),
          A(0, "Failed removing output, no output by provided ID exists.")}},
        {"vtSetCounterValue",
         [] { return !Api().setCounterValue(999, 1.0f); },
         {A(0, "Failed setting counter value, no counter by provided ID exists.")}},
        {"vtRemoveCounter",
         [] { return !Api().removeCounter(999); },
         {A(0, "Failed removing counter, no counter by provided ID exists.")}},
        {"vtRemoveActivityChannel",
         [] { return !Api().removeActivityChannel(999); },
         {A(0, "Failed removing activity channel, invalid channelID provided.")}},
        {"vtStartActivity",
         [] { return Api().startActivity(999, "A", 0) == VTAPI_INVALID_ACTIVITY_ID; },
         {A(0, "Failed starting activity, invalid channelID provided.")}},
        {"vtStartRecurringActivity",
         [] { return Api().startRecurringActivity(999, 0) == VTAPI_INVALID_ACTIVITY_ID; },
         {A(0, "Failed starting activity, invalid channelID provided.")}},
        {"vtStartRecurringActivity(-1)",
         [channel] { return Api().startRecurringActivity(channel, -1) == VTAPI_INVALID_ACTIVITY_ID; },
         {A(0, "Failed starting recurring activity, invalid recurringActivityID provided.")}},
        {"vtStopActivity(all ones)",
         [] { return !Api().stopActivity(VTAPI_INVALID_ACTIVITY_ID); },
         {A(0, "Failed stopping activity, invalid activityID provided.")}},
        {"vtStopActivity(unknown channel)",
         [] { return !Api().stopActivity((uint64_t(999) << 48) | 1); },
         {A(0, "Failed stopping activity, invalid activityID provided.")}},
        {"vtStartFlow",
         [] { return Api().startFlow(999) == VTAPI_INVALID_FLOW_ID; },
         {A(0, "Failed starting flow, invalid sourceChannelID provided.")}},
        {"vtStopFlow(all ones)",
         [channel] { return !Api().stopFlow(VTAPI_INVALID_FLOW_ID, channel); },
         {A(0, "Failed stopping flow, invalid flowID provided.")}},
        {"vtStopFlow(unknown channel)",
         [] { return !Api().stopFlow(0, 999); },
         {A(0, "Failed stopping flow, invalid targetChannelID provided.")}},
        {"vtStopFlow(unknown flow)",
         [channel] { return !Api().stopFlow(12345, channel); },
         {A(0, "Failed stopping flow, invalid flowID provided.")}},
        {"vtAddActivityChannelForCurrentThread again",
         [channel] { return Api().addActivityChannelForCurrentThread("Main", 0) == channel; },
         {A(1, "Re-adding activity channel for same thread, returning the same ID.")}},
        {"vtSetupGoogleTraceOutput(unopenable)",
         [&folder] {
             // The missing subfolder makes the file unopenable. With the channel at 0, this set-up
             // takes 1 and the one after the loop gets 2, so the null-argument set-ups above took
             // none.
             return Api().setupGoogleTraceOutput(folder.PathOf("missing/trace.json").c_str(), true) == VTAPI_INVALID_ID;
         },
         {A(2, "Failed starting GoogleTrace output, file could not be opened.")}},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_TRUE(testCase.failed()) << testCase.call;
        EXPECT_EQ(HostLog::Take(), testCase.messages) << testCase.call;
    }
    // The failed set-up took an identifier; the sequence is not rewound.
    EXPECT_EQ(Api().setupGoogleTraceOutput(folder.PathOf("trace.json").c_str(), false), 2);
}

TEST_F(ExportsTest, NullTextsCountAsEmpty)
{
    TemporaryFolder folder;
    const std::string path = folder.PathOf("null-texts.json");
    {
        ScopedInstance instance;
        ASSERT_NE(Api().setupGoogleTraceOutput(path.c_str(), true), VTAPI_INVALID_ID);
        const uint16_t counter = Api().addCounter(nullptr, 0);
        EXPECT_NE(counter, VTAPI_INVALID_ID);
        EXPECT_TRUE(Api().setCounterValue(counter, 1.0f));
        EXPECT_NE(Api().addActivityChannel(nullptr, 0), VTAPI_INVALID_ID);
        const uint16_t channel = Api().addActivityChannelForCurrentThread(nullptr, 0);
        ASSERT_NE(channel, VTAPI_INVALID_ID);
        const uint64_t activity = Api().startActivity(channel, nullptr, 0);
        ASSERT_NE(activity, VTAPI_INVALID_ACTIVITY_ID);
        SpinFor(std::chrono::milliseconds(2));
        EXPECT_TRUE(Api().stopActivity(activity));
        Api().addMarker(nullptr);
        // Null names produce no warnings: only the creation message was logged.
        EXPECT_EQ(HostLog::Take(), (std::vector<LoggedMessage>{A(0, "VtApi Instance created.")}));
    }
    // Read after the block, once the release has finished the file.
    const std::string trace = ReadFile(path);
    // tid 3 is the thread channel's identifier: output 0, counter 1, channel 2, thread channel 3.
    EXPECT_NE(trace.find("\"ph\":\"X\", \"pid\":1, \"tid\":" + std::to_string(3)), std::string::npos) << trace;
    EXPECT_NE(trace.find("\"name\":\"\"}"), std::string::npos) << trace;
    // An instant marker ("ph":"i") with the empty name is what addMarker(nullptr) wrote.
    EXPECT_NE(trace.find("\"ph\":\"i\", \"pid\":1, \"s\":\"p\", \"name\":\"\""), std::string::npos) << trace;
}

// ---------------------------------------------------------------------------------------------------------------
// Destruction, time base and threads

TEST_F(ExportsTest, FinalReleaseWritesRunningActivitiesAsStoppedIntoTheTraceFile)
{
    TemporaryFolder folder;
    const std::string path = folder.PathOf("release.json");
    {
        ScopedInstance instance;
        ASSERT_NE(Api().setupGoogleTraceOutput(path.c_str(), true), VTAPI_INVALID_ID);
        // The output took 0, so this channel is 1 and the running activity's id is (1 << 48) | 1.
        const uint16_t channel = Api().addActivityChannel("Main", 0);
        (void)Api().startActivity(channel, "Running at release", 0);
        SpinFor(std::chrono::milliseconds(2));
    }
    // That id belonged to the released instance; with no instance, the stop fails.
    EXPECT_EQ(Api().stopActivity((uint64_t(1) << 48) | 1), false);
    const std::string trace = ReadFile(path);
    const std::optional<int64_t> duration = FindNumber(trace, "\"name\":\"Running at release\"", "dur");
    ASSERT_TRUE(duration.has_value()) << trace;
    // The release itself stamped the stop, at least 2000 microseconds after the start because of
    // the 2 ms spin.
    EXPECT_GE(*duration, 2000);
    // The file was completed.
    EXPECT_EQ(trace.substr(trace.size() - 5), "\t]\r\n}");
}

TEST_F(ExportsTest, InstancesOfOneLoadShareTheTimeBase)
{
    TemporaryFolder folder;
    const std::string firstPath = folder.PathOf("first.json");
    const std::string secondPath = folder.PathOf("second.json");
    {
        ScopedInstance instance;
        ASSERT_NE(Api().setupGoogleTraceOutput(firstPath.c_str(), true), VTAPI_INVALID_ID);
        const uint16_t channel = Api().addActivityChannel("Main", 0);
        // Well after this instance's creation: a time base restarted per instance would place the second
        // instance's activity before this one.
        SpinFor(std::chrono::milliseconds(20));
        const uint64_t activity = Api().startActivity(channel, "First", 0);
        SpinFor(std::chrono::milliseconds(2));
        EXPECT_TRUE(Api().stopActivity(activity));
    }
    {
        ScopedInstance instance;
        ASSERT_NE(Api().setupGoogleTraceOutput(secondPath.c_str(), true), VTAPI_INVALID_ID);
        const uint16_t channel = Api().addActivityChannel("Main", 0);
        const uint64_t activity = Api().startActivity(channel, "Second", 0);
        SpinFor(std::chrono::milliseconds(2));
        EXPECT_TRUE(Api().stopActivity(activity));
    }
    // FindNumber reads the "ts" member from the line of each named event.
    const std::optional<int64_t> first = FindNumber(ReadFile(firstPath), "\"name\":\"First\"", "ts");
    const std::optional<int64_t> second = FindNumber(ReadFile(secondPath), "\"name\":\"Second\"", "ts");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    // With a shared base, Second starts after First's 2 ms run, so its ts exceeds First's by more
    // than 2000 microseconds.
    EXPECT_GT(*second, *first + 2000);
}

TEST_F(ExportsTest, EachThreadHasItsOwnChannel)
{
    ScopedInstance instance;
    const uint16_t mine = Api().addActivityChannelForCurrentThread("Main", 0);
    // The channel just added for this thread is what the lookup returns.
    EXPECT_EQ(Api().getChannelIDForCurrentThread(), mine);
    uint16_t otherBefore = 0;
    uint16_t other = VTAPI_INVALID_ID;
    std::thread thread(
        [&]
        {
            // A new thread starts without a channel, so the lookup gives the invalid id.
            otherBefore = Api().getChannelIDForCurrentThread();
            other = Api().addActivityChannelForCurrentThread("Other", 0);
        });
    // Joined before reading otherBefore and other, which the thread wrote by reference.
    thread.join();
    EXPECT_EQ(otherBefore, VTAPI_INVALID_ID);
    EXPECT_NE(other, VTAPI_INVALID_ID);
    EXPECT_NE(other, mine);
    // Removing the channel forgets the thread's entry.
    EXPECT_TRUE(Api().removeActivityChannel(mine));
    EXPECT_EQ(Api().getChannelIDForCurrentThread(), VTAPI_INVALID_ID);
}

// Workers call exports nonstop while the main thread creates and releases an instance 200 times.
// Every result is ignored, because any call may land between instances.
TEST_F(ExportsTest, ExportsRacingInitializeAndReleaseNeverUseAGoneInstance)
{
    constexpr int kThreads = 4;
    constexpr int kCycles = 200;
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    for(int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&running]
            {
                while(running.load())
                {
                    // Between instances this yields the invalid channel, and the calls after it
                    // fail silently.
                    const uint16_t channel = Api().addActivityChannelForCurrentThread("Racer", 0);
                    const uint64_t activity = Api().startActivity(channel, "Race", 0);
                    (void)Api().setCounterValue(0, 1.0f);
                    (void)Api().stopFlow(Api().startFlow(channel), channel);
                    Api().addMarker("Race");
                    (void)Api().stopActivity(activity);
                    (void)Api().getChannelIDForCurrentThread();
                }
            });
    }
    for(int cycle = 0; cycle < kCycles; ++cycle)
    {
        ScopedInstance instance;
        // Initialize must succeed in every cycle despite the racing calls.
        ASSERT_NE(instance.Get(), nullptr);
        (void)Api().addCounter("Counter", 0);
    }
    // Workers stop only after all cycles, and are joined before the final check.
    running.store(false);
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    // After the last release no instance remains, so the export fails.
    EXPECT_EQ(Api().addCounter("After", 0), VTAPI_INVALID_ID);
}

// ---------------------------------------------------------------------------------------------------------------
// Unloading

// Runs in a child process (the death-test machinery starts one), which loads the library on its own, leaves an
// instance unreleased and unloads the library. Returns 0 when all is well, 1 when the library cannot be loaded, 2
// when it stayed loaded, 3 when the unload did not complete the trace file, 4 when loading again did not start an
// empty recurring-activity table.
int UnloadWithoutRelease(const std::string& path)
{
    // RTLD_NOW binds every symbol at load time; RTLD_LOCAL keeps this load's symbols from
    // resolving those of other loads.
    void* library = dlopen(VTAPI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if(library == nullptr)
    {
        return 1;
    }
    // Only the five functions the child needs are resolved.
    VtApiFunctions api;
    Resolve(library, "vtInitialize", api.initialize);
    Resolve(library, "vtSetupGoogleTraceOutput", api.setupGoogleTraceOutput);
    Resolve(library, "vtAddActivityChannelForCurrentThread", api.addActivityChannelForCurrentThread);
    Resolve(library, "vtStartActivity", api.startActivity);
    Resolve(library, "vtAddRecurringActivity", api.addRecurringActivity);
    (void)api.addRecurringActivity("Declared in the first load", 0);
    (void)api.addRecurringActivity("Also declared in the first load", 0);
    (void)api.initialize(VTAPI_VERSION, nullptr);
    (void)api.setupGoogleTraceOutput(path.c_str(), true);
    // A thread channel: the thread's entry must not keep the library loaded.
    const uint16_t channel = api.addActivityChannelForCurrentThread("Main", 0);
    (void)api.startActivity(channel, "Running at unload", 0);
    SpinFor(std::chrono::milliseconds(2));
    // dlclose without vtRelease: the unload itself must destroy the instance and finish the trace
    // file.
    dlclose(library);

    // RTLD_NOLOAD returns a handle only if the library is still loaded, without loading it; a
    // non-null result means dlclose left it in memory.
    if(dlopen(VTAPI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr)
    {
        return 2;
    }
    const std::string trace = ReadFile(path);
    // The size check comes first so that substr cannot throw on a file shorter than five bytes.
    if(trace.find("\"name\":\"Running at unload\"") == std::string::npos || trace.size() < 5 ||
       trace.substr(trace.size() - 5) != "\t]\r\n}")
    {
        return 3;
    }
    void* again = dlopen(VTAPI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    // decltype takes the export's function pointer type from its declaration in the header.
    decltype(&vtAddRecurringActivity) addRecurring = nullptr;
    Resolve(again, "vtAddRecurringActivity", addRecurring);
    // Two names were declared in the first load, so index 0 for a new name shows that the reload
    // began with an empty table.
    if(addRecurring == nullptr || addRecurring("Declared in the second load", 0) != 0)
    {
        return 4;
    }
    return 0;
}

TEST(LibraryUnloadTest, UnloadingDestroysAnUnreleasedInstanceAndLoadingAgainStartsAfresh)
{
    // The threadsafe style runs the child by re-executing the test program for this test alone,
    // rather than by a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TemporaryFolder folder;
    const std::string path = folder.PathOf("unload.json");
    // The child ends without running destructors, so it removes its own folder.
    EXPECT_EXIT(
        {
            const int code = UnloadWithoutRelease(path);
            std::error_code error;
            std::filesystem::remove_all(folder.GetPath(), error);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
