/*
 * Tests the connection status panel, which shows a data server's description and status as a
 * two-line caption beside a toggle button used as an icon. A parameterized suite pushes each
 * status code through a snapshot and checks the caption and the button's toggle state. The other
 * tests cover several things: that the button's image matches the theme's icons, that a snapshot
 * holding the same state object is skipped, that Clear empties the panel, the layout at several
 * sizes and the painted colors. Helpers build snapshots and render drawables to images for pixel
 * comparison.
 */
#include "Panels/Status/ComponentConnectionStatus.h"

#include "State/StateSnapshot.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace orle
{
namespace
{

constexpr const char* kDescription = "Space Game\n10.0.0.7";
constexpr const char* kFirstLine = "Space Game @ 10.0.0.7";

// Each call makes a new shared DataServerState, so two snapshots built here never share a state
// object, even with equal contents.
StateSnapshot MakeSnapshot(const std::string& description, int32_t status)
{
    StateSnapshot snapshot;
    snapshot.dataServer = std::make_shared<DataServerState>(DataServerState{description, status, {}});
    return snapshot;
}

// The drawable painted into an image of the given size, for comparing icons.
juce::Image Render(const juce::Drawable& drawable, int size)
{
    // The image starts cleared to transparent, so pixels the drawable leaves untouched compare
    // equal.
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    drawable.drawWithin(g, juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size)),
                        juce::RectanglePlacement::centred, 1.0f);
    return image;
}

// Walks only a's size, so callers pass two images of the same size.
bool SamePixels(const juce::Image& a, const juce::Image& b)
{
    for(int y = 0; y < a.getHeight(); ++y)
    {
        for(int x = 0; x < a.getWidth(); ++x)
        {
            if(a.getPixelAt(x, y) != b.getPixelAt(x, y))
            {
                return false;
            }
        }
    }
    return true;
}

struct StatusCase
{
    int32_t status;
    // The expected second caption line, under the description line.
    const char* caption;
    bool iconOn;
};

// gtest prints this for a failing case, naming it by its status code.
void PrintTo(const StatusCase& testCase, std::ostream* os)
{
    *os << "status " << testCase.status;
}

class ConnectionStatusCodeTest : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(ConnectionStatusCodeTest, ShowsTheJoinedDescriptionOverTheStatusCaptionAndItsIcon)
{
    const StatusCase& testCase = GetParam();
    ComponentConnectionStatus panel;
    panel.SetState(MakeSnapshot(kDescription, testCase.status));

    EXPECT_EQ(panel.GetCaption().getText(), juce::String(kFirstLine) + "\n" + testCase.caption);
    EXPECT_EQ(panel.GetStatusButton().getToggleState(), testCase.iconOn);
    EXPECT_EQ(panel.GetCaption().getBorderSize().getLeft(), 0);
}

// Codes 8, 10 and -1 leave the second line empty, and only 0, 6 and 8 turn the icon on. Names come
// from the index, so the case for -1 is Code11 and no minus sign appears.
INSTANTIATE_TEST_SUITE_P(
    Codes, ConnectionStatusCodeTest,
    ::testing::Values(StatusCase{0, "Connected", true}, StatusCase{1, "Connection Failed", false},
                      StatusCase{2, "Application Unavailable", false}, StatusCase{3, "Network Error", false},
                      StatusCase{4, "Disk Full", false}, StatusCase{5, "Profiling Stopped", false},
                      StatusCase{6, "File reading in progress...", true}, StatusCase{7, "File reading failed", false},
                      StatusCase{8, "", true}, StatusCase{9, "File Changed", false}, StatusCase{10, "", false},
                      StatusCase{-1, "", false}),
    [](const ::testing::TestParamInfo<StatusCase>& testCase) { return "Code" + std::to_string(testCase.index); });

TEST(ConnectionStatusTest, ShowsTheThemeIconOfItsToggleState)
{
    UITheme& theme = UITheme::GetInstance();
    const juce::Drawable* connected = theme.GetDrawable("connected");
    const juce::Drawable* disconnected = theme.GetDrawable("disconnected");
    ASSERT_NE(connected, nullptr);
    ASSERT_NE(disconnected, nullptr);
    // Without this guard, identical icons would let the later comparisons pass whatever the button
    // shows.
    ASSERT_FALSE(SamePixels(Render(*connected, 32), Render(*disconnected, 32)));

    ComponentConnectionStatus panel;
    // Before any state arrives, the panel says Connecting and shows the disconnected icon.
    EXPECT_EQ(panel.GetCaption().getText(), "Connecting");
    EXPECT_FALSE(panel.GetStatusButton().getToggleState());
    EXPECT_TRUE(SamePixels(Render(*panel.GetStatusButton().getNormalImage(), 32), Render(*disconnected, 32)));

    panel.SetState(MakeSnapshot("Game", 0));
    EXPECT_TRUE(SamePixels(Render(*panel.GetStatusButton().getNormalImage(), 32), Render(*connected, 32)));
}

