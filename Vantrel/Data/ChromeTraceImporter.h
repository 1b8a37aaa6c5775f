#pragma once

#include "Core/File.h"
#include "Core/JSONNode.h"
#include "Data/StatusText.h"
#include "Data/TraceStoreWriter.h"

#include <rapidjson/fwd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orle
{

// Imports a file in the Trace Event Format (the JSON object whose "traceEvents" member is the array of events) into
// a session store, staged: read, parse the JSON, parse the events into records, put them on one time axis starting
// at 0, order them, collect metadata and names, create channels and counters, then construct activities, counter
// values, flows and markers through a TraceStoreWriter. Any producer of the format is accepted, not only our own
// trace-file output; "ts" and "dur" are whole microseconds.
//
// Owns the parsed document, the record list and the name, channel and counter tables of one import; points to the
// status text it reports progress through and calls the stop check it was given between events, so that a session
// closed during a long import ends the load promptly. Used by one thread (the file data server's); the status text
// is the only thing it shares with another thread.
class ChromeTraceImporter
{
public:
    // A 16-bit id numbers channels and counters; 0xFFFF is kept free because it reports failure elsewhere.
    static constexpr size_t kMaxChannels = 0xFFFF;
    static constexpr size_t kMaxCounters = 0xFFFF;

    // One used event. "B"/"E" pairs become one "X" record, "i" becomes "I".
    struct Event
    {
        std::string name;
        char phase = 0;
        int64_t time = -1;    // microseconds
        int64_t duration = 0; // microseconds
        int64_t processId = -1;
        int64_t threadId = -1;
        int32_t colour = 0;       // 0x00BBGGRR, 0 for none
        std::string category;     // "s" and "f"
        std::string metadataName; // "M": args.name
        int64_t sortIndex = 0;    // "M": args.sort_index
        int64_t id = 0;           // "C", "s", "f"
        float value = 0.0f;       // "C": args.value

        [[nodiscard]] uint64_t GetThreadKey() const { return MakeThreadKey(processId, threadId); }
    };

    struct OpenActivity
    {
        uint64_t activityId = 0;
        int64_t end = 0; // microseconds
    };

    // One thread that has a channel: its id, the next activity id and the activities not stopped yet.
    struct ChannelState
    {
        uint16_t channel = 0;
        uint64_t nextActivityId = 0;
        std::vector<OpenActivity> open;

        // The level of the innermost open activity, 0 when none is open.
        [[nodiscard]] uint8_t GetDepth() const { return open.empty() ? 0 : uint8_t(open.size() - 1); }
    };

    struct FlowStart
    {
        uint16_t channel = 0;
        int64_t start = 0; // nanoseconds
        uint8_t depth = 0;
    };

    ChromeTraceImporter(StatusText& status, std::function<bool()> isStopRequested);

    ChromeTraceImporter(const ChromeTraceImporter&) = delete;
    ChromeTraceImporter& operator=(const ChromeTraceImporter&) = delete;

    // The whole pipeline inside the log section "Loading profiling data from file <path>". False for an unreadable
    // or empty file, text that is not a trace, or a stop request (the last without a message).
    [[nodiscard]] bool Load(const File& path, TraceStoreWriter& writer);

    // The same pipeline over text that was already read.
    [[nodiscard]] bool Import(const std::string& text, TraceStoreWriter& writer);

    // The pipeline's steps, in the order Import runs them (exposed so that each can be checked on its own).
    [[nodiscard]] bool ParseJson(const std::string& text);
    void ParseEvents();
    void FindTimebase();
    void PatchTimestamps();
    void SortEvents();
    void ProcessMetadata();
    void FindChannelNames();
    void CreateChannelsAndCounters(TraceStoreWriter& writer);
    void ConstructActivities(TraceStoreWriter& writer);

    // Reads one element of "traceEvents" into events (a "B" waits in openBegins until its "E"). False, after the
    // message was logged, when the element cannot be used; the caller then stops parsing.
    [[nodiscard]] static bool ParseEvent(const rapidjson::Value& element, std::vector<Event>& events,
                                         std::vector<Event>& openBegins);

    // Process id in the high, thread id in the low 32 bits, both taken as unsigned 32-bit values so that a missing
    // id (-1) or a negative id cannot spill into the other half.
    [[nodiscard]] static uint64_t MakeThreadKey(int64_t processId, int64_t threadId)
    {
        return (uint64_t(uint32_t(processId)) << 32) | uint64_t(uint32_t(threadId));
    }

    [[nodiscard]] static uint64_t CounterKey(int64_t id, std::string_view name);
    [[nodiscard]] static uint64_t FlowKey(std::string_view category, std::string_view name, int64_t id);

    [[nodiscard]] const std::vector<Event>& GetEvents() const { return m_events; }
    [[nodiscard]] int64_t GetTimebase() const { return m_timebase; }
    [[nodiscard]] std::string GetChannelName(uint64_t threadKey, int64_t processId) const;

private:
    // Everything after the JSON parse.
    [[nodiscard]] bool RunSteps(TraceStoreWriter& writer);

    // The thread's channel, created on first use; null once the channel ids are used up (logged once).
    [[nodiscard]] ChannelState* GetChannelState(TraceStoreWriter& writer, int64_t processId, int64_t threadId);

    void CloseEndedActivities(TraceStoreWriter& writer, ChannelState& state, int64_t time);

    [[nodiscard]] bool IsStopRequested() const { return m_isStopRequested(); }

    StatusText& m_status; // not owned
    std::function<bool()> m_isStopRequested;
    JSONNode m_document;
    std::vector<Event> m_events;
    int64_t m_timebase = 0;
    std::unordered_map<int64_t, std::string> m_processNames;
    std::unordered_map<int64_t, int64_t> m_processSortIndices;
    std::unordered_map<uint64_t, std::string> m_threadNames;
    std::unordered_map<uint64_t, int64_t> m_threadSortIndices;
    std::unordered_map<uint64_t, ChannelState> m_channels;
    std::unordered_map<uint64_t, uint16_t> m_counters;
    bool m_reportedChannelLimit = false;
    bool m_reportedCounterLimit = false;
};

} // namespace orle
