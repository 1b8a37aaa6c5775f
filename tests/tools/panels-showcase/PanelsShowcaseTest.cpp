#include "ShowcaseProcess.h"
#include "Support/PngFile.h"
#include "Support/XvfbServer.h"
#include "WindowTools.h"
#include "XwdImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orle::panels_showcase_test
{
namespace
{

using vulkan_view_demo_test::GetScreenArea;
using vulkan_view_demo_test::ScreenArea;
using vulkan_view_demo_test::XwdImage;

constexpr uint32_t kScreenWidth = 1920;
constexpr uint32_t kScreenHeight = 1080;
// What the showcase's render thread clears the timeline's output to.
constexpr uint32_t kClearColour = 0xD02090;
// The timeline view in a session view of 1280 x 720 with the shipped theme: the centre column is 1280 - 2 x 256
// wide; its height is 720 less the selection panel (220), the tab bar (26) and the timeline's toolbar (30).
constexpr int kViewWidth = 768;
constexpr int kViewHeight = 444;
constexpr auto kPictureWait = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// The area of the latest "ViewBounds x y width height" line.
std::optional<ScreenArea> FindLatestBounds(const std::vector<std::string>& lines)
{
    std::optional<ScreenArea> latest;
    for(const std::string& line : lines)
    {
        std::istringstream fields(line);
        std::string event;
        ScreenArea area;
        if(fields >> event >> area.x >> area.y >> area.width >> area.height && event == "ViewBounds")
        {
            latest = area;
        }
    }
    return latest;
}

// The clear colour on every pixel of the area and on none of the one-pixel ring around it.
::testing::AssertionResult ShowsClearColourExactlyOver(const XwdImage& image, const ScreenArea& area)
{
    for(int y = area.y - 1; y <= area.y + area.height; ++y)
    {
        for(int x = area.x - 1; x <= area.x + area.width; ++x)
        {
            if(!image.Contains(x, y))
            {
                continue;
            }
            const bool inside = x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
            const bool cleared = image.PixelAt(uint32_t(x), uint32_t(y)) == kClearColour;
            if(inside != cleared)
            {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") "
                       << (inside ? "inside the view is not" : "outside the view is") << " the clear colour";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(PanelsShowcaseTest, TheTimelinesClearColourFillsExactlyTheTimelineView)
{
    const std::unique_ptr<window_test::XvfbServer> server = window_test::XvfbServer::Start(kScreenWidth, kScreenHeight);
    ASSERT_NE(server, nullptr);
    const std::unique_ptr<ShowcaseProcess> showcase =
        ShowcaseProcess::Start(PANELS_SHOWCASE_PATH, server->GetDisplayName(), {"--intern-wm-atoms"});
    ASSERT_NE(showcase, nullptr) << "the showcase could not be started";

    const std::optional<std::string> window = showcase->WaitForLine("TopLevelWindow ");
    ASSERT_TRUE(window.has_value()) << showcase->GetErrorText();
    const std::optional<std::string> output = showcase->WaitForLine("TimelineOutput ");
    ASSERT_TRUE(output.has_value()) << showcase->GetErrorText();
    EXPECT_NE(*output, "TimelineOutput 0 0") << "the timeline announced no output";

    // The view may still move while the window settles: each capture is checked against the latest bounds.
    ::testing::AssertionResult picture = ::testing::AssertionFailure() << "no bounds reported, no screenshot taken";
    std::optional<XwdImage> capture;
    std::optional<ScreenArea> bounds;
    const auto deadline = std::chrono::steady_clock::now() + kPictureWait;
    while(!picture && std::chrono::steady_clock::now() < deadline)
    {
        bounds = FindLatestBounds(showcase->GetLines());
        capture = XwdImage::CaptureRoot(server->GetDisplayName());
        if(bounds.has_value() && capture.has_value())
        {
            picture = ShowsClearColourExactlyOver(*capture, *bounds);
        }
        if(!picture)
        {
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    ASSERT_TRUE(bounds.has_value()) << ::testing::PrintToString(showcase->GetLines());
    EXPECT_EQ(bounds->width, kViewWidth);
    EXPECT_EQ(bounds->height, kViewHeight);
    EXPECT_TRUE(picture) << "view at " << bounds->x << ", " << bounds->y << "\n" << showcase->GetErrorText();

    // The window and what is around it, for a person to look at.
    const std::optional<ScreenArea> area =
        GetScreenArea(server->GetDisplayName(), std::stoull(window->substr(window->find(' ') + 1)));
    if(capture.has_value() && area.has_value())
    {
        const std::vector<uint8_t> rgba =
            capture->CropRGBA(uint32_t(area->x), uint32_t(area->y), uint32_t(area->width), uint32_t(area->height));
        EXPECT_TRUE(image_test::SaveTestImage("PanelsShowcase", uint32_t(area->width), uint32_t(area->height), rgba));
    }

    EXPECT_EQ(showcase->Quit(), std::optional<int>(0)) << showcase->GetErrorText();
    const std::string errors = showcase->GetErrorText();
    EXPECT_EQ(errors.find("validation error"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("X Error"), std::string::npos) << errors;
}

} // namespace
} // namespace orle::panels_showcase_test
