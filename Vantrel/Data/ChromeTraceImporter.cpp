/*
 * Imports a trace in the JSON trace-event format into a TraceStoreWriter. One rapidjson SAX pass,
 * driven by JsonHandler, turns each element of the root's first "traceEvents" array into a flat
 * Element in m_events, and KeepText stores each distinct text once. RunSteps then runs the
 * pipeline in order. ParseEvents rewrites the elements as Event records, pairing "B" with "E" into
 * "X". FindTimebase and PatchTimestamps move times to a zero base, and SortEvents orders them.
 * ProcessMetadata and FindChannelNames fill the name maps, CreateChannelsAndCounters registers
 * channels and counters, and ConstructActivities emits activities, counter values, flows and
 * markers. A stop request is checked between steps and inside most loops, and a failed parse
 * releases the element storage.
 */
#include "Data/ChromeTraceImporter.h"

#include "Core/JSONNode.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"
#include "Data/ForEachWithProgress.h"
#include "Data/TraceColourNames.h"

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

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

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr uint64_t kGoldenRatio = 0x9E3779B9ull;

// How much of the file the JSON pass reads at a time.
constexpr size_t kReadBufferBytes = size_t(1) << 20;

// How many elements the JSON pass reads between two looks at the stop request.
constexpr size_t kElementsPerStopCheck = 4096;

// 64-bit FNV-1a over the bytes; passing an earlier result as hash chains several buffers into one
// hash, as FlowKey does.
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
    // Multiplied as unsigned so that overflow wraps instead of being undefined: 1500 microseconds
    // give 1500000 nanoseconds.
    return int64_t(uint64_t(microseconds) * 1000u);
}

// Texts are cut at a NUL character like every text of the core.
std::string_view CutAtNul(const char* text, size_t length)
{
    // "ab\0c" with length 4 gives "ab".
    return std::string_view(text, strnlen(text, length));
}

bool IsCountedForTimebase(char phase)
{
    // The phases of the records ParseEvents keeps, except "M", since "B"/"E" pairs have become "X"
    // and "i" has become "I"; metadata times do not move the base.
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
    // Phases listed here are accepted without a record and without a log line; any other unknown
    // phase is logged and the element fails.
    static constexpr std::string_view kIgnored = "()DFNOPRSTVbcenptv";
    return kIgnored.find(phase) != std::string_view::npos;
}

// A number as the JSON pass saw it: integers the parser could hold in 64 bits, or a double.
struct JsonNumber
{
    enum class Kind : uint8_t
    {
        Integer,
        // The integer field then holds the wrapped value, which AsInteger rejects, and AsTime
        // reads the double instead.
        Unsigned, // above the largest signed 64-bit value
        Double,
    };
    Kind kind = Kind::Integer;
    int64_t integer = 0;
    double value = 0.0;

    // Integers count only when written as integers that fit a signed 64-bit value.
    [[nodiscard]] std::optional<int64_t> AsInteger() const
    {
        return kind == Kind::Integer ? std::optional<int64_t>(integer) : std::nullopt;
    }

    // Times ("ts", "dur") also take numbers with a fraction or an exponent, rounded to the nearest microsecond: many
    // producers of the format write sub-microsecond times (1234.567), and reading those as missing would put every
    // such event at the time base. A value beyond about +-2^62 microseconds still counts as missing.
    [[nodiscard]] std::optional<int64_t> AsTime() const
    {
        if(kind == Kind::Integer)
        {
            return integer;
        }
        // About 2^62. The negated comparison also rejects NaN, since every comparison with NaN is
        // false.
        constexpr double kLimit = 4.6e18;
        if(!(value > -kLimit && value < kLimit))
        {
            return std::nullopt;
        }
        return std::llround(value);
    }

    [[nodiscard]] float AsFloat() const
    {
        // Clamped so that the conversion of a larger double to float stays within range.
        const double limit = double(std::numeric_limits<float>::max());
        return float(std::clamp(value, -limit, limit));
    }
};

} // namespace

// Receives the JSON pass's values and keeps, of each element of the root object's first "traceEvents" member, the
// members the import reads. The rest of the document is only checked for its syntax.
class ChromeTraceImporter::JsonHandler
{
public:
    explicit JsonHandler(ChromeTraceImporter& importer)
        : m_importer(importer)
    {
        // m_stack holds one Context per open container, the root included.
        m_stack.reserve(16);
    }

