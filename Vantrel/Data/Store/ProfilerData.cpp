/*
 * Stores a profiling session on disk as record files and turns them into reader snapshots for
 * drawing. Writer calls clamp negative times to zero and intern names into the string pool. Each
 * item then goes by its time into a Segment: a folder named "begin-end/" for one
 * kSegmentLength-aligned span, or "Global/" when the item does not fit one span. Activities wait
 * in their channel's running list from start to stop and are written only when they stop. The
 * first failed write latches m_failed, after which writers only count drops. OpenExisting rebuilds
 * the segment list from folder names, and UpdateReader uploads the segments a request overlaps to
 * vertex buffers within a time budget.
 */
#include "Data/Store/ProfilerData.h"

#include "Core/InputStreamFile.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/OutputStreamFile.h"
#include "Core/ToString.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/ResolveColour.h"
#include "Engine/StagingArena.h"
#include "Engine/TransferManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace orle
{

namespace
{

// Serves as the open end of the "Global/" segment's span and as the starting earliest time of a
// range scan, so a scan that finds no record returns {kLargestTime, 0}.
constexpr int64_t kLargestTime = std::numeric_limits<int64_t>::max();

// The id at the end of a file name such as "Counter-12": the run of decimal digits read from the last character
// backwards, accumulated in 16 bits as the ids are.
uint16_t ParseTrailingId(std::string_view name)
{
    // Example: "Counter-12" reads '2' with scale 1, then '1' with scale 10, giving 12, and stops
    // at '-'. A name with no trailing digit gives 0.
    uint16_t id = 0;
    uint16_t scale = 1;
    for(size_t position = name.size(); position > 0; --position)
    {
        const char digit = name[position - 1];
        if(digit < '0' || digit > '9')
        {
            break;
        }
        id = uint16_t(id + uint16_t(digit - '0') * scale);
        scale = uint16_t(scale * 10);
    }
    return id;
}

// A non-negative decimal 64-bit number; none for a text that is not one or does not fit (a folder name is outside
// input: "9999999999999999999" has 19 digits and is past the 64-bit range).
std::optional<int64_t> ParseDecimal(std::string_view text)
{
    // The length test rejects an empty text and anything over 19 digits before the loop. The
    // overflow built-ins catch a 19-digit value past the 64-bit maximum. For example, "007" gives
    // 7 and "12a" gives none.
    if(text.empty() || text.size() > 19)
    {
        return std::nullopt;
    }
    int64_t value = 0;
    for(const char digit : text)
    {
        if(digit < '0' || digit > '9' || __builtin_mul_overflow(value, 10, &value) ||
           __builtin_add_overflow(value, digit - '0', &value))
        {
            return std::nullopt;
        }
    }
    return value;
}

// SegmentFolderName(3000, 4000) gives "3000-4000/". OpenExisting splits such a name at its dash
// and parses both halves back with ParseDecimal. The trailing slash lets Join treat it as a
// folder.
String SegmentFolderName(int64_t begin, int64_t end)
{
    return ToString(begin) + "-" + ToString(end) + "/";
}

} // namespace

// ---- Segment ----

ProfilerData::Segment::Segment(Timespan span, const File& folder, const CounterValueList& values,
                               RecordFileTracker* tracker)
    : m_tracker(tracker)
    , m_span(span)
    , m_folder(folder)
    , m_initialValues(values)
    , m_latestValues(values)
    , m_flows(folder.Join("Flows.bin"), tracker)
    , m_markers(folder.Join("Markers.bin"), tracker)
{
}

// Creates Flows.bin and Markers.bin if they are absent, stamped with the session version. Because
// of &&, markers are not tried once flows fail.
bool ProfilerData::Segment::CreateEventFiles()
{
    const Version version = GetSessionFileVersion();
    return m_flows.CreateIfMissing(version) && m_markers.CreateIfMissing(version);
}

std::unique_ptr<ProfilerData::Segment> ProfilerData::Segment::Create(Timespan span, const File& folder,
                                                                     const CounterValueList& values,
                                                                     RecordFileTracker* tracker)
{
    // The snapshot is written before anything else, so a segment that cannot record its starting
    // counter values is never built.
    if(!SaveCountersSnapshot(values, folder.Join("InitialCountersValue.bin")))
    {
        return nullptr;
    }
    std::unique_ptr<Segment> segment(new Segment(span, folder, values, tracker));
    const Version version = GetSessionFileVersion();
    // A file made here carries its version from the start; only one that was already there is stamped (which maps
    // it), so that a new second costs no mapping until something is written into it.
    const bool flowsExisted = segment->m_flows.GetPath().Exists();
    const bool markersExisted = segment->m_markers.GetPath().Exists();
    // Both existence flags are read before CreateEventFiles runs. Afterwards both files exist, and
    // a new file would be stamped and mapped needlessly.
    if(!segment->CreateEventFiles() || (flowsExisted && !segment->m_flows.Stamp(version)) ||
       (markersExisted && !segment->m_markers.Stamp(version)))
    {
        return nullptr;
    }
    return segment;
}

std::unique_ptr<ProfilerData::Segment> ProfilerData::Segment::Open(Timespan span, const File& folder,
                                                                   RecordFileTracker* tracker)
{
    CounterValueList values;
    // The snapshot supplies both the initial and the latest values. The loop below then moves a
    // counter's latest value to the last record in its file.
    if(!LoadCountersSnapshot(values, folder.Join("InitialCountersValue.bin")))
    {
        return nullptr;
    }
    std::unique_ptr<Segment> segment(new Segment(span, folder, values, tracker));
    if(!segment->CreateEventFiles())
    {
        return nullptr;
    }
    // The scan is not recursive and looks only at ".bin" files. If the scan fails, the segment
    // still opens with its event files and no counter or channel files.
    const std::optional<std::vector<File>> files = folder.ScanForChildren("bin", false);
    if(!files.has_value())
    {
        return segment;
    }
    for(const File& file : *files)
    {
        const String name = file.GetFileNameWithoutExtension();
        if(name.starts_with("Counter-"))
        {
            // A second file whose trailing digits give the same id is skipped, so the first one
            // the scan yields wins. For example, "Counter-012" and "Counter-12" both give 12.
            const uint16_t counterId = ParseTrailingId(name);
            const bool known = segment->m_counterIndex.contains(counterId);
            MappedRecordFile<CounterValueRecord> records(file, tracker);
            // A file without any record has no last value to contribute; it is left out.
            if(known || !records.EnsureMapped() || records.GetRecords().empty())
            {
                continue;
            }
            orle::SetCounterValue(segment->m_latestValues, counterId, records.GetRecords().back().value);
            // The mapping is dropped again after its last value has been read, so opening many
            // segments holds no mapping per counter file. Refresh maps it again when a reader or a
            // query needs it.
            records.Release();
            // The index map stores the vector position. A lookup by id then costs one find and no
            // scan of m_counterFiles.
            segment->m_counterIndex.emplace(counterId, segment->m_counterFiles.size());
            segment->m_counterFiles.push_back(CounterFile{counterId, std::move(records)});
        }
        else if(name.starts_with("ActivityChannel-"))
        {
            const uint16_t channelId = ParseTrailingId(name);
            if(segment->m_channelIndex.contains(channelId))
            {
                continue;
            }
            ChannelFiles channel;
            channel.channelId = channelId;
            channel.recurring = MappedRecordFile<RecurringActivityRecord>(file, tracker);
            channel.named = MappedRecordFile<NamedActivityRecord>(file.ChangeExtension("osbin"), tracker);
            // Only the named ".osbin" file is created here; the ".bin" file just found already
            // exists. A channel whose named file cannot be made is left out of the segment.
            if(!channel.named.CreateIfMissing(GetSessionFileVersion(), channelId))
            {
                continue;
            }
            segment->m_channelIndex.emplace(channelId, segment->m_channelFiles.size());
            segment->m_channelFiles.push_back(std::move(channel));
        }
    }
    return segment;
}

// Looks up an id seen before. Otherwise it builds "Counter-<id>.bin" in this segment's folder,
// creating it with its id or stamping it if it was already on disk. A failure registers nothing,
// so the next call tries again.
ProfilerData::Segment::CounterFile* ProfilerData::Segment::GetCounterFile(uint16_t counterId)
{
    if(const auto known = m_counterIndex.find(counterId); known != m_counterIndex.end())
    {
        return &m_counterFiles[known->second];
    }
    CounterFile entry{counterId, MappedRecordFile<CounterValueRecord>(
                                     m_folder.Join("Counter-" + ToString(counterId) + ".bin"), m_tracker)};
    const Version version = GetSessionFileVersion();
    const bool existed = entry.file.GetPath().Exists();
    if(!entry.file.CreateIfMissing(version, counterId) || (existed && !entry.file.Stamp(version, counterId)))
    {
        return nullptr;
    }
    m_counterIndex.emplace(counterId, m_counterFiles.size());
    m_counterFiles.push_back(std::move(entry));
    return &m_counterFiles.back();
}

// Works like GetCounterFile, with two files per channel: ".bin" for recurring activities and
// ".osbin" for named ones. Both must be created or stamped before the channel is registered.
ProfilerData::Segment::ChannelFiles* ProfilerData::Segment::GetChannelFile(uint16_t channelId)
{
    if(const auto known = m_channelIndex.find(channelId); known != m_channelIndex.end())
    {
        return &m_channelFiles[known->second];
    }
    const File path = m_folder.Join("ActivityChannel-" + ToString(channelId) + ".bin");
    ChannelFiles entry;
    entry.channelId = channelId;
    entry.recurring = MappedRecordFile<RecurringActivityRecord>(path, m_tracker);
    entry.named = MappedRecordFile<NamedActivityRecord>(path.ChangeExtension("osbin"), m_tracker);
    const Version version = GetSessionFileVersion();
    const bool recurringExisted = entry.recurring.GetPath().Exists();
    const bool namedExisted = entry.named.GetPath().Exists();
    if(!entry.recurring.CreateIfMissing(version, channelId) || !entry.named.CreateIfMissing(version, channelId) ||
       (recurringExisted && !entry.recurring.Stamp(version, channelId)) ||
       (namedExisted && !entry.named.Stamp(version, channelId)))
    {
        return nullptr;
    }
    m_channelIndex.emplace(channelId, m_channelFiles.size());
    m_channelFiles.push_back(std::move(entry));
    return &m_channelFiles.back();
}

bool ProfilerData::Segment::AddCounterValue(uint16_t counterId, int64_t time, float value)
{
    CounterFile* counter = GetCounterFile(counterId);
    if(counter == nullptr)
    {
        return false;
    }
    CounterValueRecord* record = counter->file.Append();
    if(record == nullptr)
    {
        return false;
    }
    // Counter times are stored relative to the segment's start. For example, a segment beginning
    // at 5000 stores time 5300 as 300, and GetTimeRange and GetCounterValuesAt add the start back.
    record->time = time - m_span.begin;
    record->value = value;
    // Keeping the latest values current lets GetCounterValuesAt answer any time at or past the
    // span's end without reading a file.
    orle::SetCounterValue(m_latestValues, counterId, value);
    return true;
}

std::pair<int64_t, int64_t> ProfilerData::Segment::GetTimeRange()
{
    int64_t earliest = kLargestTime;
    int64_t latest = 0;
    // Times come from files that may be damaged: they are clamped as the writers clamp them.
    const auto widen = [&earliest, &latest](int64_t first, int64_t last)
    {
        earliest = std::min(earliest, ClampStoredTime(first));
        latest = std::max(latest, ClampStoredTime(last));
    };
    // Files that were not mapped before are released again, so that a scan keeps no mapping open.
    const auto scan = [](auto& file, auto&& visit)
    {
        const bool wasMapped = file.IsMapped();
        static_cast<void>(file.Refresh());
        if(!file.GetRecords().empty())
        {
            visit(file.GetRecords().front(), file.GetRecords().back());
        }
        if(!wasMapped)
        {
            file.Release();
        }
    };
    // Counter and marker records hold times relative to the segment begin and are widened after
    // adding it back with saturation. Activities and flows hold absolute times. Only each file's
    // first and last records are read, so they are taken as its earliest and latest items.
    const int64_t begin = m_span.begin;
    for(CounterFile& counter : m_counterFiles)
    {
        scan(counter.file, [&](const CounterValueRecord& first, const CounterValueRecord& last)
             { widen(SaturatingAdd(first.time, begin), SaturatingAdd(last.time, begin)); });
    }
    for(ChannelFiles& channel : m_channelFiles)
    {
        scan(channel.recurring, [&](const RecurringActivityRecord& first, const RecurringActivityRecord& last)
             { widen(first.start, GetActivityEnd(last)); });
        scan(channel.named, [&](const NamedActivityRecord& first, const NamedActivityRecord& last)
             { widen(first.start, GetActivityEnd(last)); });
    }
    // Flows take the first record's start and the last record's end. Activities take the last
    // record's end through GetActivityEnd.
    scan(m_flows, [&](const FlowRecord& first, const FlowRecord& last) { widen(first.start, last.end); });
    scan(m_markers, [&](const MarkerRecord& first, const MarkerRecord& last)
         { widen(SaturatingAdd(first.time, begin), SaturatingAdd(last.time, begin)); });
    return {earliest, latest};
}

CounterValueList ProfilerData::Segment::GetCounterValuesAt(int64_t time)
{
    // Before the span, only the starting snapshot applies. At or after the end, every value
    // written into this segment applies. The span's end is excluded here, so a query exactly at
    // the end takes the latest values.
    if(time < m_span.begin)
    {
        return m_initialValues;
    }
    if(time >= m_span.end)
    {
        return m_latestValues;
    }
    CounterValueList values = m_initialValues;
    // Each counter is replayed to the last record in file order whose relative time is at most the
    // query's. For example, records at 100 and 250 with a query at begin+200 give the value stored
    // at 100. Counters with no such record keep their snapshot value.
    const int64_t relative = time - m_span.begin;
    for(CounterFile& counter : m_counterFiles)
    {
        // Refresh maps the file if it was released and picks up records appended since. The
        // mapping stays open after the query.
        static_cast<void>(counter.file.Refresh());
        const CounterValueRecord* latest = nullptr;
        for(const CounterValueRecord& record : counter.file.GetRecords())
        {
            if(record.time <= relative)
            {
                latest = &record;
            }
        }
        if(latest != nullptr)
        {
            orle::SetCounterValue(values, counter.counterId, latest->value);
        }
    }
    return values;
}

// ---- Counters snapshot ----

bool ProfilerData::SaveCountersSnapshot(const CounterValueList& values, const File& path)
{
    Logger& logger = Logger::GetInstance();
    std::unique_ptr<OutputStreamFile> stream = OutputStreamFile::Open(path);
    if(stream == nullptr)
    {
        logger.Log(LogLevel::ERRR, "Failed saving counters value snapshot to '", path.GetPath(),
                   "', stream creation failed.");
        return false;
    }
    // The file is a header with magic and the three version parts, then one fixed-size
    // CounterValue per counter in list order. LoadCountersSnapshot reads back the same layout.
    const Version version = GetSessionFileVersion();
    CountersSnapshotHeader header{};
    std::memcpy(header.magic, CountersSnapshotHeader::kMagic, 4);
    header.versionMajor = version.major;
    header.versionMinor = version.minor;
    header.versionMicro = version.micro;
    if(stream->Write(&header, sizeof(header)) != sizeof(header))
    {
        logger.Log(LogLevel::ERRR, "Failed saving counters value snapshot to '", path.GetPath(),
                   "', could not write header.");
        return false;
    }
    for(const CounterValue& value : values)
    {
        // The middle field is written as 0 whatever the list's entry holds, so each entry's bytes
        // depend only on its id and value.
        const CounterValue entry{value.counterId, 0, value.value};
        if(stream->Write(&entry, sizeof(entry)) != sizeof(entry))
        {
            logger.Log(LogLevel::ERRR, "Failed saving counters value snapshot to '", path.GetPath(),
                       "', could not write value.");
            return false;
        }
    }
    return true;
}

bool ProfilerData::LoadCountersSnapshot(CounterValueList& values, const File& path)
{
    // The list is cleared first, so on any failure the caller is left with an empty list and not a
    // partial one.
    values.clear();
    Logger& logger = Logger::GetInstance();
    std::unique_ptr<InputStream> stream = InputStreamFile::Open(path);
    if(stream == nullptr)
    {
        logger.Log(LogLevel::ERRR, "Failed loading counters value snapshot from '", path.GetPath(),
                   "', stream creation failed.");
        return false;
    }
    CountersSnapshotHeader header{};
    if(stream->Read(&header, sizeof(header)) != sizeof(header))
    {
        logger.Log(LogLevel::ERRR, "Failed loading counters value snapshot from '", path.GetPath(),
                   "', could not read header.");
        return false;
    }
    // Only the major version decides whether the snapshot can be read; the minor and micro parts
    // are written but not checked here.
    if(!IsSessionVersionReadable(header.versionMajor))
    {
        logger.Log(LogLevel::ERRR, "Failed loading counters value snapshot from '", path.GetPath(),
                   "', incompatible header version.");
        return false;
    }
    // One entry per counter at most: a counter id is 16 bits, so a longer file (damaged or hostile) is read no
    // further than that.
    CounterValue entry{};
    while(values.size() < kMaxCountersSnapshotEntries && stream->Read(&entry, sizeof(entry)) == sizeof(entry))
    {
        values.push_back(entry);
    }
    // Once the cap is reached, one more read tells a file of exactly that many entries from a
    // longer one. Only the longer file gets the warning, and it still loads.
    if(values.size() == kMaxCountersSnapshotEntries && stream->Read(&entry, sizeof(entry)) == sizeof(entry))
    {
        logger.Log(LogLevel::WARN, "Loading counters value snapshot from '", path.GetPath(), "': more than ",
                   uint64_t(kMaxCountersSnapshotEntries), " values; the rest is ignored.");
    }
    return true;
}

// ---- Store ----

ProfilerData::ProfilerData(const File& folder)
    : m_tracker(MappingBudget::Get().GetLimit() / 4)
    , m_folder(folder)
    , m_strings(std::make_unique<StringPool>(folder.Join("Strings.bin")))
    , m_counterTable(folder.Join("LiveCounters.bin"))
    , m_channelTable(folder.Join("LiveActivityChannels.bin"))
    , m_recurringTable(folder.Join("LiveRecurringActivities.bin"))
{
    // Failures here surface as unmappable tables in Create and OpenExisting.
    const Version version = GetSessionFileVersion();
    static_cast<void>(m_counterTable.CreateIfMissing(version));
    static_cast<void>(m_channelTable.CreateIfMissing(version));
    static_cast<void>(m_recurringTable.CreateIfMissing(version));
}

ProfilerData::~ProfilerData() = default;

std::unique_ptr<ProfilerData> ProfilerData::Create(const File& folder)
{
    // A new session is created only in a folder that does not exist yet, so it never mixes with
    // files left in place.
    if(folder.Exists())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Cannot create ProfilerData in pre-existing folder.");
        return nullptr;
    }
    std::unique_ptr<ProfilerData> store(new ProfilerData(folder));
    // "Global/" spans the whole time range and starts with no counter values. GetSegment sends to
    // it every item that cannot sit inside one segment.
    store->m_globalSegment = Segment::Create({0, kLargestTime}, folder.Join("Global/"), {}, &store->m_tracker);
    // Any failure discards the whole store, and the unique_ptr frees it.
    if(store->m_globalSegment == nullptr || !store->m_strings->IsValid() || !store->MapAndStampTables())
    {
        return nullptr;
    }
    return store;
}

