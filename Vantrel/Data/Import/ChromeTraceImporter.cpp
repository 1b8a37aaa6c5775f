/*
 * Turns Trace Event Format text into a trace store in fixed stages. Load (from a file) or Import
 * (from text) has ParseJsonText run a TraceEventReader that fills m_events with raw elements.
 * ParseEvents then rewrites those elements in place into records, pairing each "B" with its "E".
 * RunSteps shifts all times to start at 0, sorts the records, gathers names and sort indices from
 * metadata, creates channels and counters, and replays the sorted records through the
 * TraceStoreWriter as activities, counter values, flows and markers. The stop check is polled
 * between steps and inside most per-event loops, and a failed store skips every remaining step.
 */
#include "Data/Import/ChromeTraceImporter.h"

#include "Core/JSONNode.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Data/Import/ForEachWithProgress.h"
#include "Data/Import/TraceColourNames.h"
#include "Data/Import/TraceEventReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace orle
{

namespace
{

// The 64-bit FNV-1a offset basis and prime used by Fnv1a; kGoldenRatio is only added into
// CounterKey's mix.
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr uint64_t kGoldenRatio = 0x9E3779B9ull;

// Each byte is xored in and then multiplied by the prime, wrapping in unsigned arithmetic. Passing
// an earlier result as hash chains several buffers into one key, as FlowKey does.
uint64_t Fnv1a(const void* data, size_t size, uint64_t hash = kFnvOffset)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for(size_t index = 0; index < size; ++index)
    {
        hash ^= bytes[index];
        hash *= kFnvPrime;
    }
    return hash;
}

// Microseconds to nanoseconds in wrapping arithmetic: times from outside input may be anything.
int64_t ToNanoseconds(int64_t microseconds)
{
    // The multiplication is done on uint64_t, so overflow wraps instead of being undefined; for
    // example, 1500 µs gives 1500000 ns.
    return int64_t(uint64_t(microseconds) * 1000u);
}

// Only these phases set the timebase. "M" records are left out so that their times cannot pull the
// base down; "B"/"E" pairs and "i" were already rewritten to "X" and "I".
bool IsCountedForTimebase(char phase)
{
    switch(phase)
    {
        case 'X':
        case 'C':
        case 's':
        case 'f':
        case 'I':
            return true;
        default:
            return false;
    }
}

bool IsIgnoredPhase(char phase)
{
    // Phases in this list are accepted without a record: ParseEvent returns true for them but
    // yields nothing, so they neither end the parse nor reach later steps.
    static constexpr std::string_view kIgnored = "()DFNOPRSTVbcenptv";
    return kIgnored.find(phase) != std::string_view::npos;
}

} // namespace

ChromeTraceImporter::ChromeTraceImporter(StatusText& status, std::function<bool()> isStopRequested)
    : m_status(status)
    , m_isStopRequested(std::move(isStopRequested))
{
}

ChromeTraceImporter::~ChromeTraceImporter() = default;