    // The root value is an object whose first "traceEvents" member is an array.
    [[nodiscard]] bool IsTrace() const { return m_isTrace; }
    [[nodiscard]] bool IsStopped() const { return m_stopped; }

    bool Null() { return OnOther(); }
    bool Bool(bool) { return OnOther(); }
    // Every integer callback also fills the double, so AsFloat reads "value": 3 as 3.0.
    bool Int(int value) { return OnNumber({JsonNumber::Kind::Integer, value, double(value)}); }
    bool Uint(unsigned value) { return OnNumber({JsonNumber::Kind::Integer, int64_t(value), double(value)}); }
    bool Int64(int64_t value) { return OnNumber({JsonNumber::Kind::Integer, value, double(value)}); }
    bool Uint64(uint64_t value)
    {
        const bool fits = value <= uint64_t(std::numeric_limits<int64_t>::max());
        // 2^63 is marked Unsigned: AsInteger gives no value, and AsTime sees 9.22e18 beyond its
        // limit and also gives none.
        return OnNumber({fits ? JsonNumber::Kind::Integer : JsonNumber::Kind::Unsigned, int64_t(value), double(value)});
    }
    bool Double(double value) { return OnNumber({JsonNumber::Kind::Double, 0, value}); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return OnOther(); }

    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        // TakeMember clears the pending member, so each value fills at most one field.
        const Member member = TakeMember();
        if(member == Member::None)
        {
            return OnScalarElement();
        }
        Element& element = *m_element;
        const std::string_view value = CutAtNul(text, length);
        switch(member)
        {
            case Member::Name:
                element.name = m_importer.KeepText(value);
                break;
            case Member::Category:
                element.category = m_importer.KeepText(value);
                break;
            case Member::ArgsName:
                element.metadataName = m_importer.KeepText(value);
                break;
            case Member::Phase:
                // Only a one-character phase is kept; "XX" leaves 0, which ParseEvent logs as "no
                // valid phase".
                element.phase = value.size() == 1 ? value[0] : 0;
                break;
            case Member::ColourName:
                // An empty colour name gives 0 without a lookup.
                element.colour = value.empty() ? 0 : TraceColourNames::Lookup(value);
                break;
            case Member::BindingPoint:
                // Only "e" sets the flag; for an "f" event any other binding point is logged as a
                // warning in ParseEvent.
                element.bindsToEnclosing = value == "e";
                break;
            default:
                break;
        }
        return true;
    }

    bool StartObject() { return Open(true); }
    bool StartArray() { return Open(false); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        const std::string_view key(text, length);
        // Reset for every key, so the value of a key that is not read arrives with no member
        // pending and is only checked for syntax.
        m_member = Member::None;
        switch(m_stack.back())
        {
            case Context::Root:
                // Only the first "traceEvents" at the root counts, even when its value is not an
                // array; a later one with an array is then ignored and the document is not a
                // trace.
                if(key == "traceEvents" && !m_sawTraceEvents)
                {
                    m_sawTraceEvents = true;
                    m_member = Member::TraceEvents;
                }
                break;
            case Context::Element:
                // Expect keeps only each member's first occurrence within an element.
                Expect(FindElementMember(key));
                break;
            case Context::Args:
                Expect(FindArgsMember(key));
                break;
            default:
                break;
        }
        return true;
    }