bool ProfilerData::MapAndStampTables()
{
    const Version version = GetSessionFileVersion();
    // Stamping maps each table and writes the current version into it. With &&, the tables after
    // the first failure are left unstamped.
    return m_counterTable.Stamp(version) && m_channelTable.Stamp(version) && m_recurringTable.Stamp(version);
}

bool ProfilerData::OpenExisting()
{
    Logger& logger = Logger::GetInstance();
    // All three live tables must map. Their stored major versions are checked next, before any
    // segment folder is read.
    if(!m_counterTable.EnsureMapped() || !m_channelTable.EnsureMapped() || !m_recurringTable.EnsureMapped())
    {
        return false;
    }
    if(!IsSessionVersionReadable(m_counterTable.GetVersionMajor()) ||
       !IsSessionVersionReadable(m_channelTable.GetVersionMajor()) ||
       !IsSessionVersionReadable(m_recurringTable.GetVersionMajor()))
    {
        logger.Log(LogLevel::ERRR, "orle::ProfilerData::OpenExisting: Failed opening '", m_folder.GetPath(),
                   "', the session was written by an incompatible version.");
        return false;
    }
    // The import has put the archive's "Strings.bin" in place after this store opened its own pool: the names of
    // the imported records live in the file on disk now, so the pool is opened again.
    m_strings = std::make_unique<StringPool>(m_folder.Join("Strings.bin"));
    m_internedNames.Clear();

    m_globalSegment = Segment::Open({0, kLargestTime}, m_folder.Join("Global/"), &m_tracker);
    if(m_globalSegment == nullptr)
    {
        return false;
    }
    // An empty extension scans for folders. A name is kept only if it parses as "begin-end" with
    // end past begin: "3000-4000" gives the span {3000, 4000}, while "Global" has no dash and is
    // skipped without a warning.
    const std::optional<std::vector<File>> folders = m_folder.ScanForChildren("", false);
    if(folders.has_value())
    {
        for(const File& folder : *folders)
        {
            const String name = folder.GetFolderName();
            const size_t dash = name.find('-');
            if(dash == std::string::npos)
            {
                continue;
            }
            const std::optional<int64_t> first = ParseDecimal(std::string_view(name).substr(0, dash));
            const std::optional<int64_t> last = ParseDecimal(std::string_view(name).substr(dash + 1));
            const Timespan span{first.value_or(0), last.value_or(0)};
            if(!first.has_value() || !last.has_value() || span.end <= span.begin)
            {
                logger.Log(LogLevel::WARN, "orle::ProfilerData::OpenExisting: Ignoring folder '", folder.GetPath(),
                           "', its name is not a time segment.");
                continue;
            }
            std::unique_ptr<Segment> segment = Segment::Open(span, folder, &m_tracker);
            if(segment == nullptr)
            {
                // One segment that fails to open fails the whole store, while a badly named folder
                // is only skipped.
                return false;
            }
            // upper_bound places the segment after any with the same begin, which keeps m_segments
            // sorted by begin whatever order the scan returns. GetSegment and GetCounterValuesAt
            // depend on that order.
            const auto position = std::upper_bound(m_segments.begin(), m_segments.end(), span.begin,
                                                   [](int64_t begin, const std::unique_ptr<Segment>& other)
                                                   { return begin < other->GetSpan().begin; });
            m_segments.insert(position, std::move(segment));
        }
    }
    const std::span<const LiveChannelRecord> channels = m_channelTable.GetRecords();
    for(size_t index = 0; index < channels.size(); ++index)
    {
        // Registering every declared channel with its record index lets NextDepth raise the
        // table's maximumDepth for channels that continue after the reopen. An id declared twice
        // ends up pointing at its later record.
        ChannelState& state = m_channels[channels[index].channelId];
        state.registered = true;
        state.recordIndex = index;
    }
    // The store's range is the union of every segment's range. With no records at all, it stays at
    // {kLargestTime, 0}.
    std::pair<int64_t, int64_t> range = m_globalSegment->GetTimeRange();
    for(const std::unique_ptr<Segment>& segment : m_segments)
    {
        const std::pair<int64_t, int64_t> segmentRange = segment->GetTimeRange();
        range.first = std::min(range.first, segmentRange.first);
        range.second = std::max(range.second, segmentRange.second);
    }
    m_earliest.store(range.first);
    m_latest.store(range.second);
    return true;
}