bool ChromeTraceImporter::Load(const File& path, TraceStoreWriter& writer)
{
    LogScope scope(Logger::GetInstance(), LogLevel::INFO, "Loading profiling data from file ", path.GetPath());
    m_status.Set("Reading file contents");
    const auto fail = [&scope](const char* message)
    {
        scope.EndWithMessage(LogLevel::ERRR, message);
        return false;
    };
    // The file is read a block at a time as the parser goes: the text itself is never needed whole, and a large
    // trace would otherwise hold it through the parse. A file that cannot be read counts as empty, and so does
    // text that begins with a NUL character (the text ends at its first NUL).
    const std::unique_ptr<TraceTextFile> text = TraceTextFile::Open(path);
    // Reading a single byte is enough to tell an unreadable or empty file before any parse work
    // starts.
    char first = '\0';
    if(text == nullptr || text->Read(0, &first, 1) != 1 || first == '\0')
    {
        return fail("Failed loading profiling data: No contents could be loaded.");
    }
    if(IsStopRequested())
    {
        return false;
    }
    // The callback runs only for a syntax error. It rereads the whole file with ReadAllText so
    // that the logged message can quote the text at the error, since the block reader never holds
    // the text whole.
    const bool parsed =
        ParseJsonText(*text,
                      [&text, &path]() -> std::optional<std::string>
                      {
                          // The message quotes the text at the error; a file that could not be
                          // read to its end has no such text.
                          if(text->HasFailed())
                          {
                              return std::nullopt;
                          }
                          std::optional<String> contents = path.ReadAllText();
                          return contents ? std::optional<std::string>(std::move(*contents)) : std::nullopt;
                      });
    // A read failure during the parse outranks the parse result: the elements are released and the
    // load reports no contents, even if the parser accepted what it saw.
    if(text->HasFailed())
    {
        ReleaseElements();
        return fail("Failed loading profiling data: No contents could be loaded.");
    }
    if(!parsed)
    {
        // m_stopped and m_outOfMemory were set by ParseJsonText. A stop returns false without a
        // message.
        if(m_stopped)
        {
            return false;
        }
        if(m_outOfMemory)
        {
            return fail("Failed loading profiling data: the trace has more events than there is memory for.");
        }
        return fail("Failed loading profiling data, the provided json is not a valid trace file.");
    }
    const bool ran = RunSteps(writer);
    // The store state is checked apart from the step result, so a store failure reports its own
    // status and message even when every step ran.
    if(writer.IsFailed())
    {
        m_status.Set(kStoreFailedStatus);
        return fail(kStoreFailedMessage);
    }
    return ran;
}

bool ChromeTraceImporter::Import(const std::string& text, TraceStoreWriter& writer)
{
    // The outcome handling matches Load, but there is no log section here: messages go straight to
    // the logger.
    if(!ParseJson(text))
    {
        if(m_stopped)
        {
            return false;
        }
        Logger::GetInstance().Log(
            LogLevel::ERRR, m_outOfMemory
                                ? "Failed loading profiling data: the trace has more events than there is memory for."
                                : "Failed loading profiling data, the provided json is not a valid trace file.");
        return false;
    }
    const bool ran = RunSteps(writer);
    if(writer.IsFailed())
    {
        m_status.Set(kStoreFailedStatus);
        Logger::GetInstance().Log(LogLevel::ERRR, kStoreFailedMessage);
        return false;
    }
    return ran;
}

bool ChromeTraceImporter::RunSteps(TraceStoreWriter& writer)
{
    // The steps in pipeline order; a closed or replaced session stops the import between them (and, inside the
    // long ones, between events).
    const std::function<void()> steps[] = {
        [this] { ParseEvents(); },
        [this]
        {
            FindTimebase();
            PatchTimestamps();
        },
        [this] { SortEvents(); },
        [this]
        {
            ProcessMetadata();
            FindChannelNames();
        },
        [this, &writer] { CreateChannelsAndCounters(writer); },
        [this, &writer] { ConstructActivities(writer); },
    };
    for(const std::function<void()>& step : steps)
    {
        // A failed store keeps nothing more: the rest of the import would only be thrown away.
        if(IsStopRequested() || writer.IsFailed())
        {
            return false;
        }
        step();
    }
    // The steps return nothing, so a stop raised during the last step still makes the result false
    // here.
    return !IsStopRequested();
}

bool ChromeTraceImporter::ParseJson(const std::string& text)
{
    // The text ends at its first NUL character.
    const TraceTextInMemory source(std::string_view(text.c_str()));
    // The view points into text, which outlives the parse. The callback hands back the same text
    // only when a syntax error needs quoting.
    return ParseJsonText(source, [&text]() -> std::optional<std::string> { return text; });
}

void ChromeTraceImporter::SetParallelism(size_t threads, size_t minimumBytes)
{
    // The values are only stored here; ParseJsonText passes them to the reader only when threads
    // is nonzero, so 0 leaves the reader's own setting.
    m_parallelThreads = threads;
    m_parallelBytes = minimumBytes;
}

