#pragma once

#include "Data/Store/Timespan.h"
#include "State/WidgetKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle::render_tool
{

// What the render command is asked to draw, as the command line gave it, checked for form only (sizes, numbers,
// names); whether the files exist is checked when they are opened.
struct RenderCommand
{
    enum class Mode : uint8_t
    {
        Help,
        Render,
    };

    // The kind of file the input names.
    enum class InputKind : uint8_t
    {
        Fixture,      // the tool's own JSON description of channels, counters, activities, flows and markers
        ChromeTrace,  // a Trace Event Format JSON file
        SavedSession, // a ".vtr" archive, or a session folder
    };

    enum class View : uint8_t
    {
        Timeline,
        HotPath,
        Loading,
    };

    enum class ImageFormat : uint8_t
    {
        Png,
        Tiff,
    };

    // One row of the metric list: an activity channel, or a counters row of one or more counters.
    struct Row
    {
        std::optional<uint16_t> channelId;
        std::vector<uint16_t> counterIds;

        bool operator==(const Row&) const = default;
    };

    Mode mode = Mode::Render;
    InputKind inputKind = InputKind::Fixture;
    std::string input;
    std::string output;
    ImageFormat format = ImageFormat::Png;
    View view = View::Timeline;
    uint32_t width = 1280;
    uint32_t height = 720;
    float scale = 1.0f;
    // The paused span to show; none: what the session shows once loaded (its first minute at most).
    std::optional<Timespan> span;
    // None: every channel of the session in id order, then one counters row per counter.
    std::optional<std::vector<Row>> rows;
    WidgetKind tool = WidgetKind::Select;
    bool flows = false;
    bool markers = true;
    uint32_t frames = 2;
    std::string script;
    // Where to keep the session the input was loaded into, as a session folder; empty: it is deleted.
    std::string saveSession;
    // The folder of the views' shader programs (with its "ShaderPrograms.xml"); empty: beside the executable.
    std::string shaderFolder;
};

// The render command's command line (cxxopts): parses the arguments after the program name into a RenderCommand.
// Stateless; any thread.
class RenderCommandLine
{
public:
    static constexpr uint32_t kMaxSide = 8192;
    static constexpr float kMaxScale = 8.0f;
    static constexpr uint32_t kMaxFrames = 1000;

    // The command, or none with the reason in error (one sentence without the program's name).
    [[nodiscard]] static std::optional<RenderCommand> Parse(const std::vector<std::string>& arguments,
                                                            std::string& error);

    // The usage text printed for --help and after a refused command line.
    [[nodiscard]] static std::string GetUsage();

    // A time with its unit ("250ms", "1.5s", "20us", "7ns"), in nanoseconds; none for anything else or a negative
    // time.
    [[nodiscard]] static std::optional<int64_t> ParseTime(std::string_view text);
};

} // namespace orle::render_tool