void ProfilerData::Fail(const char* writer, const char* what)
{
    // Every dropped item is counted, and only the first is logged. m_failed then makes each writer
    // return early, counting its item as dropped.
    ++m_droppedItems;
    if(!m_failed)
    {
        m_failed = true;
        Logger::GetInstance().Log(LogLevel::ERRR, writer, ": Dropped ", what, " and stopped storing, the session in '",
                                  m_folder.GetPath(), "' cannot be written.");
    }
}

int64_t ProfilerData::ClampTime(int64_t time, const char* writer)
{
    // Non-negative times pass through unchanged. Any negative time becomes 0, for example -5 gives
    // 0, and only the first one is logged for this store.
    if(time >= 0)
    {
        return time;
    }
    if(!m_warnedNegativeTime)
    {
        m_warnedNegativeTime = true;
        Logger::GetInstance().Log(LogLevel::WARN, writer, ": Negative time ", time,
                                  " stored as 0; later negative times are clamped without a message.");
    }
    return 0;
}

std::optional<uint32_t> ProfilerData::Intern(std::string_view name, const char* writer)
{
    // The cache maps names already added to their pool offsets, so a name used by many activities
    // is stored once.
    if(const std::optional<uint32_t> known = m_internedNames.Find(name))
    {
        return known;
    }
    const std::optional<uint32_t> offset = m_strings->Add(name);
    if(!offset.has_value())
    {
        // A pool that cannot grow fails the store through Fail. Callers only return on none, since
        // the drop has already been counted and logged.
        Fail(writer, "a name");
        return offset;
    }
    m_internedNames.Remember(name, *offset);
    return offset;
}