bool ChromeTraceImporter::ParseJsonText(const TraceText& text,
                                        const std::function<std::optional<std::string>()>& readText)
{
    m_status.Set("Parsing json");
    // Records and flags from any earlier parse are cleared, so that each call starts fresh.
    ReleaseElements();
    m_stopped = false;
    m_outOfMemory = false;
    TraceEventReader reader(text, m_texts, m_isStopRequested);
    if(m_parallelThreads != 0)
    {
        reader.SetParallelism(m_parallelThreads, m_parallelBytes);
    }
    const TraceEventReader::Result result = reader.Read(m_events);
    switch(result.outcome)
    {
        case TraceEventReader::Outcome::Trace:
            // m_elementCount is the number of raw elements ParseEvents must walk; until then
            // m_events holds elements, not records.
            m_elementCount = m_events.size();
            return true;
        case TraceEventReader::Outcome::Stopped:
            m_stopped = true;
            break;
        case TraceEventReader::Outcome::OutOfMemory:
            m_outOfMemory = true;
            break;
        case TraceEventReader::Outcome::SyntaxError:
            // When readText gives nullopt, the syntax error is not logged at all.
            if(const std::optional<std::string> quoted = readText())
            {
                JSONNode::LogParseError(quoted->c_str(), result.errorCode, result.errorOffset);
            }
            break;
        case TraceEventReader::Outcome::NotATrace:
            break;
    }
    // Every outcome other than Trace leaves no elements behind.
    ReleaseElements();
    return false;
}

void ChromeTraceImporter::ReleaseElements()
{
    m_events.Release();
    m_elementCount = 0;
}

void ChromeTraceImporter::ParseEvents()
{
    // Each element gives at most one record, and a pair's record comes with its "E", after its "B" gave none, so
    // the records are written over the elements already read.
    const size_t count = m_elementCount;
    // recordCount never passes index, so a write at recordCount only covers an element already
    // read. Example: for elements B, E, X, the B writes nothing, the E writes slot 0 and the X
    // writes slot 1, then Truncate(2).
    size_t recordCount = 0;
    // Holds the "B"s whose "E" has not come yet; any left unmatched at the end are dropped with
    // it.
    std::vector<Event> openBegins;
    openBegins.reserve(2048);
    ForEachWithProgress(
        m_status, "Parsing events", count,
        [&](size_t index)
        {
            const Element element = m_events[index];
            std::optional<Event> record;
            const bool used = ParseEvent(element, record, openBegins);
            if(record.has_value())
            {
                m_events[recordCount++] = *record;
            }
            return used;
        },
        [this] { return IsStopRequested(); });
    // The elements past the last record are cut off, and a count of 0 marks that m_events now
    // holds records only.
    m_events.Truncate(recordCount);
    m_elementCount = 0;
}

