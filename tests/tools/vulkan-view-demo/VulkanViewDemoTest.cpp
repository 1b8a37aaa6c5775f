#include "DemoProcess.h"
#include "Support/PngFile.h"
#include "Support/XvfbServer.h"
#include "WindowTools.h"
#include "XwdImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orle::vulkan_view_demo_test
{

void PrintTo(const ScreenArea& area, std::ostream* stream)
{
    *stream << area.width << "x" << area.height << "+" << area.x << "+" << area.y;
}

namespace
{

constexpr uint32_t kScreenWidth = 1920;
constexpr uint32_t kScreenHeight = 1080;
// What the demo's render thread clears the view's output to.
constexpr uint32_t kClearColour = 0x20A040;
// The output window's title: the view's name is "demo view".
constexpr const char* kOutputWindowName = "VulkanView - demo view";
// How long a picture or a window state gets to come about, and how often it is looked at meanwhile.
constexpr auto kStateWait = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// The area of a "ViewBounds x y width height" line.
std::optional<ScreenArea> ParseBounds(const std::string& line)
{
    std::istringstream fields(line);
    std::string event;
    ScreenArea area;
    if(fields >> event >> area.x >> area.y >> area.width >> area.height && event == "ViewBounds")
    {
        return area;
    }
    return std::nullopt;
}

// Index and generation of an "OutputCreated i g" or "OutputDestroyed i g" line.
std::pair<uint64_t, uint64_t> ParseOutputId(const std::string& line)
{
    std::istringstream fields(line);
    std::string event;
    std::pair<uint64_t, uint64_t> id;
    fields >> event >> id.first >> id.second;
    return id;
}

std::string IdText(const std::string& line)
{
    return line.substr(line.find(' ') + 1);
}

size_t CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t count = 0;
    for(const std::string& line : lines)
    {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// The clear colour on every pixel of the area and on none of the one-pixel ring around it (where it lies on the
// screen).
::testing::AssertionResult ShowsClearColourExactlyOver(const XwdImage& image, const ScreenArea& area)
{
    for(int y = area.y; y < area.y + area.height; ++y)
    {
        for(int x = area.x; x < area.x + area.width; ++x)
        {
            if(!image.Contains(x, y) || image.PixelAt(uint32_t(x), uint32_t(y)) != kClearColour)
            {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") inside the view is not the clear colour";
            }
        }
    }
    for(int y = area.y - 1; y <= area.y + area.height; ++y)
    {
        for(int x = area.x - 1; x <= area.x + area.width; ++x)
        {
            const bool ring =
                y == area.y - 1 || y == area.y + area.height || x == area.x - 1 || x == area.x + area.width;
            if(ring && image.Contains(x, y) && image.PixelAt(uint32_t(x), uint32_t(y)) == kClearColour)
            {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") outside the view has the clear colour";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Runs xdotool on the display.
bool RunXdotool(const std::string& displayName, const std::string& arguments)
{
    return RunCommand("DISPLAY=" + displayName + " xdotool " + arguments);
}

// Polls `state` until it holds or kStateWait passed; true when it held.
bool WaitUntil(const std::function<bool()>& state)
{
    const auto deadline = std::chrono::steady_clock::now() + kStateWait;
    while(!state())
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

// The demo on a private 1920x1080x24 X server of each test's own, without a window manager. The demo runs with the
// validation layer on, and every test looks at its standard error for validation errors and X errors at the end.
class VulkanViewDemoTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if(m_demo != nullptr)
        {
            const std::string errors = m_demo->GetErrorText();
            EXPECT_EQ(errors.find("validation error"), std::string::npos) << errors;
            EXPECT_EQ(errors.find("X Error"), std::string::npos) << errors;
            EXPECT_EQ(errors.find("X error"), std::string::npos) << errors;
        }
        m_demo.reset();
        m_server.reset();
    }

    // Starts the server and the demo with the arguments, and waits for the demo's top-level window.
    void StartDemo(std::vector<std::string> arguments = {})
    {
        m_server = window_test::XvfbServer::Start(kScreenWidth, kScreenHeight);
        ASSERT_NE(m_server, nullptr);
        arguments.insert(arguments.begin(), "--intern-wm-atoms");
        m_demo = DemoProcess::Start(m_server->GetDisplayName(), arguments);
        ASSERT_NE(m_demo, nullptr) << "the demo could not be started";
        const std::optional<DemoProcess::Line> window = m_demo->WaitForLine("TopLevelWindow ");
        ASSERT_TRUE(window.has_value()) << m_demo->GetErrorText();
        m_topLevel = std::stoull(window->text.substr(window->text.find(' ') + 1));
    }

    // Waits for the demo to make the view's output, and for its first picture over the view; returns the view's
    // area. Fails the test otherwise.
    ScreenArea WaitForFirstPicture()
    {
        const std::optional<DemoProcess::Line> created = m_demo->WaitForLine("OutputCreated ");
        EXPECT_TRUE(created.has_value()) << m_demo->GetErrorText();
        const ScreenArea area = GetLatestBounds();
        EXPECT_TRUE(WaitForPicture(area));
        return area;
    }

    // The area of the latest "ViewBounds" line once the demo handled every command before (the reply to "sync").
    ScreenArea GetLatestBounds()
    {
        const size_t from = m_demo->GetLines().size();
        EXPECT_TRUE(m_demo->Send("sync"));
        EXPECT_TRUE(m_demo->WaitForLine("Synced", from).has_value()) << m_demo->GetErrorText();
        std::optional<ScreenArea> latest;
        for(const std::string& line : m_demo->GetLines())
        {
            if(std::optional<ScreenArea> area = ParseBounds(line))
            {
                latest = area;
            }
        }
        EXPECT_TRUE(latest.has_value());
        return latest.value_or(ScreenArea{});
    }

    // Waits until the latest "ViewBounds" line reports `expected`.
    [[nodiscard]] bool WaitForBounds(const ScreenArea& expected)
    {
        return WaitUntil([&] { return GetLatestBounds() == expected; });
    }

    // Captures the screen until it shows the clear colour over exactly the area; the last capture's result when the
    // time ran out.
    ::testing::AssertionResult WaitForPicture(const ScreenArea& area)
    {
        ::testing::AssertionResult result = ::testing::AssertionFailure() << "no screenshot could be taken";
        (void)WaitUntil(
            [&]
            {
                const std::optional<XwdImage> image = XwdImage::CaptureRoot(m_server->GetDisplayName());
                if(image.has_value())
                {
                    result = ShowsClearColourExactlyOver(*image, area);
                    m_lastCapture = image;
                }
                return bool(result);
            });
        return result;
    }

    [[nodiscard]] bool RunXdotool(const std::string& arguments) const
    {
        return vulkan_view_demo_test::RunXdotool(m_server->GetDisplayName(), arguments);
    }

    [[nodiscard]] std::optional<uint64_t> FindOutputWindow() const
    {
        return FindWindowByName(m_server->GetDisplayName(), kOutputWindowName);
    }

    [[nodiscard]] bool WaitForMapState(uint64_t window, const std::string& state) const
    {
        return WaitUntil([&] { return GetMapState(m_server->GetDisplayName(), window) == state; });
    }

    // Waits for the demo to end and checks that it ended well: status 0 after it destroyed the view's output.
    void ExpectCleanExit()
    {
        const std::optional<int> status = m_demo->WaitForExit();
        ASSERT_TRUE(status.has_value()) << "the demo did not end";
        EXPECT_EQ(*status, 0) << m_demo->GetErrorText();
        const std::vector<std::string> lines = m_demo->GetLines();
        EXPECT_EQ(CountLinesStartingWith(lines, "OutputCreated "), 1u);
        EXPECT_EQ(CountLinesStartingWith(lines, "OutputDestroyed "), 1u);
    }

    std::unique_ptr<window_test::XvfbServer> m_server;
    std::unique_ptr<DemoProcess> m_demo;
    uint64_t m_topLevel = 0;
    std::optional<XwdImage> m_lastCapture;
};

// Something that changes the demo's window: a command or an X request of another client, given the demo, the
// display and the top-level window.
using WindowChange = std::function<bool(DemoProcess& demo, const std::string& displayName, uint64_t window)>;

// A change of the layout, and where the view must be afterwards given its area and the top-level window's before.
struct LayoutCase
{
    const char* name;
    WindowChange change;
    std::function<ScreenArea(const ScreenArea& view, const ScreenArea& window)> expected;
};

void PrintTo(const LayoutCase& layoutCase, std::ostream* stream)
{
    *stream << layoutCase.name;
}

class VulkanViewDemoLayoutTest : public VulkanViewDemoTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(VulkanViewDemoLayoutTest, TheClearColourFillsExactlyTheViewsRectangle)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    const ScreenArea before = WaitForFirstPicture();
    const std::optional<ScreenArea> window = GetScreenArea(m_server->GetDisplayName(), m_topLevel);
    ASSERT_TRUE(window.has_value());

    ASSERT_TRUE(GetParam().change(*m_demo, m_server->GetDisplayName(), m_topLevel));
    const ScreenArea expected = GetParam().expected(before, *window);
    ASSERT_TRUE(WaitForBounds(expected)) << ::testing::PrintToString(expected) << " never reported; the view was at "
                                         << ::testing::PrintToString(before) << " in the window at "
                                         << ::testing::PrintToString(*window) << ", now the window is at "
                                         << ::testing::PrintToString(
                                                GetScreenArea(m_server->GetDisplayName(), m_topLevel))
                                         << "\n"
                                         << ::testing::PrintToString(m_demo->GetLines());
    EXPECT_TRUE(WaitForPicture(expected));

    if(m_lastCapture.has_value() && std::string(GetParam().name) == "AtStart")
    {
        // The top-level window and what is around it, for a person to look at.
        const std::vector<uint8_t> rgba = m_lastCapture->CropRGBA(uint32_t(window->x), uint32_t(window->y),
                                                                  uint32_t(window->width), uint32_t(window->height));
        EXPECT_TRUE(
            image_test::SaveTestImage("VulkanViewDemo", uint32_t(window->width), uint32_t(window->height), rgba));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, VulkanViewDemoLayoutTest,
    ::testing::Values(
        LayoutCase{"AtStart", [](DemoProcess&, const std::string&, uint64_t) { return true; },
                   [](const ScreenArea& view, const ScreenArea&)
                   {
                       return view;
                   }},
        // Without a window manager xdotool moves and resizes the top-level window itself.
        LayoutCase{"TopLevelWindowMoved",
                   [](DemoProcess&, const std::string& displayName, uint64_t window)
                   { return RunXdotool(displayName, "windowmove " + std::to_string(window) + " 420 260"); },
                   [](const ScreenArea& view, const ScreenArea& window)
                   {
                       return ScreenArea{view.x + 420 - window.x, view.y + 260 - window.y, view.width, view.height};
                   }},
        LayoutCase{
            "TopLevelWindowResized",
            [](DemoProcess&, const std::string& displayName, uint64_t window)
            { return RunXdotool(displayName, "windowsize " + std::to_string(window) + " 1300 850"); },
            [](const ScreenArea& view, const ScreenArea& window)
            {
                return ScreenArea{view.x, view.y, view.width + 1300 - window.width, view.height + 850 - window.height};
            }},
        LayoutCase{"ViewResized",
                   [](DemoProcess& demo, const std::string&, uint64_t) { return demo.Send("resize-view 333 211"); },
                   [](const ScreenArea& view, const ScreenArea&)
                   {
                       return ScreenArea{view.x, view.y, 333, 211};
                   }}),
    [](const ::testing::TestParamInfo<LayoutCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(VulkanViewDemoTest, HidingTheParentUnmapsTheOutputWindowAndShowingItMapsTheSameOutputAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    const ScreenArea view = WaitForFirstPicture();
    const std::optional<uint64_t> output = FindOutputWindow();
    ASSERT_TRUE(output.has_value()) << "no window named " << kOutputWindowName;
    EXPECT_TRUE(WaitForMapState(*output, "IsViewable"));

    ASSERT_TRUE(m_demo->Send("hide-parent"));
    EXPECT_TRUE(WaitForMapState(*output, "IsUnMapped"));

    ASSERT_TRUE(m_demo->Send("show-parent"));
    EXPECT_TRUE(WaitForMapState(*output, "IsViewable"));
    EXPECT_EQ(FindOutputWindow(), output) << "another output window";
    EXPECT_TRUE(WaitForPicture(view));

    EXPECT_EQ(GetLatestBounds(), view);
    const std::vector<std::string> lines = m_demo->GetLines();
    EXPECT_EQ(CountLinesStartingWith(lines, "OutputCreated "), 1u);
    EXPECT_EQ(CountLinesStartingWith(lines, "OutputDestroyed "), 0u);
    const std::optional<DemoProcess::Line> created = m_demo->WaitForLine("OutputCreated ");
    ASSERT_TRUE(created.has_value());
    EXPECT_NE(ParseOutputId(created->text).second, 0u) << created->text;
}

TEST_F(VulkanViewDemoTest, PointerMovesAndClicksOverTheViewReachItAtTheirPointInTheView)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    const ScreenArea view = WaitForFirstPicture();

    struct Point
    {
        const char* where;
        int x;
        int y;
    };
    const Point points[] = {
        {"centre", view.width / 2, view.height / 2},
        {"top left pixel", 0, 0},
        {"bottom right pixel", view.width - 1, view.height - 1},
        {"near the left edge", 3, view.height / 3},
    };
    for(const Point& point : points)
    {
        SCOPED_TRACE(point.where);
        const std::string local = std::to_string(point.x) + " " + std::to_string(point.y);
        const size_t from = m_demo->GetLines().size();
        ASSERT_TRUE(RunXdotool("mousemove " + std::to_string(view.x + point.x) + " " +
                               std::to_string(view.y + point.y) + " click 1"));
        const std::optional<DemoProcess::Line> move = m_demo->WaitForLine("mouseMove " + local, from);
        const std::optional<DemoProcess::Line> down = m_demo->WaitForLine("mouseDown " + local, from);
        const std::optional<DemoProcess::Line> up = m_demo->WaitForLine("mouseUp " + local, from);
        ASSERT_TRUE(move.has_value() && down.has_value() && up.has_value())
            << ::testing::PrintToString(m_demo->GetLines());
        EXPECT_LT(move->index, down->index);
        EXPECT_LT(down->index, up->index);
    }

    // Leaving the view by one pixel leaves the JUCE component too.
    const size_t from = m_demo->GetLines().size();
    ASSERT_TRUE(RunXdotool("mousemove " + std::to_string(view.x - 1) + " " + std::to_string(view.y + 5)));
    EXPECT_TRUE(m_demo->WaitForLine("mouseExit ", from).has_value()) << ::testing::PrintToString(m_demo->GetLines());
}

TEST_F(VulkanViewDemoTest, AViewLaidOutWithoutHeightMakesNoOutputUntilItGetsAHeight)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo({"--zero-height"}));
    const ScreenArea flat = GetLatestBounds();
    EXPECT_EQ(flat.height, 0);
    EXPECT_GT(flat.width, 0);
    EXPECT_EQ(CountLinesStartingWith(m_demo->GetLines(), "OutputCreated "), 0u);
    EXPECT_FALSE(FindOutputWindow().has_value());

    const size_t from = m_demo->GetLines().size();
    ASSERT_TRUE(m_demo->Send("restore-height"));
    const std::optional<DemoProcess::Line> created = m_demo->WaitForLine("OutputCreated ", from);
    ASSERT_TRUE(created.has_value()) << m_demo->GetErrorText();
    EXPECT_NE(ParseOutputId(created->text).second, 0u) << created->text;
    const ScreenArea view = GetLatestBounds();
    EXPECT_GT(view.height, 0);
    EXPECT_TRUE(WaitForPicture(view));
}

TEST_F(VulkanViewDemoTest, DestroyingTheViewWhileFramesRenderReportsItsOutputFirstAndTheDemoRunsOn)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    (void)WaitForFirstPicture();
    const std::optional<DemoProcess::Line> created = m_demo->WaitForLine("OutputCreated ");
    ASSERT_TRUE(created.has_value());
    ASSERT_TRUE(FindOutputWindow().has_value());

    const size_t from = m_demo->GetLines().size();
    ASSERT_TRUE(m_demo->Send("destroy-view"));
    ASSERT_TRUE(m_demo->Send("sync"));
    const std::optional<DemoProcess::Line> destroyed = m_demo->WaitForLine("OutputDestroyed ", from);
    const std::optional<DemoProcess::Line> synced = m_demo->WaitForLine("Synced", from);
    ASSERT_TRUE(destroyed.has_value() && synced.has_value()) << m_demo->GetErrorText();
    EXPECT_EQ(IdText(destroyed->text), IdText(created->text));
    EXPECT_LT(destroyed->index, synced->index);

    // The output window goes (at once, or once the frame that rendered into it ended) and the demo goes on.
    EXPECT_TRUE(WaitUntil([this] { return !FindOutputWindow().has_value(); }));
    const size_t later = m_demo->GetLines().size();
    ASSERT_TRUE(m_demo->Send("sync"));
    EXPECT_TRUE(m_demo->WaitForLine("Synced", later).has_value());

    ASSERT_TRUE(m_demo->Send("quit"));
    ExpectCleanExit();
}

// A way to close the demo's window while its render thread renders.
struct CloseCase
{
    const char* name;
    WindowChange close;
};

void PrintTo(const CloseCase& closeCase, std::ostream* stream)
{
    *stream << closeCase.name;
}

class VulkanViewDemoCloseTest : public VulkanViewDemoTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(VulkanViewDemoCloseTest, ClosingTheWindowWhileFramesRenderEndsTheDemoCleanly)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo());
    (void)WaitForFirstPicture();
    ASSERT_TRUE(GetParam().close(*m_demo, m_server->GetDisplayName(), m_topLevel));
    ExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(Closes, VulkanViewDemoCloseTest,
                         ::testing::Values(CloseCase{"QuitCommand",
                                                     [](DemoProcess& demo, const std::string&, uint64_t)
                                                     {
                                                         return demo.Send("quit");
                                                     }},
                                           CloseCase{"WindowManagersDeleteRequest",
                                                     [](DemoProcess&, const std::string& displayName, uint64_t window)
                                                     {
                                                         return SendDeleteRequest(displayName, window);
                                                     }}),
                         [](const ::testing::TestParamInfo<CloseCase>& testCase)
                         { return std::string(testCase.param.name); });

} // namespace
} // namespace orle::vulkan_view_demo_test