void ProfilerData::WidenTimeRange(int64_t begin, int64_t end)
{
    // The writer is the only thread that changes the range, so a release store (no locked exchange on the hot path)
    // is enough for readers on other threads to see each value whole.
    if(begin < m_earliest.load(std::memory_order_relaxed))
    {
        m_earliest.store(begin, std::memory_order_release);
    }
    if(end > m_latest.load(std::memory_order_relaxed))
    {
        m_latest.store(end, std::memory_order_release);
    }
}

ProfilerData::ChannelState& ProfilerData::GetChannelState(uint16_t channelId)
{
    return m_channels[channelId];
}

ProfilerData::Segment* ProfilerData::GetSegment(int64_t begin, int64_t end)
{
    // Integer division rounds the begin down to its segment boundary. For example, begin = 2 ×
    // kSegmentLength + 7 gives segmentBegin 2 × kSegmentLength and segmentEnd 3 × kSegmentLength.
    const int64_t segmentBegin = begin / kSegmentLength * kSegmentLength;
    // The last whole second below the largest time has no end that fits 64 bits: its items go to "Global/".
    if(segmentBegin > kLargestTime - kSegmentLength)
    {
        return m_globalSegment.get();
    }
    const int64_t segmentEnd = segmentBegin + kSegmentLength;
    // An item whose end passes the segment's end goes to "Global/". An end equal to segmentEnd
    // stays, since segments are closed at both ends.
    if(segmentEnd < end)
    {
        return m_globalSegment.get();
    }
    // Writes tend to stay in one segment, so the cached one is tried first. The reverse search
    // then starts at the latest-beginning segments, which are the most likely after the cache.
    if(m_cachedSegment != nullptr && m_cachedSegment->Contains(begin, end))
    {
        return m_cachedSegment;
    }
    for(auto segment = m_segments.rbegin(); segment != m_segments.rend(); ++segment)
    {
        if((*segment)->Contains(begin, end))
        {
            m_cachedSegment = segment->get();
            return m_cachedSegment;
        }
    }
    const File folder = m_folder.Join(SegmentFolderName(segmentBegin, segmentEnd));
    std::unique_ptr<Segment> created =
        Segment::Create({segmentBegin, segmentEnd}, folder, m_latestCounterValues, &m_tracker);
    if(created == nullptr)
    {
        return nullptr;
    }
    const auto position = std::upper_bound(m_segments.begin(), m_segments.end(), segmentBegin,
                                           [](int64_t value, const std::unique_ptr<Segment>& other)
                                           { return value < other->GetSpan().begin; });
    // The cache is set to the inserted segment so that following items in the same span skip the
    // search.
    m_cachedSegment = m_segments.insert(position, std::move(created))->get();
    return m_cachedSegment;
}