bool ChromeTraceImporter::ParseEvent(const Element& element, std::optional<Event>& record,
                                     std::vector<Event>& openBegins)
{
    Logger& logger = Logger::GetInstance();
    // A phase of 0 means the reader found no usable phase in the element.
    if(element.phase == 0)
    {
        logger.Log(LogLevel::ERRR, "Failed parsing event, event has no valid phase.");
        return false;
    }
    Event event;
    event.name = element.name;
    event.phase = element.phase;
    event.time = element.time;
    event.processId = element.processId;
    event.threadId = element.threadId;
    event.colour = element.colour;
    // -1 is the value for a missing ts, pid or tid, so a real value of -1 also counts as missing.
    const bool hasPlace = event.time != -1 && event.processId != -1 && event.threadId != -1;
    switch(event.phase)
    {
        case 'B':
            if(!hasPlace)
            {
                logger.Log(LogLevel::ERRR, "Failed parsing event, B or E event lacks ts | pid | tid.");
                return false;
            }
            // A "B" is stored already as "X", so its matched "E" only has to supply the duration.
            event.phase = 'X';
            openBegins.push_back(event);
            return true;
        case 'E':
        {
            if(!hasPlace)
            {
                logger.Log(LogLevel::ERRR, "Failed parsing event, B or E event lacks ts | pid | tid.");
                return false;
            }
            // The search runs newest first, so an "E" closes the latest open "B" of its thread.
            // Example: B at 100, B at 110, E at 120 and E at 150 give X(110, 10), then X(100, 50).
            // An "E" with no open "B" on its thread is accepted and yields nothing.
            for(auto open = openBegins.rbegin(); open != openBegins.rend(); ++open)
            {
                if(open->processId == event.processId && open->threadId == event.threadId)
                {
                    // The difference wraps. An "E" at or before its "B" gives a duration below 1:
                    // the pair yields no record, but the "B" is still removed.
                    const int64_t duration = int64_t(uint64_t(event.time) - uint64_t(open->time));
                    auto position = std::prev(open.base());
                    if(duration >= 1)
                    {
                        position->duration = duration;
                        record = *position;
                    }
                    openBegins.erase(position);
                    break;
                }
            }
            return true;
        }
        case 'X':
            // kMissingDuration marks an absent "dur". An "X" with a duration of 0 or less is
            // accepted but gives no record.
            if(element.duration == kMissingDuration)
            {
                logger.Log(LogLevel::ERRR, "Failed parsing event, X event lacks dur.");
                return false;
            }
            event.duration = element.duration;
            if(event.duration >= 1)
            {
                record = event;
            }
            return true;
        case 'C':
            if(!element.hasArgsObject)
            {
                logger.Log(LogLevel::ERRR, "Illformed counter event encountered.");
                return false;
            }
            event.id = element.id;
            event.value = element.value;
            record = event;
            return true;
        case 'M':
            if(!element.hasArgsObject)
            {
                logger.Log(LogLevel::ERRR, "Illformed metadata event encountered.");
                return false;
            }
            event.metadataName = element.metadataName;
            event.sortIndex = element.sortIndex;
            record = event;
            return true;
        case 's':
            if(!hasPlace)
            {
                logger.Log(LogLevel::ERRR, "Failed parsing event, flow start event lacks ts | pid | tid.");
                return false;
            }
            event.category = element.category;
            event.id = element.id;
            record = event;
            return true;
        case 'f':
            if(!hasPlace)
            {
                logger.Log(LogLevel::ERRR, "Failed parsing event, flow stop event lacks ts | pid | tid.");
                return false;
            }
            // The warning only notes that another binding was asked for. ConstructActivities
            // always uses the depth at the stop's own time.
            if(!element.bindsToEnclosing)
            {
                logger.Log(LogLevel::WARN, "Flow stop event overridden to enclosing activity.");
            }
            event.category = element.category;
            event.id = element.id;
            record = event;
            return true;
        case 'i':
        case 'I':
            // "i" and "I" both become "I", so later steps test one letter.
            event.phase = 'I';
            record = event;
            return true;
        default:
            if(IsIgnoredPhase(event.phase))
            {
                return true;
            }
            // A phase that is neither handled nor in the ignored list ends the parse with this
            // error.
            logger.Log(LogLevel::ERRR, "Failed parsing event, unknown event phase '", std::string_view(&event.phase, 1),
                       "' encountered.");
            return false;
    }
}

void ChromeTraceImporter::FindTimebase()
{
    // When no counted record exists, the base stays at the int64 maximum.
    int64_t base = std::numeric_limits<int64_t>::max();
    ForEachWithProgress(
        m_status, "Finding timebase", m_events.size(),
        [&](size_t index)
        {
            const Event& event = m_events[index];
            if(IsCountedForTimebase(event.phase))
            {
                // Example: an "X" at 5000 and a "C" at 4200 give a base of 4200; PatchTimestamps
                // then moves them to 800 and 0.
                base = std::min(base, event.time);
            }
            return true;
        },
        [this] { return IsStopRequested(); });
    m_timebase = base;
}

void ChromeTraceImporter::PatchTimestamps()
{
    ForEachWithProgress(
        m_status, "Patching timestamps", m_events.size(),
        [&](size_t index)
        {
            Event& event = m_events[index];
            // Every record is shifted, "M" included, in wrapping arithmetic.
            event.time = int64_t(uint64_t(event.time) - uint64_t(m_timebase));
            return true;
        },
        [this] { return IsStopRequested(); });
}

