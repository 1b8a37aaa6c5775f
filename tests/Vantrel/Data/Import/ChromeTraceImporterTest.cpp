/*
 * Tests ChromeTraceImporter, which turns a JSON object's traceEvents array into TraceStoreWriter
 * calls, along with the helpers it reports progress through (StatusText, ForEachWithProgress) and
 * its colour-name table. Tests drive the steps one at a time in the order ParseJson, ParseEvents,
 * FindTimebase, PatchTimestamps, SortEvents. Import runs all of them on text and Load runs them on
 * a file. RecordingWriter turns every store call into one line, so a whole import is checked
 * against one list, while LogRecorder captures the level and text of each message logged. Every
 * importer gets a stop check, and an answer of true from it asks the import to end.
 */
#include "Data/Import/ChromeTraceImporter.h"
#include "Core/JSONNode.h"
#include "Data/Import/ForEachWithProgress.h"
#include "Data/Import/StatusText.h"
#include "Data/Import/TraceColourNames.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using data_test::LoggedLine;
using data_test::LogRecorder;
using data_test::TemporaryFolder;

// Records every store call as one line of text, so that a whole import is compared with one expected list.
class RecordingWriter : public TraceStoreWriter
{
public:
    // Each line starts with a word naming the call, followed by its arguments separated by blanks,
    // in the order the method takes them.
    void AddCounter(uint16_t counterId, std::string_view name, int32_t colour) override
    {
        Add("counter " + std::to_string(counterId) + " " + std::string(name) + " " + std::to_string(colour));
    }
    void SetCounterValue(uint16_t counterId, int64_t time, float value) override
    {
        // std::to_string prints a float with six decimals, so a counter value of 3.5 reads
        // "3.500000".
        Add("value " + std::to_string(counterId) + " " + std::to_string(time) + " " + std::to_string(value));
    }
    void AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour) override
    {
        Add("channel " + std::to_string(channelId) + " " + std::string(name) + " " + std::to_string(colour));
    }
    void StartActivity(uint16_t channelId, uint64_t activityId, int64_t time, std::string_view name,
                       int32_t colour) override
    {
        // The expected lists show activity ids counting up from 0 on each channel, and times
        // scaled by 1000 from the trace's ts. An X at ts 10 therefore starts at 10000.
        Add("start " + std::to_string(channelId) + " " + std::to_string(activityId) + " " + std::to_string(time) + " " +
            std::string(name) + " " + std::to_string(colour));
    }
    void StopActivity(uint16_t channelId, uint64_t activityId, int64_t time) override
    {
        Add("stop " + std::to_string(channelId) + " " + std::to_string(activityId) + " " + std::to_string(time));
    }
    void AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel, int64_t end,
                 uint8_t targetDepth) override
    {
        // In the expected lists a depth is that of the innermost activity open on the channel at
        // that moment. It is 0 both for the outermost activity and when none is open.
        Add("flow " + std::to_string(sourceChannel) + " " + std::to_string(start) + " " + std::to_string(sourceDepth) +
            " " + std::to_string(targetChannel) + " " + std::to_string(end) + " " + std::to_string(targetDepth));
    }
    void AddMarker(int64_t time, std::string_view text) override
    {
        // Instant events, phase i or I, reach the store here with the same scaled time.
        Add("marker " + std::to_string(time) + " " + std::string(text));
    }

    // Public so that tests read the calls directly; they are kept in the order the importer made
    // them.
    std::vector<std::string> calls;

private:
    void Add(std::string line) { calls.push_back(std::move(line)); }
};

// events must be JSON values separated by commas; the brackets of the array and the root object
// are added here.
std::string Trace(const std::string& events)
{
    return "{\"traceEvents\":[" + events + "]}";
}

// Imports text and returns the store calls.
std::vector<std::string> ImportCalls(const std::string& events, bool* result = nullptr)
{
    StatusText status;
    // The stop check always answers false, so the import runs to its end.
    ChromeTraceImporter importer(status, [] { return false; });
    RecordingWriter writer;
    const bool imported = importer.Import(Trace(events), writer);
    // result is optional; tests that care whether Import succeeded pass a bool to receive it.
    if(result != nullptr)
    {
        *result = imported;
    }
    return writer.calls;
}

// The records the parsing step produced, without the later steps; keeps the importer, whose texts the records
// point to.
struct ParsedEvents
{
    explicit ParsedEvents(const std::string& events)
    {
        // ParseEvents works on the elements ParseJson collected. A failed ParseJson is marked
        // without ending the test, and then leaves nothing to parse.
        EXPECT_TRUE(importer.ParseJson(Trace(events)));
        importer.ParseEvents();
    }

    [[nodiscard]] const ChromeTraceImporter::EventList& Get() const { return importer.GetEvents(); }

    // Declared before importer, so it is built first and destroyed last. Members are initialised
    // in declaration order, and importer writes its progress into status during later calls.
    StatusText status;
    ChromeTraceImporter importer{status, []
                                 {
                                     return false;
                                 }};
};

std::string Describe(const ChromeTraceImporter::Event& event)
{
    // Gives lines such as "X a t=10 d=15 p=1 th=2": phase, name, time, duration, process and
    // thread, where -1 marks a missing place or time.
    return std::string(1, event.phase) + " " + std::string(event.name) + " t=" + std::to_string(event.time) +
           " d=" + std::to_string(event.duration) + " p=" + std::to_string(event.processId) +
           " th=" + std::to_string(event.threadId);
}

std::vector<std::string> Describe(const ChromeTraceImporter::EventList& events)
{
    std::vector<std::string> lines;
    for(const auto& event : events)
    {
        lines.push_back(Describe(event));
    }
    return lines;
}

TEST(TraceColourNamesTest, ReservedNamesGiveTheirColoursAndOtherTextsGiveNone)
{
    struct Case
    {
        const char* name;
        int32_t colour;
    };
    const Case cases[] = {
        {"thread_state_uninterruptible", 0x008F7DB6},
        {"thread_state_iowait", 0x00008CFF},
        {"thread_state_running", 0x0094C87E},
        {"thread_state_runnable", 0x00D2A085},
        {"thread_state_sleeping", 0x00F0F0F0},
        {"thread_state_unknown", 0x007D9BC7},
        {"background_memory_dump", 0x00B4B400},
        {"light_memory_dump", 0x00B40000},
        {"detailed_memory_dump", 0x00B400B4},
        {"vsync_highlight_color", 0x00FF0000},
        {"generic_work", 0x007D7D7D},
        {"good", 0x00007D00},
        {"bad", 0x00007DB4},
        {"terrible", 0x000000B4},
        {"black", 0},
        {"grey", 0x00DDDDDD},
        {"white", 0x00FFFFFF},
        {"yellow", 0x0000FFFF},
        {"olive", 0x00006464},
        {"rail_response", 0x00FD8743},
        {"rail_animation", 0x003F4AF4},
        {"rail_idle", 0x00008EEE},
        {"rail_load", 0x0061A80D},
        {"startup", 0x0000E6E6},
        {"heap_dump_stack_frame", 0x00808080},
        {"heap_dump_object_type", 0x00FF0000},
        {"heap_dump_child_node_arrow", 0x000066CC},
        {"cq_build_running", 0x0077FFFF},
        {"cq_build_passed", 0x0066EE99},
        {"cq_build_failed", 0x008888EE},
        {"cq_build_abandoned", 0x00BBBBBB},
        {"cq_build_attempt_runnig", 0x004BDEDE},
        {"cq_build_attempt_passed", 0x0023DA67},
        {"cq_build_attempt_failed", 0x005151C5},
        // Not reserved: case, a trailing blank, the correct spelling, bytes outside ASCII.
        {"Good", 0},
        {"good ", 0},
        {"cq_build_attempt_running", 0},
        {"gr\xC3\xBCn", 0},
    };
    // Lookup answers 0 both for black and for any unreserved text, so a 0 alone does not tell them
    // apart. A match must be exact: case, a trailing blank or another spelling already gives 0.
    for(const Case& entry : cases)
    {
        EXPECT_EQ(TraceColourNames::Lookup(entry.name), entry.colour) << entry.name;
    }
}

