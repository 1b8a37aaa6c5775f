#pragma once

#include "Core/File.h"
#include "Data/Store/ActivityInstance.h"
#include "Data/Store/CounterValueList.h"
#include "Data/Store/DataBlock.h"
#include "Data/Store/DataRequest.h"
#include "Data/Store/InternedNameCache.h"
#include "Data/Store/MappedRecordFile.h"
#include "Data/Store/RecordFileTracker.h"
#include "Data/Store/RunningActivity.h"
#include "Data/Store/SessionRecords.h"
#include "Data/Store/StringPool.h"
#include "Data/Store/Timespan.h"
#include "Engine/VertexHandle.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orle
{

class ProfilerDataReader;
class StagingArena;
class TransferManager;

// The store of one profiling session: owns the session folder and appends every incoming item to its memory-mapped
// files, one whole-second segment folder per second that received data, and "Global/" for items whose span crosses
// a whole second. Snapshots (UpdateReader) upload the requested channels' completed activities of every segment into
// one device vertex buffer per segment, rebuilt only when one of those channels gained records.
//
//   <session>/Strings.bin  LiveCounters.bin  LiveActivityChannels.bin  LiveRecurringActivities.bin
//   <session>/Global/                     InitialCountersValue.bin  Flows.bin  Markers.bin  Counter-<id>.bin ...
//   <session>/3000000000-4000000000/      the same files for the items of the fourth second
//
// Owns the string pool, the three live tables, every segment and the in-memory state of running activities; points
// to nothing. Every writer, OpenExisting and UpdateReader run on the one thread of the data server that owns the
// store; other threads read only snapshots (ProfilerDataReader), which co-own the views they point into, and the
// time range, which is kept in atomics. The writers return nothing: an item the store cannot keep (a file that
// cannot be created, mapped or grown, a full name pool) is dropped with an error and the store is marked failed,
// which its owner checks to stop the capture; once failed, the store drops every further item.
class ProfilerData
{
public:
    static constexpr int64_t kSegmentLength = 1'000'000'000;

    // One time segment: a whole second [k s, (k + 1) s], closed at both ends, or the global segment [0, max].
    // Owns its files; views handed to snapshots stay valid until their last holder lets go. Writer thread only.
    class Segment
    {
    public:
        struct CounterFile
        {
            uint16_t counterId = 0;
            MappedRecordFile<CounterValueRecord> file;
        };

        struct ChannelFiles
        {
            uint16_t channelId = 0;
            MappedRecordFile<RecurringActivityRecord> recurring;
            MappedRecordFile<NamedActivityRecord> named;
            // The channel's activity instances in this segment (its range of the segment's shared instance buffer),
            // empty until the first upload, and the numbers of recurring and named records it was built from. The
            // counts, not Refresh, tell whether the buffer is stale: the streams are refreshed by every snapshot,
            // uploading or not, and an upload that found no staging memory left must still be redone later.
            VertexHandle instances;
            uint64_t builtRecurring = 0;
            uint64_t builtNamed = 0;

            // The records of both streams in their current spans.
            [[nodiscard]] uint64_t GetRecordCount() const
            {
                return recurring.GetRecords().size() + named.GetRecords().size();
            }

            // Writes one instance per record of the current spans into destination, recurring records first, each
            // coloured by its recurring activity's entry in recurringTable (entry i declares index i). Returns the
            // number of recurring records whose index the table lacks; those get colour 0.
            uint64_t WriteInstances(std::span<const LiveRecurringActivityRecord> recurringTable,
                                    ActivityInstance* destination) const;

            // Forgets the instance buffer (snapshots holding it keep it alive).
            void DropInstances()
            {
                instances = VertexHandle();
                builtRecurring = 0;
                builtNamed = 0;
            }
        };

        // What Upload contributes to a snapshot: the block (valid when the segment overlaps the request), whether
        // it uploaded instances (staging memory taken), and how many recurring records had an unknown index.
        struct UploadResult
        {
            DataBlock block;
            bool valid = false;
            bool uploaded = false;
            uint64_t unknownRecurring = 0;
        };

        // A new segment in a folder that does not exist yet: writes its "InitialCountersValue.bin" from values
        // (which creates the folder), then "Flows.bin" and "Markers.bin". Null when a file cannot be made (logged).
        // Its files are tracked by tracker (not owned, may be null), which must outlive the segment.
        [[nodiscard]] static std::unique_ptr<Segment>
        Create(Timespan span, const File& folder, const CounterValueList& values, RecordFileTracker* tracker = nullptr);

        // The segment of an existing folder: its counters snapshot, flows, markers, and the counter and channel
        // files found in it (counter files without a record are skipped). Null when the snapshot cannot be read.
        [[nodiscard]] static std::unique_ptr<Segment> Open(Timespan span, const File& folder,
                                                           RecordFileTracker* tracker = nullptr);

        // The counter's file, created when the segment has none; null when it cannot be created or mapped.
        [[nodiscard]] CounterFile* GetCounterFile(uint16_t counterId);

        // The channel's pair of activity streams, created when the segment has none; null on failure.
        [[nodiscard]] ChannelFiles* GetChannelFile(uint16_t channelId);

        // Appends a value at absolute time (inside the segment) and makes it the counter's latest value here.
        [[nodiscard]] bool AddCounterValue(uint16_t counterId, int64_t time, float value);

        // The segment's block for request. A segment outside the request's span releases its files and instance
        // buffers and gives an invalid block. Otherwise the requested counters', channels', flows' and (when wanted)
        // markers' spans; when arena is given and a requested channel has no buffer or gained records, the instances
        // of all requested channels are written into one range of the arena and copied into a new vertex buffer,
        // waiting for the copy. A refused staging range keeps the previous buffers (rebuilt by a later call).
        [[nodiscard]] UploadResult Upload(StagingArena* arena, const DataRequest& request,
                                          std::span<const LiveRecurringActivityRecord> recurringTable);

        // The earliest and latest times of the records in the segment's files; (max, 0) for a segment without any.
        [[nodiscard]] std::pair<int64_t, int64_t> GetTimeRange();

        // The counter values in effect at time: a value set at exactly time is in effect. Before the segment its
        // initial values, at or after its end its latest values.
        [[nodiscard]] CounterValueList GetCounterValuesAt(int64_t time);

        [[nodiscard]] bool Contains(int64_t begin, int64_t end) const
        {
            return begin >= m_span.begin && m_span.end >= end;
        }
        [[nodiscard]] const Timespan& GetSpan() const { return m_span; }
        [[nodiscard]] const File& GetFolder() const { return m_folder; }
        [[nodiscard]] const CounterValueList& GetInitialValues() const { return m_initialValues; }
        [[nodiscard]] const CounterValueList& GetLatestValues() const { return m_latestValues; }
        [[nodiscard]] std::span<CounterFile> GetCounterFiles() { return m_counterFiles; }
        [[nodiscard]] std::span<ChannelFiles> GetChannelFiles() { return m_channelFiles; }
        [[nodiscard]] MappedRecordFile<FlowRecord>& GetFlows() { return m_flows; }
        [[nodiscard]] MappedRecordFile<MarkerRecord>& GetMarkers() { return m_markers; }

    private:
        Segment(Timespan span, const File& folder, const CounterValueList& values, RecordFileTracker* tracker);

        // Creates missing "Flows.bin" and "Markers.bin".
        [[nodiscard]] bool CreateEventFiles();

        // Writes the requested channels' instances into one staging range and uploads them; see Upload.
        void RebuildInstances(StagingArena& arena, const std::vector<ChannelFiles*>& requested, uint64_t total,
                              std::span<const LiveRecurringActivityRecord> recurringTable, UploadResult& result);

        RecordFileTracker* m_tracker; // not owned
        Timespan m_span;
        File m_folder;
        CounterValueList m_initialValues;
        CounterValueList m_latestValues;
        std::vector<CounterFile> m_counterFiles;
        std::vector<ChannelFiles> m_channelFiles;
        // Where each counter's and channel's entry is in the lists above: an import can give a segment thousands.
        std::unordered_map<uint16_t, size_t> m_counterIndex;
        std::unordered_map<uint16_t, size_t> m_channelIndex;
        MappedRecordFile<FlowRecord> m_flows;
        MappedRecordFile<MarkerRecord> m_markers;
    };

    // What the store knows of one channel: its declaration record and its running activities in start order.
    struct ChannelState
    {
        uint64_t recordIndex = 0;
        bool registered = false;
        bool warnedDepth = false;
        std::vector<RunningActivity> running;
    };

    // A new session in folder, which must not exist yet ("Cannot create ProfilerData in pre-existing folder." and
    // null otherwise). Null also when the global segment or a live table cannot be made.
    [[nodiscard]] static std::unique_ptr<ProfilerData> Create(const File& folder);

    // A store over folder with no segment: creates a missing string pool and missing live tables. The saved-session
    // import constructs it, places the archive's files and then calls OpenExisting.
    explicit ProfilerData(const File& folder);
    ~ProfilerData();

    ProfilerData(const ProfilerData&) = delete;
    ProfilerData& operator=(const ProfilerData&) = delete;

    // Opens the session whose files lie in the folder: the live tables (their major version must be readable), the
    // string pool again (the import has replaced it), "Global/" and every segment folder. False on a version
    // mismatch or an unreadable segment (logged).
    [[nodiscard]] bool OpenExisting();

    // Writers, one per live record type. Names are bytes as received; negative times are clamped to 0 (warned
    // once). See the class comment for failures.
    void AddCounter(uint16_t counterId, std::string_view name, int32_t colour);
    void SetCounterValue(uint16_t counterId, int64_t time, float value);
    void AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour);
    void AddRecurringActivity(uint32_t recurringIndex, std::string_view name, int32_t colour);
    void StartRecurringActivity(uint16_t channelId, uint64_t activityId, int64_t time, uint32_t recurringIndex);
    void StartActivity(uint16_t channelId, uint64_t activityId, int64_t time, std::string_view name, int32_t colour);
    void StopActivity(uint16_t channelId, uint64_t activityId, int64_t time);
    void AddMarker(int64_t time, const char* text);
    void AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel, int64_t end,
                 uint8_t targetDepth);

    // The segment that stores an item with the span [begin, end], created when missing; null when it cannot be.
    [[nodiscard]] Segment* GetSegment(int64_t begin, int64_t end);

    // Upload work (segments that took staging memory) allowed per UpdateReader call.
    static constexpr int64_t kUploadBudgetNanoseconds = 100'000'000;

    // A snapshot of the request's data. With a transfer manager, each overlapping segment's requested channels are
    // uploaded as instance buffers (the global segment first and untimed, then segments in order until 100 ms of
    // upload work), with at most StagingArena::kCapacity bytes of pooled staging memory; the snapshot is incomplete
    // when either ran out, and the next call goes on where this one stopped. Segments outside the span release their
    // files and buffers. Without one (null), nothing is uploaded: blocks carry the buffers uploaded before, if any.
    [[nodiscard]] ProfilerDataReader UpdateReader(const DataRequest& request, TransferManager* transfers);

    // A snapshot without GPU uploads: UpdateReader without a transfer manager.
    [[nodiscard]] ProfilerDataReader BuildReader(const DataRequest& request);

    // The counter values in effect at time over the whole session: those of the last segment that begins at or
    // before it (its latest values when time lies after it), empty before the first segment.
    [[nodiscard]] CounterValueList GetCounterValuesAt(int64_t time);

    [[nodiscard]] bool IsFailed() const { return m_failed; }
    [[nodiscard]] const File& GetFolder() const { return m_folder; }
    [[nodiscard]] int64_t GetEarliestTime() const { return m_earliest.load(); }
    [[nodiscard]] int64_t GetLatestTime() const { return m_latest.load(); }
    [[nodiscard]] Segment* GetGlobalSegment() const { return m_globalSegment.get(); }
    [[nodiscard]] const std::vector<std::unique_ptr<Segment>>& GetSegments() const { return m_segments; }
    [[nodiscard]] const std::unordered_map<uint16_t, ChannelState>& GetChannels() const { return m_channels; }
    [[nodiscard]] const CounterValueList& GetLatestCounterValues() const { return m_latestCounterValues; }
    [[nodiscard]] const StringPool& GetStringPool() const { return *m_strings; }
    [[nodiscard]] MappedRecordFile<LiveCounterRecord>& GetCounterTable() { return m_counterTable; }
    [[nodiscard]] MappedRecordFile<LiveChannelRecord>& GetChannelTable() { return m_channelTable; }
    [[nodiscard]] MappedRecordFile<LiveRecurringActivityRecord>& GetRecurringTable() { return m_recurringTable; }

    // Writes "InitialCountersValue.bin": the 8-byte header with the application's version, then one entry per value.
    [[nodiscard]] static bool SaveCountersSnapshot(const CounterValueList& values, const File& path);

    // A counters snapshot holds one value per counter id at most.
    static constexpr size_t kMaxCountersSnapshotEntries = size_t(std::numeric_limits<uint16_t>::max()) + 1;

    // Reads "InitialCountersValue.bin" into values (emptied first), at most kMaxCountersSnapshotEntries of them
    // (a warning when the file holds more); false for a missing file or a header of another or a zero major
    // version.
    [[nodiscard]] static bool LoadCountersSnapshot(CounterValueList& values, const File& path);