TEST(ConnectionStatusTest, IgnoresTheStateObjectItAlreadyShows)
{
    ComponentConnectionStatus panel;
    StateSnapshot snapshot = MakeSnapshot("Game", 0);
    panel.SetState(snapshot);

    // Published states are never written; one changed behind the panel's back shows whether it looked again.
    snapshot.dataServer->name = "Other";
    snapshot.dataServer->status = 1;
    panel.SetState(snapshot);
    // The first text remains: passing the same object again does not read it anew.
    EXPECT_EQ(panel.GetCaption().getText(), "Game\nConnected");
    EXPECT_TRUE(panel.GetStatusButton().getToggleState());

    // An equal state in a new object is shown again.
    panel.SetState(MakeSnapshot("Other", 1));
    EXPECT_EQ(panel.GetCaption().getText(), "Other\nConnection Failed");
    EXPECT_FALSE(panel.GetStatusButton().getToggleState());
}

TEST(ConnectionStatusTest, ClearEmptiesThePanelUntilTheNextSnapshotFillsItAgain)
{
    ComponentConnectionStatus panel;
    const StateSnapshot snapshot = MakeSnapshot("Game", 0);
    panel.SetState(snapshot);

    panel.Clear();
    EXPECT_EQ(panel.GetCaption().getText(), "");
    EXPECT_FALSE(panel.GetStatusButton().getToggleState());

    // The same object as before Clear is shown again, so Clear also forgets which object it last
    // showed.
    panel.SetState(snapshot);
    EXPECT_EQ(panel.GetCaption().getText(), "Game\nConnected");
    EXPECT_TRUE(panel.GetStatusButton().getToggleState());
}

struct LayoutCase
{
    int width;
    int height;
    juce::Rectangle<int> icon;
    juce::Rectangle<int> caption;
};

TEST(ConnectionStatusTest, PutsTheIconInTheLeftSquareAndTheCaptionBesideIt)
{
    // Worked numbers: at 200 x 72 the left square is 72 wide, and an inset of 18 on each side
    // leaves a 36-pixel icon. The insets match a quarter of the square's side: 72/4 = 18, 60/4 =
    // 15, and 3/4 rounds down to 0.
    const std::array<LayoutCase, 3> cases{{
        {200, 72, {18, 18, 36, 36}, {72, 0, 128, 72}},
        // Narrower than high: the square is the width, and the icon keeps the full height less the insets.
        {60, 200, {15, 15, 30, 170}, {60, 0, 0, 200}},
        {3, 3, {0, 0, 3, 3}, {3, 0, 0, 3}},
    }};
    for(const LayoutCase& testCase : cases)
    {
        ComponentConnectionStatus panel;
        panel.setSize(testCase.width, testCase.height);
        // The streamed size names the failing case in the message.
        EXPECT_EQ(panel.GetStatusButton().getBounds(), testCase.icon) << testCase.width << " x " << testCase.height;
        EXPECT_EQ(panel.GetCaption().getBounds(), testCase.caption) << testCase.width << " x " << testCase.height;
    }
}

TEST(ConnectionStatusTest, PaintsLayer4WithALayer6LineAtTheBottom)
{
    UITheme& theme = UITheme::GetInstance();
    // The theme is a shared singleton, so its colors are restored right after the snapshot, before
    // any expectation can fail.
    const std::array<uint32_t, 10> savedLayers = theme.layerColors;
    theme.layerColors[4] = 0xFF304050;
    theme.layerColors[6] = 0xFFA0B0C0;

    ComponentConnectionStatus panel;
    panel.setSize(200, 72);
    // Scale 1 maps image pixels one to one onto component coordinates.
    const juce::Image image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    theme.layerColors = savedLayers;

    // The right column is clear of the icon and the caption's text.
    EXPECT_EQ(image.getPixelAt(199, 0).getARGB(), 0xFF304050u);
    EXPECT_EQ(image.getPixelAt(199, 70).getARGB(), 0xFF304050u);
    // With a height of 72, row 71 is the one-pixel bottom line and row 70 is still background.
    EXPECT_EQ(image.getPixelAt(199, 71).getARGB(), 0xFFA0B0C0u);
    EXPECT_EQ(image.getPixelAt(0, 71).getARGB(), 0xFFA0B0C0u);
}

} // namespace
} // namespace orle
