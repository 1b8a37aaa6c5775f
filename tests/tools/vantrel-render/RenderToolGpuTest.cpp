#include "../../orle-gfx/Core/FileTestSupport.h"

#include "RenderTheme.h"
#include "RenderTool.h"

#include "Support/PngFile.h"

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orle::render_tool
{
namespace
{

constexpr uint32_t kWidth = 1000;
constexpr uint32_t kHeight = 300;

// One channel over 1 s .. 8 s, drawn over 0 .. 10 s on 1000 pixels: 100 pixels a second. "Work" covers the columns
// 200 to 599 in the lowest lane of the first row; the data band runs from column 100 to 799.
constexpr const char* kFixture = R"({
    "channels": [ { "id": 1, "name": "Main", "colour": "#3070FF" } ],
    "activities": [
        { "channel": 1, "name": "Early", "start": 1000000000, "end": 1200000000, "colour": "#40C040" },
        { "channel": 1, "name": "Work", "start": 2000000000, "end": 6000000000, "colour": "#FF0000" },
        { "channel": 1, "name": "Late", "start": 7500000000, "end": 8000000000, "colour": "#40C040" }
    ],
    "markers": [ { "time": 3000000000, "text": "Loaded" } ]
})";

// The row under the 24-pixel time bar is 144 high, its last line the separator; its lowest lane holds the 24 lines
// above that. The lane's second and last lines are clear of the bars' edge shading and of their names.
constexpr uint32_t kLaneTop = 24 + 143 - 24;
constexpr std::array<uint32_t, 2> kBarLines = {kLaneTop + 1, kLaneTop + 23};
// A line of the rows' area below the row, where only the band and the clear colour lie.
constexpr uint32_t kBelowRows = 250;

struct Rgb
{
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const Rgb&) const = default;
    friend std::ostream& operator<<(std::ostream& stream, const Rgb& rgb)
    {
        return stream << "(" << rgb.red << ", " << rgb.green << ", " << rgb.blue << ")";
    }
};

[[nodiscard]] Rgb OfLayer(uint32_t argb)
{
    return {int((argb >> 16) & 0xFFu), int((argb >> 8) & 0xFFu), int(argb & 0xFFu)};
}

// The data band is Layer0; around it the timeline clears to Layer0 with each byte × 10 / 13.
const Rgb kBand = OfLayer(RenderTheme::kLayers[0]);
const Rgb kClear = {kBand.red * 10 / 13, kBand.green * 10 / 13, kBand.blue * 10 / 13};

// A decoded picture: RGBA rows from the top.
struct Picture
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    [[nodiscard]] Rgb At(uint32_t x, uint32_t y) const
    {
        const size_t index = (size_t(y) * width + x) * 4;
        return {rgba[index], rgba[index + 1], rgba[index + 2]};
    }
};

