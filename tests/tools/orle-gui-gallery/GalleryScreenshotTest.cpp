#include "Support/XvfbServer.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace orle
{
namespace
{

constexpr uint32_t kScreenWidth = 1280;
constexpr uint32_t kScreenHeight = 800;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
// How long the gallery gets to show its window, and the popup to appear after the click.
constexpr auto kWindowWait = std::chrono::seconds(30);
constexpr int kPopupAttempts = 25;
constexpr auto kPopupInterval = std::chrono::milliseconds(200);

// The gallery started with its layout report, ended by its process id when the test ends.
class GalleryProcess
{
public:
    explicit GalleryProcess(const std::string& layoutFile)
    {
        const char* arguments[] = {ORLE_GUI_GALLERY_PATH, "--intern-wm-atoms", "--layout-file", layoutFile.c_str(),
                                   nullptr};
        if(posix_spawn(&m_pid, ORLE_GUI_GALLERY_PATH, nullptr, nullptr, const_cast<char**>(arguments), environ) != 0)
        {
            m_pid = -1;
        }
    }

    ~GalleryProcess()
    {
        if(m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    GalleryProcess(const GalleryProcess&) = delete;
    GalleryProcess& operator=(const GalleryProcess&) = delete;

    [[nodiscard]] bool IsRunning() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// A fresh folder under the temporary directory, removed with what it holds.
class ScratchFolder
{
public:
    ScratchFolder()
        : m_folder(
              juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("orle-gallery", ""))
    {
        m_created = m_folder.createDirectory().wasOk();
    }

    ~ScratchFolder() { m_folder.deleteRecursively(); }

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] bool IsValid() const { return m_created; }
    [[nodiscard]] juce::File GetChildFile(const char* name) const { return m_folder.getChildFile(name); }

private:
    juce::File m_folder;
    bool m_created = false;
};

// The screen area of the named part in the gallery's layout report ("name x y width height" lines); empty when the
// report does not name it.
juce::Rectangle<int> FindArea(const std::string& report, const std::string& name)
{
    std::istringstream lines(report);
    std::string line;
    while(std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string field;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        if(fields >> field >> x >> y >> width >> height && field == name)
        {
            return {x, y, width, height};
        }
    }
    return {};
}

// The whole screen as import captures it, or an invalid image.
juce::Image CaptureScreen(const std::string& path)
{
    if(std::system(("import -window root " + path).c_str()) != 0)
    {
        return {};
    }
    return juce::ImageFileFormat::loadFrom(juce::File(path));
}

// ARGB of a screen pixel (opaque: the screen has no alpha).
uint32_t PixelAt(const juce::Image& image, juce::Point<int> position)
{
    return image.getPixelAt(position.x, position.y).withAlpha(1.0f).getARGB();
}

::testing::AssertionResult AllPixelsAre(const juce::Image& image, juce::Rectangle<int> area, uint32_t expected)
{
    for(int y = area.getY(); y < area.getBottom(); ++y)
    {
        for(int x = area.getX(); x < area.getRight(); ++x)
        {
            const uint32_t actual = PixelAt(image, {x, y});
            if(actual != expected)
            {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << juce::String::toHexString(actual) << ", expected "
                       << juce::String::toHexString(expected);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(GalleryScreenshotTest, AClickOnTheMenuBarOpensItsFirstMenuInThePopupColourBelowTheLinedBar)
{
    const std::unique_ptr<window_test::XvfbServer> server = window_test::XvfbServer::Start(kScreenWidth, kScreenHeight);
    ASSERT_NE(server, nullptr);
    setenv("DISPLAY", server->GetDisplayName().c_str(), 1);

    const ScratchFolder folder;
    ASSERT_TRUE(folder.IsValid());
    const juce::File layoutFile = folder.GetChildFile("layout.txt");
    std::string screenshot = folder.GetChildFile("GalleryMenu.png").getFullPathName().toStdString();
    if(const char* imageFolder = std::getenv("ORLE_TEST_IMAGE_DIR"))
    {
        screenshot = std::string(imageFolder) + "/GalleryMenu.png";
    }

    GalleryProcess gallery(layoutFile.getFullPathName().toStdString());
    const auto deadline = std::chrono::steady_clock::now() + kWindowWait;
    while(!layoutFile.existsAsFile() && gallery.IsRunning() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(layoutFile.existsAsFile()) << "the gallery reported no layout";
    const std::string report = layoutFile.loadFileAsString().toStdString();
    const juce::Rectangle<int> menuBar = FindArea(report, "menubar");
    ASSERT_FALSE(menuBar.isEmpty()) << report;
    ASSERT_TRUE(juce::Rectangle<int>(0, 0, kScreenWidth, kScreenHeight).contains(menuBar)) << report;

    // Just inside the top left corner of the first menu, below its name: left of every item's text.
    const juce::Rectangle<int> popupCorner(menuBar.getX() + 3, menuBar.getBottom() + 3, 6, 6);
    const UITheme& theme = UITheme::GetInstance();
    const uint32_t barColour = theme.layerColors[5];
    const uint32_t popupColour = theme.layerColors[6];
    ASSERT_NE(barColour, popupColour);

    const juce::Image before = CaptureScreen(screenshot);
    ASSERT_TRUE(before.isValid());
    EXPECT_FALSE(AllPixelsAre(before, popupCorner, popupColour)) << "a popup before the click";

    const juce::Point<int> firstMenu(menuBar.getX() + 12, menuBar.getCentreY());
    const std::string click =
        "xdotool mousemove " + std::to_string(firstMenu.x) + " " + std::to_string(firstMenu.y) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0) << click;

    juce::Image after;
    for(int attempt = 0; attempt < kPopupAttempts; ++attempt)
    {
        std::this_thread::sleep_for(kPopupInterval);
        after = CaptureScreen(screenshot);
        if(after.isValid() && AllPixelsAre(after, popupCorner, popupColour))
        {
            break;
        }
    }
    ASSERT_TRUE(after.isValid());
    EXPECT_TRUE(AllPixelsAre(after, popupCorner, popupColour));

    // Right of the three menu names: the bar's own colour above its one-pixel black bottom line, which also runs
    // under the open menu's name.
    const int barEnd = menuBar.getRight() - 20;
    EXPECT_TRUE(AllPixelsAre(after, {barEnd, menuBar.getY() + 2, 10, menuBar.getHeight() - 4}, barColour));
    EXPECT_TRUE(AllPixelsAre(after, {barEnd, menuBar.getBottom() - 1, 10, 1}, kOpaqueBlack));
    EXPECT_TRUE(AllPixelsAre(after, {menuBar.getX() + 1, menuBar.getBottom() - 1, 4, 1}, kOpaqueBlack));
    EXPECT_TRUE(gallery.IsRunning());
}

} // namespace
} // namespace orle
