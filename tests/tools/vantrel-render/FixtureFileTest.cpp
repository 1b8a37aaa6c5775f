/*
 * Checks that a JSON fixture is parsed and replayed into a TraceStoreWriter in the order a capture
 * would deliver it. It also checks that a wrong fixture is refused with a message naming the
 * member at fault, and that an unreadable file is named. RecordingWriter turns each writer call
 * into one line of text, so a whole replay compares as one vector of strings. Each test parses
 * with Parse or Read first, and calls Write only on a fixture that came back.
 */
#include "FixtureFile.h"

#include "Data/Import/TraceStoreWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orle::render_tool
{
namespace
{

// Every store call as one line of text.
class RecordingWriter final : public TraceStoreWriter
{
public:
    void AddCounter(uint16_t counterId, std::string_view name, int32_t colour) override
    {
        // Each override formats its arguments in call order; the expected lines in the tests
        // follow these exact formats, so a change here needs them changed too.
        Add("counter " + std::to_string(counterId) + " " + std::string(name) + " " + Hex(colour));
    }
    void SetCounterValue(uint16_t counterId, int64_t time, float value) override
    {
        // std::to_string of a float prints six decimals, so the value 2 shows as "2.000000".
        Add("value " + std::to_string(counterId) + " @" + std::to_string(time) + " " + std::to_string(value));
    }
    void AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour) override
    {
        Add("channel " + std::to_string(channelId) + " " + std::string(name) + " " + Hex(colour));
    }
    void StartActivity(uint16_t channelId, uint64_t activityId, int64_t time, std::string_view name,
                       int32_t colour) override
    {
        Add("start " + std::to_string(channelId) + "/" + std::to_string(activityId) + " @" + std::to_string(time) +
            " " + std::string(name) + " " + Hex(colour));
    }
    void StopActivity(uint16_t channelId, uint64_t activityId, int64_t time) override
    {
        Add("stop " + std::to_string(channelId) + "/" + std::to_string(activityId) + " @" + std::to_string(time));
    }
    void AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel, int64_t end,
                 uint8_t targetDepth) override
    {
        // std::to_string takes the uint8_t depths as int, so they print as numbers; a flow end
        // given without a depth shows as d0 in the expected lines.
        Add("flow " + std::to_string(sourceChannel) + "@" + std::to_string(start) + "d" + std::to_string(sourceDepth) +
            " -> " + std::to_string(targetChannel) + "@" + std::to_string(end) + "d" + std::to_string(targetDepth));
    }
    void AddMarker(int64_t time, std::string_view text) override
    {
        Add("marker @" + std::to_string(time) + " " + std::string(text));
    }

    // The calls in the order the fixture made them.
    std::vector<std::string> calls;

private:
    static std::string Hex(int32_t colour)
    {
        char text[16];
        // The colour as unsigned hex, zero padded to six digits. The expected lines show "#3070FF"
        // arriving as FF7030, with its first pair in the lowest byte, and a missing colour as
        // 000000.
        std::snprintf(text, sizeof(text), "%06X", uint32_t(colour));
        return text;
    }
    void Add(std::string call) { calls.push_back(std::move(call)); }
};

TEST(FixtureFileTest, AFixtureIsWrittenAsACaptureDeliversIt)
{
    std::string error;
    // Channels, activities and counter values are given out of order, so the expected list checks
    // the sorting done by Write. The expected ids show that activities are numbered by their place
    // in the array from 1: Inner 1, Outer 2, Running 3, Next 4. Running has no end and so never
    // stops.
    const std::optional<FixtureFile> fixture = FixtureFile::Parse(R"({
        "channels": [ { "id": 2, "name": "Worker" }, { "id": 1, "name": "Main", "colour": "#3070FF" } ],
        "activities": [
            { "channel": 1, "name": "Inner", "start": 100, "end": 200 },
            { "channel": 1, "name": "Outer", "start": 100, "end": 400, "colour": "#FF8000" },
            { "channel": 2, "name": "Running", "start": 300 },
            { "channel": 2, "name": "Next", "start": 200, "end": 250 }
        ],
        "counters": [ { "id": 5, "name": "Heap", "colour": "#40FF20", "values": [ [200, 1.5], [0, 2] ] } ],
        "flows": [ { "from": { "channel": 1, "time": 150, "depth": 1 }, "to": { "channel": 2, "time": 220 } } ],
        "markers": [ { "time": 200, "text": "Loaded" } ]
    })",
                                                                  error);
    // ASSERT ends the test here, so Write is never reached through an empty optional.
    ASSERT_TRUE(fixture.has_value()) << error;

    RecordingWriter writer;
    fixture->Write(writer);

    // Declarations first; then by time, and at one time stops, values, markers, flows, starts; the longer of two
    // activities starting together starts first, and the inner of two stopping together stops first.
    const std::vector<std::string> expected = {
        "channel 2 Worker 000000",
        "channel 1 Main FF7030",
        "counter 5 Heap 20FF40",
        "value 5 @0 2.000000",
        "start 1/2 @100 Outer 0080FF",
        "start 1/1 @100 Inner 000000",
        "stop 1/1 @200",
        "value 5 @200 1.500000",
        "marker @200 Loaded",
        "start 2/4 @200 Next 000000",
        "flow 1@150d1 -> 2@220d0",
        "stop 2/4 @250",
        "start 2/3 @300 Running 000000",
        "stop 1/2 @400",
    };
    // Comparing whole vectors checks the count and the order of the calls, not just their
    // presence.
    EXPECT_EQ(writer.calls, expected);
}