[[nodiscard]] std::optional<Picture> ReadPng(const std::string& path)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(png_image_begin_read_from_file(&image, path.c_str()) == 0)
    {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Picture picture{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if(png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) == 0)
    {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

// The RGBA TIFF the core library writes: little-endian, one IFD, the pixels in one strip.
[[nodiscard]] std::optional<Picture> ReadTiff(const std::string& path)
{
    const std::string bytes = files_test::TemporaryFolder::ReadFile(path);
    const auto u16 = [&](size_t at)
    {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
    };
    const auto u32 = [&](size_t at)
    {
        return u16(at) | u16(at + 2) << 16;
    };
    if(bytes.size() < 8 || bytes.compare(0, 4, std::string("II*\0", 4)) != 0)
    {
        return std::nullopt;
    }
    const size_t ifd = u32(4);
    Picture picture;
    size_t strip = 0;
    for(uint32_t entry = 0; entry < u16(ifd); ++entry)
    {
        const size_t at = ifd + 2 + entry * 12;
        const uint32_t value = u16(at + 2) == 3 ? u16(at + 8) : u32(at + 8);
        switch(u16(at))
        {
            case 256:
                picture.width = value;
                break;
            case 257:
                picture.height = value;
                break;
            case 273:
                strip = value;
                break;
            default:
                break;
        }
    }
    const size_t size = size_t(picture.width) * picture.height * 4;
    if(strip == 0 || strip + size > bytes.size())
    {
        return std::nullopt;
    }
    picture.rgba.assign(bytes.begin() + std::ptrdiff_t(strip), bytes.begin() + std::ptrdiff_t(strip + size));
    return picture;
}

// The render command run in this process, on the software GPU with validation, with the build's shader folder.
class RenderToolGpuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.GetPath().empty());
        m_folder.WriteFile("fixture.json", kFixture);
    }

    // Runs the command; its exit status, with what it printed to standard error in m_errors.
    int Run(std::vector<std::string> arguments)
    {
        arguments.push_back("--shader-folder");
        arguments.push_back(VANTREL_SHIPPED_SHADER_FOLDER);
        std::ostringstream out;
        std::ostringstream err;
        const int status = RenderTool::Run(arguments, out, err);
        m_errors = err.str();
        return status;
    }

    // The fixture drawn over 0 .. 10 s at 1000 x 300, with the extra arguments, into the named file.
    int RenderFixture(const std::string& output, std::vector<std::string> extra = {})
    {
        std::vector<std::string> arguments = {
            "--fixture", m_folder / "fixture.json", "--output", output, "--size", "1000x300", "--span", "0s:10s"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Run(arguments);
    }

    // The file names in the folder, so that a test can see that a refused render left nothing behind.
    [[nodiscard]] std::vector<std::string> ListFolder() const
    {
        std::vector<std::string> names;
        for(const auto& entry : std::filesystem::directory_iterator(m_folder.GetPath()))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static void SavePicture(const std::string& name, const Picture& picture)
    {
        EXPECT_TRUE(image_test::SaveTestImage(name, picture.width, picture.height, picture.rgba)) << name;
    }

    files_test::TemporaryFolder m_folder;
    std::string m_errors;
};

TEST_F(RenderToolGpuTest, ABadInputGivesAMessageAFailingStatusAndNoPicture)
{
    m_folder.WriteFile("broken.json", "{ \"channels\": [ ");
    m_folder.WriteFile("undeclared.json", R"({ "activities": [ { "channel": 4, "name": "a", "start": 0 } ] })");
    m_folder.WriteFile("notatrace.json", "this is no trace");
    m_folder.WriteFile("bad-script.txt", "move 10 10\npress left 10\n");
    m_folder.WriteFile("plain-file", "x");
    std::filesystem::create_directory(m_folder / "a-folder.png");
    const std::string fixture = m_folder / "fixture.json";
    const std::string output = m_folder / "out.png";

    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string message; // a part of the complaint
    };
    const std::vector<Case> cases = {
        {"unknown option", {"--fixture", fixture, "--output", output, "--colour", "red"}, 2, "colour"},
        {"missing fixture",
         {"--fixture", m_folder / "none.json", "--output", output},
         1,
         "cannot read the fixture '" + m_folder / "none.json" + "'"},
        {"fixture not JSON", {"--fixture", m_folder / "broken.json", "--output", output}, 1, "not JSON"},
        {"fixture with an undeclared channel",
         {"--fixture", m_folder / "undeclared.json", "--output", output},
         1,
         "activities[0]: channel 4 is not declared"},
        {"missing trace", {"--trace", m_folder / "none.json", "--output", output}, 1, "there is no trace file"},
        {"trace that does not read",
         {"--trace", m_folder / "notatrace.json", "--output", output},
         1,
         "could not be read"},
        {"session that is no archive", {"--session", m_folder / "plain-file", "--output", output}, 1, "is neither"},
        {"bad size", {"--fixture", fixture, "--output", output, "--size", "1000x0"}, 2, "--size"},
        {"bad scale", {"--fixture", fixture, "--output", output, "--scale", "0"}, 2, "--scale"},
        {"bad span", {"--fixture", fixture, "--output", output, "--span", "3s:2s"}, 2, "must end after it starts"},
        {"bad script line",
         {"--fixture", fixture, "--output", output, "--script", m_folder / "bad-script.txt"},
         1,
         "line 2: press takes <left|right|middle> <x> <y>"},
        {"missing script",
         {"--fixture", fixture, "--output", output, "--script", m_folder / "none.txt"},
         1,
         "cannot read the script"},
        {"row the session lacks",
         {"--fixture", fixture, "--output", output, "--rows", "channel:9"},
         1,
         "the session has no channel 9"},
        {"output in a missing folder",
         {"--fixture", fixture, "--output", m_folder / "none/out.png"},
         1,
         "does not exist"},
        {"output under a file",
         {"--fixture", fixture, "--output", m_folder / "plain-file/out.png"},
         1,
         "does not exist"},
        {"output that is a folder", {"--fixture", fixture, "--output", m_folder / "a-folder.png"}, 1, "is a folder"},
        {"session saved over a folder",
         {"--fixture", fixture, "--output", output, "--save-session", m_folder / "a-folder.png"},
         1,
         "it exists already"},
        {"session saved into a missing folder",
         {"--fixture", fixture, "--output", output, "--save-session", m_folder / "none/session"},
         1,
         "does not exist"},
        {"output of an unknown kind",
         {"--fixture", fixture, "--output", m_folder / "out.bmp"},
         2,
         "must end in .png, .tif or .tiff"},
    };
    const std::vector<std::string> before = ListFolder();
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Run(test.arguments), test.status);
        EXPECT_TRUE(m_errors.starts_with("vantrel-render: ")) << m_errors;
        EXPECT_NE(m_errors.find(test.message), std::string::npos) << m_errors;
        EXPECT_EQ(ListFolder(), before);
    }
}