private:
    // Maps the three live tables and stamps the running version into them.
    [[nodiscard]] bool MapAndStampTables();

    // Interns a name, or finds it among the names interned last; no value (and the store failed) when the pool
    // refuses it.
    [[nodiscard]] std::optional<uint32_t> Intern(std::string_view name, const char* writer);

    // Clamps a negative time to 0, warning the first time.
    [[nodiscard]] int64_t ClampTime(int64_t time, const char* writer);

    // Marks the store failed and logs the dropped item the first time.
    void Fail(const char* writer, const char* what);

    void WidenTimeRange(int64_t begin, int64_t end);

    [[nodiscard]] ChannelState& GetChannelState(uint16_t channelId);

    // The depth of an activity starting now on the channel (its running count, saturated at 255 with one warning
    // per channel), and the channel's maximum depth widened to it.
    [[nodiscard]] uint8_t NextDepth(uint16_t channelId, ChannelState& state, const char* writer);

    // First, so that it outlives every file it tracks.
    RecordFileTracker m_tracker;
    File m_folder;
    std::unique_ptr<StringPool> m_strings;
    InternedNameCache m_internedNames;
    MappedRecordFile<LiveCounterRecord> m_counterTable;
    MappedRecordFile<LiveChannelRecord> m_channelTable;
    MappedRecordFile<LiveRecurringActivityRecord> m_recurringTable;
    std::unique_ptr<Segment> m_globalSegment;
    CounterValueList m_latestCounterValues;
    std::vector<std::unique_ptr<Segment>> m_segments;
    Segment* m_cachedSegment = nullptr; // not owned: one of m_segments
    std::unordered_map<uint16_t, ChannelState> m_channels;
    std::atomic<int64_t> m_earliest = std::numeric_limits<int64_t>::max();
    std::atomic<int64_t> m_latest = std::numeric_limits<int64_t>::min();
    bool m_failed = false;
    bool m_warnedNegativeTime = false;
    bool m_warnedUnknownRecurringIndex = false;
    bool m_warnedUnknownInstanceColour = false;
    bool m_warnedRecurringGap = false;
    uint64_t m_droppedItems = 0;
};

} // namespace orle