void ProfilerData::AddCounter(uint16_t counterId, std::string_view name, int32_t colour)
{
    constexpr const char* kWriter = "orle::ProfilerData::AddCounter";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    // The colour is resolved before interning. A failed intern then returns with nothing appended
    // to the table.
    const int32_t resolved = ResolveColour(colour, name);
    const std::optional<uint32_t> offset = Intern(name, kWriter);
    if(!offset.has_value())
    {
        return;
    }
    // Each call appends a declaration, a repeated counter id included. Its name is held as an
    // offset into the string pool.
    LiveCounterRecord* record = m_counterTable.Append();
    if(record == nullptr)
    {
        Fail(kWriter, "a counter declaration");
        return;
    }
    record->counterId = counterId;
    record->colour = resolved;
    record->nameOffset = *offset;
}

void ProfilerData::SetCounterValue(uint16_t counterId, int64_t time, float value)
{
    constexpr const char* kWriter = "orle::ProfilerData::SetCounterValue";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    // The clamped time picks the segment and is also the time stored, so a value at -5 lands at 0
    // in the first segment.
    time = ClampTime(time, kWriter);
    Segment* segment = GetSegment(time, time);
    if(segment == nullptr || !segment->AddCounterValue(counterId, time, value))
    {
        Fail(kWriter, "a counter value");
        return;
    }
    // The store's latest values are updated only after the write succeeds. They become the
    // snapshot of any segment created later.
    orle::SetCounterValue(m_latestCounterValues, counterId, value);
    WidenTimeRange(time, time);
}

void ProfilerData::AddActivityChannel(uint16_t channelId, std::string_view name, int32_t colour)
{
    constexpr const char* kWriter = "orle::ProfilerData::AddActivityChannel";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    const int32_t resolved = ResolveColour(colour, name);
    const std::optional<uint32_t> offset = Intern(name, kWriter);
    if(!offset.has_value())
    {
        return;
    }
    // The write count before Append is the index the new record takes. NextDepth uses that index
    // to raise this channel's maximumDepth in place.
    const uint64_t recordIndex = m_channelTable.GetWriteCount();
    LiveChannelRecord* record = m_channelTable.Append();
    if(record == nullptr)
    {
        Fail(kWriter, "a channel declaration");
        return;
    }
    record->channelId = channelId;
    record->colour = resolved;
    record->nameOffset = *offset;
    ChannelState& state = GetChannelState(channelId);
    state.registered = true;
    state.recordIndex = recordIndex;
}

void ProfilerData::AddRecurringActivity(uint32_t recurringIndex, std::string_view name, int32_t colour)
{
    constexpr const char* kWriter = "orle::ProfilerData::AddRecurringActivity";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    // Record i of the recurring table must declare index i. A repeated index is ignored without a
    // message and keeps its first declaration, while an index past the end is refused because it
    // would leave a gap.
    const uint64_t count = m_recurringTable.GetWriteCount();
    if(recurringIndex < count)
    {
        return;
    }
    if(recurringIndex > count)
    {
        // Record i must declare index i; a gap cannot be stored. Starts that use the index read as unnamed.
        if(!m_warnedRecurringGap)
        {
            m_warnedRecurringGap = true;
            Logger::GetInstance().Log(LogLevel::WARN, kWriter, ": Ignored recurring activity ", recurringIndex,
                                      ", the table holds ", count,
                                      " entries; later gaps are ignored without a message.");
        }
        return;
    }
    const int32_t resolved = ResolveColour(colour, name);
    const std::optional<uint32_t> offset = Intern(name, kWriter);
    if(!offset.has_value())
    {
        return;
    }
    LiveRecurringActivityRecord* record = m_recurringTable.Append();
    if(record == nullptr)
    {
        Fail(kWriter, "a recurring activity declaration");
        return;
    }
    record->recurringIndex = recurringIndex;
    // The resolved colour is packed with red in its low byte. For example, 0x00332211 gives red
    // 0x11, green 0x22 and blue 0x33.
    record->red = uint8_t(resolved & 0xFF);
    record->green = uint8_t((resolved >> 8) & 0xFF);
    record->blue = uint8_t((resolved >> 16) & 0xFF);
    record->nameOffset = *offset;
}