TEST_F(RenderToolGpuTest, AFixtureIsDrawnToPngAndTiffAtItsSize)
{
    struct Case
    {
        const char* file;
        std::optional<Picture> (*read)(const std::string&);
    };
    for(const Case& test : {Case{"timeline.png", &ReadPng}, Case{"timeline.tiff", &ReadTiff}})
    {
        SCOPED_TRACE(test.file);
        ASSERT_EQ(RenderFixture(m_folder / test.file), 0) << m_errors;
        const std::optional<Picture> picture = test.read(m_folder / test.file);
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(picture->width, kWidth);
        ASSERT_EQ(picture->height, kHeight);
        SavePicture(std::string("RenderTool-") + test.file, *picture);

        // The band from column 100 to 799 on the clear colour.
        for(const auto& [x, expected] : std::vector<std::pair<uint32_t, Rgb>>{
                {0, kClear}, {99, kClear}, {100, kBand}, {450, kBand}, {799, kBand}, {800, kClear}, {999, kClear}})
        {
            EXPECT_EQ(picture->At(x, kBelowRows), expected) << x;
        }
        // "Work" over columns 200 to 599 in the lowest lane, the band on either side of it.
        for(const uint32_t y : kBarLines)
        {
            EXPECT_EQ(picture->At(199, y), kBand) << y;
            EXPECT_EQ(picture->At(600, y), kBand) << y;
            for(const uint32_t x : {200u, 300u, 599u})
            {
                EXPECT_NE(picture->At(x, y), kBand) << x << ", " << y;
                // Red, blended toward white by the store: its red stays the largest.
                EXPECT_GT(picture->At(x, y).red, picture->At(x, y).blue) << x << ", " << y;
            }
        }
        // Nothing of the bar in the lane above it.
        EXPECT_EQ(picture->At(400, kLaneTop - 2), kBand);
    }
}

TEST_F(RenderToolGpuTest, ASavedSessionDrawsAsTheInputItWasLoadedFrom)
{
    ASSERT_EQ(RenderFixture(m_folder / "loaded.png", {"--save-session", m_folder / "session"}), 0) << m_errors;
    ASSERT_TRUE(std::filesystem::is_regular_file(m_folder / "session/LiveActivityChannels.bin"));
    ASSERT_EQ(Run({"--session", m_folder / "session", "--output", m_folder / "reopened.png", "--size", "1000x300",
                   "--span", "0s:10s"}),
              0)
        << m_errors;

    const std::optional<Picture> loaded = ReadPng(m_folder / "loaded.png");
    const std::optional<Picture> reopened = ReadPng(m_folder / "reopened.png");
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->rgba, loaded->rgba);
}