TEST(ForEachWithProgressTest, ShowsEachWholePercentageOnceInSinglePrecision)
{
    struct Case
    {
        size_t count;
        std::vector<std::string> texts;
    };
    // For 3 items the text before each item is the share already done, rounded down: 0%, then 1/3
    // as 33%, then 2/3 as 66%. 100% is set after the last item. With 0 items no body runs and the
    // text stays "Step: 0%".
    const Case cases[] = {
        {3, {"Step: 0%", "Step: 33%", "Step: 66%", "Step: 100%"}},
        {4, {"Step: 0%", "Step: 25%", "Step: 50%", "Step: 75%", "Step: 100%"}},
        {0, {"Step: 0%"}},
        {400, {}},
    };
    for(const Case& entry : cases)
    {
        StatusText status;
        std::vector<std::string> seen;
        // Called inside the body before each item is counted done, and once after the loop. A text
        // set and replaced between two takes is therefore never seen, since StatusText keeps only
        // the newest.
        const auto takeNew = [&]
        {
            if(status.Take())
            {
                seen.push_back(status.GetCurrent());
            }
        };
        const bool finished = ForEachWithProgress(
            status, "Step", entry.count,
            [&](size_t)
            {
                takeNew();
                return true;
            },
            [] { return false; });
        takeNew();
        EXPECT_TRUE(finished);
        // 400 items give each whole percentage to four items, yet Take reports 101 new texts (0 to
        // 100), not one per item. So the text only changes when the whole percentage does.
        if(entry.count == 400)
        {
            EXPECT_EQ(seen.size(), 101u);
            EXPECT_EQ(seen.back(), "Step: 100%");
        }
        else
        {
            EXPECT_EQ(seen, entry.texts) << entry.count;
        }
    }
}

TEST(ForEachWithProgressTest, EndsWhenTheBodyFailsOrAStopIsRequested)
{
    StatusText status;
    size_t runs = 0;
    // The body returns false at index 2, after three runs, and that ends the loop with false at
    // once.
    EXPECT_FALSE(ForEachWithProgress(
        status, "Step", 10, [&](size_t index) { return ++runs, index < 2; }, [] { return false; }));
    EXPECT_EQ(runs, 3u);
    runs = 0;
    // The stop check runs after each item. It first answers true once the fourth item has run, so
    // no fifth item starts and the result is false.
    EXPECT_FALSE(ForEachWithProgress(
        status, "Step", 10, [&](size_t) { return ++runs, true; }, [&] { return runs == 4; }));
    EXPECT_EQ(runs, 4u);
}

TEST(StatusTextTest, ReadsEmptyUntilSetAndKeepsOnlyTheNewestText)
{
    StatusText status;
    // Before any Set the text is empty.
    EXPECT_EQ(status.TakeCurrent(), "");
    status.Set("a");
    status.Set("b");
    // The second Set replaces the untaken first, so "a" is never seen. TakeCurrent consumes the
    // change: Take then reports nothing new, while GetCurrent still gives the text.
    EXPECT_EQ(status.TakeCurrent(), "b");
    EXPECT_FALSE(status.Take());
    EXPECT_EQ(status.GetCurrent(), "b");
}

TEST(ChromeTraceImporterTest, StatusTextsFollowThePipelineWithWholePercentages)
{
    // The stop check runs after every item and between the steps, so taking the status text there sees what a
    // reader polling at that moment sees; a text replaced before the next check (a step's 100 % followed at once by
    // the next step's 0 %, "Sorting events", "Creating channels") is never shown to it.
    StatusText status;
    std::vector<std::string> seen;
    // The stop check doubles as the poll of the status text, recording each new text it finds.
    ChromeTraceImporter importer(status,
                                 [&]
                                 {
                                     if(status.Take())
                                     {
                                         seen.push_back(status.GetCurrent());
                                     }
                                     return false;
                                 });
    RecordingWriter writer;
    ASSERT_TRUE(importer.Import(Trace(R"({"ph":"X","ts":0,"dur":1,"pid":1,"tid":1,"name":"a"},)"
                                      R"({"ph":"X","ts":1,"dur":1,"pid":1,"tid":1,"name":"b"},)"
                                      R"({"ph":"X","ts":2,"dur":1,"pid":1,"tid":1,"name":"c"})"),
                                writer));
    // With three events each step moves in 33-point steps. Every step that names a percentage
    // reports it through ForEachWithProgress, while "Parsing json" and "Applying micro reversals"
    // set a single plain text.
    EXPECT_EQ(seen, (std::vector<std::string>{"Parsing json",
                                              "Parsing events: 0%",
                                              "Parsing events: 33%",
                                              "Parsing events: 66%",
                                              "Parsing events: 100%",
                                              "Finding timebase: 0%",
                                              "Finding timebase: 33%",
                                              "Finding timebase: 66%",
                                              "Patching timestamps: 0%",
                                              "Patching timestamps: 33%",
                                              "Patching timestamps: 66%",
                                              "Patching timestamps: 100%",
                                              "Applying micro reversals",
                                              "Processing metadata: 0%",
                                              "Processing metadata: 33%",
                                              "Processing metadata: 66%",
                                              "Finding channel names: 0%",
                                              "Finding channel names: 33%",
                                              "Finding channel names: 66%",
                                              "Finding channel names: 100%",
                                              "Creating counters: 100%",
                                              "Constructing activities: 0%",
                                              "Constructing activities: 33%",
                                              "Constructing activities: 66%",
                                              "Constructing activities: 100%"}));
}

