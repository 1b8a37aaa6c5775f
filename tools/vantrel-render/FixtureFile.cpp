/*
 * Reads a JSON fixture of channels, counters, activities, flows and markers, checks it strictly
 * and replays it into a trace store writer. Parse checks each object through a member reader that
 * records one located message, such as "channels[0]: \"id\" is missing", and parsing stops at the
 * first failure. Channels are read before activities and flows so that those can be checked
 * against the declared channel ids. Read adds file access and prefixes the path to any error.
 * Write declares channels and counters first, then sorts every timed item by time, kind and
 * nesting and issues the store calls in that order.
 */
#include "FixtureFile.h"

#include "Data/Import/TraceStoreWriter.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>

namespace orle::render_tool
{

namespace
{

using JsonValue = rapidjson::Value;

// The name in double quotes. Appended step by step: g++ 12 at -O2 sees a false out-of-bounds copy in a chain of
// operator+ on a short literal (PR 105329).
[[nodiscard]] std::string Quoted(std::string_view name)
{
    std::string text = "\"";
    text += name;
    text += '"';
    return text;
}

// Reads the members of one JSON object, remembering the first problem as "<where>: <what>".
class MemberReader
{
public:
    // Keeps references to the object and to the caller's error string, so both must outlive the
    // reader.
    MemberReader(const JsonValue& object, std::string where, std::string& error)
        : m_object(object)
        , m_where(std::move(where))
        , m_error(error)
    {
    }

    // False (after setting the error) when the object has a member not in names.
    bool OnlyMembers(std::initializer_list<std::string_view> names)
    {
        for(auto member = m_object.MemberBegin(); member != m_object.MemberEnd(); ++member)
        {
            // The name is built with its explicit length, so a key containing a NUL byte is
            // compared whole.
            const std::string_view name(member->name.GetString(), member->name.GetStringLength());
            if(std::find(names.begin(), names.end(), name) == names.end())
            {
                return Fail("unknown member \"" + std::string(name) + "\"");
            }
        }
        return true;
    }

    bool Id(const char* name, uint16_t& result)
    {
        const JsonValue* value = Find(name, true);
        if(value == nullptr)
        {
            return false;
        }
        // -1 and 1.5 fail IsUint. 70000 passes it but exceeds the limit.
        if(!value->IsUint() || value->GetUint() > std::numeric_limits<uint16_t>::max())
        {
            return Fail(Quoted(name) + " must be a whole number from 0 to 65535");
        }
        result = uint16_t(value->GetUint());
        return true;
    }

    bool Time(const char* name, int64_t& result)
    {
        const JsonValue* value = Find(name, true);
        if(value == nullptr)
        {
            return false;
        }
        // IsInt64 rejects fractions and values above the int64 range, and the second check rejects
        // negatives.
        if(!value->IsInt64() || value->GetInt64() < 0)
        {
            return Fail(Quoted(name) + " must be a whole number of nanoseconds, 0 or more");
        }
        result = value->GetInt64();
        return true;
    }

    // An absent member leaves result as it was, so a default-constructed optional stays empty. A
    // present member must be a valid time.
    bool OptionalTime(const char* name, std::optional<int64_t>& result)
    {
        if(!m_object.HasMember(name))
        {
            return true;
        }
        int64_t time = 0;
        if(!Time(name, time))
        {
            return false;
        }
        result = time;
        return true;
    }

    bool Text(const char* name, std::string& result, bool required)
    {
        const JsonValue* value = Find(name, required);
        if(value == nullptr)
        {
            // A missing required member fails with Find's message. A missing optional one succeeds
            // only while no error has been recorded yet.
            return !required && m_error.empty();
        }
        if(!value->IsString())
        {
            return Fail(Quoted(name) + " must be a text");
        }
        result.assign(value->GetString(), value->GetStringLength());
        return true;
    }