private:
    enum class Context : uint8_t
    {
        Ignored,
        Root,
        Events,
        Element,
        Args,
    };

    // The members read, each a bit of the set of members an element has shown so far.
    enum class Member : uint8_t
    {
        None,
        TraceEvents,
        Name,
        Phase,
        Time,
        Duration,
        ProcessId,
        ThreadId,
        ColourName,
        Category,
        Id,
        BindingPoint,
        Args,
        ArgsValue,
        ArgsName,
        ArgsSortIndex,
    };

    static Member FindElementMember(std::string_view key)
    {
        // Dispatching on the key's length first limits each key to a few comparisons.
        switch(key.size())
        {
            case 2:
                return key == "ph"   ? Member::Phase
                       : key == "ts" ? Member::Time
                       : key == "id" ? Member::Id
                       : key == "bp" ? Member::BindingPoint
                                     : Member::None;
            case 3:
                return key == "dur"   ? Member::Duration
                       : key == "pid" ? Member::ProcessId
                       : key == "tid" ? Member::ThreadId
                       : key == "cat" ? Member::Category
                                      : Member::None;
            case 4:
                return key == "name" ? Member::Name : key == "args" ? Member::Args : Member::None;
            case 5:
                return key == "cname" ? Member::ColourName : Member::None;
            default:
                return Member::None;
        }
    }

    static Member FindArgsMember(std::string_view key)
    {
        return key == "value"        ? Member::ArgsValue
               : key == "name"       ? Member::ArgsName
               : key == "sort_index" ? Member::ArgsSortIndex
                                     : Member::None;
    }

    // Only a member's first occurrence counts, whatever its value.
    void Expect(Member member)
    {
        // One bit per Member value; the enumeration has 16 values, so the set fits in 32 bits and
        // is cleared when each element opens.
        const uint32_t bit = uint32_t(1) << uint32_t(member);
        if(member != Member::None && (m_seen & bit) == 0)
        {
            m_seen |= bit;
            m_member = member;
        }
    }

    // The member whose value arrives now; a "traceEvents" that is not an array only takes its place.
    Member TakeMember()
    {
        // A scalar value of "traceEvents" arrives here as None; at the root OnScalarElement then
        // does nothing.
        const Member member = std::exchange(m_member, Member::None);
        return member == Member::TraceEvents ? Member::None : member;
    }

    // A value that is neither a string nor a number: it only takes its member's place.
    bool OnOther()
    {
        if(TakeMember() == Member::None)
        {
            return OnScalarElement();
        }
        return true;
    }

    // A scalar directly in "traceEvents" is an element that holds nothing.
    bool OnScalarElement()
    {
        // [1, "x", {...}] gives three elements; the first two have phase 0 and are later rejected
        // by ParseEvent.
        if(!m_stack.empty() && m_stack.back() == Context::Events)
        {
            return m_importer.AddElement() != nullptr && CountElement();
        }
        return true;
    }

    bool OnNumber(const JsonNumber& number)
    {
        const Member member = TakeMember();
        if(member == Member::None)
        {
            return OnScalarElement();
        }
        // A member other than None is pending only inside an Element or Args context, which Open
        // entered after setting m_element, so the pointer is set here.
        Element& element = *m_element;
        switch(member)
        {
            case Member::Time:
                // A missing or out-of-range time becomes -1, which ParseEvent treats as absent.
                element.time = number.AsTime().value_or(-1);
                break;
            case Member::Duration:
                // kMissingDuration tells a missing "dur" apart from a "dur" of 0.
                element.duration = number.AsTime().value_or(kMissingDuration);
                break;
            case Member::ProcessId:
                element.processId = number.AsInteger().value_or(-1);
                break;
            case Member::ThreadId:
                element.threadId = number.AsInteger().value_or(-1);
                break;
            case Member::Id:
                element.id = number.AsInteger().value_or(0);
                break;
            case Member::ArgsSortIndex:
                element.sortIndex = number.AsInteger().value_or(0);
                break;
            case Member::ArgsValue:
                element.value = number.AsFloat();
                break;
            default:
                break;
        }
        return true;
    }

    bool Open(bool isObject)
    {
        // The pending member is taken by the container, so a member whose value is an object or
        // array is not filled.
        const Member member = std::exchange(m_member, Member::None);
        Context context = Context::Ignored;
        if(m_stack.empty())
        {
            // A root that is not an object is only checked for syntax; IsTrace stays false, and
            // the load fails as not a valid trace.
            context = isObject ? Context::Root : Context::Ignored;
        }
        else
        {
            switch(m_stack.back())
            {
                case Context::Root:
                    if(member == Member::TraceEvents && !isObject)
                    {
                        m_isTrace = true;
                        context = Context::Events;
                    }
                    break;
                case Context::Events:
                    // Every container directly in "traceEvents" becomes an element, arrays too,
                    // which add one with nothing set; a null result from AddElement ends the
                    // parse.
                    m_element = m_importer.AddElement();
                    if(m_element == nullptr)
                    {
                        return false;
                    }
                    m_seen = 0;
                    context = isObject ? Context::Element : Context::Ignored;
                    break;
                case Context::Element:
                    // Only an object counts as "args", and hasArgsObject is what ParseEvent
                    // requires of "C" and "M" events.
                    if(member == Member::Args && isObject)
                    {
                        m_element->hasArgsObject = true;
                        context = Context::Args;
                    }
                    break;
                default:
                    break;
            }
        }
        m_stack.push_back(context);
        return true;
    }

    bool Close()
    {
        // When the container just closed sat directly in "traceEvents", it was an element and is
        // counted.
        m_stack.pop_back();
        if(!m_stack.empty() && m_stack.back() == Context::Events)
        {
            return CountElement();
        }
        return true;
    }

    // Ends the pass (the parser then reports a termination) when a stop was requested.
    bool CountElement()
    {
        // The stop request is read once every kElementsPerStopCheck elements; returning false
        // makes the reader end with an error, which ParseJsonStream tests IsStopped before.
        if(++m_elementsSinceCheck < kElementsPerStopCheck)
        {
            return true;
        }
        m_elementsSinceCheck = 0;
        m_stopped = m_importer.IsStopRequested();
        return !m_stopped;
    }

    ChromeTraceImporter& m_importer;
    std::vector<Context> m_stack;
    Element* m_element = nullptr; // the element being read
    Member m_member = Member::None;
    uint32_t m_seen = 0;
    size_t m_elementsSinceCheck = 0;
    bool m_sawTraceEvents = false;
    bool m_isTrace = false;
    bool m_stopped = false;
};