void ChromeTraceImporter::SortEvents()
{
    m_status.Set("Sorting events");
    // The order: time, then the longer duration first, then the thread key as a signed value; ties keep the list
    // order (a stable sort).
    struct SortKey
    {
        int64_t time;
        int64_t duration;
        int64_t threadKey;
        uint64_t index;

        [[nodiscard]] static SortKey Of(const Event& event, size_t index)
        {
            // The thread key is cast to signed, so keys with the top bit of the process id set
            // sort before all others at equal time and duration.
            return {event.time, event.duration, int64_t(event.GetThreadKey()), index};
        }

        // Before other, not counting the index.
        [[nodiscard]] bool Precedes(const SortKey& other) const
        {
            if(time != other.time)
            {
                return time < other.time;
            }
            if(duration != other.duration)
            {
                // The longer one goes first so that an enclosing activity precedes the ones nested
                // in it. For example, X(0, 10) and X(0, 4) on one thread sort as 10 first, and
                // ConstructActivities pushes the parent first.
                return duration > other.duration;
            }
            return threadKey < other.threadKey;
        }
    };
    const size_t count = m_events.size();
    // Records are large, so the order is found on small keys and the records are then moved once each, along the
    // cycles of the permutation; the index in the key keeps ties in list order. Without memory for the keys the
    // records are sorted directly (slower, same order).
    ReservedArray<SortKey> keys;
    // A failed Reserve or Append turns to the direct sort below.
    bool haveKeys = keys.Reserve(count);
    for(size_t index = 0; haveKeys && index < count; ++index)
    {
        haveKeys = keys.Append(SortKey::Of(m_events[index], index)) != nullptr;
    }
    if(!haveKeys)
    {
        // Both keys get index 0, so Precedes ignores position; stable_sort then keeps ties in list
        // order, as the index tie-break does.
        std::stable_sort(m_events.begin(), m_events.end(),
                         [](const Event& left, const Event& right)
                         { return SortKey::Of(left, 0).Precedes(SortKey::Of(right, 0)); });
    }
    else
    {
        std::sort(keys.begin(), keys.end(),
                  [](const SortKey& left, const SortKey& right)
                  {
                      // When neither key precedes the other, they are equal on time, duration and
                      // thread key, and the original position decides.
                      if(left.Precedes(right) || right.Precedes(left))
                      {
                          return left.Precedes(right);
                      }
                      return left.index < right.index;
                  });
        // After the sort, keys[i].index is the list position of the record that belongs at i.
        // kPlaced marks a slot that has already been filled.
        constexpr uint64_t kPlaced = std::numeric_limits<uint64_t>::max();
        for(size_t first = 0; first < count; ++first)
        {
            // The slot already holds its record, or an earlier cycle filled it.
            if(keys[first].index == first || keys[first].index == kPlaced)
            {
                continue;
            }
            // Example: sorted indices [2, 0, 1]. Slot 0 takes record 2, slot 2 takes record 1, and
            // slot 1 takes the held record 0, giving [e2, e0, e1] with each record moved once.
            const Event held = m_events[first];
            size_t target = first;
            while(true)
            {
                const size_t source = size_t(keys[target].index);
                keys[target].index = kPlaced;
                if(source == first)
                {
                    m_events[target] = held;
                    break;
                }
                m_events[target] = m_events[source];
                target = source;
            }
        }
        // The key memory is freed before the reversal pass.
        keys.Release();
    }

    // Coinciding "B"/"E" pairs of one thread entered the list in closing order; reversing each run of identical
    // "X" records puts the pair opened first first. The run search goes to the end of the list.
    m_status.Set("Applying micro reversals");
    size_t index = 0;
    while(index < count)
    {
        const Event& first = m_events[index];
        // Only "X" records have durations of 1 or more, and every other record keeps 0, so a run
        // that starts at an "X" holds only "X" records. Example: B1 and B2 at 10, with both "E"s
        // at 20, entered as X(B2), X(B1); the reversal puts B1 first.
        if(first.phase != 'X')
        {
            ++index;
            continue;
        }
        const uint64_t key = first.GetThreadKey();
        size_t end = index + 1;
        while(end < count && m_events[end].time == first.time && m_events[end].duration == first.duration &&
              m_events[end].GetThreadKey() == key)
        {
            ++end;
        }
        std::reverse(m_events.begin() + ptrdiff_t(index), m_events.begin() + ptrdiff_t(end));
        index = end;
    }
}