TEST(ChromeTraceImporterTest, ParseMessagesCarryTheirLevelAndEndParsing)
{
    struct Case
    {
        const char* element;
        bool used;
        std::vector<LoggedLine> lines;
    };
    // A ts of 1e300 does not fit and a ts given as a string is not a number, so both count as
    // missing. A dur given as a string is refused the same way. A flow stop without "bp":"e" is
    // still used, with a warning that it is bound to the enclosing activity.
    const Case cases[] = {
        {R"({"ph":"XY","ts":1})", false, {{"ERRR", "Failed parsing event, event has no valid phase."}}},
        {R"({"ts":1})", false, {{"ERRR", "Failed parsing event, event has no valid phase."}}},
        {R"(5)", false, {{"ERRR", "Failed parsing event, event has no valid phase."}}},
        {R"({"ph":"Z"})", false, {{"ERRR", "Failed parsing event, unknown event phase 'Z' encountered."}}},
        {R"({"ph":"B","ts":1e300,"pid":1,"tid":1})",
         false,
         {{"ERRR", "Failed parsing event, B or E event lacks ts | pid | tid."}}},
        {R"({"ph":"B","ts":"12","pid":1,"tid":1})",
         false,
         {{"ERRR", "Failed parsing event, B or E event lacks ts | pid | tid."}}},
        {R"({"ph":"E","ts":1,"pid":1})", false, {{"ERRR", "Failed parsing event, B or E event lacks ts | pid | tid."}}},
        {R"({"ph":"X","ts":1,"dur":"1"})", false, {{"ERRR", "Failed parsing event, X event lacks dur."}}},
        {R"({"ph":"X","ts":1})", false, {{"ERRR", "Failed parsing event, X event lacks dur."}}},
        {R"({"ph":"C","ts":1,"name":"c"})", false, {{"ERRR", "Illformed counter event encountered."}}},
        {R"({"ph":"M","name":"thread_name","args":3})", false, {{"ERRR", "Illformed metadata event encountered."}}},
        {R"({"ph":"s","ts":1,"pid":1})",
         false,
         {{"ERRR", "Failed parsing event, flow start event lacks ts | pid | tid."}}},
        {R"({"ph":"f","ts":1,"tid":1})",
         false,
         {{"ERRR", "Failed parsing event, flow stop event lacks ts | pid | tid."}}},
        {R"({"ph":"f","ts":1,"pid":1,"tid":1})", true, {{"WARN", "Flow stop event overridden to enclosing activity."}}},
        {R"({"ph":"f","ts":1,"pid":1,"tid":1,"bp":"e"})", true, {}},
        {R"({"ph":"b","ts":1})", true, {}},
        {R"({"ph":"X","ts":1,"dur":0})", true, {}},
        {R"({"ph":"i"})", true, {}},
    };
    for(const Case& entry : cases)
    {
        StatusText status;
        ChromeTraceImporter importer(status, [] { return false; });
        ASSERT_TRUE(importer.ParseJson(Trace(entry.element))) << entry.element;
        ASSERT_EQ(importer.GetElementCount(), 1u) << entry.element;
        // ParseEvent is static and works on one element. A finished record goes into record, and a
        // B waits in open until its E. false means the element failed and parsing ends.
        std::optional<ChromeTraceImporter::Event> record;
        std::vector<ChromeTraceImporter::Event> open;
        // Made after ParseJson, so that it captures only the messages of ParseEvent.
        LogRecorder log;
        EXPECT_EQ(ChromeTraceImporter::ParseEvent(importer.GetElement(0), record, open), entry.used) << entry.element;
        EXPECT_EQ(log.GetLines(), entry.lines) << entry.element;
    }
}

TEST(ChromeTraceImporterTest, ParsingBuildsRecordsAndPairsBeginsWithTheirEnds)
{
    struct Case
    {
        const char* name;
        std::string events;
        std::vector<std::string> records;
    };
    // Pairs close inner first, so the inner X comes first. Times round to the nearest microsecond,
    // halves up: ts 1.4 gives 1 and dur 1.5 gives 2, while the B at 2.5 gives 3 and its E at 4.7
    // gives 5, a duration of 2. A dur of 0.4 rounds to 0 and that X is dropped, like a B and E
    // pair at one instant. An X and an i without pid, tid or ts keep -1 there, and an i is
    // recorded with phase I.
    const Case cases[] = {
        {"a pair becomes one X",
         R"({"ph":"B","ts":10,"pid":1,"tid":2,"name":"a"},{"ph":"E","ts":25,"pid":1,"tid":2})",
         {"X a t=10 d=15 p=1 th=2"}},
        {"a pair of one instant gives nothing",
         R"({"ph":"B","ts":10,"pid":1,"tid":2,"name":"a"},{"ph":"E","ts":10,"pid":1,"tid":2})",
         {}},
        {"an E without B and a B never closed give nothing",
         R"({"ph":"E","ts":10,"pid":1,"tid":2},{"ph":"B","ts":11,"pid":1,"tid":2,"name":"a"})",
         {}},
        {"nested pairs close inner first",
         R"({"ph":"B","ts":1,"pid":1,"tid":1,"name":"outer"},{"ph":"B","ts":2,"pid":1,"tid":1,"name":"inner"},)"
         R"({"ph":"E","ts":3,"pid":1,"tid":1},{"ph":"E","ts":4,"pid":1,"tid":1})",
         {"X inner t=2 d=1 p=1 th=1", "X outer t=1 d=3 p=1 th=1"}},
        {"interleaved threads find their own B",
         R"({"ph":"B","ts":1,"pid":1,"tid":1,"name":"one"},{"ph":"B","ts":2,"pid":1,"tid":2,"name":"two"},)"
         R"({"ph":"E","ts":5,"pid":1,"tid":1},{"ph":"E","ts":9,"pid":1,"tid":2})",
         {"X one t=1 d=4 p=1 th=1", "X two t=2 d=7 p=1 th=2"}},
        {"fractional times round to the nearest microsecond",
         R"({"ph":"X","ts":1.4,"dur":1.5,"name":"x"},{"ph":"B","ts":2.5,"pid":1,"tid":1,"name":"b"},)"
         R"({"ph":"E","ts":4.7e0,"pid":1,"tid":1},{"ph":"X","ts":3,"dur":0.4,"name":"dropped"})",
         {"X x t=1 d=2 p=-1 th=-1", "X b t=3 d=2 p=1 th=1"}},
        {"X without place keeps -1, i becomes I",
         R"({"ph":"X","dur":3,"name":"x"},{"ph":"i","ts":4,"s":"g","name":"m"})",
         {"X x t=-1 d=3 p=-1 th=-1", "I m t=4 d=0 p=-1 th=-1"}},
        {"parsing ends at the first bad element",
         R"({"ph":"I","ts":1,"name":"before"},{"ph":"Q"},{"ph":"I","ts":2,"name":"after"})",
         {"I before t=1 d=0 p=-1 th=-1"}},
    };
    for(const Case& entry : cases)
    {
        // ParsedEvents is a temporary that lives until the end of this full expression. Describe
        // has copied the records into text before the temporary, and the texts its records point
        // to, are destroyed.
        LogRecorder log;
        EXPECT_EQ(Describe(ParsedEvents(entry.events).Get()), entry.records) << entry.name;
    }
}

