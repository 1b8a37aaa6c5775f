#pragma once

#include "Core/File.h"
#include "Core/ReservedArray.h"
#include "Data/Import/StatusText.h"
#include "Data/Import/TraceStoreWriter.h"
#include "Data/Import/TraceText.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orle
{

// Imports a file in the Trace Event Format (the JSON object whose "traceEvents" member is the array of events) into
// a session store, staged: read and parse the JSON, parse the events into records, put them on one time axis
// starting at 0, order them, collect metadata and names, create channels and counters, then construct activities,
// counter values, flows and markers through a TraceStoreWriter. Any producer of the format is accepted, not only our
// own trace-file output; "ts" and "dur" are microseconds.
//
// The JSON is read in one streaming pass that keeps, of every element of "traceEvents", only the members the import
// uses (an Element); no document tree is built and the file's text is never held whole, so a large trace costs
// little more memory than its records. Texts are kept once each (names repeat from event to event) and records
// point to them.
//
// Owns the elements, the record list, the texts and the name, channel and counter tables of one import; points to
// the status text it reports progress through and calls the stop check it was given between events, so that a
// session closed during a long import ends the load promptly. Used by one thread (the file data server's); the
// status text is the only thing it shares with another thread.
class ChromeTraceImporter
{
public:
    // A 16-bit id numbers channels and counters; 0xFFFF is kept free because it reports failure elsewhere.
    static constexpr size_t kMaxChannels = 0xFFFF;
    static constexpr size_t kMaxCounters = 0xFFFF;

    // What a load whose store failed part-way reports: the error in the log, and the status text.
    static constexpr const char* kStoreFailedMessage =
        "Failed loading profiling data: the session store failed, so the session is incomplete.";
    static constexpr const char* kStoreFailedStatus = "The session store failed; the import stopped.";

    // "dur" of an element that has none (or one that is not a usable number).
    static constexpr int64_t kMissingDuration = std::numeric_limits<int64_t>::min();

    // One used event. "B"/"E" pairs become one "X" record, "i" becomes "I". Texts point into the importer's text
    // store and live as long as the importer.
    struct Event
    {
        std::string_view name;
        std::string_view category;     // "s" and "f"
        std::string_view metadataName; // "M": args.name
        int64_t time = -1;             // microseconds
        int64_t duration = 0;          // microseconds
        int64_t processId = -1;
        int64_t threadId = -1;
        int64_t sortIndex = 0; // "M": args.sort_index
        int64_t id = 0;        // "C", "s", "f"
        float value = 0.0f;    // "C": args.value
        int32_t colour = 0;    // 0x00BBGGRR, 0 for none
        char phase = 0;
        // Used only while the record is an element (below): "args" is an object, "bp" is "e".
        bool hasArgsObject = false;
        bool bindsToEnclosing = false;

        [[nodiscard]] uint64_t GetThreadKey() const { return MakeThreadKey(processId, threadId); }
    };

    // What the JSON pass kept of one element of "traceEvents", in the record list where ParseEvents then turns it
    // into its record: each member the import reads, by the member's first occurrence and JSON type (a member of
    // another type reads as missing), with phase 0 unless "ph" is exactly one character and the duration
    // kMissingDuration when "dur" is missing. Elements that are not objects keep nothing.
    using Element = Event;

    // The record list, reserved for the most elements the text can hold, so that millions of records are added
    // without moving any.
    using EventList = ReservedArray<Event>;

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

    ~ChromeTraceImporter();

    ChromeTraceImporter(const ChromeTraceImporter&) = delete;
    ChromeTraceImporter& operator=(const ChromeTraceImporter&) = delete;

    // The whole pipeline inside the log section "Loading profiling data from file <path>". False for an unreadable
    // or empty file, text that is not a trace, or a stop request (the last without a message).
    [[nodiscard]] bool Load(const File& path, TraceStoreWriter& writer);

    // The same pipeline over text that was already read (the text ends at its first NUL character).
    [[nodiscard]] bool Import(const std::string& text, TraceStoreWriter& writer);

    // The pipeline's steps, in the order Import runs them (exposed so that each can be checked on its own).
    // ParseJson keeps the elements of "traceEvents"; false (after the parser's message) for text that is not JSON,
    // and for JSON that is not a trace.
    [[nodiscard]] bool ParseJson(const std::string& text);
    void ParseEvents();
    void FindTimebase();
    void PatchTimestamps();
    void SortEvents();
    void ProcessMetadata();
    void FindChannelNames();
    void CreateChannelsAndCounters(TraceStoreWriter& writer);
    void ConstructActivities(TraceStoreWriter& writer);

    // Turns one element of "traceEvents" into the record it gives, if any (a "B" waits in openBegins until its "E",
    // which gives the pair's record). False, after the message was logged, when the element cannot be used; the
    // caller then stops parsing.
    [[nodiscard]] static bool ParseEvent(const Element& element, std::optional<Event>& record,
                                         std::vector<Event>& openBegins);

    // Process id in the high, thread id in the low 32 bits, both taken as unsigned 32-bit values so that a missing
    // id (-1) or a negative id cannot spill into the other half.
    [[nodiscard]] static uint64_t MakeThreadKey(int64_t processId, int64_t threadId)
    {
        return (uint64_t(uint32_t(processId)) << 32) | uint64_t(uint32_t(threadId));
    }

    [[nodiscard]] static uint64_t CounterKey(int64_t id, std::string_view name);
    [[nodiscard]] static uint64_t FlowKey(std::string_view category, std::string_view name, int64_t id);

    // Lets the JSON pass split arrays of at least minimumBytes bytes among at most threads threads (by default it
    // chooses for itself).
    void SetParallelism(size_t threads, size_t minimumBytes);

    // The elements ParseJson kept (until ParseEvents has turned them into records).
    [[nodiscard]] size_t GetElementCount() const { return m_elementCount; }
    [[nodiscard]] const Element& GetElement(size_t index) const { return m_events[index]; }

    [[nodiscard]] const EventList& GetEvents() const { return m_events; }
    [[nodiscard]] int64_t GetTimebase() const { return m_timebase; }
    [[nodiscard]] std::string GetChannelName(uint64_t threadKey, int64_t processId) const;

private:
    // The JSON pass over text. readText gives the text for the parser's message, or nothing when it cannot be
    // had.
    [[nodiscard]] bool ParseJsonText(const TraceText& text,
                                     const std::function<std::optional<std::string>()>& readText);

    void ReleaseElements();

    // Everything after the JSON parse.
    [[nodiscard]] bool RunSteps(TraceStoreWriter& writer);

    // The thread's channel, created on first use; null once the channel ids are used up (logged once).
    [[nodiscard]] ChannelState* GetChannelState(TraceStoreWriter& writer, int64_t processId, int64_t threadId);

    void CloseEndedActivities(TraceStoreWriter& writer, ChannelState& state, int64_t time);

    [[nodiscard]] bool IsStopRequested() const { return m_isStopRequested(); }

    StatusText& m_status; // not owned
    std::function<bool()> m_isStopRequested;
    std::deque<TraceTextStore> m_texts; // the texts the records point to
    EventList m_events;                 // the elements, then (from ParseEvents on) the records
    size_t m_elementCount = 0;
    int64_t m_timebase = 0;
    std::unordered_map<int64_t, std::string> m_processNames;
    std::unordered_map<int64_t, int64_t> m_processSortIndices;
    std::unordered_map<uint64_t, std::string> m_threadNames;
    std::unordered_map<uint64_t, int64_t> m_threadSortIndices;
    std::unordered_map<uint64_t, ChannelState> m_channels;
    std::unordered_map<uint64_t, uint16_t> m_counters;
    size_t m_parallelThreads = 0; // 0: the JSON pass chooses
    size_t m_parallelBytes = 0;
    bool m_stopped = false;     // the JSON pass ended on a stop request
    bool m_outOfMemory = false; // the JSON pass ended for want of memory
    bool m_reportedChannelLimit = false;
    bool m_reportedCounterLimit = false;
};

} // namespace orle