void ChromeTraceImporter::ProcessMetadata()
{
    ForEachWithProgress(
        m_status, "Processing metadata", m_events.size(),
        [&](size_t index)
        {
            const Event& event = m_events[index];
            if(event.phase != 'M')
            {
                return true;
            }
            // Records are sorted by now, so a later metadata record for the same process or thread
            // overwrites an earlier one. Other metadata names are ignored.
            if(event.name == "process_name")
            {
                m_processNames[event.processId] = event.metadataName;
            }
            else if(event.name == "process_sort_index")
            {
                m_processSortIndices[event.processId] = event.sortIndex;
            }
            else if(event.name == "thread_name")
            {
                m_threadNames[event.GetThreadKey()] = event.metadataName;
            }
            else if(event.name == "thread_sort_index")
            {
                m_threadSortIndices[event.GetThreadKey()] = event.sortIndex;
            }
            return true;
        },
        [this] { return IsStopRequested(); });
}

void ChromeTraceImporter::FindChannelNames()
{
    ForEachWithProgress(
        m_status, "Finding channel names", m_events.size(),
        [&](size_t index)
        {
            const Event& event = m_events[index];
            // Every record, of any phase, gives its process and thread a default name when none
            // was set; for example, pid 12 and tid 7 give "Process #12" and "Thread #7". emplace
            // only fills gaps, so explicit names stay.
            if(m_processNames.find(event.processId) == m_processNames.end())
            {
                m_processNames.emplace(event.processId, "Process #" + std::to_string(event.processId));
            }
            const uint64_t key = event.GetThreadKey();
            if(m_threadNames.find(key) == m_threadNames.end())
            {
                m_threadNames.emplace(key, "Thread #" + std::to_string(event.threadId));
            }
            return true;
        },
        [this] { return IsStopRequested(); });
}

std::string ChromeTraceImporter::GetChannelName(uint64_t threadKey, int64_t processId) const
{
    const auto thread = m_threadNames.find(threadKey);
    std::string threadName = thread != m_threadNames.end() ? thread->second : std::string();
    // With fewer than two process names, a channel shows the thread name alone; otherwise it
    // shows, for example, "Process #12 / Thread #7". An unknown thread key gives an empty thread
    // name.
    if(m_processNames.size() < 2)
    {
        return threadName;
    }
    const auto process = m_processNames.find(processId);
    std::string name = process != m_processNames.end() ? process->second : std::string();
    name += " / ";
    name += threadName;
    return name;
}

