#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
class TraceStoreWriter;
}

namespace orle::render_tool
{

// A synthetic session described in JSON, for pictures whose every bar and line is known in advance (the format is
// described in the tool's README):
//
//     { "channels":   [ { "id": 1, "name": "Main", "colour": "#3070FF" } ],
//       "activities": [ { "channel": 1, "name": "Frame", "start": 0, "end": 16000000, "colour": "#FF8000" } ],
//       "counters":   [ { "id": 1, "name": "Heap", "colour": "#40FF20", "values": [ [0, 1.5], [1000000, 2] ] } ],
//       "flows":      [ { "from": { "channel": 1, "time": 2000000, "depth": 0 },
//                         "to":   { "channel": 2, "time": 9000000, "depth": 1 } } ],
//       "markers":    [ { "time": 5000000, "text": "Loaded" } ] }
//
// Times are whole nanoseconds from 0; every member but the ids, channels, times and texts may be left out. An
// activity without "end" is still running.
//
// A plain value: Parse checks the whole document and Write hands it to a store writer in the order a capture
// delivers it (declarations, then everything by time). Any thread.
class FixtureFile
{
public:
    struct Channel
    {
        uint16_t id = 0;
        std::string name;
        int32_t colour = 0; // as the store takes it: red in bits 0-7; 0 lets the store choose by the name
    };

    struct Activity
    {
        uint16_t channel = 0;
        std::string name;
        int64_t start = 0;
        std::optional<int64_t> end;
        int32_t colour = 0;
    };

    struct Counter
    {
        uint16_t id = 0;
        std::string name;
        int32_t colour = 0;
        std::vector<std::pair<int64_t, float>> values;
    };

    struct FlowEnd
    {
        uint16_t channel = 0;
        int64_t time = 0;
        uint8_t depth = 0;
    };

    struct Flow
    {
        FlowEnd from;
        FlowEnd to;
    };

    struct Marker
    {
        int64_t time = 0;
        std::string text;
    };

    // The fixture in text; none with the reason in error (the JSON parser's position, or which member of which
    // element is wrong).
    [[nodiscard]] static std::optional<FixtureFile> Parse(std::string_view text, std::string& error);

    // The fixture in a file; none with the reason in error.
    [[nodiscard]] static std::optional<FixtureFile> Read(const std::string& path, std::string& error);

    // Declares the channels and counters, then writes activity starts and stops, counter values, markers and flows
    // in time order. At one time stops come first, then values, markers and flows, then starts; of two activities
    // starting together the longer one starts first, so that it holds the other.
    void Write(TraceStoreWriter& writer) const;

    std::vector<Channel> channels;
    std::vector<Activity> activities;
    std::vector<Counter> counters;
    std::vector<Flow> flows;
    std::vector<Marker> markers;
};

} // namespace orle::render_tool
