/*
 * Tests the GoogleTrace output, which writes profiling events as JSON trace events through a
 * writer thread (IOThread). Most tests drive an IOThread directly on a file in a temporary folder
 * and destroy it so the file is finished. They then read the bytes back and check them as text or
 * parse them with rapidjson. The others go through ProfilerOutputGoogleTrace or the Instance,
 * covering start and stop, the replay of state that existed before the start, failed writes
 * reported through the log callback, and producers held back when the writer falls behind. The
 * file is the header, one CRLF-ended line per event with a comma leading each line after the
 * first, then the footer.
 */
#include "TraceFile/ProfilerOutputGoogleTrace.h"

#include "Instance/ActivityChannel.h"
#include "Instance/ActivityRecord.h"
#include "Instance/Counter.h"
#include "Instance/FlowRecord.h"
#include "Instance/Instance.h"
#include "Instance/LogFacility.h"
#include "Instance/RecurringActivityTable.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orle
{
namespace
{

using IOThread = ProfilerOutputGoogleTrace::IOThread;

// Every file begins with these exact bytes and ends with kFooter.
constexpr std::string_view kHeader = "{\r\n\t\"Recorder\": \"VtApi Trace Recorder\",\r\n\t\"traceEvents\":[\r\n";
constexpr std::string_view kFooter = "\t]\r\n}";
// Expected at level 2 and exactly once per writer, however many writes fail.
constexpr const char* kWriteFailedMessage = "VtApi: Failed writing GoogleTrace output, the file could not be written.";

// Messages the library sent to the host's callback during a test.
class LogRecorder
{
public:
    struct Entry
    {
        int32_t level = 0;
        std::string text;
    };

    // Matches the plain function callback given to SetLogCallback, which carries no context, so
    // the entries are static; each access is locked so Record, Clear and Count can run on
    // different threads.
    static void Record(int32_t level, const char* text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_entries.push_back({level, text});
    }

    static void Clear()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_entries.clear();
    }

    // Counts exact matches of both level and text, so the same words at another level do not
    // count.
    static size_t Count(int32_t level, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        size_t count = 0;
        for(const Entry& entry : s_entries)
        {
            count += entry.level == level && entry.text == text ? 1 : 0;
        }
        return count;
    }

private:
    static inline std::mutex s_mutex;
    static inline std::vector<Entry> s_entries;
};

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Parses a trace file as JSON (valid UTF-8 required) and hands back its event array's entries.
std::vector<const rapidjson::Value*> ParseTrace(const std::string& text, rapidjson::Document& document)
{
    // With encoding validation, any byte sequence that is not valid UTF-8 fails the parse, which
    // the escaping test relies on.
    document.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
    // The pointers handed back point into document, so the caller owns it and must keep it alive
    // while using them.
    std::vector<const rapidjson::Value*> events;
    EXPECT_FALSE(document.HasParseError())
        << rapidjson::GetParseError_En(document.GetParseError()) << " at " << document.GetErrorOffset();
    if(document.HasParseError() || !document.IsObject() || !document.HasMember("traceEvents") ||
       !document["traceEvents"].IsArray())
    {
        // A file without a traceEvents array yields no events, so later size checks fail instead
        // of dereferencing missing members.
        ADD_FAILURE() << "not a trace: " << text;
        return events;
    }
    for(const rapidjson::Value& event : document["traceEvents"].GetArray())
    {
        events.push_back(&event);
    }
    return events;
}

std::string GetString(const rapidjson::Value& event, const char* member)
{
    // A missing member, or one that is not a string, gives an empty string.
    return event.HasMember(member) && event[member].IsString() ? event[member].GetString() : std::string();
}

std::string GetPhase(const rapidjson::Value& event)
{
    return GetString(event, "ph");
}

// The event of phase ph named name; null (with a failure) when there is none.
const rapidjson::Value* FindEvent(const std::vector<const rapidjson::Value*>& events, const std::string& phase,
                                  const std::string& name)
{
    // Returns the first match in file order.
    for(const rapidjson::Value* event : events)
    {
        if(GetPhase(*event) == phase && GetString(*event, "name") == name)
        {
            return event;
        }
    }
    return nullptr;
}

// The line of the file that holds needle; empty when none does.
std::string FindLine(const std::string& text, const std::string& needle)
{
    size_t begin = 0;
    while(begin < text.size())
    {
        // Lines are split on CRLF, so each line after the first keeps its leading comma.
        size_t end = text.find("\r\n", begin);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(begin, end - begin);
        if(line.find(needle) != std::string::npos)
        {
            return line;
        }
        // Skips the two CRLF bytes; for the last line end is text.size(), so begin passes the size
        // and the loop ends.
        begin = end + 2;
    }
    return std::string();
}

// Polls condition until it holds or a generous timeout passes.
bool WaitUntil(const std::function<bool()>& condition)
{
    // Checks the condition before each 1 ms sleep and gives up once 60 seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while(!condition())
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ActivityRecord MakeNamedActivity(std::string name, int32_t color, uint64_t start, uint64_t stop)
{
    // Sets only the name, colour and times, and leaves every other field of the record at its
    // default.
    ActivityRecord record;
    record.name = std::move(name);
    record.color = color;
    record.startTime = start;
    record.stopTime = stop;
    return record;
}

class ProfilerOutputGoogleTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so pattern holds the folder path
        // afterwards.
        char pattern[] = "/tmp/vtapi-trace-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        LogRecorder::Clear();
        // The callback is set before the instance exists, so messages from the instance's whole
        // life are recorded.
        SetLogCallback(&LogRecorder::Record);
        m_instance = std::make_unique<Instance>();
    }

    void TearDown() override
    {
        // The instance goes first, while the callback is still set and before the folder is
        // removed, so whatever it still writes or reports happens while both exist.
        m_instance.reset();
        SetLogCallback(nullptr);
        std::error_code error;
        // Passing error keeps remove_all from throwing when the folder cannot be removed.
        std::filesystem::remove_all(m_folder, error);
    }

    [[nodiscard]] std::string PathOf(const char* name) const { return m_folder + "/" + name; }

    // A writer on a fresh file of the test's folder, over an instance with nothing to replay.
    [[nodiscard]] std::unique_ptr<IOThread> CreateWriter(const char* name = "trace.json")
    {
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; callers check the result again.
        std::unique_ptr<IOThread> writer = IOThread::Create(*m_instance, PathOf(name).c_str());
        EXPECT_NE(writer, nullptr);
        return writer;
    }

    std::string m_folder;
    std::unique_ptr<Instance> m_instance;
};