void ChromeTraceImporter::CreateChannelsAndCounters(TraceStoreWriter& writer)
{
    m_status.Set("Creating channels");
    // The process id of each thread key, for the channel name: the key keeps only its low 32 bits.
    std::unordered_map<uint64_t, int64_t> processOfThread;
    // A later "thread_sort_index" for the same key wins, just as it did in ProcessMetadata.
    for(const Event& event : m_events)
    {
        if(event.phase == 'M' && event.name == "thread_sort_index")
        {
            processOfThread[event.GetThreadKey()] = event.processId;
        }
    }
    // Threads with a sort index get channels first, in ascending sort index. The other threads get
    // theirs later from GetChannelState, in order of first use.
    std::vector<std::pair<uint64_t, int64_t>> sorted(m_threadSortIndices.begin(), m_threadSortIndices.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& left, const auto& right) { return left.second < right.second; });
    for(const auto& [key, sortIndex] : sorted)
    {
        if(m_channels.size() >= kMaxChannels)
        {
            if(!m_reportedChannelLimit)
            {
                m_reportedChannelLimit = true;
                Logger::GetInstance().Log(LogLevel::ERRR, "orle::ChromeTraceImporter: the trace has more than ",
                                          uint64_t(kMaxChannels),
                                          " threads; the events of the further threads are skipped.");
            }
            break;
        }
        // Both tables are filled from the same "thread_sort_index" records, so processOfThread has
        // an entry for every key here.
        ChannelState& state = m_channels[key];
        // The size is taken after insertion, so the first thread gets channel 0, the next gets 1,
        // and ids stay dense.
        state.channel = uint16_t(m_channels.size() - 1);
        writer.AddActivityChannel(state.channel, GetChannelName(key, processOfThread[key]), 0);
    }

    // This walk has a stop check that always gives false, so a stop request cannot interrupt it.
    ForEachWithProgress(
        m_status, "Creating counters", m_events.size(),
        [&](size_t index)
        {
            const Event& event = m_events[index];
            if(event.phase != 'C')
            {
                return true;
            }
            // A counter is keyed by id and name together. Ids are given in order of a counter's
            // first value in time, starting at 0.
            const uint64_t key = CounterKey(event.id, event.name);
            if(m_counters.find(key) != m_counters.end())
            {
                return true;
            }
            if(m_counters.size() >= kMaxCounters)
            {
                if(!m_reportedCounterLimit)
                {
                    m_reportedCounterLimit = true;
                    Logger::GetInstance().Log(LogLevel::ERRR, "orle::ChromeTraceImporter: the trace has more than ",
                                              uint64_t(kMaxCounters),
                                              " counters; the values of the further counters are skipped.");
                }
                // A counter past the limit gets no entry, so ConstructActivities drops its values.
                return true;
            }
            const uint16_t id = uint16_t(m_counters.size());
            m_counters.emplace(key, id);
            writer.AddCounter(id, event.name, 0);
            return true;
        },
        [] { return false; });
}

ChromeTraceImporter::ChannelState* ChromeTraceImporter::GetChannelState(TraceStoreWriter& writer, int64_t processId,
                                                                        int64_t threadId)
{
    // Threads without a sort index get their channel here on first use, by the same dense id rule.
    const uint64_t key = MakeThreadKey(processId, threadId);
    const auto found = m_channels.find(key);
    if(found != m_channels.end())
    {
        return &found->second;
    }
    if(m_channels.size() >= kMaxChannels)
    {
        if(!m_reportedChannelLimit)
        {
            m_reportedChannelLimit = true;
            Logger::GetInstance().Log(LogLevel::ERRR, "orle::ChromeTraceImporter: the trace has more than ",
                                      uint64_t(kMaxChannels),
                                      " threads; the events of the further threads are skipped.");
        }
        return nullptr;
    }
    ChannelState& state = m_channels[key];
    state.channel = uint16_t(m_channels.size() - 1);
    writer.AddActivityChannel(state.channel, GetChannelName(key, processId), 0);
    return &state;
}

void ChromeTraceImporter::CloseEndedActivities(TraceStoreWriter& writer, ChannelState& state, int64_t time)
{
    // Only the innermost activity is tested, and the loop stops at the first one still running.
    // Example: with A ending at 10 under B ending at 8, an event at 9 stops B and leaves A open.
    while(!state.open.empty() && state.open.back().end <= time)
    {
        writer.StopActivity(state.channel, state.open.back().activityId, ToNanoseconds(state.open.back().end));
        state.open.pop_back();
    }
}