uint8_t ProfilerData::NextDepth(uint16_t channelId, ChannelState& state, const char* writer)
{
    // Depths are stored in 8 bits: deeper activities are kept at the deepest level rather than wrapped to the top.
    constexpr size_t kDeepest = std::numeric_limits<uint8_t>::max();
    if(state.running.size() > kDeepest && !state.warnedDepth)
    {
        state.warnedDepth = true;
        Logger::GetInstance().Log(LogLevel::WARN, writer, ": Channel ", channelId, " nests deeper than ", kDeepest,
                                  " activities; the deeper ones are stored at depth ", kDeepest,
                                  " (reported once per channel).");
    }
    // The new activity's depth is the number of activities running on its channel. Two open
    // activities give depth 2, and from 255 on every depth stays 255.
    const uint8_t depth = uint8_t(std::min(state.running.size(), kDeepest));
    if(state.registered)
    {
        if(LiveChannelRecord* record = m_channelTable.GetWritableRecord(state.recordIndex))
        {
            // maximumDepth counts levels, so depth 2 needs at least 3. The sum is capped at 255 so
            // it stays within 8 bits.
            record->maximumDepth = std::max(record->maximumDepth, uint8_t(std::min<size_t>(depth + 1, kDeepest)));
        }
    }
    return depth;
}

void ProfilerData::StartRecurringActivity(uint16_t channelId, uint64_t activityId, int64_t time,
                                          uint32_t recurringIndex)
{
    constexpr const char* kWriter = "orle::ProfilerData::StartRecurringActivity";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    // An undeclared index is only warned about, once per store. The activity is still kept and
    // drawn without the declared colour.
    if(recurringIndex >= m_recurringTable.GetWriteCount() && !m_warnedUnknownRecurringIndex)
    {
        m_warnedUnknownRecurringIndex = true;
        Logger::GetInstance().Log(LogLevel::WARN, kWriter, ": Recurring activity ", recurringIndex,
                                  " was never declared; it is stored without a name and colour (reported once).");
    }
    time = ClampTime(time, kWriter);
    ChannelState& state = GetChannelState(channelId);
    const uint8_t depth = NextDepth(channelId, state, kWriter);
    // Nothing is written to disk at start. The activity waits in the channel's running list until
    // StopActivity finds it by id, and readers copy that list to draw unfinished activities.
    state.running.push_back(RunningActivity{activityId, time, depth, recurringIndex, 0, RunningActivity::Recurring});
    WidenTimeRange(time, time);
}

void ProfilerData::StartActivity(uint16_t channelId, uint64_t activityId, int64_t time, std::string_view name,
                                 int32_t colour)
{
    constexpr const char* kWriter = "orle::ProfilerData::StartActivity";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    const int32_t resolved = ResolveColour(colour, name);
    // The name is interned at start, so only its pool offset and colour wait in the running list.
    const std::optional<uint32_t> offset = Intern(name, kWriter);
    if(!offset.has_value())
    {
        return;
    }
    time = ClampTime(time, kWriter);
    ChannelState& state = GetChannelState(channelId);
    const uint8_t depth = NextDepth(channelId, state, kWriter);
    state.running.push_back(RunningActivity{activityId, time, depth, *offset, resolved, RunningActivity::Named});
    WidenTimeRange(time, time);
}

void ProfilerData::StopActivity(uint16_t channelId, uint64_t activityId, int64_t time)
{
    constexpr const char* kWriter = "orle::ProfilerData::StopActivity";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    time = ClampTime(time, kWriter);
    ChannelState& state = GetChannelState(channelId);
    // Activities stop innermost first, so the search starts there: a deeply nested stream costs linear time.
    const auto found =
        std::find_if(state.running.rbegin(), state.running.rend(),
                     [activityId](const RunningActivity& entry) { return entry.activityId == activityId; });
    if(found != state.running.rend())
    {
        const RunningActivity activity = *found;
        // std::next(found).base() is the forward iterator to the same element the reverse iterator
        // points at. The element is copied out first because the erase invalidates it.
        state.running.erase(std::next(found).base());
        // The segment is chosen by the activity's start and stop times, so an activity crossing a
        // segment boundary is written to "Global/".
        Segment* segment = GetSegment(activity.start, time);
        Segment::ChannelFiles* files = segment != nullptr ? segment->GetChannelFile(channelId) : nullptr;
        if(files == nullptr)
        {
            Fail(kWriter, "an activity");
            return;
        }
        if(activity.kind == RunningActivity::Recurring)
        {
            RecurringActivityRecord* record = files->recurring.Append();
            if(record == nullptr)
            {
                Fail(kWriter, "an activity");
                return;
            }
            record->start = activity.start;
            // Start is stored as an absolute time and the duration as the difference. For example,
            // a start of 1200 and a stop of 1500 store duration 300.
            record->duration = time - activity.start;
            record->recurringIndex = activity.indexOrNameOffset;
            record->depth = activity.depth;
        }
        else
        {
            NamedActivityRecord* record = files->named.Append();
            if(record == nullptr)
            {
                Fail(kWriter, "an activity");
                return;
            }
            record->start = activity.start;
            record->duration = time - activity.start;
            record->depth = activity.depth;
            record->red = uint8_t(activity.colour & 0xFF);
            record->green = uint8_t((activity.colour >> 8) & 0xFF);
            record->blue = uint8_t((activity.colour >> 16) & 0xFF);
            record->nameOffset = activity.indexOrNameOffset;
        }
    }
    // The range is widened even when no running activity has this id, and then nothing is stored.
    WidenTimeRange(time, time);
}

void ProfilerData::AddMarker(int64_t time, const char* text)
{
    constexpr const char* kWriter = "orle::ProfilerData::AddMarker";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    time = ClampTime(time, kWriter);
    Segment* segment = GetSegment(time, time);
    MarkerRecord* record = segment != nullptr ? segment->GetMarkers().Append() : nullptr;
    if(record == nullptr)
    {
        Fail(kWriter, "a marker");
        return;
    }
    // Marker times are stored relative to the segment begin, like counter values.
    record->time = time - segment->GetSpan().begin;
    if(text != nullptr)
    {
        // Cut at 63 bytes whatever the UTF-8 boundaries; the record was zeroed, so the NUL is in place.
        std::memcpy(record->text, text, strnlen(text, MarkerRecord::kMaximumTextLength));
    }
    WidenTimeRange(time, time);
}