ChromeTraceImporter::ChromeTraceImporter(StatusText& status, std::function<bool()> isStopRequested)
    : m_status(status)
    , m_isStopRequested(std::move(isStopRequested))
{
}

ChromeTraceImporter::~ChromeTraceImporter() = default;

bool ChromeTraceImporter::Load(const File& path, TraceStoreWriter& writer)
{
    // The scope logs the load; fail ends it with an error message and makes Load return false.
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
    const std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.GetPath().c_str(), "rbe"), &fclose);
    // fopen's "e" flag opens the file with close-on-exec on glibc.
    if(file == nullptr)
    {
        return fail("Failed loading profiling data: No contents could be loaded.");
    }
    struct stat status
    {
    };
    // When fstat fails the size counts as 0, and ParseJsonStream then reserves room for one
    // element only.
    const size_t fileBytes = fstat(fileno(file.get()), &status) == 0 ? size_t(status.st_size) : 0;
    std::vector<char> buffer(kReadBufferBytes);
    rapidjson::FileReadStream stream(file.get(), buffer.data(), buffer.size());
    // FileReadStream gives '\0' at the end of the input, so an empty file lands here as well.
    if(stream.Peek() == '\0')
    {
        return fail("Failed loading profiling data: No contents could be loaded.");
    }
    if(IsStopRequested())
    {
        return false;
    }
    // readText runs only after a syntax error and reads the whole file again to quote the text at
    // the error.
    const bool parsed = ParseJsonStream(stream, fileBytes,
                                        [&file, &path]() -> std::optional<std::string>
                                        {
                                            // The message quotes the text at the error; a file that could not
                                            // be read to its end has no such text.
                                            if(ferror(file.get()) != 0)
                                            {
                                                return std::nullopt;
                                            }
                                            std::optional<String> text = path.ReadAllText();
                                            return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
                                        });
    // A read error is tested even after a successful parse, because the stream would have ended
    // early.
    if(ferror(file.get()) != 0)
    {
        ReleaseElements();
        return fail("Failed loading profiling data: No contents could be loaded.");
    }
    if(!parsed)
    {
        // A stop logs nothing and returns false.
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
    return RunSteps(writer);
}

bool ChromeTraceImporter::Import(const std::string& text, TraceStoreWriter& writer)
{
    // Same failure handling as Load, but logged directly, without a scope.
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
    return RunSteps(writer);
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
    // The stop request is tested before each step and once more after the last, so a stop during
    // the final step still returns false.
    for(const std::function<void()>& step : steps)
    {
        if(IsStopRequested())
        {
            return false;
        }
        step();
    }
    return !IsStopRequested();
}

bool ChromeTraceImporter::ParseJson(const std::string& text)
{
    // StringStream reads up to the first NUL, so text that contains one ends there.
    rapidjson::StringStream stream(text.c_str());
    return ParseJsonStream(stream, text.size(), [&text]() -> std::optional<std::string> { return text; });
}