void ChromeTraceImporter::ConstructActivities(TraceStoreWriter& writer)
{
    // A later "s" with the same key replaces the earlier start. An "f" leaves the start in place,
    // so several stops can bind to one start.
    std::unordered_map<uint64_t, FlowStart> flows;
    ForEachWithProgress(
        m_status, "Constructing activities", m_events.size(),
        [&](size_t index)
        {
            const Event& event = m_events[index];
            switch(event.phase)
            {
                case 'X':
                {
                    ChannelState* state = GetChannelState(writer, event.processId, event.threadId);
                    if(state == nullptr)
                    {
                        break;
                    }
                    // Ended activities are stopped first, so the new activity nests only under
                    // ones still running at its start. Its end is time plus duration, wrapping.
                    CloseEndedActivities(writer, *state, event.time);
                    const uint64_t activityId = state->nextActivityId++;
                    state->open.push_back({activityId, int64_t(uint64_t(event.time) + uint64_t(event.duration))});
                    writer.StartActivity(state->channel, activityId, ToNanoseconds(event.time), event.name,
                                         event.colour);
                    break;
                }
                case 'C':
                {
                    const auto counter = m_counters.find(CounterKey(event.id, event.name));
                    if(counter != m_counters.end())
                    {
                        writer.SetCounterValue(counter->second, ToNanoseconds(event.time), event.value);
                    }
                    break;
                }
                case 's':
                {
                    ChannelState* state = GetChannelState(writer, event.processId, event.threadId);
                    if(state == nullptr)
                    {
                        break;
                    }
                    CloseEndedActivities(writer, *state, event.time);
                    // The depth is taken after ended activities are closed: the level of the
                    // innermost activity still open, 0 when none or one is open.
                    flows[FlowKey(event.category, event.name, event.id)] =
                        FlowStart{state->channel, ToNanoseconds(event.time), state->GetDepth()};
                    break;
                }
                case 'f':
                {
                    // An "f" with no earlier "s" in sorted order is dropped before any channel
                    // lookup, so it creates no channel for its thread.
                    const auto start = flows.find(FlowKey(event.category, event.name, event.id));
                    if(start == flows.end())
                    {
                        break;
                    }
                    ChannelState* state = GetChannelState(writer, event.processId, event.threadId);
                    if(state == nullptr)
                    {
                        break;
                    }
                    CloseEndedActivities(writer, *state, event.time);
                    writer.AddFlow(start->second.channel, start->second.start, start->second.depth, state->channel,
                                   ToNanoseconds(event.time), state->GetDepth());
                    break;
                }
                case 'I':
                    // A marker has no channel; its process and thread are not used.
                    writer.AddMarker(ToNanoseconds(event.time), event.name);
                    break;
                default:
                    break;
            }
            return true;
        },
        [this] { return IsStopRequested(); });

    // Close what is still open, channel by channel in id order, each stack innermost first.
    std::vector<ChannelState*> states;
    states.reserve(m_channels.size());
    for(auto& entry : m_channels)
    {
        states.push_back(&entry.second);
    }
    // Iteration order of an unordered_map is not specified, so sorting by channel makes the stop
    // calls follow channel ids.
    std::sort(states.begin(), states.end(),
              [](const ChannelState* left, const ChannelState* right) { return left->channel < right->channel; });
    for(ChannelState* state : states)
    {
        while(!state->open.empty())
        {
            // Each activity is stopped at its recorded end time, however late that is.
            writer.StopActivity(state->channel, state->open.back().activityId, ToNanoseconds(state->open.back().end));
            state->open.pop_back();
        }
    }
}

uint64_t ChromeTraceImporter::CounterKey(int64_t id, std::string_view name)
{
    uint8_t idBytes[8];
    for(size_t index = 0; index < 8; ++index)
    {
        // The bytes go least significant first, so the key does not depend on the host's byte
        // order.
        idBytes[index] = uint8_t(uint64_t(id) >> (8 * index));
    }
    const uint64_t k = Fnv1a(idBytes, sizeof(idBytes)) + kGoldenRatio;
    // The id hash and the name hash are mixed with shifts, so that swapping the two inputs changes
    // the key.
    return k ^ (Fnv1a(name.data(), name.size()) + kGoldenRatio + (k << 6) + (k >> 2));
}

uint64_t ChromeTraceImporter::FlowKey(std::string_view category, std::string_view name, int64_t id)
{
    // The id is hashed as decimal text, chained after the category and the name into one FNV-1a
    // hash.
    const std::string idText = std::to_string(id);
    uint64_t hash = Fnv1a(category.data(), category.size());
    hash = Fnv1a(name.data(), name.size(), hash);
    return Fnv1a(idText.data(), idText.size(), hash);
}

} // namespace orle