TEST_F(RenderToolGpuTest, APanScriptMovesTheTimelineByTheDrag)
{
    m_folder.WriteFile("pan.txt", "# drag the timeline 200 pixels to the left\n"
                                  "press left 600 250\nmove 400 250\nrelease left 400 250\n");
    ASSERT_EQ(RenderFixture(m_folder / "pan.png", {"--tool", "pan", "--script", m_folder / "pan.txt"}), 0) << m_errors;
    const std::optional<Picture> picture = ReadPng(m_folder / "pan.png");
    ASSERT_TRUE(picture.has_value());
    SavePicture("RenderTool-pan", *picture);

    // The time under the pointer stays under it: everything 2 s (200 pixels) to the left. The band now ends at
    // column 599 and "Work" covers columns 0 to 399.
    EXPECT_EQ(picture->At(599, kBelowRows), kBand);
    EXPECT_EQ(picture->At(600, kBelowRows), kClear);
    for(const uint32_t y : kBarLines)
    {
        EXPECT_NE(picture->At(0, y), kBand) << y;
        EXPECT_NE(picture->At(399, y), kBand) << y;
        EXPECT_EQ(picture->At(400, y), kBand) << y;
    }
}

TEST_F(RenderToolGpuTest, ABoxSelectScriptHighlightsWhatItCovers)
{
    ASSERT_EQ(RenderFixture(m_folder / "plain.png"), 0) << m_errors;
    m_folder.WriteFile("select.txt", "press left 300 150\nmove 350 160\nrelease left 350 160\n");
    ASSERT_EQ(RenderFixture(m_folder / "selected.png", {"--script", m_folder / "select.txt"}), 0) << m_errors;
    const std::optional<Picture> plain = ReadPng(m_folder / "plain.png");
    const std::optional<Picture> selected = ReadPng(m_folder / "selected.png");
    ASSERT_TRUE(plain.has_value());
    ASSERT_TRUE(selected.has_value());
    SavePicture("RenderTool-selected", *selected);

    // "Work", under the box, keeps its colour; "Early" and "Late", outside it, are dimmed; the band stays.
    const auto brightness = [](const Rgb& rgb)
    {
        return rgb.red + rgb.green + rgb.blue;
    };
    EXPECT_EQ(selected->At(250, kBarLines[0]), plain->At(250, kBarLines[0]));
    EXPECT_NE(plain->At(110, kBarLines[0]), kBand);
    EXPECT_LT(brightness(selected->At(110, kBarLines[0])), brightness(plain->At(110, kBarLines[0])));
    EXPECT_LT(brightness(selected->At(780, kBarLines[0])), brightness(plain->At(780, kBarLines[0])));
    EXPECT_EQ(selected->At(650, kBarLines[0]), kBand);
    EXPECT_EQ(selected->At(450, kBelowRows), kBand);
}

TEST_F(RenderToolGpuTest, TheHotPathAndTheLoadingViewAreDrawn)
{
    for(const char* view : {"hotpath", "loading"})
    {
        SCOPED_TRACE(view);
        const std::string file = m_folder / (std::string(view) + ".png");
        ASSERT_EQ(RenderFixture(file, {"--view", view, "--scale", "2"}), 0) << m_errors;
        const std::optional<Picture> picture = ReadPng(file);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, kWidth);
        EXPECT_EQ(picture->height, kHeight);
        SavePicture(std::string("RenderTool-") + view, *picture);
        // Each draws more than its background.
        bool varied = false;
        for(uint32_t y = 0; y < kHeight && !varied; y += 3)
        {
            for(uint32_t x = 0; x < kWidth && !varied; x += 3)
            {
                varied = picture->At(x, y) != picture->At(0, 0);
            }
        }
        EXPECT_TRUE(varied);
    }
}

} // namespace
} // namespace orle::render_tool