TEST(ChromeTraceImporterTest, ParsingReadsColoursCountersAndIdsByTheirJsonTypes)
{
    LogRecorder log;
    const ParsedEvents parsed(
        R"({"ph":"X","ts":1,"dur":2,"cname":"good"},{"ph":"X","ts":1,"dur":2,"cname":"nope"},)"
        R"({"ph":"C","ts":1,"id":7,"args":{"value":3.5}},{"ph":"C","ts":1,"args":{"heap":1,"stack":2}},)"
        R"({"ph":"s","ts":1,"pid":1,"tid":1,"id":"0x1f","cat":"c"},)"
        R"({"ph":"M","name":"thread_sort_index","args":{"name":"n","sort_index":4}})");
    const auto& events = parsed.Get();
    // One record per element. The counter without a value and the flow whose id is a string are
    // kept, with 0 for what they lack.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].colour, 0x007D00);
    // An unknown colour name gives 0.
    EXPECT_EQ(events[1].colour, 0);
    EXPECT_EQ(events[2].id, 7);
    EXPECT_EQ(events[2].value, 3.5f);
    // args without a value member give 0; other members such as heap and stack are not read.
    EXPECT_EQ(events[3].value, 0.0f);
    // An id given as a string is not read, even in hexadecimal form, and stays 0.
    EXPECT_EQ(events[4].id, 0);
    EXPECT_EQ(events[4].category, "c");
    EXPECT_EQ(events[5].metadataName, "n");
    EXPECT_EQ(events[5].sortIndex, 4);
}

std::string DescribeElement(const ChromeTraceImporter::Element& element)
{
    // Phase 0 and kMissingDuration mean the member was absent and print as "-", so absence is told
    // apart from a real 0.
    const std::string phase = element.phase == 0 ? "-" : std::string(1, element.phase);
    const std::string duration =
        element.duration == ChromeTraceImporter::kMissingDuration ? "-" : std::to_string(element.duration);
    return "ph=" + phase + " name=" + std::string(element.name) + " cat=" + std::string(element.category) +
           " ts=" + std::to_string(element.time) + " dur=" + duration + " pid=" + std::to_string(element.processId) +
           " tid=" + std::to_string(element.threadId) + " id=" + std::to_string(element.id) +
           " args=" + (element.hasArgsObject ? "{}" : "-") + " args.name=" + std::string(element.metadataName) +
           " args.sort_index=" + std::to_string(element.sortIndex) + " args.value=" + std::to_string(element.value) +
           " bp=" + (element.bindsToEnclosing ? "e" : "-");
}

TEST(ChromeTraceImporterTest, ElementsKeepEachMembersFirstOccurrenceByItsJsonType)
{
    struct Case
    {
        const char* name;
        const char* element;
        const char* kept;
    };
    // The first occurrence of a member decides even when its type is wrong. The member then counts
    // as absent, with no fallback to a later one. tid 9223372036854775808 is one past the largest
    // signed 64-bit value and is dropped, id 5.0 is not an integer and stays 0, ts 1e19 is out of
    // range, and dur 2.5 rounds to 3.
    const Case cases[] = {
        {"the first occurrence of a member counts", R"({"ph":"X","name":"a","name":"b","ts":1,"ts":2,"dur":3,"dur":4})",
         "ph=X name=a cat= ts=1 dur=3 pid=-1 tid=-1 id=0 args=- args.name= args.sort_index=0 args.value=0.000000 bp=-"},
        {"a first member of another type hides the later ones",
         R"({"ph":["X"],"ph":"X","name":5,"name":"b","pid":"1","pid":2,"dur":true,"dur":3})",
         "ph=- name= cat= ts=-1 dur=- pid=-1 tid=-1 id=0 args=- args.name= args.sort_index=0 args.value=0.000000 bp=-"},
        {"members of nested values are not the element's",
         R"({"x":{"name":"inner","args":{"value":9}},"y":[{"ph":"B"}],"ph":"C","args":{"deep":{"value":7},"value":2}})",
         "ph=C name= cat= ts=-1 dur=- pid=-1 tid=-1 id=0 args={} args.name= args.sort_index=0 args.value=2.000000 "
         "bp=-"},
        {"args counts only as an object, and only the first", R"({"ph":"M","args":[{"name":"n"}],"args":{"name":"m"}})",
         "ph=M name= cat= ts=-1 dur=- pid=-1 tid=-1 id=0 args=- args.name= args.sort_index=0 args.value=0.000000 bp=-"},
        {"integers must fit 64 signed bits, times may have a fraction",
         R"({"pid":9223372036854775807,"tid":9223372036854775808,"id":5.0,"ts":1e19,"dur":2.5})",
         "ph=- name= cat= ts=-1 dur=3 pid=9223372036854775807 tid=-1 id=0 args=- args.name= args.sort_index=0 "
         "args.value=0.000000 bp=-"},
        {"texts end at a NUL character", R"({"ph":"X\u0000Y","name":"a\u0000b","bp":"e\u0000","cat":"\u0000c"})",
         "ph=X name=a cat= ts=-1 dur=- pid=-1 tid=-1 id=0 args=- args.name= args.sort_index=0 args.value=0.000000 "
         "bp=e"},
        {"metadata arguments and flow members",
         R"({"ph":"f","cat":"c","id":-3,"bp":"e","args":{"name":"n","sort_index":-2,"value":1e60}})",
         "ph=f name= cat=c ts=-1 dur=- pid=-1 tid=-1 id=-3 args={} args.name=n args.sort_index=-2 "
         "args.value=340282346638528859811704183484516925440.000000 bp=e"},
        {"an element that is not an object keeps nothing", R"([{"ph":"X","name":"a"}])",
         "ph=- name= cat= ts=-1 dur=- pid=-1 tid=-1 id=0 args=- args.name= args.sort_index=0 args.value=0.000000 bp=-"},
    };
    for(const Case& entry : cases)
    {
        StatusText status;
        ChromeTraceImporter importer(status, [] { return false; });
        ASSERT_TRUE(importer.ParseJson(Trace(entry.element))) << entry.name;
        ASSERT_EQ(importer.GetElementCount(), 1u) << entry.name;
        EXPECT_EQ(DescribeElement(importer.GetElement(0)), entry.kept) << entry.name;
    }
}

TEST(ChromeTraceImporterTest, OnlyTheRootObjectsFirstTraceEventsArrayHoldsTheElements)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool isTrace;
        size_t elements;
    };
    std::string deepArgs = R"({"traceEvents":[{"ph":"I","args":)";
    // An element whose args nest 100000 arrays deep, which must be read without recursion. The
    // trailing 5 is the second element.
    deepArgs += std::string(100000, '[') + std::string(100000, ']') + "},5]}";
    // Any JSON value in the array is an element, whatever its type. Only the root object's first
    // traceEvents member counts: if it is not an array the text is not a trace, and a later one is
    // never consulted.
    const Case cases[] = {
        {"scalars and arrays are elements too", R"({"traceEvents":[1,[{"ph":"X"}],"x",null,{"ph":"I"}]})", true, 5},
        {"a first traceEvents that is not an array decides", R"({"traceEvents":5,"traceEvents":[{"ph":"I"}]})", false,
         0},
        {"a later traceEvents is ignored", R"({"traceEvents":[{"ph":"I"}],"traceEvents":[{},{}]})", true, 1},
        {"a nested traceEvents is not the root's", R"({"a":{"traceEvents":[{"ph":"I"}]}})", false, 0},
        {"the array form is not a trace", R"([{"traceEvents":[{"ph":"I"}]}])", false, 0},
        {"text after the root is a syntax error", R"({"traceEvents":[{"ph":"I"}]} {})", false, 0},
        {"deep nesting inside an element is read without recursion", deepArgs, true, 2},
        {"deep nesting that never closes is a syntax error", R"({"traceEvents":[)" + std::string(200000, '['), false,
         0},
    };
    for(const Case& entry : cases)
    {
        StatusText status;
        ChromeTraceImporter importer(status, [] { return false; });
        LogRecorder log;
        // ParseJson returns false both for a syntax error and for valid JSON that is not a trace,
        // and then keeps no elements.
        EXPECT_EQ(importer.ParseJson(entry.text), entry.isTrace) << entry.name;
        EXPECT_EQ(importer.GetElementCount(), entry.elements) << entry.name;
    }
}

