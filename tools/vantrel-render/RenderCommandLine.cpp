/*
 * Turns the render tool's arguments into a checked RenderCommand. Parse registers every option
 * with cxxopts as a plain string and checks for --help first. It then refuses any option given
 * twice and hands the parse result to ReadOptions, which checks the options one after another and
 * stops at the first bad one with a one-sentence reason. The small parsers here accept only the
 * whole text in its exact form, so trailing text, spaces or a stray sign make a value fail instead
 * of being cut short. ParseTime is public and also serves --span.
 */
#include "RenderCommandLine.h"

#include <cxxopts.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace orle::render_tool
{

namespace
{

// The text GetUsage returns. Its limits (8192, 8, 1000) are written out, as they are in the error
// messages of ReadOptions, so changing kMaxSide, kMaxScale or kMaxFrames means changing this text
// and those messages too.
constexpr const char* kUsage =
    "Usage: vantrel-render (--fixture <file.json> | --trace <file.json> | --session <file.vtr | folder/>)\n"
    "                      --output <file.png | file.tiff> [options]\n"
    "       vantrel-render --help\n"
    "\n"
    "Draws a session as the viewer's timeline output shows it, on the software GPU without a window, and writes the\n"
    "picture. The session is loaded and laid out by the viewer's own state controller; its views are drawn by the\n"
    "widget-view pass into an offscreen output.\n"
    "\n"
    "Input (exactly one):\n"
    "  --fixture <file>      a fixture: channels, activities, counters, flows and markers in the tool's JSON\n"
    "                        format (see the tool's README)\n"
    "  --trace <file>        a Chrome-trace JSON file\n"
    "  --session <path>      a saved session: a .vtr archive, or a session folder\n"
    "\n"
    "Output:\n"
    "  --output <file>       the picture; .png, or .tif/.tiff (RGBA, uncompressed). Written only when the whole\n"
    "                        render succeeded; its folder must exist.\n"
    "\n"
    "Options:\n"
    "  --view <name>         timeline (default), hotpath or loading\n"
    "  --size <W>x<H>        output size in pixels (default 1280x720; each side 1 to 8192)\n"
    "  --scale <s>           display scale, pixels per logical pixel (default 1; above 0, at most 8)\n"
    "  --span <start>:<end>  pause the timeline on this span, times with a unit: ns, us, ms or s\n"
    "                        (e.g. 1.5s:2s); default: the first minute of the session at most\n"
    "  --rows <list>         the metric rows, top to bottom, comma-separated: channel:<id> or\n"
    "                        counters:<id>[+<id>...] (default: every channel, then each counter in a row of its own)\n"
    "  --tool <name>         select (default), pan, zoom or measure\n"
    "  --flows <on|off>      draw the flows (default off)\n"
    "  --markers <on|off>    draw the markers (default on)\n"
    "  --frames <n>          frames drawn, the last one is written (default 2; 1 to 1000)\n"
    "  --script <file>       input played at the view before the last frame, one event a line:\n"
    "                          move <x> <y>\n"
    "                          press <left|right|middle> <x> <y>\n"
    "                          release <left|right|middle> <x> <y>\n"
    "                          wheel <amount> <x> <y>\n"
    "                        positions in output pixels; '#' starts a comment\n"
    "  --save-session <dir>  also keep the session the input was loaded into as a session folder (a new folder),\n"
    "                        which --session reads\n"
    "  --shader-folder <dir> the views' shader folder (default: Resources/Shaders/ beside the program)\n"
    "  --help                print this text\n"
    "\n"
    "Exits with 0 when the picture was written, 1 when the input could not be read or drawn (or the GPU's\n"
    "validation layer reported an error), 2 for a wrong command line; no picture is written unless it is 0.\n";

// Unsigned decimal digits only. from_chars for an unsigned type takes no sign or leading space and
// reports a value above 4294967295 as out of range. The end check refuses trailing text, so "12px"
// and "+3" both give none.
[[nodiscard]] std::optional<uint32_t> ParseWhole(std::string_view text)
{
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result parsed = std::from_chars(text.data(), end, value);
    if(text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
    {
        return std::nullopt;
    }
    return value;
}

[[nodiscard]] std::optional<double> ParseDecimal(std::string_view text)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    // The fixed format takes digits with an optional point and a leading minus but no exponent, so
    // "1e3" stops at 'e' and fails the end check. Infinities and NaN are refused, so callers
    // always compare a finite number, and negatives pass through for callers to reject.
    const std::from_chars_result parsed = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if(text.empty() || parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value))
    {
        return std::nullopt;
    }
    return value;
}

// A whole number that fits in 16 bits: 65535 passes, and 65536 gives none instead of wrapping to
// 0.
[[nodiscard]] std::optional<uint16_t> ParseId(std::string_view text)
{
    const std::optional<uint32_t> value = ParseWhole(text);
    if(!value || *value > std::numeric_limits<uint16_t>::max())
    {
        return std::nullopt;
    }
    return uint16_t(*value);
}

// Cuts at every separator and keeps empty pieces, so there is always at least one part. "1280x720"
// gives {"1280", "720"}, "a,,b" gives three parts with an empty middle, and "" gives one empty
// part. Callers rely on the part count and on empty parts failing their own parse. The parts view
// into text, so its owner must outlive them.
[[nodiscard]] std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t begin = 0;
    while(true)
    {
        const size_t found = text.find(separator, begin);
        parts.push_back(text.substr(begin, found == std::string_view::npos ? std::string_view::npos : found - begin));
        if(found == std::string_view::npos)
        {
            return parts;
        }
        begin = found + 1;
    }
}