template <typename Stream>
bool ChromeTraceImporter::ParseJsonStream(Stream& stream, size_t textBytes,
                                          const std::function<std::optional<std::string>()>& readText)
{
    m_status.Set("Parsing json");
    // Elements of an earlier parse are released first, and the stop and memory flags are reset for
    // this pass.
    ReleaseElements();
    m_stopped = false;
    m_outOfMemory = false;
    // Every element but the last takes at least two characters (a one-character value and a comma), which bounds
    // the list; a file that grows while it is read can only add to the bound's slack at its end.
    if(!m_events.Reserve(textBytes / 2 + 1))
    {
        // A 10-byte text asks for 6 elements; when even that reservation fails, the failure is
        // reported as lack of memory.
        m_outOfMemory = true;
        return false;
    }
    JsonHandler handler(*this);
    rapidjson::Reader reader;
    // The iterative parser: nesting in outside input must not be able to exhaust the thread's stack.
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    // Tested before m_outOfMemory: both end the reader with an error, and a stop must not be
    // logged as a failure.
    if(handler.IsStopped())
    {
        m_stopped = true;
        ReleaseElements();
        return false;
    }
    if(m_outOfMemory)
    {
        ReleaseElements();
        return false;
    }
    if(result.IsError())
    {
        // The position is logged only when text to quote is available.
        if(const std::optional<std::string> quoted = readText())
        {
            JSONNode::LogParseError(quoted->c_str(), uint32_t(result.Code()), result.Offset());
        }
        ReleaseElements();
        return false;
    }
    // Valid JSON without a "traceEvents" array at its root also fails.
    if(!handler.IsTrace())
    {
        ReleaseElements();
        return false;
    }
    return true;
}

std::string_view ChromeTraceImporter::KeepText(std::string_view text)
{
    // An empty text gives an empty view without being stored; equal texts share one stored copy.
    if(text.empty())
    {
        return {};
    }
    auto found = m_texts.find(text);
    if(found == m_texts.end())
    {
        found = m_texts.emplace(text).first;
    }
    return *found;
}