    // "#RRGGBB" into the store's order (red in the low byte); a missing colour stays 0.
    bool Colour(int32_t& result)
    {
        std::string text;
        if(!Text("colour", text, false))
        {
            return false;
        }
        // A missing colour keeps the caller's value. A colour present as "" falls through to the
        // check below and fails.
        if(text.empty() && !m_object.HasMember("colour"))
        {
            return true;
        }
        // The text must be exactly 7 characters: '#' followed by six hex digits. The cast to
        // uint8_t keeps isxdigit defined for bytes above 127.
        const bool hex = text.size() == 7 && text[0] == '#' &&
                         std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
        if(!hex)
        {
            return Fail("\"colour\" must be \"#RRGGBB\", not \"" + text + "\"");
        }
        const uint32_t rgb = uint32_t(std::stoul(text.substr(1), nullptr, 16));
        // Red and blue swap places while green stays put. "#FF8000" gives rgb 0xFF8000 and result
        // 0x000080FF, with the top byte always 0.
        result = int32_t(((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16));
        return true;
    }

    // Overwrites any earlier message. The first problem survives only because every caller stops
    // at the first false.
    bool Fail(const std::string& what)
    {
        m_error = m_where + ": " + what;
        return false;
    }

    [[nodiscard]] const JsonValue* Find(const char* name, bool required)
    {
        const auto member = m_object.FindMember(name);
        if(member == m_object.MemberEnd())
        {
            if(required)
            {
                // Fail's false is dropped here, and the null return carries the failure to the
                // caller.
                static_cast<void>(Fail(Quoted(name) + " is missing"));
            }
            return nullptr;
        }
        return &member->value;
    }

private:
    const JsonValue& m_object;
    std::string m_where;
    std::string& m_error;
};

// Calls read for each element of the root's array member name (an object each); a missing member is an empty array.
template <typename Read>
bool ForEachObject(const JsonValue& root, const char* name, std::string& error, Read read)
{
    // A missing array counts as empty. Present arrays must hold only objects, each read with a
    // reader that writes into the same error string.
    const auto member = root.FindMember(name);
    if(member == root.MemberEnd())
    {
        return true;
    }
    if(!member->value.IsArray())
    {
        error = Quoted(name) + " must be an array";
        return false;
    }
    size_t index = 0;
    for(const JsonValue& element : member->value.GetArray())
    {
        // For example "activities[2]", which becomes the prefix of every message from that
        // element.
        const std::string where = std::string(name) + "[" + std::to_string(index++) + "]";
        if(!element.IsObject())
        {
            error = where + ": must be an object";
            return false;
        }
        MemberReader reader(element, where, error);
        if(!read(element, reader, where))
        {
            return false;
        }
    }
    return true;
}

// Reads one end of a flow, such as "from". "channel" and "time" are required, and "depth" is
// optional and defaults to 0.
bool ReadFlowEnd(const JsonValue& flow, const char* name, const std::string& where, FixtureFile::FlowEnd& end,
                 std::string& error)
{
    const auto member = flow.FindMember(name);
    if(member == flow.MemberEnd() || !member->value.IsObject())
    {
        // A missing end and a non-object end give the same message, located at the flow.
        error = where + ": \"" + name + "\" must be an object with \"channel\", \"time\" and \"depth\"";
        return false;
    }
    MemberReader reader(member->value, where + "." + name, error);
    uint16_t depth = 0;
    if(!reader.OnlyMembers({"channel", "time", "depth"}) || !reader.Id("channel", end.channel) ||
       !reader.Time("time", end.time))
    {
        return false;
    }
    if(member->value.HasMember("depth"))
    {
        // The depth is read as a 16-bit id and then range-checked, so 300 passes Id but fails
        // here. Whenever this branch fails, this message replaces Id's.
        if(!reader.Id("depth", depth) || depth > std::numeric_limits<uint8_t>::max())
        {
            return reader.Fail("\"depth\" must be a whole number from 0 to 255");
        }
    }
    end.depth = uint8_t(depth);
    return true;
}

// One store call at a time in the fixture; sorted into the order Write promises.
struct TimedCall
{
    // The enumerator order is the tie-break at equal times. Stops come first and starts last, so
    // an activity ending at t closes before one starting at t opens. Values, markers and flows at
    // t fall in between, in that order.
    enum class Kind : uint8_t
    {
        Stop,
        Value,
        Marker,
        Flow,
        Start,
    };

    // The time the call is sorted by and issued at.
    int64_t time = 0;
    Kind kind = Kind::Stop;
    // Of an activity start: its stop (the largest time while it runs); of a stop: its start.
    int64_t otherTime = 0;
    size_t index = 0;  // into the fixture's list of the kind
    size_t detail = 0; // a counter's value index
};

} // namespace

std::optional<FixtureFile> FixtureFile::Parse(std::string_view text, std::string& error)
{
    rapidjson::Document document;
    const std::string copy(text);
    document.Parse(copy.c_str(), copy.size());
    if(document.HasParseError())
    {
        // The message carries rapidjson's English text and the byte offset of the error.
        error = std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) + " (at byte " +
                std::to_string(document.GetErrorOffset()) + ")";
        return std::nullopt;
    }
    if(!document.IsObject())
    {
        error = "the fixture must be a JSON object";
        return std::nullopt;
    }
    MemberReader root(document, "the fixture", error);
    // Only these five top-level keys are accepted, so a misspelt key is an error and is not
    // silently ignored.
    if(!root.OnlyMembers({"channels", "activities", "counters", "flows", "markers"}))
    {
        return std::nullopt;
    }