// A row is either "channel:<id>", which sets only channelId, or "counters:" followed by
// '+'-separated ids, which fills only counterIds. "counters:4+7" gives {4, 7}. "counters:" and
// "counters:4+" give none through an empty id, and "counters:4+4" gives none because a repeated
// counter is refused. The prefixes are case-sensitive.
[[nodiscard]] std::optional<RenderCommand::Row> ParseRow(std::string_view text)
{
    constexpr std::string_view kChannel = "channel:";
    constexpr std::string_view kCounters = "counters:";
    RenderCommand::Row row;
    if(text.starts_with(kChannel))
    {
        row.channelId = ParseId(text.substr(kChannel.size()));
        return row.channelId ? std::optional<RenderCommand::Row>(row) : std::nullopt;
    }
    if(!text.starts_with(kCounters))
    {
        return std::nullopt;
    }
    for(const std::string_view id : Split(text.substr(kCounters.size()), '+'))
    {
        const std::optional<uint16_t> counterId = ParseId(id);
        if(!counterId || std::find(row.counterIds.begin(), row.counterIds.end(), *counterId) != row.counterIds.end())
        {
            return std::nullopt;
        }
        row.counterIds.push_back(*counterId);
    }
    return row;
}

// Exactly "on" or "off", case-sensitive; anything else is none so the caller can quote the bad
// value.
[[nodiscard]] std::optional<bool> ParseSwitch(std::string_view text)
{
    if(text == "on")
    {
        return true;
    }
    if(text == "off")
    {
        return false;
    }
    return std::nullopt;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127; the copy taken by
// value is lowered and returned.
[[nodiscard]] std::string LowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Fills the command from the parsed options; false with the reason in error.
bool ReadOptions(const cxxopts::ParseResult& result, RenderCommand& command, std::string& error)
{
    // Each input option present is counted and recorded. With two inputs the later one in this
    // table overwrites the kind and path, but the count of 2 refuses the line before either is
    // used.
    const std::pair<const char*, RenderCommand::InputKind> inputs[] = {
        {"fixture", RenderCommand::InputKind::Fixture},
        {"trace", RenderCommand::InputKind::ChromeTrace},
        {"session", RenderCommand::InputKind::SavedSession},
    };
    size_t inputCount = 0;
    for(const auto& [name, kind] : inputs)
    {
        if(result.count(name) != 0)
        {
            ++inputCount;
            command.inputKind = kind;
            command.input = result[name].as<std::string>();
        }
    }
    if(inputCount != 1)
    {
        error = "give exactly one input: --fixture, --trace or --session";
        return false;
    }
    if(command.input.empty())
    {
        error = "the input path is empty";
        return false;
    }

    if(result.count("output") == 0 || result["output"].as<std::string>().empty())
    {
        error = "--output <file.png | file.tiff> is required";
        return false;
    }
    command.output = result["output"].as<std::string>();
    // The extension is the text after the last '.', but only when that dot comes after the last
    // '/'. "out.d/picture" has none and is refused, while "shot.PNG" lowers to "png". Only '/' is
    // taken as a folder separator.
    const size_t dot = command.output.find_last_of('.');
    const size_t slash = command.output.find_last_of('/');
    const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                      ? std::string()
                                      : LowerCase(command.output.substr(dot + 1));
    if(extension == "png")
    {
        command.format = RenderCommand::ImageFormat::Png;
    }
    else if(extension == "tif" || extension == "tiff")
    {
        command.format = RenderCommand::ImageFormat::Tiff;
    }
    else
    {
        error = "the output '" + command.output + "' must end in .png, .tif or .tiff";
        return false;
    }

    if(result.count("view") != 0)
    {
        const std::string view = result["view"].as<std::string>();
        if(view == "timeline")
        {
            command.view = RenderCommand::View::Timeline;
        }
        else if(view == "hotpath")
        {
            command.view = RenderCommand::View::HotPath;
        }
        else if(view == "loading")
        {
            command.view = RenderCommand::View::Loading;
        }
        else
        {
            error = "--view must be timeline, hotpath or loading, not '" + view + "'";
            return false;
        }
    }

    if(result.count("size") != 0)
    {
        const std::string size = result["size"].as<std::string>();
        const std::vector<std::string_view> sides = Split(size, 'x');
        // Anything but two pieces, such as "1280" or "1x2x3", leaves both sides none. Zero and
        // sides above kMaxSide fail the same test, so "0x720" and "9000x10" get one message.
        const std::optional<uint32_t> width = sides.size() == 2 ? ParseWhole(sides[0]) : std::nullopt;
        const std::optional<uint32_t> height = sides.size() == 2 ? ParseWhole(sides[1]) : std::nullopt;
        if(!width || !height || *width == 0 || *height == 0 || *width > RenderCommandLine::kMaxSide ||
           *height > RenderCommandLine::kMaxSide)
        {
            error = "--size must be <width>x<height> with each side from 1 to 8192 pixels, not '" + size + "'";
            return false;
        }
        command.width = *width;
        command.height = *height;
    }

    if(result.count("scale") != 0)
    {
        const std::string scale = result["scale"].as<std::string>();
        const std::optional<double> value = ParseDecimal(scale);
        // Zero and negatives fail here, since ParseDecimal lets a minus through; 8 itself is
        // allowed. The checked value is kept as a float.
        if(!value || *value <= 0.0 || *value > double(RenderCommandLine::kMaxScale))
        {
            error = "--scale must be a number above 0 and at most 8, not '" + scale + "'";
            return false;
        }
        command.scale = float(*value);
    }

    if(result.count("span") != 0)
    {
        const std::string span = result["span"].as<std::string>();
        // A span needs exactly one ':'. "1s:2s" becomes 1000000000 to 2000000000 ns, and equal
        // ends such as "1s:1s" are refused below.
        const std::vector<std::string_view> ends = Split(span, ':');
        const std::optional<int64_t> start = ends.size() == 2 ? RenderCommandLine::ParseTime(ends[0]) : std::nullopt;
        const std::optional<int64_t> end = ends.size() == 2 ? RenderCommandLine::ParseTime(ends[1]) : std::nullopt;
        if(!start || !end)
        {
            error = "--span must be <start>:<end>, each a time with a unit (ns, us, ms, s), not '" + span + "'";
            return false;
        }
        if(*end <= *start)
        {
            error = "--span must end after it starts, not '" + span + "'";
            return false;
        }
        command.span = Timespan{*start, *end};
    }

    if(result.count("rows") != 0)
    {
        const std::string rows = result["rows"].as<std::string>();
        std::vector<RenderCommand::Row> list;
        // Rows keep their command-line order, top to bottom. The first bad item refuses the whole
        // list, and an empty item from ",," or a trailing comma is reported as neither form.
        // command.rows is set only when --rows is given, so none keeps the default layout.
        for(const std::string_view item : Split(rows, ','))
        {
            const std::optional<RenderCommand::Row> row = ParseRow(item);
            if(!row)
            {
                error = "--rows takes channel:<id> and counters:<id>[+<id>...] separated by commas, and '" +
                        std::string(item) + "' is neither";
                return false;
            }
            list.push_back(*row);
        }
        command.rows = std::move(list);
    }

    if(result.count("tool") != 0)
    {
        const std::string tool = result["tool"].as<std::string>();
        const std::pair<const char*, WidgetKind> tools[] = {
            {"select", WidgetKind::Select},
            {"pan", WidgetKind::Pan},
            {"zoom", WidgetKind::Zoom},
            {"measure", WidgetKind::Measure},
        };
        const auto found =
            std::find_if(std::begin(tools), std::end(tools), [&](const auto& entry) { return tool == entry.first; });
        if(found == std::end(tools))
        {
            error = "--tool must be select, pan, zoom or measure, not '" + tool + "'";
            return false;
        }
        command.tool = found->second;
    }

    // The flag pointers aim into command, so a valid value is written straight into its flows or
    // markers field. An absent option leaves the defaults: flows off, markers on.
    for(const auto& [name, flag] : {std::pair<const char*, bool*>{"flows", &command.flows},
                                    std::pair<const char*, bool*>{"markers", &command.markers}})
    {
        if(result.count(name) == 0)
        {
            continue;
        }
        const std::string value = result[name].as<std::string>();
        const std::optional<bool> on = ParseSwitch(value);
        if(!on)
        {
            error = std::string("--") + name + " must be on or off, not '" + value + "'";
            return false;
        }
        *flag = *on;
    }

    if(result.count("frames") != 0)
    {
        const std::string frames = result["frames"].as<std::string>();
        const std::optional<uint32_t> value = ParseWhole(frames);
        // Zero and counts above kMaxFrames are refused, so at least one frame is always drawn.
        if(!value || *value == 0 || *value > RenderCommandLine::kMaxFrames)
        {
            error = "--frames must be a whole number from 1 to 1000, not '" + frames + "'";
            return false;
        }
        command.frames = *value;
    }

    if(result.count("script") != 0)
    {
        command.script = result["script"].as<std::string>();
        if(command.script.empty())
        {
            error = "the --script path is empty";
            return false;
        }
    }
    if(result.count("save-session") != 0)
    {
        command.saveSession = result["save-session"].as<std::string>();
        if(command.saveSession.empty())
        {
            error = "the --save-session path is empty";
            return false;
        }
    }
    // An empty shader folder is accepted and keeps the meaning an empty field has: the folder
    // beside the executable.
    if(result.count("shader-folder") != 0)
    {
        command.shaderFolder = result["shader-folder"].as<std::string>();
    }
    // Unmatched holds positional arguments that cxxopts bound to no option, such as a stray file
    // name; only the first is named.
    if(!result.unmatched().empty())
    {
        error = "unexpected argument '" + result.unmatched().front() + "'";
        return false;
    }
    return true;
}

} // namespace