ChromeTraceImporter::Element* ChromeTraceImporter::AddElement()
{
    // The template marks "dur" as missing, so an element without one is told apart from one with
    // "dur": 0.
    static constexpr Element kNewElement = []
    {
        Element element;
        element.duration = kMissingDuration;
        return element;
    }();
    Element* element = m_events.Append(kNewElement);
    // A null result from Append sets m_outOfMemory, and the parse then fails with the memory
    // message.
    if(element == nullptr)
    {
        m_outOfMemory = true;
        return nullptr;
    }
    ++m_elementCount;
    return element;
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
    // A record is written at recordCount, which never exceeds the index being read, so no element
    // is overwritten before it has been copied out.
    size_t recordCount = 0;
    std::vector<Event> openBegins;
    openBegins.reserve(2048);
    ForEachWithProgress(
        m_status, "Parsing events", count,
        [&](size_t index)
        {
            // Copied before the record is written, since the record may land in this same slot.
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
    // Only the records remain; m_elementCount is cleared because m_events now holds Events.
    m_events.Truncate(recordCount);
    m_elementCount = 0;
}

bool ChromeTraceImporter::ParseEvent(const Element& element, std::optional<Event>& record,
                                     std::vector<Event>& openBegins)
{
    Logger& logger = Logger::GetInstance();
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
    // -1 stands for a missing time, process or thread id.
    const bool hasPlace = event.time != -1 && event.processId != -1 && event.threadId != -1;
    switch(event.phase)
    {
        case 'B':
            if(!hasPlace)
            {
                logger.Log(LogLevel::ERRR, "Failed parsing event, B or E event lacks ts | pid | tid.");
                return false;
            }
            // A "B" waits in openBegins, already shaped as an "X", until its "E" arrives.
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
            // The search runs from the most recent "B", so "B1 B2 E E" on one thread closes B2
            // first. An "E" without a matching "B" is dropped without a log line, and a "B" never
            // closed gives no record.
            for(auto open = openBegins.rbegin(); open != openBegins.rend(); ++open)
            {
                if(open->processId == event.processId && open->threadId == event.threadId)
                {
                    // Wrapping subtraction: "B" at 100 and "E" at 250 give 150. A duration below 1
                    // removes the pair without a record.
                    const int64_t duration = int64_t(uint64_t(event.time) - uint64_t(open->time));
                    // std::prev of the reverse iterator's base is the element the reverse iterator
                    // points at.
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
            // An "X" with "dur" 0 or negative is accepted but gives no record.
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
            if(!element.bindsToEnclosing)
            {
                // Logged only; the flow stop is still recorded.
                logger.Log(LogLevel::WARN, "Flow stop event overridden to enclosing activity.");
            }
            event.category = element.category;
            event.id = element.id;
            record = event;
            return true;
        case 'i':
        case 'I':
            // "i" and "I" both become "I", the only phase ConstructActivities turns into a marker.
            event.phase = 'I';
            record = event;
            return true;
        default:
            if(IsIgnoredPhase(event.phase))
            {
                return true;
            }
            logger.Log(LogLevel::ERRR, "Failed parsing event, unknown event phase '", std::string_view(&event.phase, 1),
                       "' encountered.");
            return false;
    }
}

void ChromeTraceImporter::FindTimebase()
{
    // The base is the smallest time among the counted phases.
    int64_t base = std::numeric_limits<int64_t>::max();
    ForEachWithProgress(
        m_status, "Finding timebase", m_events.size(),
        [&](size_t index)
        {
            const Event& event = m_events[index];
            if(IsCountedForTimebase(event.phase))
            {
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
            // Every record is shifted, metadata too, with wrapping subtraction: time 1000500 with
            // base 1000000 becomes 500.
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
                // The longer event of a common start comes first: "X" at 0 lasting 10 precedes "X"
                // at 0 lasting 5, so the enclosing activity is open before the nested one is
                // pushed onto ConstructActivities's stack.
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
    // When the reservation or an append fails, haveKeys turns false and the loop stops.
    bool haveKeys = keys.Reserve(count);
    for(size_t index = 0; haveKeys && index < count; ++index)
    {
        haveKeys = keys.Append(SortKey::Of(m_events[index], index)) != nullptr;
    }
    if(!haveKeys)
    {
        // Both keys get index 0, so ties fall to the stable sort, which keeps list order.
        std::stable_sort(m_events.begin(), m_events.end(),
                         [](const Event& left, const Event& right)
                         { return SortKey::Of(left, 0).Precedes(SortKey::Of(right, 0)); });
    }
    else
    {
        // The index decides ties, so this unstable sort gives the same order as a stable one.
        std::sort(keys.begin(), keys.end(),
                  [](const SortKey& left, const SortKey& right)
                  {
                      if(left.Precedes(right) || right.Precedes(left))
                      {
                          return left.Precedes(right);
                      }
                      return left.index < right.index;
                  });
        constexpr uint64_t kPlaced = std::numeric_limits<uint64_t>::max();
        for(size_t first = 0; first < count; ++first)
        {
            // keys[target].index is the old position of the record that belongs at target; kPlaced
            // marks positions already filled.
            if(keys[first].index == first || keys[first].index == kPlaced)
            {
                continue;
            }
            const Event held = m_events[first];
            size_t target = first;
            // For sorted indices [2, 0, 1]: e0 is held, slot 0 takes e2, slot 2 takes e1, and slot
            // 1 takes the held e0, giving [e2, e0, e1].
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
        // The keys are freed as soon as the records are in order.
        keys.Release();
    }

    // Coinciding "B"/"E" pairs of one thread entered the list in closing order; reversing each run of identical
    // "X" records puts the pair opened first first. The run search goes to the end of the list.
    m_status.Set("Applying micro reversals");
    size_t index = 0;
    while(index < count)
    {
        const Event& first = m_events[index];
        if(first.phase != 'X')
        {
            ++index;
            continue;
        }
        const uint64_t key = first.GetThreadKey();
        // A run takes only neighbouring "X" records of the same time, duration and thread key.
        size_t end = index + 1;
        while(end < count && m_events[end].time == first.time && m_events[end].duration == first.duration &&
              m_events[end].GetThreadKey() == key)
        {
            ++end;
        }
        // A run of one record reverses nothing.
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
            if(event.name == "process_name")
            {
                // A later metadata event for the same process or thread replaces the earlier
                // value.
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
            if(m_processNames.find(event.processId) == m_processNames.end())
            {
                // Names come only from ids that have no metadata name: process 7 becomes "Process
                // #7", and metadata and counter records add names as well.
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
    // With fewer than two named processes the channel is just the thread name; otherwise it reads
    // like "Process #1 / Thread #3".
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
    for(const Event& event : m_events)
    {
        // Only threads with a sort index need a process here; each such key comes from one of
        // these events, so the lookup below finds it.
        if(event.phase == 'M' && event.name == "thread_sort_index")
        {
            processOfThread[event.GetThreadKey()] = event.processId;
        }
    }
    std::vector<std::pair<uint64_t, int64_t>> sorted(m_threadSortIndices.begin(), m_threadSortIndices.end());
    // Channels are created in ascending sort index; equal indices keep the order the copy took
    // from the map.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& left, const auto& right) { return left.second < right.second; });
    for(const auto& [key, sortIndex] : sorted)
    {
        // Both this loop and GetChannelState stop at kMaxChannels, and m_reportedChannelLimit logs
        // the limit only once across them.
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
        ChannelState& state = m_channels[key];
        // The new entry raises the map's size, so channel ids follow creation order from 0.
        state.channel = uint16_t(m_channels.size() - 1);
        writer.AddActivityChannel(state.channel, GetChannelName(key, processOfThread[key]), 0);
    }

    ForEachWithProgress(
        m_status, "Creating counters", m_events.size(),
        [&](size_t index)
        {
            const Event& event = m_events[index];
            // This pass does not look at the stop request.
            if(event.phase != 'C')
            {
                return true;
            }
            // A counter is the pair of id and name, so one name with two ids makes two counters.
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
                return true;
            }
            // Counter ids are consecutive from 0 in order of first appearance.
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
    // Threads without a sort index get their channel here, when their first event arrives, after
    // every sorted one.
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
    // Stops the innermost activities that end at or before time, each at its own end: with open
    // ends [100, 50] and time 60, the one ending at 50 stops and the one ending at 100 stays open.
    while(!state.open.empty() && state.open.back().end <= time)
    {
        writer.StopActivity(state.channel, state.open.back().activityId, ToNanoseconds(state.open.back().end));
        state.open.pop_back();
    }
}

void ChromeTraceImporter::ConstructActivities(TraceStoreWriter& writer)
{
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
                    CloseEndedActivities(writer, *state, event.time);
                    // Activity ids count up per channel from nextActivityId.
                    const uint64_t activityId = state->nextActivityId++;
                    // The end is time plus duration in wrapping arithmetic.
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
                    // Ended activities are closed first, so the depth stored with the flow start
                    // counts only those still open at its time. A later "s" with the same key
                    // replaces the stored start.
                    flows[FlowKey(event.category, event.name, event.id)] =
                        FlowStart{state->channel, ToNanoseconds(event.time), state->GetDepth()};
                    break;
                }
                case 'f':
                {
                    const auto start = flows.find(FlowKey(event.category, event.name, event.id));
                    // An "f" with no earlier "s" is dropped; the start stays stored, so several
                    // "f" events can end flows from one "s".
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
    // Sorting by channel id makes the final stops come out in channel order, whatever order the
    // map holds.
    std::sort(states.begin(), states.end(),
              [](const ChannelState* left, const ChannelState* right) { return left->channel < right->channel; });
    for(ChannelState* state : states)
    {
        // Innermost first, each activity stopped at its own end time.
        while(!state->open.empty())
        {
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
        // The bytes are taken low byte first by shifting, so the key does not depend on the
        // machine's byte order.
        idBytes[index] = uint8_t(uint64_t(id) >> (8 * index));
    }
    const uint64_t k = Fnv1a(idBytes, sizeof(idBytes)) + kGoldenRatio;
    // The two FNV hashes are combined with the mixing step of hash_combine; the golden-ratio
    // constant spreads the bits before they are combined.
    return k ^ (Fnv1a(name.data(), name.size()) + kGoldenRatio + (k << 6) + (k >> 2));
}

uint64_t ChromeTraceImporter::FlowKey(std::string_view category, std::string_view name, int64_t id)
{
    // The id is hashed as decimal text, chained after the category and the name: id 42 adds the
    // bytes "42".
    const std::string idText = std::to_string(id);
    uint64_t hash = Fnv1a(category.data(), category.size());
    hash = Fnv1a(name.data(), name.size(), hash);
    return Fnv1a(idText.data(), idText.size(), hash);
}

} // namespace orle