void ProfilerData::AddFlow(uint16_t sourceChannel, int64_t start, uint8_t sourceDepth, uint16_t targetChannel,
                           int64_t end, uint8_t targetDepth)
{
    constexpr const char* kWriter = "orle::ProfilerData::AddFlow";
    if(m_failed)
    {
        ++m_droppedItems;
        return;
    }
    // Both ends are clamped separately, and the pair picks the segment. A flow crossing a segment
    // boundary therefore goes to "Global/".
    start = ClampTime(start, kWriter);
    end = ClampTime(end, kWriter);
    Segment* segment = GetSegment(start, end);
    FlowRecord* record = segment != nullptr ? segment->GetFlows().Append() : nullptr;
    if(record == nullptr)
    {
        Fail(kWriter, "a flow");
        return;
    }
    // Flow times stay absolute, unlike markers and counter values.
    record->start = start;
    record->sourceChannel = sourceChannel;
    record->sourceDepth = sourceDepth;
    record->end = end;
    record->targetChannel = targetChannel;
    record->targetDepth = targetDepth;
    WidenTimeRange(start, end);
}

CounterValueList ProfilerData::GetCounterValuesAt(int64_t time)
{
    // m_segments is sorted by begin, so the loop stops at the first segment that begins after the
    // time. The last one before it holds the answer, and "Global/" is never consulted. A time
    // before every segment gives an empty list.
    Segment* last = nullptr;
    for(const std::unique_ptr<Segment>& segment : m_segments)
    {
        if(segment->GetSpan().begin > time)
        {
            break;
        }
        last = segment.get();
    }
    return last != nullptr ? last->GetCounterValuesAt(time) : CounterValueList();
}

ProfilerDataReader ProfilerData::BuildReader(const DataRequest& request)
{
    // Without a transfer manager there is no staging arena, so no instance buffer is rebuilt. The
    // reader gets the record spans and whatever buffers earlier calls built.
    return UpdateReader(request, nullptr);
}

ProfilerDataReader ProfilerData::UpdateReader(const DataRequest& request, TransferManager* transfers)
{
    static std::atomic<uint64_t> lastSerial{0};
    ProfilerDataReader reader;
    // The counter is static and shared by every store in the process. Adding 1 makes the first
    // serial 1, and each later reader gets a higher one.
    reader.m_serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    reader.m_earliest = m_earliest.load(std::memory_order_acquire);
    reader.m_latest = m_latest.load(std::memory_order_acquire);
    reader.m_request = request;
    reader.m_strings = m_strings->GetMapping();
    reader.m_stringsUsedSize = m_strings->GetUsedSize();

    // Refreshing picks up declarations appended since the last reader, so the spans below cover
    // every declared record.
    static_cast<void>(m_counterTable.Refresh());
    static_cast<void>(m_channelTable.Refresh());
    static_cast<void>(m_recurringTable.Refresh());
    reader.m_counterTable = m_counterTable.GetRecords();
    reader.m_channelTable = m_channelTable.GetRecords();
    reader.m_recurringTable = m_recurringTable.GetRecords();
    // The read views keep the table mappings alive for as long as the reader holds the spans taken
    // from them.
    reader.m_keptViews = {m_counterTable.GetReadView(), m_channelTable.GetReadView(), m_recurringTable.GetReadView()};

    reader.m_counterValuesAtBegin = GetCounterValuesAt(request.span.begin);
    // The running lists are copied, so the reader sees the activities open at this moment while
    // the writer goes on changing its own lists.
    for(const auto& [channelId, state] : m_channels)
    {
        reader.m_running.emplace(channelId, state.running);
    }

    std::optional<StagingArena> arena;
    if(transfers != nullptr)
    {
        arena.emplace(*transfers);
    }
    StagingArena* staging = arena ? &*arena : nullptr;
    uint64_t unknownRecurring = 0;
    const auto upload = [&](Segment& segment)
    {
        // The recurring table is passed so instance colours come from the declarations. A segment
        // outside the request returns an invalid result, which adds no block.
        Segment::UploadResult result = segment.Upload(staging, request, reader.m_recurringTable);
        unknownRecurring += result.unknownRecurring;
        if(result.valid)
        {
            reader.m_blocks.push_back(std::move(result.block));
        }
        return result.uploaded;
    };

    // The global segment holds the activities that cross seconds, which every span may need: it is built first and
    // its upload is not counted against the budget.
    if(m_globalSegment != nullptr)
    {
        static_cast<void>(upload(*m_globalSegment));
    }
    int64_t uploadNanoseconds = 0;
    bool outOfTime = false;
    // Segments are visited in begin order. Once the accumulated upload time passes the budget, the
    // segments after the one that passed it are left out and the reader is marked incomplete.
    for(const std::unique_ptr<Segment>& segment : m_segments)
    {
        const auto start = std::chrono::steady_clock::now();
        if(upload(*segment))
        {
            // Segments whose buffers were current cost next to nothing and are not counted, so that a long span
            // already on the GPU is visited whole.
            uploadNanoseconds +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            if(uploadNanoseconds > kUploadBudgetNanoseconds)
            {
                outOfTime = true;
                break;
            }
        }
    }
    // The reader is also incomplete when the arena ran out of staging memory, since some channels
    // then kept old or no instance buffers.
    reader.m_incomplete = outOfTime || (arena && arena->IsExhausted());

    if(unknownRecurring > 0 && !m_warnedUnknownInstanceColour)
    {
        m_warnedUnknownInstanceColour = true;
        Logger::GetInstance().Log(
            LogLevel::WARN, FormatFunctionPrefix("orle::ProfilerData::UpdateReader"), unknownRecurring,
            " recurring activities have an index the recurring table lacks; drawn with colour 0.");
    }
    return reader;
}