std::optional<RenderCommand> RenderCommandLine::Parse(const std::vector<std::string>& arguments, std::string& error)
{
    cxxopts::Options options("vantrel-render");
    // Every option is registered as a string, so cxxopts only splits the line, and all value
    // checks with their own messages happen in ReadOptions.
    options.add_options()("h,help", "")("fixture", "", cxxopts::value<std::string>())("trace", "",
                                                                                      cxxopts::value<std::string>())(
        "session", "", cxxopts::value<std::string>())("output", "", cxxopts::value<std::string>())(
        "view", "", cxxopts::value<std::string>())("size", "", cxxopts::value<std::string>())(
        "scale", "", cxxopts::value<std::string>())("span", "", cxxopts::value<std::string>())(
        "rows", "", cxxopts::value<std::string>())("tool", "", cxxopts::value<std::string>())(
        "flows", "", cxxopts::value<std::string>())("markers", "", cxxopts::value<std::string>())(
        "frames", "", cxxopts::value<std::string>())("script", "", cxxopts::value<std::string>())(
        "save-session", "", cxxopts::value<std::string>())("shader-folder", "", cxxopts::value<std::string>());

    // cxxopts parses a C-style argv whose first entry is the program name, so one is put in front.
    // The other pointers borrow the strings in arguments, which outlive the parse.
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back("vantrel-render");
    for(const std::string& argument : arguments)
    {
        argv.push_back(argument.c_str());
    }
    RenderCommand command;
    try
    {
        const cxxopts::ParseResult result = options.parse(int(argv.size()), argv.data());
        // Help is checked before any other option, so "--help --frames 0" is a Help command, not
        // an error. An unknown option still throws first, inside parse.
        if(result.count("help") != 0)
        {
            command.mode = RenderCommand::Mode::Help;
            return command;
        }
        // A value given twice is refused rather than letting the last one win silently.
        for(const cxxopts::KeyValue& argument : result.arguments())
        {
            if(result.count(argument.key()) > 1)
            {
                error = "--" + argument.key() + " is given more than once";
                return std::nullopt;
            }
        }
        if(!ReadOptions(result, command, error))
        {
            return std::nullopt;
        }
    }
    catch(const std::exception& exception)
    {
        // cxxopts reports an unknown option or a missing value by throwing; its message names the option.
        error = exception.what();
        return std::nullopt;
    }
    return command;
}

std::string RenderCommandLine::GetUsage()
{
    return kUsage;
}

// Units are tried in this order so that "ns", "us" and "ms" match before the bare "s" each of them
// ends with; "250ms" is 250 × 1e6 = 250000000 ns. Once a unit matches, the rest must parse or the
// result is none, and no other unit is tried. Text without a unit, such as "250", gives none.
std::optional<int64_t> RenderCommandLine::ParseTime(std::string_view text)
{
    const std::pair<std::string_view, double> units[] = {{"ns", 1.0}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
    for(const auto& [unit, nanoseconds] : units)
    {
        if(!text.ends_with(unit))
        {
            continue;
        }
        const std::optional<double> value = ParseDecimal(text.substr(0, text.size() - unit.size()));
        if(!value || *value < 0.0)
        {
            return std::nullopt;
        }
        // Rounds to the nearest nanosecond, so "1.5ns" gives 2. The bound 9.2e18 lies just below
        // the largest int64 (about 9.22e18), so the cast cannot overflow.
        const double result = std::round(*value * nanoseconds);
        if(result >= 9.2e18)
        {
            return std::nullopt;
        }
        return int64_t(result);
    }
    return std::nullopt;
}

} // namespace orle::render_tool