TEST(ChromeTraceImporterTest, SyntaxErrorsInAFileAreReportedLikeTheDocumentParsersOwn)
{
    // The file is parsed as it is read; its message must still quote the text at the error, also beyond the first
    // block read.
    std::string large = R"({"traceEvents":[)";
    // Grows past 3 MiB, so that the error in the last two cases lies beyond the first block the
    // file is read in.
    while(large.size() < 3 * 1024 * 1024)
    {
        large += R"({"ph":"X","ts":1,"dur":2,"pid":1,"tid":1,"name":"gr\u00fc\u00df \u00e9t\u00e9"},)";
    }
    const std::string cases[] = {
        R"({"traceEvents":[{"ph":"I","name":"ü"},x]})",
        R"({"traceEvents":[{"ph":"I"})",
        large + R"({"ph":"I","name":"broken})",
        large + "{\"ph\":\"I\"}]}\n{",
    };
    TemporaryFolder folder;
    for(const std::string& text : cases)
    {
        // The reference is whatever JSONNode::Parse logs for the same text, checked to be one
        // line. Load must log exactly that line, followed by its own message that the file is not
        // a trace.
        std::vector<LoggedLine> expected;
        {
            LogRecorder log;
            JSONNode node;
            EXPECT_FALSE(node.Parse(text.c_str()));
            expected = log.GetLines();
        }
        ASSERT_EQ(expected.size(), 1u);
        expected.push_back({"ERRR", "Failed loading profiling data, the provided json is not a valid trace file."});
        folder.WriteFile("trace.json", text);
        StatusText status;
        ChromeTraceImporter importer(status, [] { return false; });
        RecordingWriter writer;
        LogRecorder log;
        EXPECT_FALSE(importer.Load(File(folder / "trace.json"), writer));
        std::vector<LoggedLine> errors;
        // Only ERRR lines are compared, so other messages Load writes do not matter.
        for(const LoggedLine& line : log.GetLines())
        {
            if(line.level == "ERRR")
            {
                errors.push_back(line);
            }
        }
        EXPECT_EQ(errors, expected) << text.substr(0, 80);
    }
}

TEST(ChromeTraceImporterTest, AFileReadBySeveralThreadsImportsLikeOneReadByOne)
{
    // Every kind of event, on several threads, so that stretches end inside open pairs and flows.
    std::string events;
    // Each run of six events is B, X, C, s, f, E. The E at index i is on thread (i-5) % 5, the
    // thread of the B five events earlier. The f names id i-1, the id of the s just before it. So
    // every pair and flow can be matched across the file.
    for(int index = 0; index < 4000; ++index)
    {
        const std::string tid = std::to_string(index % 5);
        const std::string ts = std::to_string(index * 10);
        std::string event;
        switch(index % 6)
        {
            case 0:
                event = R"({"ph":"B","pid":1,"tid":)" + tid + R"(,"ts":)" + ts + R"(,"name":"pair"})";
                break;
            case 1:
                event = R"({"ph":"X","pid":1,"tid":)" + tid + R"(,"ts":)" + ts + R"(,"dur":7,"name":"x"})";
                break;
            case 2:
                event = R"({"ph":"C","pid":1,"ts":)" + ts + R"(,"name":"c","args":{"value":)" + tid + "}}";
                break;
            case 3:
                event = R"({"ph":"s","pid":1,"tid":)" + tid + R"(,"ts":)" + ts + R"(,"cat":"f","name":"f","id":)" +
                        std::to_string(index) + "}";
                break;
            case 4:
                event = R"({"ph":"f","bp":"e","pid":1,"tid":)" + tid + R"(,"ts":)" + ts +
                        R"(,"cat":"f","name":"f","id":)" + std::to_string(index - 1) + "}";
                break;
            default:
                event = R"({"ph":"E","pid":1,"tid":)" + std::to_string((index - 5) % 5) + R"(,"ts":)" + ts + "}";
                break;
        }
        events += (index == 0 ? "" : ",\n") + event;
    }
    TemporaryFolder folder;
    folder.WriteFile("trace.json", Trace(events));
    // Calls of the one-thread run go to the first entry and those of the four-thread run to the
    // second.
    std::vector<std::string> calls[2];
    for(const size_t threads : {1u, 4u})
    {
        StatusText status;
        ChromeTraceImporter importer(status, [] { return false; });
        // Only the first argument differs between the two runs.
        importer.SetParallelism(threads, 1);
        RecordingWriter writer;
        LogRecorder log;
        EXPECT_TRUE(importer.Load(File(folder / "trace.json"), writer));
        calls[threads == 1 ? 0 : 1] = writer.calls;
    }
    // More than 3000 calls show the import did real work, so two empty lists cannot pass as equal.
    EXPECT_GT(calls[0].size(), 3000u);
    EXPECT_EQ(calls[1], calls[0]);
}

TEST(ChromeTraceImporterTest, AStopRequestDuringTheJsonPassEndsItWithoutAMessage)
{
    std::string events;
    for(int index = 0; index < 20000; ++index)
    {
        events += (index == 0 ? "" : ",");
        events += R"({"ph":"X","ts":)" + std::to_string(index) + R"(,"dur":1,"pid":1,"tid":1,"name":"x"})";
    }
    TemporaryFolder folder;
    folder.WriteFile("trace.json", Trace(events));
    for(const bool fromFile : {false, true})
    {
        // A load looks once before it parses; the pass then looks after each few thousand elements.
        const int checksBeforeParse = fromFile ? 1 : 0;
        int checks = 0;
        StatusText status;
        // Counts every check and asks for a stop at the first one after those a load makes before
        // parsing.
        ChromeTraceImporter importer(status, [&] { return ++checks > checksBeforeParse; });
        RecordingWriter writer;
        LogRecorder log;
        EXPECT_FALSE(fromFile ? importer.Load(File(folder / "trace.json"), writer)
                              : importer.Import(Trace(events), writer));
        // The first check made inside the pass asks for the stop, so the count ends one past the
        // checks before parsing.
        EXPECT_EQ(checks, checksBeforeParse + 1);
        // A stopped pass keeps no elements and no records, makes no store calls and logs no error.
        EXPECT_EQ(importer.GetElementCount(), 0u);
        EXPECT_TRUE(importer.GetEvents().empty());
        EXPECT_TRUE(writer.calls.empty());
        for(const LoggedLine& line : log.GetLines())
        {
            EXPECT_NE(line.level, "ERRR") << line.text;
        }
    }
}