    FixtureFile fixture;
    // These sets catch ids declared twice. Activities and flows look up channelIds to reject
    // undeclared channels.
    std::set<uint16_t> channelIds;
    std::set<uint16_t> counterIds;
    // The && chain reads the arrays in the order channels, counters, activities, flows, markers
    // and stops at the first failure. Channels must come first because later checks read
    // channelIds.
    const bool read =
        ForEachObject(document, "channels", error,
                      [&](const JsonValue& /*object*/, MemberReader& reader, const std::string& /*where*/)
                      {
                          Channel channel;
                          if(!reader.OnlyMembers({"id", "name", "colour"}) || !reader.Id("id", channel.id) ||
                             !reader.Text("name", channel.name, true) || !reader.Colour(channel.colour))
                          {
                              return false;
                          }
                          // The second member of insert's result is false when the id was already
                          // present.
                          if(!channelIds.insert(channel.id).second)
                          {
                              return reader.Fail("channel " + std::to_string(channel.id) + " is declared twice");
                          }
                          fixture.channels.push_back(std::move(channel));
                          return true;
                      }) &&
        ForEachObject(document, "counters", error,
                      [&](const JsonValue& object, MemberReader& reader, const std::string& /*where*/)
                      {
                          Counter counter;
                          if(!reader.OnlyMembers({"id", "name", "colour", "values"}) || !reader.Id("id", counter.id) ||
                             !reader.Text("name", counter.name, true) || !reader.Colour(counter.colour))
                          {
                              return false;
                          }
                          if(!counterIds.insert(counter.id).second)
                          {
                              return reader.Fail("counter " + std::to_string(counter.id) + " is declared twice");
                          }
                          // "values" is optional; a counter without it has no samples.
                          const auto values = object.FindMember("values");
                          if(values != object.MemberEnd())
                          {
                              if(!values->value.IsArray())
                              {
                                  return reader.Fail("\"values\" must be an array of [time, value] pairs");
                              }
                              for(const JsonValue& pair : values->value.GetArray())
                              {
                                  // Each pair has exactly two elements: a whole time of 0 or more
                                  // and any number. For example [1000, 2.5].
                                  if(!pair.IsArray() || pair.Size() != 2 || !pair[0].IsInt64() ||
                                     pair[0].GetInt64() < 0 || !pair[1].IsNumber())
                                  {
                                      return reader.Fail(
                                          "\"values\" must hold [time, value] pairs with a whole time of "
                                          "0 or more nanoseconds");
                                  }
                                  // The value is narrowed to float. Pairs are kept in written
                                  // order, unsorted and unchecked for duplicate times; Write does
                                  // the sorting.
                                  counter.values.emplace_back(pair[0].GetInt64(), float(pair[1].GetDouble()));
                              }
                          }
                          fixture.counters.push_back(std::move(counter));
                          return true;
                      }) &&
        ForEachObject(document, "activities", error,
                      [&](const JsonValue& /*object*/, MemberReader& reader, const std::string& /*where*/)
                      {
                          Activity activity;
                          if(!reader.OnlyMembers({"channel", "name", "start", "end", "colour"}) ||
                             !reader.Id("channel", activity.channel) || !reader.Text("name", activity.name, true) ||
                             !reader.Time("start", activity.start) || !reader.OptionalTime("end", activity.end) ||
                             !reader.Colour(activity.colour))
                          {
                              return false;
                          }
                          if(!channelIds.contains(activity.channel))
                          {
                              return reader.Fail("channel " + std::to_string(activity.channel) + " is not declared");
                          }
                          // "end" is optional, and an end equal to the start is allowed.
                          if(activity.end && *activity.end < activity.start)
                          {
                              return reader.Fail("\"end\" lies before \"start\"");
                          }
                          fixture.activities.push_back(std::move(activity));
                          return true;
                      }) &&
        ForEachObject(document, "flows", error,
                      [&](const JsonValue& object, MemberReader& reader, const std::string& where)
                      {
                          Flow flow;
                          // ReadFlowEnd writes into error directly, with the location
                          // "flows[i].from" or "flows[i].to".
                          if(!reader.OnlyMembers({"from", "to"}) ||
                             !ReadFlowEnd(object, "from", where, flow.from, error) ||
                             !ReadFlowEnd(object, "to", where, flow.to, error))
                          {
                              return false;
                          }
                          if(!channelIds.contains(flow.from.channel) || !channelIds.contains(flow.to.channel))
                          {
                              return reader.Fail("a flow's channels must be declared");
                          }
                          // A flow whose two ends share the same time is allowed.
                          if(flow.to.time < flow.from.time)
                          {
                              return reader.Fail("the flow ends before it starts");
                          }
                          fixture.flows.push_back(flow);
                          return true;
                      }) &&
        ForEachObject(document, "markers", error,
                      [&](const JsonValue& /*object*/, MemberReader& reader, const std::string& /*where*/)
                      {
                          Marker marker;
                          if(!reader.OnlyMembers({"time", "text"}) || !reader.Time("time", marker.time) ||
                             !reader.Text("text", marker.text, true))
                          {
                              return false;
                          }
                          fixture.markers.push_back(std::move(marker));
                          return true;
                      });
    if(!read)
    {
        return std::nullopt;
    }
    return fixture;
}

// The error_code overload of is_regular_file does not throw. For a missing path or a directory the
// file stays closed, and both cases give one message.
std::optional<FixtureFile> FixtureFile::Read(const std::string& path, std::string& error)
{
    std::error_code code;
    std::ifstream file;
    if(std::filesystem::is_regular_file(path, code))
    {
        file.open(path, std::ios::binary);
    }
    if(!file.is_open())
    {
        error = "cannot read the fixture '" + path + "'";
        return std::nullopt;
    }
    std::ostringstream text;
    // The whole file is read in binary mode, so its bytes reach the JSON parser unchanged.
    text << file.rdbuf();
    if(file.bad())
    {
        error = "cannot read the fixture '" + path + "'";
        return std::nullopt;
    }
    std::string reason;
    std::optional<FixtureFile> fixture = Parse(text.str(), reason);
    if(!fixture)
    {
        // Parse's reason is prefixed with the path, as in "the fixture 'a.json', channels[0]:
        // \"id\" is missing".
        error = "the fixture '" + path + "', " + reason;
    }
    return fixture;
}

void FixtureFile::Write(TraceStoreWriter& writer) const
{
    // Channels and counters are declared before any timed call that refers to their ids.
    for(const Channel& channel : channels)
    {
        writer.AddActivityChannel(channel.id, channel.name, channel.colour);
    }
    for(const Counter& counter : counters)
    {
        writer.AddCounter(counter.id, counter.name, counter.colour);
    }

    using Kind = TimedCall::Kind;
    std::vector<TimedCall> calls;
    for(size_t index = 0; index < activities.size(); ++index)
    {
        const Activity& activity = activities[index];
        // An activity without an end gets the largest time as its stop. It sorts as the outermost
        // of starts at the same time and receives no stop call.
        const int64_t stop = activity.end.value_or(std::numeric_limits<int64_t>::max());
        // call.index + 1 becomes the activity's id in both StartActivity and StopActivity, so ids
        // start at 1 and a stop matches its start.
        calls.push_back({activity.start, Kind::Start, stop, index, 0});
        if(activity.end)
        {
            calls.push_back({*activity.end, Kind::Stop, activity.start, index, 0});
        }
    }
    for(size_t index = 0; index < counters.size(); ++index)
    {
        for(size_t value = 0; value < counters[index].values.size(); ++value)
        {
            calls.push_back({counters[index].values[value].first, Kind::Value, 0, index, value});
        }
    }
    for(size_t index = 0; index < markers.size(); ++index)
    {
        calls.push_back({markers[index].time, Kind::Marker, 0, index, 0});
    }
    // A flow is delivered once its target end has happened.
    for(size_t index = 0; index < flows.size(); ++index)
    {
        calls.push_back({flows[index].to.time, Kind::Flow, 0, index, 0});
    }
    // A stable sort keeps insertion order for full ties. Values, markers and flows all have
    // otherTime 0, so equal ones keep the order in which they were pushed.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const TimedCall& a, const TimedCall& b)
                     {
                         if(a.time != b.time)
                         {
                             return a.time < b.time;
                         }
                         if(a.kind != b.kind)
                         {
                             return a.kind < b.kind;
                         }
                         // Stops: the later start is the inner one. Starts: the later stop is the outer one.
                         return a.otherTime > b.otherTime;
                     });

    for(const TimedCall& call : calls)
    {
        switch(call.kind)
        {
            case Kind::Stop:
                writer.StopActivity(activities[call.index].channel, call.index + 1, call.time);
                break;
            case Kind::Value:
                // The counter's id comes from the fixture, and the value is the float stored at
                // the sample's index.
                writer.SetCounterValue(counters[call.index].id, call.time,
                                       counters[call.index].values[call.detail].second);
                break;
            case Kind::Marker:
                writer.AddMarker(call.time, markers[call.index].text);
                break;
            case Kind::Flow:
            {
                const Flow& flow = flows[call.index];
                // Both end depths are passed as read, 0 where the fixture gave none.
                writer.AddFlow(flow.from.channel, flow.from.time, flow.from.depth, flow.to.channel, flow.to.time,
                               flow.to.depth);
                break;
            }
            case Kind::Start:
            {
                const Activity& activity = activities[call.index];
                writer.StartActivity(activity.channel, call.index + 1, call.time, activity.name, activity.colour);
                break;
            }
        }
    }
}

} // namespace orle::render_tool