ProfilerData::Segment::UploadResult
ProfilerData::Segment::Upload(StagingArena* arena, const DataRequest& request,
                              std::span<const LiveRecurringActivityRecord> recurringTable)
{
    UploadResult result;
    // Segments are closed at both ends, so one that ends where the request begins still overlaps it.
    if(!(m_span.begin < request.span.end && request.span.begin <= m_span.end))
    {
        // A segment the request does not touch gives up its mappings and instance buffers. A
        // panning view therefore holds resources only for the segments it draws.
        for(CounterFile& counter : m_counterFiles)
        {
            counter.file.Release();
        }
        for(ChannelFiles& channel : m_channelFiles)
        {
            channel.recurring.Release();
            channel.named.Release();
            channel.DropInstances();
        }
        m_flows.Release();
        m_markers.Release();
        return result;
    }

    DataBlock& block = result.block;
    block.m_span = m_span;
    block.m_initialValues = m_initialValues;
    for(CounterFile& counter : m_counterFiles)
    {
        // Only the counters the request names get a span and a read view in the block.
        if(std::find(request.counterIds.begin(), request.counterIds.end(), counter.counterId) ==
           request.counterIds.end())
        {
            continue;
        }
        static_cast<void>(counter.file.Refresh());
        block.m_counters.emplace(counter.counterId, counter.file.GetRecords());
        block.m_keptViews.push_back(counter.file.GetReadView());
    }

    std::vector<ChannelFiles*> requested;
    bool changed = false;
    uint64_t total = 0;
    for(ChannelFiles& channel : m_channelFiles)
    {
        if(std::find(request.channelIds.begin(), request.channelIds.end(), channel.channelId) ==
           request.channelIds.end())
        {
            // Channels the request does not name drop their instance buffers, and the next request
            // that names them rebuilds from scratch.
            channel.DropInstances();
            continue;
        }
        // Refresh maps a released stream again; both streams are always brought up to date.
        static_cast<void>(channel.recurring.Refresh());
        static_cast<void>(channel.named.Refresh());
        // A channel counts as changed when it has no buffer or when its record counts differ from
        // those at the last build. One changed channel rebuilds the instances of every requested
        // channel in this segment.
        changed = changed || !channel.instances.IsValid() ||
                  channel.builtRecurring != channel.recurring.GetRecords().size() ||
                  channel.builtNamed != channel.named.GetRecords().size();
        total += channel.GetRecordCount();
        requested.push_back(&channel);
    }
    if(arena != nullptr && changed)
    {
        RebuildInstances(*arena, requested, total, recurringTable, result);
    }
    for(ChannelFiles* channel : requested)
    {
        // The vertex count is the count at the last build. Records appended since stay out of the
        // instance buffer until a rebuild, even though the record spans already include them.
        block.m_channels.emplace(channel->channelId,
                                 ChannelVertices{channel->instances, channel->recurring.GetRecords(),
                                                 channel->named.GetRecords(),
                                                 channel->builtRecurring + channel->builtNamed});
        block.m_keptViews.push_back(channel->recurring.GetReadView());
        block.m_keptViews.push_back(channel->named.GetReadView());
    }

    // Flows are always added, while markers are refreshed and added only when the request asks for
    // them.
    static_cast<void>(m_flows.Refresh());
    block.m_flows = m_flows.GetRecords();
    block.m_keptViews.push_back(m_flows.GetReadView());
    if(request.markersWanted)
    {
        static_cast<void>(m_markers.Refresh());
        block.m_markers = m_markers.GetRecords();
        block.m_keptViews.push_back(m_markers.GetReadView());
    }
    result.valid = true;
    return result;
}

void ProfilerData::Segment::RebuildInstances(StagingArena& arena, const std::vector<ChannelFiles*>& requested,
                                             uint64_t total,
                                             std::span<const LiveRecurringActivityRecord> recurringTable,
                                             UploadResult& result)
{
    // One staging allocation holds every requested channel's instances in request order. For
    // example, channels with 3 and 5 records take 8 slots, and the second starts at slot 3.
    const StagingHandle staging = arena.Allocate(total * sizeof(ActivityInstance));
    if(!staging.IsValid() || staging.GetByteSize() == 0 || staging.GetAddress() == nullptr)
    {
        // No staging memory left (or nothing to draw): the previous buffers and their counts stay, so the channels
        // still count as changed in the next call.
        return;
    }
    // The upload counts against UpdateReader's time budget as soon as staging memory was taken,
    // even if the transfer later fails.
    result.uploaded = true;
    auto* destination = static_cast<ActivityInstance*>(staging.GetAddress());
    uint64_t position = 0;
    for(const ChannelFiles* channel : requested)
    {
        result.unknownRecurring += channel->WriteInstances(recurringTable, destination + position);
        // Positions advance by GetRecordCount. The second loop advances the same way, so each
        // channel's slice of the buffer lines up with what was written for it.
        position += channel->GetRecordCount();
    }

    TransferManager& transfers = arena.GetTransferManager();
    const TransferHandle<VertexHandle> transfer = transfers.StartVertexTransfer(staging);
    // All channels share one vertex buffer. Each keeps a handle whose byte offset and size select
    // its own slice.
    const VertexHandle buffer = transfer.IsValid() ? transfers.FinishVertexTransfer(transfer) : VertexHandle();
    position = 0;
    for(ChannelFiles* channel : requested)
    {
        if(!buffer.IsValid())
        {
            // The failed transfer was logged; the empty buffer makes the next call try again.
            channel->DropInstances();
            continue;
        }
        const uint64_t count = channel->GetRecordCount();
        channel->instances = buffer;
        channel->instances.SetByteOffset(buffer.GetByteOffset() + position * sizeof(ActivityInstance));
        channel->instances.SetByteSize(count * sizeof(ActivityInstance));
        // The built counts are saved only for a successful transfer. Upload compares them with the
        // record counts to decide on the next rebuild.
        channel->builtRecurring = channel->recurring.GetRecords().size();
        channel->builtNamed = channel->named.GetRecords().size();
        position += count;
    }
}

uint64_t
ProfilerData::Segment::ChannelFiles::WriteInstances(std::span<const LiveRecurringActivityRecord> recurringTable,
                                                    ActivityInstance* destination) const
{
    uint64_t unknown = 0;
    // Recurring records are written first and named records after them, one instance each. A
    // channel therefore fills exactly recurring.size() + named.size() slots.
    for(const RecurringActivityRecord& record : recurring.GetRecords())
    {
        if(record.recurringIndex < recurringTable.size())
        {
            const LiveRecurringActivityRecord& declaration = recurringTable[record.recurringIndex];
            WriteActivityInstance(*destination, record.start, record.duration, declaration.red, declaration.green,
                                  declaration.blue, record.depth);
        }
        else
        {
            // An index with no declaration is drawn black and counted. UpdateReader logs the total
            // once per store.
            WriteActivityInstance(*destination, record.start, record.duration, 0, 0, 0, record.depth);
            ++unknown;
        }
        ++destination;
    }
    for(const NamedActivityRecord& record : named.GetRecords())
    {
        WriteActivityInstance(*destination, record.start, record.duration, record.red, record.green, record.blue,
                              record.depth);
        ++destination;
    }
    return unknown;
}

} // namespace orle