// ---------------------------------------------------------------------------------------------------------------
// The file as a whole

TEST_F(ProfilerOutputGoogleTraceTest, SmallRunMatchesTheGoldenFileByteForByte)
{
    const std::string path = PathOf("golden.json");
    // The fresh instance holds nothing, so the file holds only what is pushed below.
    ProfilerOutputGoogleTrace output(*m_instance, 0, path.c_str());
    ASSERT_TRUE(output.Start());

    ActivityChannel worker(2, "Worker", 0);
    ActivityChannel main(1, "Main", 0);
    output.AddActivityChannel(worker);
    output.AddActivityChannel(main);
    Counter frameTime(0, "Frame time", 0x0000FF);
    output.AddCounter(frameTime);

    // Events in the order the writer puts them into each batch, so that the file is the same however the writer
    // happens to split them into batches.
    output.SetCounterValue(0, 0.5f, 1'000'000);
    // 1234567 is written with six significant digits, as 1.23457e+06.
    output.SetCounterValue(0, 1234567.0f, 2'500'999);

    ActivityRecord update;
    update.recurringActivityId = int32_t(RecurringActivityTable::GetInstance().Add("Update", 0x0000FFFF));
    update.startTime = 1'000'000;
    update.stopTime = 3'000'000;
    output.StopActivity(main, update);
    // A name with quotes that must be escaped; it lasts 500'500 ns, written as 500 µs.
    output.StopActivity(worker, MakeNamedActivity("Load \"level\"", 0x000000C8, 1'200'000, 1'700'500));
    // 999 ns, below 1 µs, so this activity is dropped.
    output.StopActivity(worker, MakeNamedActivity("Too short", 0, 1'700'000, 1'700'999));
    ActivityRecord undeclared;
    // A recurring activity id that was never added to the table.
    undeclared.recurringActivityId = std::numeric_limits<int32_t>::max();
    undeclared.startTime = 1'000'000;
    undeclared.stopTime = 9'000'000;
    output.StopActivity(main, undeclared);
    output.StopActivity(worker, MakeNamedActivity("Save", 0x00FF0000, 1'800'000, 1'801'000));

    FlowRecord flow;
    flow.flowId = 0;
    flow.sourceChannelId = 1;
    flow.startTime = 1'500'000;
    flow.targetChannelId = 2;
    flow.endTime = 1'600'000;
    flow.targetDepth = 1;
    output.AddFlow(flow);

    output.AddMarker("Level loaded", 2'000'000);
    output.Stop();

    const std::string written = ReadFile(path);
    EXPECT_EQ(written, ReadFile(VTAPI_TEST_DATA_DIR "/GoogleTraceSmallRun.json"));
    rapidjson::Document document;
    // 12 events: two counter values, three activities, a flow's start and end, one marker, and two
    // metadata lines for each of the two channels. The count leaves room for neither the 999 ns
    // activity nor the undeclared recurring one.
    EXPECT_EQ(ParseTrace(written, document).size(), 12u);
}

TEST_F(ProfilerOutputGoogleTraceTest, EmptyRunWritesExactlyTheHeaderAndTheFooter)
{
    const std::string path = PathOf("empty.json");
    ProfilerOutputGoogleTrace output(*m_instance, 0, path.c_str());
    ASSERT_TRUE(output.Start());
    output.Stop();

    const std::string written = ReadFile(path);
    // No events means nothing between header and footer, not even an empty line.
    EXPECT_EQ(written, std::string(kHeader) + std::string(kFooter));
    rapidjson::Document document;
    EXPECT_TRUE(ParseTrace(written, document).empty());
}

TEST_F(ProfilerOutputGoogleTraceTest, FirstMetadataLineHasNoCommaWhenThereAreNoEvents)
{
    const std::string path = PathOf("channels.json");
    ProfilerOutputGoogleTrace output(*m_instance, 0, path.c_str());
    ASSERT_TRUE(output.Start());
    ActivityChannel channel(4, "Render", 0);
    output.AddActivityChannel(channel);
    output.Stop();

    const std::string written = ReadFile(path);
    // Each channel gives a sort-index line and a name line, and only the second starts with a
    // comma.
    EXPECT_EQ(written, std::string(kHeader) +
                           "\t\t{\"ph\":\"M\", \"pid\":1, \"name\":\"thread_sort_index\", \"tid\":4, "
                           "\"args\":{\"sort_index\":0}}\r\n"
                           ",\t\t{\"ph\":\"M\", \"pid\":1, \"name\":\"thread_name\", \"tid\":4, "
                           "\"args\":{\"name\":\"Render\"}}\r\n" +
                           std::string(kFooter));
    rapidjson::Document document;
    EXPECT_EQ(ParseTrace(written, document).size(), 2u);
}