TEST(ChromeTraceImporterTest, TimesStartAtTheEarliestCountedRecord)
{
    struct Case
    {
        const char* name;
        std::string events;
        int64_t timebase;
        std::vector<std::string> records;
    };
    // Metadata does not set the timebase but is still patched: the M at ts 0 moves to -1000000 and
    // sorts first. A missing ts reads -1 and, being earliest, becomes the timebase, so ts 5
    // becomes 6.
    const Case cases[] = {
        {"metadata does not count",
         R"({"ph":"M","ts":0,"pid":1,"tid":1,"name":"x","args":{}},{"ph":"I","ts":1000010,"name":"c"},)"
         R"({"ph":"I","ts":1000000,"name":"a"},{"ph":"I","ts":1000005,"name":"b"})",
         1000000,
         {"M x t=-1000000 d=0 p=1 th=1", "I a t=0 d=0 p=-1 th=-1", "I b t=5 d=0 p=-1 th=-1",
          "I c t=10 d=0 p=-1 th=-1"}},
        {"a missing ts counts as -1",
         R"({"ph":"X","dur":2,"name":"x"},{"ph":"I","ts":5,"name":"a"})",
         -1,
         {"X x t=0 d=2 p=-1 th=-1", "I a t=6 d=0 p=-1 th=-1"}},
    };
    for(const Case& entry : cases)
    {
        StatusText status;
        ChromeTraceImporter importer(status, [] { return false; });
        ASSERT_TRUE(importer.ParseJson(Trace(entry.events)));
        importer.ParseEvents();
        importer.FindTimebase();
        importer.PatchTimestamps();
        importer.SortEvents();
        // GetTimebase gives the value FindTimebase chose, which PatchTimestamps has subtracted
        // from every record's time.
        EXPECT_EQ(importer.GetTimebase(), entry.timebase) << entry.name;
        EXPECT_EQ(Describe(importer.GetEvents()), entry.records) << entry.name;
    }
}

TEST(ChromeTraceImporterTest, SortingOrdersByTimeLongerFirstThenThreadAndReversesIdenticalRuns)
{
    StatusText status;
    ChromeTraceImporter importer(status, [] { return false; });
    ASSERT_TRUE(importer.ParseJson(Trace(
        R"({"ph":"I","ts":5,"name":"mark","pid":1,"tid":1},{"ph":"X","ts":5,"dur":5,"name":"short","pid":1,"tid":1},)"
        R"({"ph":"X","ts":5,"dur":10,"name":"long","pid":1,"tid":1},{"ph":"X","ts":5,"dur":5,"name":"other","pid":1,"tid":0},)"
        R"({"ph":"X","ts":7,"dur":1,"name":"a","pid":1,"tid":1},{"ph":"X","ts":7,"dur":1,"name":"b","pid":1,"tid":1},)"
        R"({"ph":"I","ts":0,"name":"first"})")));
    importer.ParseEvents();
    importer.FindTimebase();
    importer.PatchTimestamps();
    importer.SortEvents();
    // At ts 5, longer durations come first (long, at 10, before the 5s), then lower threads (other
    // on 0 before short on 1), and the instant with no duration comes last. a and b agree in every
    // key and come out reversed. first, at ts 0, sets the timebase, so times stay as written.
    EXPECT_EQ(Describe(importer.GetEvents()),
              (std::vector<std::string>{"I first t=0 d=0 p=-1 th=-1", "X long t=5 d=10 p=1 th=1",
                                        "X other t=5 d=5 p=1 th=0", "X short t=5 d=5 p=1 th=1",
                                        "I mark t=5 d=0 p=1 th=1", "X b t=7 d=1 p=1 th=1", "X a t=7 d=1 p=1 th=1"}));
}