TEST(FixtureFileTest, AnEmptyObjectIsAnEmptySession)
{
    std::string error;
    const std::optional<FixtureFile> fixture = FixtureFile::Parse("{}", error);
    ASSERT_TRUE(fixture.has_value()) << error;
    RecordingWriter writer;
    fixture->Write(writer);
    // An empty object declares nothing, so not even declaration calls are made.
    EXPECT_TRUE(writer.calls.empty());
}

TEST(FixtureFileTest, AWrongFixtureIsRefusedWithWhatIsWrongWhere)
{
    // Each pair is an input and a part of its error. The cases cover non-JSON text, wrong types,
    // ranges (an id of 70000 and a depth of 300 are refused), a channel declared twice or not at
    // all, and times out of order. Array members are named by index, as channels[1].
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "not JSON: The document is empty. (at byte 0)"},
        {"{ \"channels\": [ }", "not JSON"},
        {"[]", "the fixture must be a JSON object"},
        {R"({ "channel": [] })", "the fixture: unknown member \"channel\""},
        {R"({ "channels": {} })", "\"channels\" must be an array"},
        {R"({ "channels": [ 1 ] })", "channels[0]: must be an object"},
        {R"({ "channels": [ { "name": "a" } ] })", "channels[0]: \"id\" is missing"},
        {R"({ "channels": [ { "id": 70000, "name": "a" } ] })", "channels[0]: \"id\" must be a whole number"},
        {R"({ "channels": [ { "id": 1, "name": 3 } ] })", "channels[0]: \"name\" must be a text"},
        {R"({ "channels": [ { "id": 1, "name": "a", "colour": "red" } ] })",
         "channels[0]: \"colour\" must be \"#RRGGBB\", not \"red\""},
        {R"({ "channels": [ { "id": 1, "name": "a" }, { "id": 1, "name": "b" } ] })",
         "channels[1]: channel 1 is declared twice"},
        {R"({ "activities": [ { "channel": 7, "name": "a", "start": 0, "end": 1 } ] })",
         "activities[0]: channel 7 is not declared"},
        {R"({ "channels": [ { "id": 1, "name": "a" } ],
              "activities": [ { "channel": 1, "name": "a", "start": 5, "end": 1 } ] })",
         "activities[0]: \"end\" lies before \"start\""},
        {R"({ "channels": [ { "id": 1, "name": "a" } ],
              "activities": [ { "channel": 1, "name": "a", "start": -5 } ] })",
         "activities[0]: \"start\" must be a whole number of nanoseconds, 0 or more"},
        {R"({ "channels": [ { "id": 1, "name": "a" } ],
              "activities": [ { "channel": 1, "name": "a", "start": 1.5 } ] })",
         "activities[0]: \"start\" must be a whole number"},
        {R"({ "counters": [ { "id": 1, "name": "c", "values": [ [1] ] } ] })",
         "counters[0]: \"values\" must hold [time, value] pairs"},
        {R"({ "counters": [ { "id": 1, "name": "c", "values": 3 } ] })", "counters[0]: \"values\" must be an array"},
        {R"({ "flows": [ { "from": { "channel": 1, "time": 0 } } ] })",
         "flows[0]: \"to\" must be an object with \"channel\", \"time\" and \"depth\""},
        {R"({ "channels": [ { "id": 1, "name": "a" } ],
              "flows": [ { "from": { "channel": 1, "time": 0, "depth": 300 }, "to": { "channel": 1, "time": 1 } } ] })",
         "flows[0].from: \"depth\" must be a whole number from 0 to 255"},
        {R"({ "channels": [ { "id": 1, "name": "a" } ],
              "flows": [ { "from": { "channel": 1, "time": 5 }, "to": { "channel": 1, "time": 1 } } ] })",
         "flows[0]: the flow ends before it starts"},
        {R"({ "markers": [ { "time": 1 } ] })", "markers[0]: \"text\" is missing"},
    };
    for(const auto& [text, message] : cases)
    {
        std::string error;
        EXPECT_FALSE(FixtureFile::Parse(text, error).has_value()) << text;
        // Matching is by substring: a case passes when its text appears anywhere in the error, so
        // "not JSON" passes whatever detail the parser adds.
        EXPECT_NE(error.find(message), std::string::npos) << text << "\n" << error;
    }
}

TEST(FixtureFileTest, AMissingFileIsNamed)
{
    std::string error;
    EXPECT_FALSE(FixtureFile::Read("/nonexistent/fixture.json", error).has_value());
    // The whole error is compared here, with the path quoted as given.
    EXPECT_EQ(error, "cannot read the fixture '/nonexistent/fixture.json'");
}

} // namespace
} // namespace orle::render_tool