TEST_F(ProfilerOutputGoogleTraceTest, RestartingTheOutputRewritesTheFileFromTheHeader)
{
    const std::string path = PathOf("restart.json");
    ProfilerOutputGoogleTrace output(*m_instance, 0, path.c_str());
    ASSERT_TRUE(output.Start());
    ActivityChannel channel(1, "First run only", 0);
    output.AddActivityChannel(channel);
    output.AddMarker("first run", 1'000);
    output.Stop();
    EXPECT_FALSE(output.IsRunning());

    // The second Start rewrites the file from the header: the first run's marker is gone, and its
    // channel, which is not part of the instance, is not written again.
    ASSERT_TRUE(output.Start());
    output.AddMarker("second run", 2'000);
    output.Stop();

    // 2'000 ns becomes ts 2, because times are written in whole microseconds.
    EXPECT_EQ(ReadFile(path), std::string(kHeader) +
                                  "\t\t{\"ph\":\"i\", \"pid\":1, \"s\":\"p\", \"name\":\"second run\", \"ts\":2}\r\n" +
                                  std::string(kFooter));
}

// ---------------------------------------------------------------------------------------------------------------
// Output operations and failures

TEST_F(ProfilerOutputGoogleTraceTest, KeepsThePathCutTo260Bytes)
{
    const std::string longPath(300, 'p');
    ProfilerOutputGoogleTrace cut(*m_instance, 3, longPath.c_str());
    // kMaxPathBytes is 260, so the 300-byte path keeps its first 260 bytes.
    EXPECT_EQ(std::string(cut.GetPath()), longPath.substr(0, ProfilerOutputGoogleTrace::kMaxPathBytes));
    EXPECT_EQ(cut.GetID(), 3);
    EXPECT_FALSE(cut.IsRunning());

    // A null path is kept as an empty one.
    ProfilerOutputGoogleTrace none(*m_instance, 4, nullptr);
    EXPECT_EQ(std::string(none.GetPath()), "");
}

TEST_F(ProfilerOutputGoogleTraceTest, StartFailsWithAnErrorWhenTheFileCannotBeOpened)
{
    const std::string path = PathOf("missing-folder/trace.json");
    ProfilerOutputGoogleTrace output(*m_instance, 0, path.c_str());

    // The folder does not exist, so the open fails, no writer is left, and one error is logged at
    // level 2.
    EXPECT_FALSE(output.Start());
    EXPECT_FALSE(output.IsRunning());
    EXPECT_EQ(output.GetWriter(), nullptr);
    EXPECT_EQ(LogRecorder::Count(2, "VtApi: Failed starting GoogleTrace output, file could not be opened."), 1u);
}

TEST_F(ProfilerOutputGoogleTraceTest, StartWhileRunningFailsWithAWarningAndKeepsRunning)
{
    ProfilerOutputGoogleTrace output(*m_instance, 0, PathOf("twice.json").c_str());
    ASSERT_TRUE(output.Start());
    IOThread* writer = output.GetWriter();

    // A second Start logs one warning at level 1 and leaves the running writer in place, the same
    // pointer as before.
    EXPECT_FALSE(output.Start());
    EXPECT_EQ(LogRecorder::Count(1, "VtApi: Failed starting GoogleTrace output, it is already running."), 1u);
    EXPECT_TRUE(output.IsRunning());
    EXPECT_EQ(output.GetWriter(), writer);
}

TEST_F(ProfilerOutputGoogleTraceTest, WriteErrorsAreReportedOncePerWriter)
{
    // /dev/full opens, but every write fails: with nothing but the header (reported when it is flushed), with one
    // batch, and with several batches.
    struct Case
    {
        const char* name;
        int batches;
    };
    const Case cases[] = {{"header only", 0}, {"one batch", 1}, {"several batches", 4}};
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        LogRecorder::Clear();
        // /dev/full opens, so Start returns true, and then every write to it fails.
        ProfilerOutputGoogleTrace output(*m_instance, 0, "/dev/full");
        ASSERT_TRUE(output.Start());
        for(int batch = 0; batch < testCase.batches; ++batch)
        {
            for(int i = 0; i < 100; ++i)
            {
                output.AddMarker("lost", uint64_t(i) * 1000);
            }
            // Let the writer take this batch before the next one is queued.
            ASSERT_TRUE(WaitUntil([&] { return output.GetWriter()->GetPendingCount() == 0; }));
        }
        output.Stop();
        // A fresh output and a cleared log per case show one report per writer, whether zero, one
        // or four batches failed.
        EXPECT_EQ(LogRecorder::Count(2, kWriteFailedMessage), 1u);
    }
}

TEST_F(ProfilerOutputGoogleTraceTest, SuccessfulRunReportsNothing)
{
    ProfilerOutputGoogleTrace output(*m_instance, 0, PathOf("quiet.json").c_str());
    ASSERT_TRUE(output.Start());
    output.AddMarker("fine", 1'000);
    output.Stop();
    EXPECT_EQ(LogRecorder::Count(2, kWriteFailedMessage), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// Values and texts

TEST_F(ProfilerOutputGoogleTraceTest, ActivityColoursBecomeTheFormatsColourNames)
{
    struct Case
    {
        int32_t color;
        const char* colorName; // null: no "cname" member
    };
    // The colour's lowest byte is red, the next green, the third blue, and the top byte is unused.
    // The cases pin these rules: yellow when red and green are both above 200, terrible when red
    // is above 150 and green is 0, and good when green is above 100 and red is 0. Any blue gives
    // no name.
    const Case cases[] = {
        {0x0000FFFF, "yellow"},          // r 255, g 255
        {0x0000C9C9, "yellow"},          // r 201, g 201
        {0x0000C8C8, nullptr},           // r 200, g 200: not above 200
        {0x000000C8, "terrible"},        // r 200, g 0
        {0x00000097, "terrible"},        // r 151
        {0x00000096, nullptr},           // r 150
        {0x000001C8, nullptr},           // g 1
        {0x00006500, "good"},            // g 101
        {0x00006400, nullptr},           // g 100
        {0x00006501, nullptr},           // r 1
        {0x00FF0000, nullptr},           // blue
        {0x0001FFFF, nullptr},           // any blue
        {int32_t(0xFF00FFFF), "yellow"}, // the top byte is ignored
        {0, nullptr},
    };
    const std::string path = PathOf("colours.json");
    {
        // The writer lives only in this block; destroying it finishes the file before it is read
        // below.
        std::unique_ptr<IOThread> writer = IOThread::Create(*m_instance, path.c_str());
        ASSERT_NE(writer, nullptr);
        for(size_t i = 0; i < std::size(cases); ++i)
        {
            // Tid 1, a start of 10'000 ns and a duration of 5'000 ns: long enough to be written,
            // so only cname differs between cases.
            writer->PushActivity(1, "case " + std::to_string(i), cases[i].color, 10'000, 5'000);
        }
    }
    rapidjson::Document document;
    const std::vector<const rapidjson::Value*> events = ParseTrace(ReadFile(path), document);
    for(size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE("colour " + std::to_string(uint32_t(cases[i].color)));
        const rapidjson::Value* event = FindEvent(events, "X", "case " + std::to_string(i));
        ASSERT_NE(event, nullptr);
        if(cases[i].colorName == nullptr)
        {
            EXPECT_FALSE(event->HasMember("cname"));
        }
        else
        {
            EXPECT_EQ(GetString(*event, "cname"), cases[i].colorName);
        }
    }
}

TEST_F(ProfilerOutputGoogleTraceTest, ActivitiesAreWrittenFromTheReplayTimeAndDroppedBelowOneMicrosecond)
{
    // The replay happened at 1 ms. An activity that began earlier is written from then on, with what is left of it.
    constexpr uint64_t kReplayTime = 1'000'000;
    struct Case
    {
        const char* name;
        uint64_t start;
        uint64_t duration;
        std::optional<std::pair<int64_t, int64_t>> written; // ts, dur in microseconds; none: dropped
    };
    // Traced: a written activity starts at max(start, replay) and runs until start + duration, and
    // both values are cut to whole microseconds. Less than 1'000 ns left after the replay means it
    // is dropped. For "1 us left", 500'000 + 501'000 ends at 1'001'000, leaving 1'000 ns, so ts is
    // 1000 and dur 1. For "500 ns left", only 500 ns remain.
    const Case cases[] = {
        {"999 ns", 2'000'000, 999, std::nullopt},
        {"1000 ns", 2'000'000, 1'000, std::make_pair(2000, 1)},
        {"1999 ns", 2'000'000, 1'999, std::make_pair(2000, 1)},
        {"1500 ns at an odd start", 2'000'700, 1'500, std::make_pair(2000, 1)},
        {"started at the replay", kReplayTime, 1'000, std::make_pair(1000, 1)},
        {"500 ns left after the replay", 0, 1'000'500, std::nullopt},
        {"1 us left after the replay", 500'000, 501'000, std::make_pair(1000, 1)},
        {"2 ms left after the replay", 0, 3'000'000, std::make_pair(1000, 2000)},
        {"ended before the replay", 0, 999'000, std::nullopt},
        {"ended at the replay", 0, kReplayTime, std::nullopt},
    };
    const std::string path = PathOf("durations.json");
    {
        std::unique_ptr<IOThread> writer = IOThread::Create(*m_instance, path.c_str());
        ASSERT_NE(writer, nullptr);
        Counter counter(0, "replayed", 0);
        // The counter is visited before any activity is pushed, so every activity below is
        // measured against this replay time.
        writer->VisitCounter(kReplayTime, counter);
        for(const Case& testCase : cases)
        {
            // Colour 0 gives no cname; the fourth argument is the start and the fifth the
            // duration, both in ns.
            writer->PushActivity(1, testCase.name, 0, testCase.start, testCase.duration);
        }
    }
    rapidjson::Document document;
    const std::vector<const rapidjson::Value*> events = ParseTrace(ReadFile(path), document);
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        const rapidjson::Value* event = FindEvent(events, "X", testCase.name);
        if(!testCase.written.has_value())
        {
            EXPECT_EQ(event, nullptr);
            continue;
        }
        ASSERT_NE(event, nullptr);
        EXPECT_EQ((*event)["ts"].GetInt64(), testCase.written->first);
        EXPECT_EQ((*event)["dur"].GetInt64(), testCase.written->second);
    }
}

TEST_F(ProfilerOutputGoogleTraceTest, CounterValuesUseSixSignificantDigitsAndNullWhenNotFinite)
{
    struct Case
    {
        float value;
        const char* text;
    };
    // The texts match C's %g: 1234567 rounds to 1.23457e+06, 100000 still fits as is, and 1e-7
    // takes the exponent form. NaN and both infinities become null, since JSON has no number for
    // them.
    const Case cases[] = {
        {0.5f, "0.5"},
        {1234567.0f, "1.23457e+06"},
        {0.0f, "0"},
        {-2.25f, "-2.25"},
        {100000.0f, "100000"},
        {1e-7f, "1e-07"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    const std::string path = PathOf("values.json");
    {
        std::unique_ptr<IOThread> writer = IOThread::Create(*m_instance, path.c_str());
        ASSERT_NE(writer, nullptr);
        for(size_t i = 0; i < std::size(cases); ++i)
        {
            // The counter is named before its value is pushed, so the value's line carries the
            // name.
            writer->SetCounterName(uint16_t(i), "counter " + std::to_string(i));
            writer->PushCounterValue(uint16_t(i), cases[i].value, 7'000);
        }
    }
    const std::string written = ReadFile(path);
    for(size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].text);
        const std::string line = FindLine(written, "\"name\":\"counter " + std::to_string(i) + "\"");
        // Each counter line carries its id, ts 7 (from 7'000 ns) and the value text.
        EXPECT_NE(line.find("\"id\":" + std::to_string(i) +
                            ", \"ts\":7, \"args\":{\"value\":" + std::string(cases[i].text) + "}}"),
                  std::string::npos)
            << line;
    }
    rapidjson::Document document;
    // Parsing every event shows that null keeps the file valid JSON.
    EXPECT_EQ(ParseTrace(written, document).size(), std::size(cases));
}

TEST_F(ProfilerOutputGoogleTraceTest, CounterValueOfAnUnnamedCounterHasAnEmptyName)
{
    const std::string path = PathOf("unnamed.json");
    {
        std::unique_ptr<IOThread> writer = CreateWriter("unnamed.json");
        ASSERT_NE(writer, nullptr);
        // Counter 9 was never named, so its line has an empty name, and 1.0 is written as 1.
        writer->PushCounterValue(9, 1.0f, 1'000);
    }
    EXPECT_EQ(ReadFile(path), std::string(kHeader) +
                                  "\t\t{\"ph\":\"C\", \"pid\":1, \"name\":\"\", \"id\":9, \"ts\":1, "
                                  "\"args\":{\"value\":1}}\r\n" +
                                  std::string(kFooter));
}

TEST_F(ProfilerOutputGoogleTraceTest, TextsAreEscapedForJson)
{
    struct Case
    {
        // std::string rather than C strings, so the text with an embedded NUL keeps all 8 bytes.
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"quote \" backslash \\ tab \t", "quote \\\" backslash \\\\ tab \\t"},
        {"line\nfeed and carriage\rreturn", "line\\nfeed and carriage\\rreturn"},
        {std::string("nul\0byte", 8), "nul\\u0000byte"},
        {"bell\a backspace\b form\f escape\x1b unit\x1f", "bell\\u0007 backspace\\u0008 form\\u000c escape\\u001b "
                                                          "unit\\u001f"},
        {"space \x20 delete \x7f", "space \x20 delete \x7f"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
    };
    const std::string path = PathOf("escaping.json");
    {
        std::unique_ptr<IOThread> writer = CreateWriter("escaping.json");
        ASSERT_NE(writer, nullptr);
        for(size_t i = 0; i < std::size(cases); ++i)
        {
            // The same text as counter name, activity name and thread name: all go through the same escaping.
            writer->SetCounterName(uint16_t(i), cases[i].text);
            writer->PushCounterValue(uint16_t(i), 1.0f, 1'000);
            writer->PushActivity(uint16_t(i), cases[i].text, 0, 1'000, 1'000);
            writer->AddThreadName(uint16_t(i), cases[i].text);
        }
    }
    const std::string written = ReadFile(path);
    rapidjson::Document document;
    const std::vector<const rapidjson::Value*> events = ParseTrace(written, document);
    for(size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].escaped);
        // The trailing comma keeps the needle for tid 1 from matching a longer tid such as 10.
        const std::string tid = "\"tid\":" + std::to_string(i) + ",";
        // The counter value line, found by its id, must hold the escaped name.
        EXPECT_NE(FindLine(written, "\"id\":" + std::to_string(i) + ",").find("\"name\":\"" + cases[i].escaped + "\""),
                  std::string::npos);
        EXPECT_NE(FindLine(written, "\"ph\":\"X\", \"pid\":1, " + tid).find("\"name\":\"" + cases[i].escaped + "\""),
                  std::string::npos);
        EXPECT_NE(FindLine(written, "\"thread_name\", " + tid).find("{\"name\":\"" + cases[i].escaped + "\"}"),
                  std::string::npos);
        // And a JSON reader gets the original bytes back.
        const rapidjson::Value* activity = nullptr;
        for(const rapidjson::Value* event : events)
        {
            if(GetPhase(*event) == "X" && (*event)["tid"].GetUint() == i)
            {
                activity = event;
            }
        }
        ASSERT_NE(activity, nullptr);
        const rapidjson::Value& name = (*activity)["name"];
        // Read with its length, so a NUL inside the decoded string is compared as well.
        EXPECT_EQ(std::string(name.GetString(), name.GetStringLength()), cases[i].text);
    }
}

TEST_F(ProfilerOutputGoogleTraceTest, MarkerTextsAreCutTo63BytesOnACharacterBoundary)
{
    const std::string e2 = "\xC3\xA9";     // two bytes
    const std::string e3 = "\xE2\x82\xAC"; // three bytes
    struct Case
    {
        const char* name;
        std::optional<std::string> text; // none: a null pointer
        std::string kept;
    };
    // Traced at the 63-byte cut: 62 d plus a two-byte character is 64 bytes, and the cut would
    // split the character, so 62 bytes stay. 61 e plus that character ends at byte 63, so all of
    // it stays. 61 f plus the three-byte character is split by the cut, so 61 stay, while 60 g
    // plus it ends exactly at 63.
    const Case cases[] = {
        {"100 bytes", std::string(100, 'a'), std::string(63, 'a')},
        {"63 bytes", std::string(63, 'b'), std::string(63, 'b')},
        {"64 bytes", std::string(64, 'c'), std::string(63, 'c')},
        {"two-byte character across the cut", std::string(62, 'd') + e2, std::string(62, 'd')},
        {"two-byte character before the cut", std::string(61, 'e') + e2 + "x", std::string(61, 'e') + e2},
        {"three-byte character across the cut", std::string(61, 'f') + e3, std::string(61, 'f')},
        {"three-byte character ending at the cut", std::string(60, 'g') + e3 + "y", std::string(60, 'g') + e3},
        {"empty", std::string(), std::string()},
        {"null", std::nullopt, std::string()},
    };
    const std::string path = PathOf("markers.json");
    {
        std::unique_ptr<IOThread> writer = CreateWriter("markers.json");
        ASSERT_NE(writer, nullptr);
        for(size_t i = 0; i < std::size(cases); ++i)
        {
            // Times of (i + 1) × 1'000 ns give ts i + 1, which checks that the markers appear in
            // push order.
            writer->PushMarker(cases[i].text.has_value() ? cases[i].text->c_str() : nullptr, (i + 1) * 1'000);
        }
    }
    rapidjson::Document document;
    const std::vector<const rapidjson::Value*> events = ParseTrace(ReadFile(path), document);
    ASSERT_EQ(events.size(), std::size(cases));
    for(size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(GetPhase(*events[i]), "i");
        EXPECT_EQ((*events[i])["ts"].GetInt64(), int64_t(i + 1));
        EXPECT_EQ(GetString(*events[i], "name"), cases[i].kept);
    }
}

TEST_F(ProfilerOutputGoogleTraceTest, FlowsBecomeStartAndEndPairs)
{
    const std::string path = PathOf("flows.json");
    {
        std::unique_ptr<IOThread> writer = CreateWriter("flows.json");
        ASSERT_NE(writer, nullptr);
        for(uint64_t id = 0; id < 3; ++id)
        {
            FlowRecord flow;
            // Ids 40 to 42 differ from the tids, so a mix-up between the two fields shows.
            flow.flowId = id + 40;
            flow.sourceChannelId = uint16_t(id);
            flow.startTime = id * 10'000;
            flow.targetChannelId = uint16_t(id + 10);
            // The end comes 3'999 ns after the start and is written as 3 µs, so times are
            // truncated, not rounded.
            flow.endTime = id * 10'000 + 3'999;
            writer->PushFlow(flow);
        }
    }
    rapidjson::Document document;
    const std::vector<const rapidjson::Value*> events = ParseTrace(ReadFile(path), document);
    ASSERT_EQ(events.size(), 6u);
    for(uint64_t id = 0; id < 3; ++id)
    {
        SCOPED_TRACE(id);
        // Each flow gives its start and end as two adjacent events, in the order the flows were
        // pushed.
        const rapidjson::Value& start = *events[2 * id];
        const rapidjson::Value& end = *events[2 * id + 1];
        EXPECT_EQ(GetPhase(start), "s");
        EXPECT_EQ(GetPhase(end), "f");
        EXPECT_EQ(GetString(end, "bp"), "e");
        EXPECT_EQ(start["id"].GetUint64(), id + 40);
        EXPECT_EQ(end["id"].GetUint64(), id + 40);
        EXPECT_EQ(start["tid"].GetUint64(), id);
        EXPECT_EQ(end["tid"].GetUint64(), id + 10);
        EXPECT_EQ(start["ts"].GetInt64(), int64_t(id * 10));
        EXPECT_EQ(end["ts"].GetInt64(), int64_t(id * 10 + 3));
    }
}

TEST_F(ProfilerOutputGoogleTraceTest, ThreadMetadataIsSortedByNameInUnsignedByteOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> channels;  // channel i + 1, in the order they became known
        std::vector<uint16_t> expectedTids; // in sort-index order
    };
    // Traced: "b", "a", "ab" sort to a (2), ab (3), b (1), so a prefix comes before its extension.
    // In the second case the empty name comes first, then Z (0x5A) before a (0x61), and the bytes
    // of the accented name (0xC3) last. Equal names keep the order in which their channels became
    // known.
    const Case cases[] = {
        {"prefix first", {"b", "a", "ab"}, {2, 3, 1}},
        {"bytes above 0x7F after ASCII", {"\xC3\xA9t\xC3\xA9", "Zebra", "apple", ""}, {4, 2, 3, 1}},
        {"equal names keep their order", {"same", "other", "same"}, {2, 1, 3}},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Each case reuses the same path; its writer is destroyed at the end of the inner block,
        // before the file is read.
        const std::string path = PathOf("threads.json");
        {
            std::unique_ptr<IOThread> writer = CreateWriter("threads.json");
            ASSERT_NE(writer, nullptr);
            for(size_t i = 0; i < testCase.channels.size(); ++i)
            {
                writer->AddThreadName(uint16_t(i + 1), testCase.channels[i]);
            }
        }
        rapidjson::Document document;
        const std::vector<const rapidjson::Value*> events = ParseTrace(ReadFile(path), document);
        ASSERT_EQ(events.size(), 2 * testCase.expectedTids.size());
        for(size_t k = 0; k < testCase.expectedTids.size(); ++k)
        {
            const rapidjson::Value& sortIndex = *events[2 * k];
            const rapidjson::Value& threadName = *events[2 * k + 1];
            const uint16_t tid = testCase.expectedTids[k];
            EXPECT_EQ(GetString(sortIndex, "name"), "thread_sort_index");
            EXPECT_EQ(sortIndex["tid"].GetUint(), tid);
            // The sort index is the position k in sorted order, and the two lines of a channel are
            // adjacent.
            EXPECT_EQ(sortIndex["args"]["sort_index"].GetUint64(), k);
            EXPECT_EQ(GetString(threadName, "name"), "thread_name");
            EXPECT_EQ(threadName["tid"].GetUint(), tid);
            EXPECT_EQ(GetString(threadName["args"], "name"), testCase.channels[tid - 1]);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// With the instance

TEST_F(ProfilerOutputGoogleTraceTest, StartingAfterTheProgramBeganRecordsTheReplayedState)
{
    // Everything up to SetupGoogleTraceOutput happens before the output exists, so StartOutput has
    // to replay it.
    const uint16_t setCounter = m_instance->AddCounter("Set before", 0);
    const uint16_t unsetCounter = m_instance->AddCounter("Never set", 0);
    ASSERT_TRUE(m_instance->SetCounterValue(setCounter, 1.0f, 100));
    ASSERT_TRUE(m_instance->SetCounterValue(setCounter, 2.5f, 200));
    const uint16_t channel = m_instance->AddActivityChannel("Main", 0);
    // Started at time 0 and still running when the output starts.
    const uint64_t running = m_instance->StartActivity(channel, "Long", 0x0000FFFF, 0);
    const uint64_t finished = m_instance->StartActivity(channel, "Finished before", 0, 10);
    ASSERT_TRUE(m_instance->StopActivity(finished, 50'000));
    m_instance->AddMarker("Before the start", 300);

    const std::string path = PathOf("replay.json");
    const uint16_t output = m_instance->SetupGoogleTraceOutput(path.c_str());
    ASSERT_TRUE(m_instance->StartOutput(output));
    // Far beyond any replay time the clock can give during a test.
    constexpr uint64_t kStopTime = 1'000'000'000'000'000;
    // Stopped far after the replay, so the activity is written when it ends, from the replay time
    // on.
    ASSERT_TRUE(m_instance->StopActivity(running, kStopTime));
    ASSERT_TRUE(m_instance->StopOutput(output));

    rapidjson::Document document;
    const std::vector<const rapidjson::Value*> events = ParseTrace(ReadFile(path), document);
    const rapidjson::Value* setValue = FindEvent(events, "C", "Set before");
    const rapidjson::Value* unsetValue = FindEvent(events, "C", "Never set");
    ASSERT_NE(setValue, nullptr);
    ASSERT_NE(unsetValue, nullptr);
    EXPECT_EQ((*setValue)["id"].GetUint(), setCounter);
    EXPECT_EQ((*setValue)["args"]["value"].GetDouble(), 2.5);
    EXPECT_EQ((*unsetValue)["id"].GetUint(), unsetCounter);
    // The counter that was never set is replayed with a value of 0.
    EXPECT_EQ((*unsetValue)["args"]["value"].GetDouble(), 0.0);
    // Both replayed values carry the replay time; the running activity is written from it.
    const int64_t replayTime = (*setValue)["ts"].GetInt64();
    EXPECT_EQ((*unsetValue)["ts"].GetInt64(), replayTime);
    const rapidjson::Value* longActivity = FindEvent(events, "X", "Long");
    ASSERT_NE(longActivity, nullptr);
    EXPECT_EQ((*longActivity)["ts"].GetInt64(), replayTime);
    EXPECT_EQ(GetString(*longActivity, "cname"), "yellow");
    // It ends at its real stop: its duration is what is left after the replay, not the measured one.
    const int64_t end = (*longActivity)["ts"].GetInt64() + (*longActivity)["dur"].GetInt64();
    // ts and dur are each cut to whole microseconds, so their sum may fall 1 below the stop time
    // in µs. A replay at 1'500 ns and a stop at 4'000 ns give ts 1 and dur 2: an end of 3 against
    // 4.
    EXPECT_LE(end, int64_t(kStopTime / 1000));
    EXPECT_GE(end, int64_t(kStopTime / 1000) - 1);

    // Neither the activity stopped before the start nor the marker added before it is replayed.
    EXPECT_EQ(FindEvent(events, "X", "Finished before"), nullptr);
    EXPECT_EQ(FindEvent(events, "i", "Before the start"), nullptr);
    const rapidjson::Value* threadName = FindEvent(events, "M", "thread_name");
    ASSERT_NE(threadName, nullptr);
    EXPECT_EQ((*threadName)["tid"].GetUint(), channel);
    EXPECT_EQ(GetString((*threadName)["args"], "name"), "Main");
}

TEST_F(ProfilerOutputGoogleTraceTest, StoppingRightAfterABurstKeepsEveryEventBeforeTheMetadata)
{
    constexpr int kThreads = 4;
    constexpr int kEventsPerThread = 1500;
    // Far above any replay time, so no activity is cut at the replay.
    constexpr uint64_t kBaseTime = 1'000'000'000'000'000;
    const uint16_t counter = m_instance->AddCounter("Burst", 0);
    const std::string path = PathOf("burst.json");
    const uint16_t output = m_instance->SetupGoogleTraceOutput(path.c_str());
    ASSERT_TRUE(m_instance->StartOutput(output));

    // More than the writer's limit of pending events, so the producers also wait for it now and then.
    std::vector<std::thread> producers;
    for(int t = 0; t < kThreads; ++t)
    {
        producers.emplace_back(
            [&, t]
            {
                // Each producer adds its own channel while the output runs, which gives 2 metadata
                // lines per producer.
                const uint16_t channel = m_instance->AddActivityChannel("Producer " + std::to_string(t), 0);
                for(int i = 0; i < kEventsPerThread; ++i)
                {
                    // Later than the replay time: the clock is not read, the times are chosen.
                    const uint64_t time = kBaseTime + uint64_t(i) * 10'000;
                    const uint64_t activity = m_instance->StartActivity(channel, "Work", 0, time);
                    EXPECT_TRUE(m_instance->StopActivity(activity, time + 2'000));
                    EXPECT_TRUE(m_instance->SetCounterValue(counter, float(i), time));
                    m_instance->AddMarker("Step", time);
                    const uint64_t flow = m_instance->StartFlow(channel);
                    EXPECT_TRUE(m_instance->StopFlow(flow, channel));
                }
            });
    }
    for(std::thread& producer : producers)
    {
        producer.join();
    }
    // Stopped right after the producers end, while the writer may still hold queued events.
    ASSERT_TRUE(m_instance->StopOutput(output));

    rapidjson::Document document;
    const std::vector<const rapidjson::Value*> events = ParseTrace(ReadFile(path), document);
    std::map<std::string, size_t> counts;
    // Starts past the last index, so a file without metadata leaves it there.
    size_t firstMetadata = events.size();
    size_t lastEvent = 0;
    for(size_t i = 0; i < events.size(); ++i)
    {
        const std::string phase = GetPhase(*events[i]);
        ++counts[phase];
        if(phase == "M")
        {
            firstMetadata = std::min(firstMetadata, i);
        }
        else
        {
            lastEvent = i;
        }
    }
    constexpr size_t kTotal = size_t(kThreads) * kEventsPerThread;
    EXPECT_EQ(counts["X"], kTotal);
    EXPECT_EQ(counts["C"], kTotal + 1); // and the replayed value
    EXPECT_EQ(counts["i"], kTotal);
    EXPECT_EQ(counts["s"], kTotal);
    EXPECT_EQ(counts["f"], kTotal);
    // Every metadata line has to follow the last event line.
    EXPECT_EQ(counts["M"], 2u * kThreads);
    EXPECT_LT(lastEvent, firstMetadata);
}

// ---------------------------------------------------------------------------------------------------------------
// Back-pressure

// The writer writes into a FIFO that nobody reads until the test says so: it blocks as soon as the pipe is full,
// like a writer on a very slow disk.
TEST_F(ProfilerOutputGoogleTraceTest, ProducersWaitAtTheLimitUntilTheWriterTakesTheQueuesAndLoseNothing)
{
    constexpr size_t kEvents = 20'000;
    const std::string path = PathOf("slow.fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opened without blocking first, so that the writer's open finds a reader; nothing is read yet.
    const int readEnd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readEnd, 0);

    ProfilerOutputGoogleTrace output(*m_instance, 0, path.c_str());
    ASSERT_TRUE(output.Start());
    IOThread* writer = output.GetWriter();

    // 60 bytes, under the 63-byte marker cut, so every line is long and the pipe fills after few
    // of them.
    const std::string text(60, 'm');
    std::atomic<size_t> pushed{0};
    std::atomic<size_t> mostPending{0};
    std::thread producer(
        [&]
        {
            for(size_t i = 0; i < kEvents; ++i)
            {
                output.AddMarker(text.c_str(), i * 1'000);
                pushed.store(i + 1);
                // Records the largest pending count this producer saw after any of its pushes.
                mostPending.store(std::max(mostPending.load(), writer->GetPendingCount()));
            }
        });

    // The writer gets stuck on the full pipe after far fewer lines than kEvents - kMaxPendingEvents, so the queue
    // fills up to the limit, and the producer cannot get further than that until the pipe is read. (Failures here
    // are not fatal: the pipe must still be drained below so that the threads end.)
    EXPECT_TRUE(WaitUntil([&] { return writer->GetPendingCount() >= IOThread::kMaxPendingEvents; }));
    EXPECT_LE(writer->GetPendingCount(), IOThread::kMaxPendingEvents);
    EXPECT_LT(pushed.load(), kEvents);

    // Reading lets the writer go on; it takes the queues and the producer continues to the end.
    EXPECT_EQ(fcntl(readEnd, F_SETFL, 0), 0);
    std::string received;
    std::thread reader(
        [&]
        {
            char buffer[65536];
            for(;;)
            {
                // Ends at end of file, which comes once no writer holds the FIFO open, or on any
                // error other than EINTR.
                const ssize_t count = read(readEnd, buffer, sizeof(buffer));
                if(count > 0)
                {
                    received.append(buffer, size_t(count));
                }
                else if(count == 0 || errno != EINTR)
                {
                    return;
                }
            }
        });
    // The producer can only finish once the reader drains the pipe, so the reader is started
    // first. Stop comes before the reader's join, so the writer is done with the FIFO and the read
    // reaches end of file.
    producer.join();
    output.Stop();
    reader.join();
    close(readEnd);

    EXPECT_EQ(pushed.load(), kEvents);
    EXPECT_LE(mostPending.load(), IOThread::kMaxPendingEvents);
    rapidjson::Document document;
    const std::vector<const rapidjson::Value*> events = ParseTrace(received, document);
    ASSERT_EQ(events.size(), kEvents);
    for(size_t i = 0; i < kEvents; ++i)
    {
        // Markers were pushed at i × 1'000 ns, so ts i at index i shows that none was lost or
        // reordered.
        ASSERT_EQ((*events[i])["ts"].GetInt64(), int64_t(i)) << "event " << i;
    }
}

} // namespace
} // namespace orle