TEST(ChromeTraceImporterTest, StoreCallsFollowTheWorkedExamples)
{
    struct Case
    {
        const char* name;
        std::string events;
        std::vector<std::string> calls;
    };
    // A channel is announced just before its first use and, while one process is seen, is named
    // Thread #tid. Activities still open at the end are stopped innermost first, each with its own
    // end time. In the overlapping case, A ended at 10 yet is stopped last.
    const Case cases[] = {
        {"back-to-back activities stop before the next starts",
         R"({"ph":"X","ts":0,"dur":10,"pid":1,"tid":1,"name":"a"},{"ph":"X","ts":10,"dur":10,"pid":1,"tid":1,"name":"b"})",
         {"channel 0 Thread #1 0", "start 0 0 0 a 0", "stop 0 0 10000", "start 0 1 10000 b 0", "stop 0 1 20000"}},
        {"nested activities",
         R"({"ph":"X","ts":0,"dur":100,"pid":1,"tid":1,"name":"A"},{"ph":"X","ts":10,"dur":10,"pid":1,"tid":1,"name":"B"})",
         {"channel 0 Thread #1 0", "start 0 0 0 A 0", "start 0 1 10000 B 0", "stop 0 1 20000", "stop 0 0 100000"}},
        {"partly overlapping activities close with their own ends",
         R"({"ph":"X","ts":0,"dur":10,"pid":1,"tid":1,"name":"A"},{"ph":"X","ts":5,"dur":10,"pid":1,"tid":1,"name":"B"},)"
         R"({"ph":"X","ts":12,"dur":2,"pid":1,"tid":1,"name":"C"})",
         {"channel 0 Thread #1 0", "start 0 0 0 A 0", "start 0 1 5000 B 0", "start 0 2 12000 C 0", "stop 0 2 14000",
          "stop 0 1 15000", "stop 0 0 10000"}},
        {"a flow binds to the innermost activities",
         R"({"ph":"X","ts":0,"dur":20,"pid":1,"tid":1,"name":"src"},{"ph":"X","ts":0,"dur":20,"pid":1,"tid":2,"name":"o"},)"
         R"({"ph":"X","ts":1,"dur":10,"pid":1,"tid":2,"name":"i"},)"
         R"({"ph":"s","ts":5,"pid":1,"tid":1,"cat":"c","name":"f","id":3},)"
         R"({"ph":"f","ts":8,"pid":1,"tid":2,"cat":"c","name":"f","id":3,"bp":"e"})",
         {"channel 0 Thread #1 0", "start 0 0 0 src 0", "channel 1 Thread #2 0", "start 1 0 0 o 0",
          "start 1 1 1000 i 0", "flow 0 5000 0 1 8000 1", "stop 0 0 20000", "stop 1 1 11000", "stop 1 0 20000"}},
        {"a flow end without its start makes nothing",
         R"({"ph":"s","ts":5,"pid":1,"tid":1,"cat":"c","name":"f","id":3},)"
         R"({"ph":"f","ts":8,"pid":1,"tid":2,"cat":"c","name":"f","id":4,"bp":"e"},)"
         R"({"ph":"f","ts":2,"pid":1,"tid":3,"cat":"c","name":"f","id":3,"bp":"e"})",
         {"channel 0 Thread #1 0"}},
        {"a second flow end reuses the start",
         R"({"ph":"s","ts":1,"pid":1,"tid":1,"cat":"c","name":"f","id":1},)"
         R"({"ph":"f","ts":2,"pid":1,"tid":2,"cat":"c","name":"f","id":1,"bp":"e"},)"
         R"({"ph":"f","ts":3,"pid":1,"tid":2,"cat":"c","name":"f","id":1,"bp":"e"})",
         {"channel 0 Thread #1 0", "channel 1 Thread #2 0", "flow 0 0 0 1 1000 0", "flow 0 0 0 1 2000 0"}},
        {"counters are keyed by name and id",
         R"({"ph":"C","ts":0,"pid":1,"tid":1,"name":"mem","id":1,"args":{"value":1}},)"
         R"({"ph":"C","ts":1,"pid":1,"tid":1,"name":"mem","id":2,"args":{"value":2}},)"
         R"({"ph":"C","ts":2,"pid":1,"tid":1,"name":"mem","id":1,"args":{"value":3}})",
         {"counter 0 mem 0", "counter 1 mem 0", "value 0 0 1.000000", "value 1 1000 2.000000",
          "value 0 2000 3.000000"}},
        {"instants become markers",
         R"({"ph":"i","ts":3,"name":"hello"},{"ph":"I","ts":4,"name":"again","s":"g"})",
         {"marker 0 hello", "marker 1000 again"}},
        {"sort indices number channels first",
         R"({"ph":"M","pid":1,"tid":1,"name":"thread_sort_index","args":{"sort_index":5}},)"
         R"({"ph":"M","pid":1,"tid":2,"name":"thread_sort_index","args":{"sort_index":2}},)"
         R"({"ph":"X","ts":0,"dur":1,"pid":1,"tid":3,"name":"x"},{"ph":"C","ts":0,"pid":1,"tid":4,"name":"c","args":{}})",
         {"channel 0 Thread #2 0", "channel 1 Thread #1 0", "counter 0 c 0", "channel 2 Thread #3 0", "start 2 0 0 x 0",
          "value 0 0 0.000000", "stop 2 0 1000"}},
        {"one process names threads alone",
         R"({"ph":"M","pid":1,"tid":7,"name":"thread_name","args":{"name":"Main"}},)"
         R"({"ph":"X","ts":0,"dur":1,"pid":1,"tid":7,"name":"x"},{"ph":"X","ts":0,"dur":1,"pid":1,"tid":9,"name":"y"})",
         {"channel 0 Main 0", "start 0 0 0 x 0", "channel 1 Thread #9 0", "start 1 0 0 y 0", "stop 0 0 1000",
          "stop 1 0 1000"}},
        {"two processes prefix the process name",
         R"({"ph":"M","pid":1,"tid":7,"name":"thread_name","args":{"name":"Main"}},)"
         R"({"ph":"M","pid":1,"tid":7,"name":"process_name","args":{"name":"app"}},)"
         R"({"ph":"X","ts":0,"dur":1,"pid":1,"tid":7,"name":"x"},{"ph":"X","ts":0,"dur":1,"pid":2,"tid":3,"name":"y"})",
         {"channel 0 app / Main 0", "start 0 0 0 x 0", "channel 1 Process #2 / Thread #3 0", "start 1 0 0 y 0",
          "stop 0 0 1000", "stop 1 0 1000"}},
        {"a missing tid does not merge the threads of two processes",
         R"({"ph":"X","ts":0,"dur":5,"pid":1,"name":"a"},{"ph":"X","ts":1,"dur":1,"pid":2,"name":"b"})",
         {"channel 0 Process #1 / Thread #-1 0", "start 0 0 0 a 0", "channel 1 Process #2 / Thread #-1 0",
          "start 1 0 1000 b 0", "stop 0 0 5000", "stop 1 0 2000"}},
        {"colour names travel with the activity",
         R"({"ph":"X","ts":0,"dur":1,"pid":1,"tid":1,"name":"x","cname":"terrible"})",
         {"channel 0 Thread #1 0", "start 0 0 0 x 180", "stop 0 0 1000"}},
    };
    // In the flow case the start lies in src on thread 1 at depth 0, and the end in i, nested in
    // o, on thread 2 at depth 1. A flow end with no earlier start of its id makes no flow, yet the
    // start's thread still gets its channel. Counters are keyed by name and id, and all are
    // declared before any value. Channels with a sort index come first, lowest index first, then
    // the counters, then the other channels on first use.
    for(const Case& entry : cases)
    {
        LogRecorder log;
        bool imported = false;
        EXPECT_EQ(ImportCalls(entry.events, &imported), entry.calls) << entry.name;
        // Besides giving its calls, every example must import successfully.
        EXPECT_TRUE(imported) << entry.name;
    }
}

TEST(ChromeTraceImporterTest, MoreThreadsThanChannelIdsAreSkippedWithOneError)
{
    std::string events;
    // Two threads over the limit. Each thread that gets a channel makes exactly three calls
    // (channel, start, stop), and the skipped threads add no calls and log a single error between
    // them.
    const size_t threads = ChromeTraceImporter::kMaxChannels + 2;
    for(size_t thread = 0; thread < threads; ++thread)
    {
        events += (thread == 0 ? "" : ",");
        events += R"({"ph":"X","ts":0,"dur":1,"pid":1,"name":"x","tid":)" + std::to_string(thread) + "}";
    }
    LogRecorder log;
    const auto calls = ImportCalls(events);
    size_t channels = 0;
    for(const auto& call : calls)
    {
        channels += call.rfind("channel ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(channels, ChromeTraceImporter::kMaxChannels);
    EXPECT_EQ(calls.size(), ChromeTraceImporter::kMaxChannels * 3);
    size_t errors = 0;
    for(const auto& line : log.GetLines())
    {
        errors += line.level == "ERRR" ? 1 : 0;
    }
    EXPECT_EQ(errors, 1u);
}

TEST(ChromeTraceImporterTest, MoreCountersThanIdsAreSkippedWithOneError)
{
    std::string events;
    // Each distinct id is its own counter, and each kept counter makes two calls: its declaration
    // and its one value.
    const size_t counters = ChromeTraceImporter::kMaxCounters + 2;
    for(size_t counter = 0; counter < counters; ++counter)
    {
        events += (counter == 0 ? "" : ",");
        events += R"({"ph":"C","ts":0,"name":"c","args":{"value":1},"id":)" + std::to_string(counter) + "}";
    }
    LogRecorder log;
    const auto calls = ImportCalls(events);
    EXPECT_EQ(calls.size(), ChromeTraceImporter::kMaxCounters * 2);
    size_t errors = 0;
    for(const auto& line : log.GetLines())
    {
        errors += line.level == "ERRR" ? 1 : 0;
    }
    EXPECT_EQ(errors, 1u);
}

TEST(ChromeTraceImporterTest, FilesThatAreNotTracesFailWithTheirMessage)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* lastError;
    };
    // An empty file fails like a missing one. Every other text fails as not being a trace,
    // possibly after a syntax error from the parser, so only the last message is compared.
    const Case cases[] = {
        {"empty", "", "Failed loading profiling data: No contents could be loaded."},
        {"array form", "[{\"ph\":\"I\"}]",
         "Failed loading profiling data, the provided json is not a valid trace file."},
        {"no traceEvents", "{\"x\":[]}", "Failed loading profiling data, the provided json is not a valid trace file."},
        {"traceEvents not an array", "{\"traceEvents\":{}}",
         "Failed loading profiling data, the provided json is not a valid trace file."},
        {"not json", "{\"traceEvents\":[",
         "Failed loading profiling data, the provided json is not a valid trace file."},
    };
    TemporaryFolder folder;
    for(const Case& entry : cases)
    {
        folder.WriteFile("trace.json", entry.text);
        StatusText status;
        ChromeTraceImporter importer(status, [] { return false; });
        RecordingWriter writer;
        LogRecorder log;
        EXPECT_FALSE(importer.Load(File(folder / "trace.json"), writer)) << entry.name;
        ASSERT_FALSE(log.GetLines().empty());
        EXPECT_EQ(log.GetLines().back(), (LoggedLine{"ERRR", entry.lastError})) << entry.name;
        EXPECT_TRUE(writer.calls.empty());
    }
    StatusText status;
    ChromeTraceImporter importer(status, [] { return false; });
    RecordingWriter writer;
    LogRecorder log;
    EXPECT_FALSE(importer.Load(File(folder / "missing.json"), writer));
    EXPECT_EQ(log.GetLines().back(),
              (LoggedLine{"ERRR", "Failed loading profiling data: No contents could be loaded."}));
}

