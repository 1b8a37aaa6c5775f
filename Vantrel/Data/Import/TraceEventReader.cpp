#include "Data/Import/TraceEventReader.h"

#include "Data/Import/TraceColourNames.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace orle
{

namespace
{

// How many elements are read between two looks at the stop request.
constexpr size_t kElementsPerStopCheck = 4096;

// How far past a split point an element start is looked for.
constexpr size_t kSplitSearchBytes = size_t(1) << 20;

// Elements are moved from a stretch's list to the document's about this many bytes at a time. A multiple of the
// 2 MiB huge page, so that a list on huge pages gives back whole ones after each step: when only some of a huge
// page is given back, the kernel splits it and frees the rest only later.
constexpr size_t kMoveBytes = size_t(2) << 20;

// Texts are cut at a NUL character like every text of the core.
std::string_view CutAtNul(const char* text, size_t length)
{
    return std::string_view(text, strnlen(text, length));
}

bool IsJsonWhiteSpace(char character)
{
    return character == ' ' || character == '\n' || character == '\r' || character == '\t';
}

// A number as the JSON pass saw it: integers the parser could hold in 64 bits, or a double.
struct JsonNumber
{
    enum class Kind : uint8_t
    {
        Integer,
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
        constexpr double kLimit = 4.6e18;
        if(!(value > -kLimit && value < kLimit))
        {
            return std::nullopt;
        }
        return std::llround(value);
    }

    [[nodiscard]] float AsFloat() const
    {
        const double limit = double(std::numeric_limits<float>::max());
        return float(std::clamp(value, -limit, limit));
    }
};

// Moves the elements of from into to's records from first on (already within to's size), the last ones first and
// about kMoveBytes at a time, giving from's memory back after each step: the elements are held twice a step at a
// time, never whole. Leaves from released.
void MoveElements(ChromeTraceImporter::EventList& from, ChromeTraceImporter::EventList& to, size_t first)
{
    constexpr size_t kElementBytes = sizeof(ChromeTraceImporter::Element);
    size_t remaining = from.size();
    while(remaining > 0)
    {
        // The element that holds the last multiple of kMoveBytes below the end: the elements before it end less
        // than an element short of that multiple, so keeping only them keeps the pages up to it and gives back
        // every page from it on.
        const size_t begin = (remaining - 1) * kElementBytes / kMoveBytes * kMoveBytes / kElementBytes;
        const size_t count = remaining - begin;
        to.Populate(first + begin, count);
        memcpy(&to[first + begin], &from[begin], count * kElementBytes);
        from.Truncate(begin);
        remaining = begin;
    }
    from.Release();
}

} // namespace

// A RapidJSON input stream over [begin, end) of a text, read a block at a time. A stretch of the array is read as
// an array of its own: the stream then puts a "[" before the stretch and, unless the stretch ends the real array,
// a "]" after it. After the end the stream reads NUL characters.
class TraceEventReader::TextStream
{
public:
    using Ch = char;

    TextStream(const TraceText& text, size_t begin, size_t end, bool openBracket, bool closeBracket)
        : m_text(text)
        , m_end(end)
        , m_closeBracket(closeBracket)
        , m_buffer(kBlockBytes)
    {
        if(openBracket)
        {
            m_next = begin;
            m_phase = Phase::Open;
            Point(kOpenBracket, begin);
        }
        else
        {
            ReadBlock(begin);
        }
    }

    [[nodiscard]] Ch Peek() const { return *m_current; }

    Ch Take()
    {
        const Ch character = *m_current;
        if(++m_current == m_limit)
        {
            NextBlock();
        }
        return character;
    }

    // The offset in the text of the character Peek reads.
    [[nodiscard]] size_t Tell() const { return m_blockOffset + size_t(m_current - m_blockStart); }

    // Reads on from offset (within the stream's range) once the character Peek reads has been taken.
    void JumpAfterCurrent(size_t offset)
    {
        m_limit = m_current + 1;
        m_next = offset;
    }

    // The stream has read everything it holds, the closing "]" included.
    [[nodiscard]] bool IsAtEnd() const { return m_phase == Phase::End; }

    // Never called for a stream that is only read; RapidJSON's parser names them.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    static constexpr size_t kBlockBytes = size_t(256) << 10;
    static constexpr Ch kOpenBracket[] = "[";
    static constexpr Ch kCloseBracket[] = "]";
    static constexpr Ch kEnd[] = "";

    enum class Phase : uint8_t
    {
        Open,
        Text,
        Close,
        End,
    };

    void Point(const Ch* characters, size_t offset)
    {
        m_blockStart = characters;
        m_current = characters;
        m_limit = characters + 1;
        m_blockOffset = offset;
    }

    void ReadBlock(size_t offset)
    {
        m_phase = Phase::Text;
        const size_t count =
            offset < m_end ? m_text.Read(offset, m_buffer.data(), std::min(kBlockBytes, m_end - offset)) : 0;
        if(count == 0)
        {
            EndText(offset);
            return;
        }
        m_blockStart = m_buffer.data();
        m_current = m_blockStart;
        m_limit = m_blockStart + count;
        m_blockOffset = offset;
        m_next = offset + count;
    }

    void EndText(size_t offset)
    {
        if(m_closeBracket)
        {
            m_phase = Phase::Close;
            Point(kCloseBracket, offset);
        }
        else
        {
            m_phase = Phase::End;
            Point(kEnd, offset);
        }
    }

    void NextBlock()
    {
        switch(m_phase)
        {
            case Phase::Open:
                ReadBlock(m_next);
                break;
            case Phase::Text:
                ReadBlock(m_next);
                break;
            case Phase::Close:
                m_phase = Phase::End;
                Point(kEnd, m_blockOffset + 1);
                break;
            case Phase::End:
                Point(kEnd, m_blockOffset);
                break;
        }
    }

    const TraceText& m_text;
    size_t m_end;
    bool m_closeBracket;
    std::vector<Ch> m_buffer;
    Phase m_phase = Phase::Text;
    const Ch* m_blockStart = nullptr;
    const Ch* m_current = nullptr;
    const Ch* m_limit = nullptr;
    size_t m_blockOffset = 0; // the text offset of m_blockStart
    size_t m_next = 0;        // the text offset after the block
};

class TraceEventReader::ElementHandler
{
public:
    // Of a whole document (stretch false), or of a stretch of the array whose first value is the array itself.
    ElementHandler(TraceTextStore& texts, ChromeTraceImporter::EventList& elements,
                   const std::function<bool()>& isStopRequested, bool stretch)
        : m_texts(texts)
        , m_elements(elements)
        , m_isStopRequested(isStopRequested)
        , m_stretch(stretch)
    {
        m_stack.reserve(16);
    }

    // Called when the document's array starts; false ends the pass.
    void SetArrayStartCallback(std::function<bool()> onArrayStart) { m_onArrayStart = std::move(onArrayStart); }

    // The root value is an object whose first "traceEvents" member is an array.
    [[nodiscard]] bool IsTrace() const { return m_isTrace; }
    [[nodiscard]] bool IsStopped() const { return m_stopped; }
    [[nodiscard]] bool IsOutOfMemory() const { return m_outOfMemory; }

    bool Null() { return OnOther(); }
    bool Bool(bool) { return OnOther(); }
    bool Int(int value) { return OnNumber({JsonNumber::Kind::Integer, value, double(value)}); }
    bool Uint(unsigned value) { return OnNumber({JsonNumber::Kind::Integer, int64_t(value), double(value)}); }
    bool Int64(int64_t value) { return OnNumber({JsonNumber::Kind::Integer, value, double(value)}); }
    bool Uint64(uint64_t value)
    {
        const bool fits = value <= uint64_t(std::numeric_limits<int64_t>::max());
        return OnNumber({fits ? JsonNumber::Kind::Integer : JsonNumber::Kind::Unsigned, int64_t(value), double(value)});
    }
    bool Double(double value) { return OnNumber({JsonNumber::Kind::Double, 0, value}); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return OnOther(); }

    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        const Member member = TakeMember();
        if(member == Member::None)
        {
            return OnScalarElement();
        }
        ChromeTraceImporter::Element& element = *m_element;
        const std::string_view value = CutAtNul(text, length);
        switch(member)
        {
            case Member::Name:
                element.name = m_texts.Keep(value);
                break;
            case Member::Category:
                element.category = m_texts.Keep(value);
                break;
            case Member::ArgsName:
                element.metadataName = m_texts.Keep(value);
                break;
            case Member::Phase:
                element.phase = value.size() == 1 ? value[0] : 0;
                break;
            case Member::ColourName:
                element.colour = value.empty() ? 0 : TraceColourNames::Lookup(value);
                break;
            case Member::BindingPoint:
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
        m_member = Member::None;
        switch(m_stack.back())
        {
            case Context::Root:
                if(key == "traceEvents" && !m_sawTraceEvents)
                {
                    m_sawTraceEvents = true;
                    m_member = Member::TraceEvents;
                }
                break;
            case Context::Element:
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
        if(!m_stack.empty() && m_stack.back() == Context::Events)
        {
            return AddElement() != nullptr && CountElement();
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
        ChromeTraceImporter::Element& element = *m_element;
        switch(member)
        {
            case Member::Time:
                element.time = number.AsTime().value_or(-1);
                break;
            case Member::Duration:
                element.duration = number.AsTime().value_or(ChromeTraceImporter::kMissingDuration);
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
        const Member member = std::exchange(m_member, Member::None);
        Context context = Context::Ignored;
        if(m_stack.empty())
        {
            if(m_stretch)
            {
                context = isObject ? Context::Ignored : Context::Events;
            }
            else
            {
                context = isObject ? Context::Root : Context::Ignored;
            }
        }
        else
        {
            switch(m_stack.back())
            {
                case Context::Root:
                    if(member == Member::TraceEvents && !isObject)
                    {
                        m_isTrace = true;
                        m_stack.push_back(Context::Events);
                        return m_onArrayStart == nullptr || m_onArrayStart();
                    }
                    break;
                case Context::Events:
                    m_element = AddElement();
                    if(m_element == nullptr)
                    {
                        return false;
                    }
                    m_seen = 0;
                    context = isObject ? Context::Element : Context::Ignored;
                    break;
                case Context::Element:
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
        if(++m_elementsSinceCheck < kElementsPerStopCheck)
        {
            return true;
        }
        m_elementsSinceCheck = 0;
        m_stopped = m_isStopRequested();
        return !m_stopped;
    }

    ChromeTraceImporter::Element* AddElement()
    {
        static constexpr ChromeTraceImporter::Element kNewElement = []
        {
            ChromeTraceImporter::Element element;
            element.duration = ChromeTraceImporter::kMissingDuration;
            return element;
        }();
        ChromeTraceImporter::Element* element = m_elements.Append(kNewElement);
        m_outOfMemory = element == nullptr;
        return element;
    }

    TraceTextStore& m_texts;
    ChromeTraceImporter::EventList& m_elements;
    const std::function<bool()>& m_isStopRequested;
    std::function<bool()> m_onArrayStart;
    bool m_stretch;
    std::vector<Context> m_stack;
    ChromeTraceImporter::Element* m_element = nullptr; // the element being read
    Member m_member = Member::None;
    uint32_t m_seen = 0;
    size_t m_elementsSinceCheck = 0;
    bool m_sawTraceEvents = false;
    bool m_isTrace = false;
    bool m_stopped = false;
    bool m_outOfMemory = false;
};

// One stretch of a split array, with the list its elements go to.
struct TraceEventReader::Stretch
{
    size_t begin = 0;
    size_t end = 0;
    bool last = false;
    ChromeTraceImporter::EventList* elements = nullptr;
    ChromeTraceImporter::EventList own; // for every stretch but the first
    TraceTextStore* texts = nullptr;
    size_t firstIndex = 0; // in the whole array
    size_t arrayEnd = 0;   // the last stretch: the offset of the array's "]"
    bool read = false;
};

TraceEventReader::TraceEventReader(const TraceText& text, std::deque<TraceTextStore>& texts,
                                   std::function<bool()> isStopRequested)
    : m_text(text)
    , m_texts(texts)
    , m_isStopRequested(std::move(isStopRequested))
    , m_threads(std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8))
{
}

void TraceEventReader::SetParallelism(size_t threads, size_t minimumBytes)
{
    m_threads = std::max<size_t>(threads, 1);
    m_minimumParallelBytes = minimumBytes;
}

TraceEventReader::Result TraceEventReader::Read(ChromeTraceImporter::EventList& elements)
{
    m_stopped = false;
    // Every element but the last takes at least two characters (a one-character value and a comma).
    if(!elements.Reserve(m_text.GetSize() / 2 + 1))
    {
        return {Outcome::OutOfMemory};
    }
    TraceTextStore& texts = m_texts.emplace_back();
    TextStream stream(m_text, 0, m_text.GetSize(), false, false);
    size_t stretches = 0;
    ElementHandler handler(texts, elements, m_isStopRequested, false);
    handler.SetArrayStartCallback(
        [&]
        {
            // The iterative parser reports the array before it takes its "[".
            if(stream.Peek() != '[')
            {
                return true;
            }
            size_t arrayEnd = 0;
            stretches = ReadArrayInParallel(stream.Tell() + 1, elements, arrayEnd);
            if(stretches > 0)
            {
                stream.JumpAfterCurrent(arrayEnd);
            }
            return !m_stopped;
        });
    rapidjson::Reader reader;
    // The iterative parser: nesting in outside input must not be able to exhaust the thread's stack.
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    Result outcome;
    if(m_stopped || handler.IsStopped())
    {
        outcome.outcome = Outcome::Stopped;
    }
    else if(handler.IsOutOfMemory())
    {
        outcome.outcome = Outcome::OutOfMemory;
    }
    else if(result.IsError())
    {
        outcome = {Outcome::SyntaxError, uint32_t(result.Code()), result.Offset()};
    }
    else
    {
        outcome.outcome = handler.IsTrace() ? Outcome::Trace : Outcome::NotATrace;
    }
    outcome.stretches = stretches;
    if(outcome.outcome != Outcome::Trace)
    {
        elements.Release();
    }
    return outcome;
}

bool TraceEventReader::FindElementStart(size_t offset, size_t& comma, size_t& start) const
{
    std::vector<char> window(kSplitSearchBytes);
    const size_t count = m_text.Read(offset, window.data(), window.size());
    for(size_t index = 0; index < count; ++index)
    {
        if(window[index] != '}')
        {
            continue;
        }
        size_t next = index + 1;
        while(next < count && IsJsonWhiteSpace(window[next]))
        {
            ++next;
        }
        if(next == count || window[next] != ',')
        {
            continue;
        }
        const size_t commaIndex = next++;
        while(next < count && IsJsonWhiteSpace(window[next]))
        {
            ++next;
        }
        if(next < count && window[next] == '{')
        {
            comma = offset + commaIndex;
            start = offset + next;
            return true;
        }
    }
    return false;
}

size_t TraceEventReader::ReadArrayInParallel(size_t arrayStart, ChromeTraceImporter::EventList& elements,
                                             size_t& arrayEnd)
{
    const size_t size = m_text.GetSize();
    if(m_threads < 2 || size <= arrayStart || size - arrayStart < m_minimumParallelBytes)
    {
        return 0;
    }
    // Stretches of about equal length, each beginning where an element appears to begin.
    std::deque<Stretch> stretches;
    size_t begin = arrayStart;
    for(size_t split = 1; split < m_threads; ++split)
    {
        const size_t target = arrayStart + (size - arrayStart) / m_threads * split;
        size_t comma = 0;
        size_t start = 0;
        if(target <= begin || !FindElementStart(target, comma, start))
        {
            continue;
        }
        Stretch& stretch = stretches.emplace_back();
        stretch.begin = begin;
        stretch.end = comma;
        begin = start;
    }
    if(stretches.empty())
    {
        return 0;
    }
    Stretch& lastStretch = stretches.emplace_back();
    lastStretch.begin = begin;
    lastStretch.end = size;
    lastStretch.last = true;
    // When the stretches are not kept, the helpers' text stores go with them (no element points into them then).
    const size_t textStores = m_texts.size();
    const auto discard = [&]
    {
        elements.Truncate(0);
        m_texts.resize(textStores);
        return size_t(0);
    };
    for(Stretch& stretch : stretches)
    {
        if(&stretch == &stretches.front())
        {
            stretch.elements = &elements;
            stretch.texts = &m_texts.back();
            continue;
        }
        if(!stretch.own.Reserve((stretch.end - stretch.begin) / 2 + 2))
        {
            return discard();
        }
        stretch.elements = &stretch.own;
        stretch.texts = &m_texts.emplace_back();
    }

    std::atomic<bool> cancelled{false};
    const std::function<bool()> isCancelled = [&cancelled]
    {
        return cancelled.load(std::memory_order_relaxed);
    };
    const auto readStretch = [&](Stretch& stretch, const std::function<bool()>& isStopRequested)
    {
        try
        {
            TextStream stream(m_text, stretch.begin, stretch.end, true, !stretch.last);
            ElementHandler handler(*stretch.texts, *stretch.elements, isStopRequested, true);
            rapidjson::Reader reader;
            const rapidjson::ParseResult result =
                reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(stream, handler);
            // The list grows a few megabytes ahead of its elements; what it took ahead goes back now, while other
            // stretches are still read, rather than every list's at once after the last one.
            stretch.elements->Truncate(stretch.elements->size());
            if(result.IsError() || handler.IsStopped() || handler.IsOutOfMemory())
            {
                return;
            }
            if(stretch.last)
            {
                // The stretch ended the real array: its "]" was the last character read.
                stretch.arrayEnd = stream.Tell() - 1;
                stretch.read = true;
            }
            else
            {
                // The stretch was read whole: its array closed with the "]" put after it, not before.
                stretch.read = stream.IsAtEnd();
            }
        }
        catch(const std::exception&)
        {
            stretch.read = false;
        }
    };

    std::mutex mutex;
    std::condition_variable finished;
    size_t running = stretches.size() - 1;
    std::vector<std::thread> helpers;
    const auto runHelpers = [&](const std::function<void(Stretch&)>& work)
    {
        running = stretches.size() - 1;
        helpers.clear();
        for(size_t index = 1; index < stretches.size(); ++index)
        {
            // The work is copied: the caller's function object is gone before the helper ends.
            const auto task = [&, work, index]
            {
                work(stretches[index]);
                const std::lock_guard<std::mutex> lock(mutex);
                --running;
                finished.notify_one();
            };
            try
            {
                helpers.emplace_back(task);
            }
            catch(const std::system_error&)
            {
                // No thread to be had: this one does the stretch's work.
                task();
            }
        }
    };
    // Only this thread calls the stop check; it passes a stop on to the helpers.
    const auto waitForHelpers = [&]
    {
        std::unique_lock<std::mutex> lock(mutex);
        while(running > 0)
        {
            if(!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; }) &&
               m_isStopRequested())
            {
                m_stopped = true;
                cancelled.store(true, std::memory_order_relaxed);
            }
        }
        lock.unlock();
        for(std::thread& helper : helpers)
        {
            helper.join();
        }
    };

    runHelpers([&](Stretch& stretch) { readStretch(stretch, isCancelled); });
    readStretch(stretches.front(),
                [&]
                {
                    if(!m_stopped && m_isStopRequested())
                    {
                        m_stopped = true;
                        cancelled.store(true, std::memory_order_relaxed);
                    }
                    return m_stopped || isCancelled();
                });
    waitForHelpers();
    const bool allRead =
        std::all_of(stretches.begin(), stretches.end(), [](const Stretch& stretch) { return stretch.read; });
    size_t total = 0;
    for(Stretch& stretch : stretches)
    {
        stretch.firstIndex = total;
        total += stretch.elements->size();
    }
    if(m_stopped || !allRead || !elements.Resize(total))
    {
        return discard();
    }
    // The helpers move their elements behind the first stretch's, each into its own range, giving their lists'
    // memory back as they go: the elements are never all held twice, so a split reading peaks about where one
    // reading from start to end does.
    runHelpers([&](Stretch& stretch) { MoveElements(stretch.own, elements, stretch.firstIndex); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return running == 0; });
    }
    for(std::thread& helper : helpers)
    {
        helper.join();
    }
    arrayEnd = lastStretch.arrayEnd;
    return stretches.size();
}

} // namespace orle
