/*
 * Checks RenderCommandLine::Parse on argument lists: the defaults of the smallest command, every
 * option reaching its field, --help standing alone, and a wrong line refused with a message that
 * says why. ParseTime, which reads a time with a unit into nanoseconds, is tested on its own.
 */
#include "RenderCommandLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orle::render_tool
{
namespace
{

using Row = RenderCommand::Row;

// The smallest command Parse accepts: one input and an output.
const std::vector<std::string> kMinimal = {"--fixture", "a.json", "--output", "a.png"};

// The minimal command with extra appended, so each refused case differs from a valid line only by
// what it adds.
std::vector<std::string> With(std::vector<std::string> extra)
{
    std::vector<std::string> arguments = kMinimal;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

TEST(RenderCommandLineTest, TheMinimalCommandTakesTheDefaults)
{
    std::string error;
    const std::optional<RenderCommand> command = RenderCommandLine::Parse(kMinimal, error);

    ASSERT_TRUE(command.has_value()) << error;
    EXPECT_EQ(command->mode, RenderCommand::Mode::Render);
    EXPECT_EQ(command->inputKind, RenderCommand::InputKind::Fixture);
    EXPECT_EQ(command->input, "a.json");
    EXPECT_EQ(command->output, "a.png");
    EXPECT_EQ(command->format, RenderCommand::ImageFormat::Png);
    EXPECT_EQ(command->view, RenderCommand::View::Timeline);
    EXPECT_EQ(command->width, 1280u);
    EXPECT_EQ(command->height, 720u);
    EXPECT_EQ(command->scale, 1.0f);
    // An unset span or row list stays empty rather than taking a value.
    EXPECT_FALSE(command->span.has_value());
    EXPECT_FALSE(command->rows.has_value());
    EXPECT_EQ(command->tool, WidgetKind::Select);
    EXPECT_FALSE(command->flows);
    EXPECT_TRUE(command->markers);
    EXPECT_EQ(command->frames, 2u);
    EXPECT_TRUE(command->script.empty());
}

TEST(RenderCommandLineTest, EveryOptionReachesTheCommand)
{
    std::string error;
    // --session sets the input kind, and the output's extension picks the format regardless of
    // case, as "x.TIFF" gives Tiff.
    const std::optional<RenderCommand> command =
        RenderCommandLine::Parse({"--session",       "saved/",
                                  "--output",        "out/x.TIFF",
                                  "--view",          "hotpath",
                                  "--size",          "640x480",
                                  "--scale",         "1.5",
                                  "--span",          "1.5s:2500ms",
                                  "--rows",          "channel:3,counters:1+7,channel:1",
                                  "--tool",          "measure",
                                  "--flows",         "on",
                                  "--markers",       "off",
                                  "--frames",        "5",
                                  "--script",        "s.txt",
                                  "--save-session",  "kept/",
                                  "--shader-folder", "shaders/"},
                                 error);

    ASSERT_TRUE(command.has_value()) << error;
    EXPECT_EQ(command->inputKind, RenderCommand::InputKind::SavedSession);
    EXPECT_EQ(command->input, "saved/");
    EXPECT_EQ(command->format, RenderCommand::ImageFormat::Tiff);
    EXPECT_EQ(command->view, RenderCommand::View::HotPath);
    EXPECT_EQ(command->width, 640u);
    EXPECT_EQ(command->height, 480u);
    EXPECT_EQ(command->scale, 1.5f);
    ASSERT_TRUE(command->span.has_value());
    // The span's two ends may use different units, and each is turned into nanoseconds: 1.5s gives
    // 1'500'000'000 and 2500ms gives 2'500'000'000.
    EXPECT_EQ(command->span->begin, 1'500'000'000);
    EXPECT_EQ(command->span->end, 2'500'000'000);
    // Rows keep their given order. A channel row holds an id with no counters, while a counters
    // row holds no channel and the ids joined by +.
    EXPECT_EQ(command->rows, (std::vector<Row>{{3, {}}, {std::nullopt, {1, 7}}, {1, {}}}));
    EXPECT_EQ(command->tool, WidgetKind::Measure);
    EXPECT_TRUE(command->flows);
    EXPECT_FALSE(command->markers);
    EXPECT_EQ(command->frames, 5u);
    EXPECT_EQ(command->script, "s.txt");
    EXPECT_EQ(command->saveSession, "kept/");
    EXPECT_EQ(command->shaderFolder, "shaders/");
}

TEST(RenderCommandLineTest, HelpNeedsNothingElse)
{
    std::string error;
    const std::optional<RenderCommand> command = RenderCommandLine::Parse({"--help"}, error);

    // --help alone is accepted, though it names neither an input nor an output.
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->mode, RenderCommand::Mode::Help);
    EXPECT_NE(RenderCommandLine::GetUsage().find("--script <file>"), std::string::npos);
}

TEST(RenderCommandLineTest, AWrongCommandLineIsRefusedWithItsReason)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* reason; // a part of the message
    };
    // Each reason is searched for as a substring of the error. The cases refuse a width of 0 or
    // 8193, a scale of 0, -1 or 9, a span ending where it starts, 0 or 1001 frames, a repeated
    // counter as in counters:1+1, an option given twice and an option missing its value.
    const std::vector<Case> cases = {
        {With({"--colour", "red"}), "colour"},
        {{"--output", "a.png"}, "give exactly one input"},
        {With({"--trace", "b.json"}), "give exactly one input"},
        {{"--fixture", "a.json"}, "--output"},
        {{"--fixture", "a.json", "--output", "a.bmp"}, "must end in .png, .tif or .tiff"},
        {{"--fixture", "a.json", "--output", "png"}, "must end in"},
        {With({"--view", "flame"}), "--view must be timeline, hotpath or loading"},
        {With({"--size", "0x10"}), "--size"},
        {With({"--size", "640"}), "--size"},
        {With({"--size", "640x480x2"}), "--size"},
        {With({"--size", "8193x10"}), "--size"},
        {With({"--size", "-640x480"}), "size"},
        {With({"--scale", "0"}), "--scale"},
        {With({"--scale", "-1"}), "--scale"},
        {With({"--scale", "9"}), "--scale"},
        {With({"--scale", "two"}), "--scale"},
        {With({"--span", "5s:1s"}), "must end after it starts"},
        {With({"--span", "1s:1s"}), "must end after it starts"},
        {With({"--span", "1:2"}), "each a time with a unit"},
        {With({"--span", "1s"}), "each a time with a unit"},
        {With({"--span", "-1s:2s"}), "each a time with a unit"},
        {With({"--rows", "channel:1,thread:2"}), "'thread:2' is neither"},
        {With({"--rows", "channel:70000"}), "'channel:70000' is neither"},
        {With({"--rows", "counters:1+1"}), "'counters:1+1' is neither"},
        {With({"--rows", ""}), "is neither"},
        {With({"--tool", "lasso"}), "--tool must be select, pan, zoom or measure"},
        {With({"--flows", "yes"}), "--flows must be on or off"},
        {With({"--markers", "1"}), "--markers must be on or off"},
        {With({"--frames", "0"}), "--frames"},
        {With({"--frames", "1001"}), "--frames"},
        {With({"--frames", "2.5"}), "--frames"},
        {With({"--view", "timeline", "--view", "hotpath"}), "--view is given more than once"},
        {With({"stray"}), "unexpected argument 'stray'"},
        {With({"--size"}), "size"},
    };
    for(const Case& test : cases)
    {
        std::string joined;
        for(const std::string& argument : test.arguments)
        {
            joined += argument + " ";
        }
        // The joined arguments name the failing case in the test output.
        SCOPED_TRACE(joined);
        std::string error;
        EXPECT_FALSE(RenderCommandLine::Parse(test.arguments, error).has_value());
        EXPECT_NE(error.find(test.reason), std::string::npos) << error;
    }
}

TEST(RenderCommandLineTest, TimesNeedAUnit)
{
    // ParseTime gives nanoseconds or nullopt. It refuses a number without a unit, a unit without a
    // number, a space between them, a sign, or an exponent. 0.0000000004s is 0.4 ns and comes out
    // as 0, and 10000000000s is 10^19 ns, beyond what int64_t holds.
    const std::vector<std::pair<const char*, std::optional<int64_t>>> cases = {
        {"7ns", 7},
        {"20us", 20'000},
        {"250ms", 250'000'000},
        {"1.5s", 1'500'000'000},
        {"0s", 0},
        {"0.0000000004s", 0},
        {"12", std::nullopt},
        {"s", std::nullopt},
        {"1.5 s", std::nullopt},
        {"-2ms", std::nullopt},
        {"1e3ms", std::nullopt},
        {"10000000000s", std::nullopt},
    };
    for(const auto& [text, expected] : cases)
    {
        EXPECT_EQ(RenderCommandLine::ParseTime(text), expected) << text;
    }
}

} // namespace
} // namespace orle::render_tool