TEST(ChromeTraceImporterTest, AnEmptyTraceLoadsAndExtraMembersAreIgnored)
{
    TemporaryFolder folder;
    // A root with members besides an empty traceEvents, which are ignored.
    folder.WriteFile("trace.json", "{\"Recorder\":{\"x\":1},\"traceEvents\":[],\"displayTimeUnit\":\"ns\"}");
    StatusText status;
    ChromeTraceImporter importer(status, [] { return false; });
    RecordingWriter writer;
    LogRecorder log;
    EXPECT_TRUE(importer.Load(File(folder / "trace.json"), writer));
    EXPECT_TRUE(writer.calls.empty());
    // With no events, the last step sets only its 0%, as ForEachWithProgress does for zero items.
    EXPECT_EQ(status.TakeCurrent(), "Constructing activities: 0%");
}

TEST(ChromeTraceImporterTest, AStopRequestEndsTheImportWithoutAMessage)
{
    StatusText status;
    int checks = 0;
    // The first three checks let the import go on, and each later one asks it to stop.
    ChromeTraceImporter importer(status, [&] { return ++checks > 3; });
    RecordingWriter writer;
    LogRecorder log;
    std::string events;
    for(int index = 0; index < 100; ++index)
    {
        events += (index == 0 ? "" : ",");
        events += R"({"ph":"X","ts":)" + std::to_string(index) + R"(,"dur":1,"pid":1,"tid":1,"name":"x"})";
    }
    EXPECT_FALSE(importer.Import(Trace(events), writer));
    // The stop comes before the store step, so nothing reaches the writer and no error is logged.
    EXPECT_TRUE(writer.calls.empty());
    EXPECT_LE(importer.GetEvents().size(), 3u);
    for(const auto& line : log.GetLines())
    {
        EXPECT_NE(line.level, "ERRR") << line.text;
    }
}

} // namespace
} // namespace orle

namespace orle
{
namespace
{

std::vector<std::string> ImportFixture(const std::string& name, bool& result)
{
    StatusText status;
    ChromeTraceImporter importer(status, [] { return false; });
    RecordingWriter writer;
    // The file name is appended to VANTREL_DATA_FIXTURES as it is, with no separator added between
    // them.
    result = importer.Load(File(std::string(VANTREL_DATA_FIXTURES) + name), writer);
    return writer.calls;
}

size_t CountPrefix(const std::vector<std::string>& calls, std::string_view prefix)
{
    // rfind from position 0 can only match at the start, so this counts the calls that begin with
    // prefix.
    return size_t(std::count_if(calls.begin(), calls.end(),
                                [prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

TEST(ChromeTraceImporterFixtureTest, AHandMadeFileWithUnsortedFractionalAndMixedEventsImportsExactly)
{
    LogRecorder log;
    bool result = false;
    // The exact order shows the counters declared first, then channels, starts, flow, values and
    // markers in time order. The activities still open at the end are stopped last, channel by
    // channel and innermost first.
    EXPECT_EQ(
        ImportFixture("handmade-mixed.json", result),
        (std::vector<std::string>{
            "counter 0 heap 0", "counter 1 heap 0", "value 0 0 1048576.000000", "channel 0 Process #9 / Main 0",
            "start 0 0 1000 browser task 0", "channel 1 renderer / Main 0", "start 1 0 1000 frame 0",
            "start 1 1 5000 layout 0", "channel 2 renderer / Worker 0", "start 2 0 13000 decode 32000",
            "flow 1 6000 1 2 14000 0", "value 0 20000 2097152.500000", "value 1 20000 3.000000", "marker 25000 vsync",
            "marker 26000 navigation", "stop 0 0 51000", "stop 1 1 10000", "stop 1 0 40000", "stop 2 0 19000"}));
    EXPECT_TRUE(result);
}

TEST(ChromeTraceImporterFixtureTest, TracesWrittenByOtherToolsLoad)
{
    // The expected counts were worked out from each file by the rules of the format (pairs of B and E, X with a
    // positive duration, flow ends after a start with the same category, name and id), not by this importer.
    struct Case
    {
        const char* file;
        size_t channels;
        const char* firstChannel; // null: not checked
        size_t activities;
        size_t flows;
        size_t markers;
    };
    const Case cases[] = {
        // Node.js trace events: X and B/E on the main thread, instants, async b/e, metadata of idle threads.
        {"node-trace-events.json", 1, "channel 0 JavaScriptMainThread 0", 29, 0, 6},
        // A headless browser's startup trace, cut to 1,400 events of 31 threads in several processes: X, B never
        // ended, instants, flows between threads, "R" marks, and the metadata of every thread.
        {"chromium-startup-trimmed.json", 31, nullptr, 390, 381, 206},
    };
    for(const Case& entry : cases)
    {
        LogRecorder log;
        bool result = false;
        // The file is loaded with a stop check that never stops it.
        const std::vector<std::string> calls = ImportFixture(entry.file, result);
        EXPECT_TRUE(result) << entry.file;
        EXPECT_EQ(CountPrefix(calls, "channel "), entry.channels) << entry.file;
        if(entry.firstChannel != nullptr)
        {
            const auto channel = std::find_if(calls.begin(), calls.end(),
                                              [](const std::string& call) { return call.rfind("channel ", 0) == 0; });
            ASSERT_NE(channel, calls.end()) << entry.file;
            EXPECT_EQ(*channel, entry.firstChannel) << entry.file;
        }
        EXPECT_EQ(CountPrefix(calls, "start "), entry.activities) << entry.file;
        // Every activity written is also stopped, so starts and stops share one expected count.
        EXPECT_EQ(CountPrefix(calls, "stop "), entry.activities) << entry.file;
        EXPECT_EQ(CountPrefix(calls, "flow "), entry.flows) << entry.file;
        EXPECT_EQ(CountPrefix(calls, "marker "), entry.markers) << entry.file;
        // Besides its counts, each file must load without an error message.
        for(const LoggedLine& line : log.GetLines())
        {
            EXPECT_NE(line.level, "ERRR") << entry.file << ": " << line.text;
        }
    }
}

} // namespace
} // namespace orle
