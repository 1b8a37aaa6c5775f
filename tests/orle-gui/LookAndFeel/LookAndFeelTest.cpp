/*
 * Checks the look and feel against a theme whose layer colours are known. ThemeStore writes the
 * theme file into a temporary folder and loads it, and the fixture builds the look and feel from
 * that theme, which installs itself as the desktop default. Most tests paint one element into a
 * cleared ARGB image and compare chosen pixels through ExpectColourNear, which allows for
 * premultiplied rounding. The others read colours or widths directly. BestTabWidth is also checked
 * on its own, so the measured-width tests can compare against it.
 */
#include "LookAndFeel/LookAndFeel.h"

#include "Theme/UITheme.h"

#include "../../orle-gfx/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// JUCE's message manager is started for the whole program by the theme tests' environment in the same test program.

namespace orle
{
namespace
{

// These must match the colours in ThemeStore's XML; each is opaque.
constexpr uint32_t kLayer2 = 0xFF204060;
constexpr uint32_t kLayer5 = 0xFF608020;
constexpr uint32_t kLayer6 = 0xFF106010;
constexpr uint32_t kLayer7 = 0xFF701030;
constexpr uint32_t kLayer9 = 0xFF305070;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kTransparent = 0x00000000;
// The translucent colour the sort arrow is expected in.
constexpr uint32_t kSortArrow = 0x99000000;

// A theme whose layers used here all differ, so that each expected pixel names the layer that drew it.
class ThemeStore
{
public:
    ThemeStore()
    {
        m_folder.WriteFile("UITheme.xml", R"(<?xml version="1.0"?>
<Theme primaryColor="FFE0E0E0" secondaryColor="FFA0A0A0">
    <Layer2 color="FF204060"/>
    <Layer5 color="FF608020"/>
    <Layer6 color="FF106010"/>
    <Layer7 color="FF701030"/>
    <Layer9 color="FF305070"/>
</Theme>
)");
        // Built in the body, after the file exists; UITheme reads "UITheme.xml" from the folder it
        // is given.
        m_theme = std::make_unique<UITheme>(File(m_folder.GetPath()));
    }

    // The reference is valid only while the store lives.
    [[nodiscard]] const UITheme& Get() const { return *m_theme; }

private:
    files_test::TemporaryFolder m_folder;
    std::unique_ptr<UITheme> m_theme;
};

// Compares a pixel of an image with the colour expected there. The image stores premultiplied channels, so a
// translucent pixel reads back with its colour rounded to steps of 255 / alpha, and a clear one has no colour at all.
void ExpectColourNear(juce::Colour actual, juce::Colour expected, const std::string& where)
{
    const int alpha = expected.getAlpha();
    // A pixel of alpha a keeps each channel scaled by a/255, so reading it back can be off by
    // about 255/a. For alpha 128, (255 + 127) / 128 = 2, plus 1 gives 3. For alpha 255 the
    // tolerance is 2. For alpha 0 it is 255, so only the alpha is really compared.
    const int colourTolerance = alpha == 0 ? 255 : 1 + (255 + alpha - 1) / alpha;
    const auto near = [](int a, int b, int tolerance)
    {
        return std::abs(a - b) <= tolerance;
    };
    // Alpha itself may be off by 1 either way.
    EXPECT_TRUE(near(actual.getAlpha(), alpha, 1) && near(actual.getRed(), expected.getRed(), colourTolerance) &&
                near(actual.getGreen(), expected.getGreen(), colourTolerance) &&
                near(actual.getBlue(), expected.getBlue(), colourTolerance))
        << where << ": got " << actual.toString() << ", expected " << expected.toString();
}

// Labels the comparison with the pixel's position, so a failure names the pixel.
void ExpectPixel(const juce::Image& image, int x, int y, juce::Colour expected)
{
    ExpectColourNear(image.getPixelAt(x, y), expected, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    // gtest appends this to the test name, so each description must be unique within its
    // instantiation and usable as a name.
    return testCase.param.description;
}

class LookAndFeelTest : public ::testing::Test
{
protected:
    ThemeStore m_theme;
    // Declared after m_theme, so the theme exists when this member is built from it; swapping the
    // two would pass an unbuilt theme.
    LookAndFeel m_lookAndFeel{m_theme.Get()};
};

// ---- Construction ----

TEST_F(LookAndFeelTest, TakesItsColoursFromTheThemeAndInstallsItselfAsTheDefault)
{
    // Constructing the look and feel makes it the desktop's default.
    EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), &m_lookAndFeel);
    EXPECT_EQ(m_lookAndFeel.findColour(juce::PopupMenu::backgroundColourId).getARGB(), kLayer6);
    EXPECT_EQ(m_lookAndFeel.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), kLayer9);
    // Outlines of combo boxes and tabs are turned off through a fully transparent colour.
    EXPECT_EQ(m_lookAndFeel.findColour(juce::ComboBox::outlineColourId).getARGB(), kTransparent);
    EXPECT_EQ(m_lookAndFeel.findColour(juce::TabbedButtonBar::tabOutlineColourId).getARGB(), kTransparent);
    EXPECT_EQ(m_lookAndFeel.getCurrentColourScheme()
                  .getUIColour(juce::LookAndFeel_V4::ColourScheme::widgetBackground)
                  .getARGB(),
              kLayer9);
}

// Not a fixture test, so the look and feel's lifetime can end inside the test body.
TEST(LookAndFeelLifetimeTest, RemovesItselfAsTheDefaultWhenDestroyed)
{
    const ThemeStore theme;
    const void* installed = nullptr;
    {
        LookAndFeel lookAndFeel(theme.Get());
        installed = &juce::Desktop::getInstance().getDefaultLookAndFeel();
        EXPECT_EQ(installed, &lookAndFeel);
    }
    // Only addresses are compared; the pointer is never dereferenced once the object is gone.
    EXPECT_NE(static_cast<const void*>(&juce::Desktop::getInstance().getDefaultLookAndFeel()), installed);
}

// ---- Popup menus and the menu bar ----

constexpr int kBarWidth = 60;
constexpr int kBarHeight = 20;

TEST_F(LookAndFeelTest, PopupMenuBackgroundIsLayer6)
{
    // The image starts cleared, so any pixel the call leaves alone reads as transparent.
    juce::Image image(juce::Image::ARGB, 30, 30, true);
    juce::Graphics g(image);
    m_lookAndFeel.drawPopupMenuBackground(g, 30, 30);
    ExpectPixel(image, 0, 0, juce::Colour(kLayer6));
    ExpectPixel(image, 29, 29, juce::Colour(kLayer6));
}

TEST_F(LookAndFeelTest, MenuBarIsLayer5WithABlackBottomLine)
{
    juce::MenuBarComponent menuBar;
    menuBar.setSize(kBarWidth, kBarHeight);
    juce::Image image(juce::Image::ARGB, kBarWidth, kBarHeight, true);
    juce::Graphics g(image);
    m_lookAndFeel.drawMenuBarBackground(g, kBarWidth, kBarHeight, false, menuBar);
    ExpectPixel(image, 0, 0, juce::Colour(kLayer5));
    // The row just above the line is still the fill, so the black line is exactly one pixel high.
    ExpectPixel(image, kBarWidth - 1, kBarHeight - 2, juce::Colour(kLayer5));
    ExpectPixel(image, 0, kBarHeight - 1, juce::Colour(kBlack));
    ExpectPixel(image, kBarWidth - 1, kBarHeight - 1, juce::Colour(kBlack));
}

struct MenuItemCase
{
    const char* description;
    bool enabled;
    bool mouseOverItem;
    bool menuOpen;
    // The colour expected at the item's corners; transparent means the item leaves its area
    // unpainted.
    uint32_t fill;
};

class LookAndFeelMenuItemTest : public LookAndFeelTest, public ::testing::WithParamInterface<MenuItemCase>
{
};

TEST_P(LookAndFeelMenuItemTest, FillsTheItemAndDrawsTheBottomLine)
{
    const MenuItemCase& testCase = GetParam();
    juce::MenuBarComponent menuBar;
    menuBar.setSize(kBarWidth, kBarHeight);
    // Enabled is set on the bar and not passed to the call, so the look and feel has to read it
    // from the component.
    menuBar.setEnabled(testCase.enabled);
    juce::Image image(juce::Image::ARGB, kBarWidth, kBarHeight, true);
    juce::Graphics g(image);
    // The corners stay clear of the centred text.
    m_lookAndFeel.drawMenuBarItem(g, kBarWidth, kBarHeight, 0, "File", testCase.mouseOverItem, testCase.menuOpen, true,
                                  menuBar);
    // One pixel in from the corners and above the bottom line, where only the fill can be.
    ExpectPixel(image, 1, 1, juce::Colour(testCase.fill));
    ExpectPixel(image, kBarWidth - 2, kBarHeight - 2, juce::Colour(testCase.fill));
    // The bottom line is drawn in every case, even where the item itself is not filled.
    ExpectPixel(image, 0, kBarHeight - 1, juce::Colour(kBlack));
    ExpectPixel(image, kBarWidth - 1, kBarHeight - 1, juce::Colour(kBlack));
}

// Hover and an open menu each give layer 7. The last case sets both but disables the bar, which
// leaves the item clear, so disabling wins over either.
INSTANTIATE_TEST_SUITE_P(Items, LookAndFeelMenuItemTest,
                         ::testing::Values(MenuItemCase{"UnderTheMouse", true, true, false, kLayer7},
                                           MenuItemCase{"MenuOpen", true, false, true, kLayer7},
                                           MenuItemCase{"Idle", true, false, false, kTransparent},
                                           MenuItemCase{"DisabledBarUnderTheMouse", false, true, true, kTransparent}),
                         CaseName<MenuItemCase>);

// ---- Tab buttons ----

constexpr int kTabDepth = 40;

struct TabFillCase
{
    const char* description;
    juce::TabbedButtonBar::Orientation orientation;
    bool front;
    bool enabled;
    bool mouseOver;
    // The tab's whole fill, alpha included, so disabled tabs expect a translucent colour.
    juce::Colour expected;
};

class LookAndFeelTabFillTest : public LookAndFeelTest, public ::testing::WithParamInterface<TabFillCase>
{
};

// The shape is the same in the button's own coordinates whichever side the tabs are on.
TEST_P(LookAndFeelTabFillTest, FillsTheTabWithRoundUpperAndSquareLowerCorners)
{
    const TabFillCase& testCase = GetParam();
    juce::TabbedButtonBar bar(testCase.orientation);
    bar.addTab("Front", juce::Colours::grey, -1);
    bar.addTab("Back", juce::Colours::grey, -1);
    // Tab 0 becomes the front tab without sending a change message.
    bar.setCurrentTabIndex(0, false);
    // A vertical bar takes the depth as its width, so in every orientation the buttons are 40
    // deep.
    bar.setBounds(bar.isVertical() ? juce::Rectangle<int>(0, 0, kTabDepth, 600)
                                   : juce::Rectangle<int>(0, 0, 600, kTabDepth));
    bar.setEnabled(testCase.enabled);
    juce::TabBarButton& button = *bar.getTabButton(testCase.front ? 0 : 1);
    // Checks that the case's front flag matches the button's toggle state, which is what front
    // means to the look and feel.
    ASSERT_EQ(button.getToggleState(), testCase.front);
    const int width = button.getWidth();
    const int height = button.getHeight();
    // Fixed offsets such as width - 2 and height / 4 + 2 must fall inside the button.
    ASSERT_GT(width, 10);
    ASSERT_GT(height, 10);

    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    // Never pressed in these cases; only hover varies.
    m_lookAndFeel.drawTabButton(button, g, testCase.mouseOver, false);

    // The lower corners are square, so the bottom row is filled out to its inset ends.
    ExpectPixel(image, 1, height - 1, testCase.expected);
    ExpectPixel(image, width - 2, height - 1, testCase.expected);
    // One colour over the whole tab, translucent or not.
    ExpectPixel(image, 1, height / 2, testCase.expected);
    ExpectPixel(image, 1, height / 4 + 2, testCase.expected);
    ExpectPixel(image, width / 2, height / 4 + 2, testCase.expected);
    // A pixel on each side is left out, and the upper corners are rounded off.
    ExpectPixel(image, 0, height / 2, juce::Colour(kTransparent));
    ExpectPixel(image, width - 1, height / 2, juce::Colour(kTransparent));
    // Only alpha is checked here, since a clear pixel's colour channels carry no value.
    EXPECT_EQ(image.getPixelAt(1, 0).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(width - 2, 0).getAlpha(), 0);
}

constexpr auto kTop = juce::TabbedButtonBar::TabsAtTop;

// Disabling wins over hover: the hovered disabled back tab is layer 2 at 0.3 alpha, not
// brightened. The last two cases show the same shape on the left and at the bottom.
INSTANTIATE_TEST_SUITE_P(
    Tabs, LookAndFeelTabFillTest,
    ::testing::Values(
        TabFillCase{"Front", kTop, true, true, false, juce::Colour(kLayer5)},
        TabFillCase{"Back", kTop, false, true, false, juce::Colour(kLayer2)},
        TabFillCase{"DisabledFront", kTop, true, false, false, juce::Colour(kLayer5).withMultipliedAlpha(0.3f)},
        TabFillCase{"HoveredBack", kTop, false, true, true, juce::Colour(kLayer2).brighter(0.2f)},
        TabFillCase{"HoveredDisabledBack", kTop, false, false, true, juce::Colour(kLayer2).withMultipliedAlpha(0.3f)},
        TabFillCase{"FrontOnTheLeft", juce::TabbedButtonBar::TabsAtLeft, true, true, false, juce::Colour(kLayer5)},
        TabFillCase{"BackAtTheBottom", juce::TabbedButtonBar::TabsAtBottom, false, true, false, juce::Colour(kLayer2)}),
    CaseName<TabFillCase>);

struct BestWidthCase
{
    const char* description;
    float textWidth;
    int extraLength;
    int tabDepth;
    int expected;
};

class LookAndFeelBestWidthTest : public ::testing::TestWithParam<BestWidthCase>
{
};

TEST_P(LookAndFeelBestWidthTest, AddsAMarginToTheRoundedUpTextWidth)
{
    const BestWidthCase& testCase = GetParam();
    EXPECT_EQ(LookAndFeel::BestTabWidth(testCase.textWidth, testCase.extraLength, testCase.tabDepth),
              testCase.expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, LookAndFeelBestWidthTest,
                         ::testing::Values(BestWidthCase{"RoundedUpThenTruncated", 82.5f, 0, 20, 200},
                                           BestWidthCase{"AtLeastTwoDepths", 82.5f, 0, 150, 300},
                                           BestWidthCase{"JustBelowAWholeResult", 82.0f, 0, 20, 199},
                                           BestWidthCase{"AFractionRoundsUp", 82.01f, 0, 20, 200},
                                           BestWidthCase{"WithAnExtraComponent", 82.5f, 37, 20, 237},
                                           BestWidthCase{"NoUpperLimit", 8220.0f, 0, 20, 10100},
                                           BestWidthCase{"EmptyText", 0.0f, 0, 10, 100}),
                         CaseName<BestWidthCase>);

struct MeasuredWidthCase
{
    const char* description;
    juce::TabbedButtonBar::Orientation orientation;
    bool extraComponent;
    // Of the extra component, 37 wide and 23 high.
    int extraLength;
};

class LookAndFeelMeasuredWidthTest : public LookAndFeelTest, public ::testing::WithParamInterface<MeasuredWidthCase>
{
};

TEST_P(LookAndFeelMeasuredWidthTest, MeasuresTheUntrimmedTextInTheTabFont)
{
    const MeasuredWidthCase& testCase = GetParam();
    // The spaces at both ends count towards the measured width.
    const juce::String text = " Session overview ";
    constexpr int kDepth = 10;
    juce::TabbedButtonBar bar(testCase.orientation);
    bar.addTab(text, juce::Colours::grey, -1);
    juce::TabBarButton& button = *bar.getTabButton(0);
    if(testCase.extraComponent)
    {
        // The button takes ownership of the extra component.
        auto* extra = new juce::Component;
        extra->setSize(37, 23);
        button.setExtraComponent(extra, juce::TabBarButton::afterText);
    }

    // The same 0.8 times depth font height as the focus test, 8 for a depth of 10.
    const float textWidth = juce::Font(kDepth * 0.8f).getStringWidthFloat(text);
    // Keeps the text above the two-depth floor, so the floor alone cannot make the two widths
    // equal.
    ASSERT_GT(textWidth, 2.0f * kDepth);
    EXPECT_EQ(m_lookAndFeel.getTabButtonBestWidth(button, kDepth),
              LookAndFeel::BestTabWidth(textWidth, testCase.extraLength, kDepth));
    // This tab has no focus, so its font is the plain one.
    EXPECT_FALSE(m_lookAndFeel.getTabButtonFont(button, kDepth).isBold());
}

// The extra component adds its width on a horizontal bar and its height on a vertical one.
INSTANTIATE_TEST_SUITE_P(
    Bars, LookAndFeelMeasuredWidthTest,
    ::testing::Values(MeasuredWidthCase{"TextOnly", juce::TabbedButtonBar::TabsAtTop, false, 0},
                      MeasuredWidthCase{"ExtraWidthOnAHorizontalBar", juce::TabbedButtonBar::TabsAtBottom, true, 37},
                      MeasuredWidthCase{"ExtraHeightOnAVerticalBar", juce::TabbedButtonBar::TabsAtLeft, true, 23}),
    CaseName<MeasuredWidthCase>);

// ---- Table headers ----

constexpr int kColumnWidth = 200;
constexpr int kColumnHeight = 40;

// The arrow fits the square of half the height at the right end of the column, inset by 4 and then 2: x 178 to 194,
// and 12.8 high centred on y 20, so from 13.6 to 26.4. Beside its wide end a pixel is covered; beside its point not.
struct SortArrowCase
{
    const char* description;
    // A TableHeaderComponent sort flag, or 0 for an unsorted column.
    int flags;
    bool upperLeftFilled;
    bool lowerLeftFilled;
};

class LookAndFeelSortArrowTest : public LookAndFeelTest, public ::testing::WithParamInterface<SortArrowCase>
{
};

TEST_P(LookAndFeelSortArrowTest, PointsTheWayOfTheSortAtTheRightEnd)
{
    const SortArrowCase& testCase = GetParam();
    juce::TableHeaderComponent header;
    juce::Image image(juce::Image::ARGB, kColumnWidth, kColumnHeight, true);
    juce::Graphics g(image);
    // An empty name, so no text pixels fall near the probes; neither hovered nor pressed, so there
    // is no highlight under the arrow.
    m_lookAndFeel.drawTableHeaderColumn(g, header, "", 1, kColumnWidth, kColumnHeight, false, false, testCase.flags);

    const auto expected = [](bool filled)
    {
        return juce::Colour(filled ? kSortArrow : kTransparent);
    };
    // x 180 lies just inside the arrow's left end, and y 14 and 25 just inside its top and bottom.
    // Forwards puts the wide end at the bottom, backwards at the top.
    ExpectPixel(image, 180, 14, expected(testCase.upperLeftFilled));
    ExpectPixel(image, 180, 25, expected(testCase.lowerLeftFilled));
    // The centre is covered whichever way the arrow points, and empty when the column is unsorted.
    ExpectPixel(image, 186, 20, expected(testCase.flags != 0));
    // Nothing outside the arrow's square.
    ExpectPixel(image, 175, 20, juce::Colour(kTransparent));
    ExpectPixel(image, 196, 20, juce::Colour(kTransparent));
}

INSTANTIATE_TEST_SUITE_P(
    Columns, LookAndFeelSortArrowTest,
    ::testing::Values(SortArrowCase{"Forwards", juce::TableHeaderComponent::sortedForwards, false, true},
                      SortArrowCase{"Backwards", juce::TableHeaderComponent::sortedBackwards, true, false},
                      SortArrowCase{"Unsorted", 0, false, false}),
    CaseName<SortArrowCase>);

struct HighlightCase
{
    const char* description;
    bool mouseOver;
    bool mouseDown;
    float alpha;
};

class LookAndFeelColumnHighlightTest : public LookAndFeelTest, public ::testing::WithParamInterface<HighlightCase>
{
};

TEST_P(LookAndFeelColumnHighlightTest, FillsTheColumnWithTheHeaderHighlight)
{
    const HighlightCase& testCase = GetParam();
    juce::TableHeaderComponent header;
    // Set on the header itself, so the look and feel takes the highlight from the component, not
    // from the theme.
    const juce::Colour highlight(0xFF4080C0);
    header.setColour(juce::TableHeaderComponent::highlightColourId, highlight);
    juce::Image image(juce::Image::ARGB, kColumnWidth, kColumnHeight, true);
    juce::Graphics g(image);
    m_lookAndFeel.drawTableHeaderColumn(g, header, "", 1, kColumnWidth, kColumnHeight, testCase.mouseOver,
                                        testCase.mouseDown, 0);
    // Pressed gives the full colour, hover 0.625 of its alpha, and idle zero, which leaves the
    // column clear.
    const juce::Colour expected = highlight.withMultipliedAlpha(testCase.alpha);
    ExpectPixel(image, 0, 0, expected);
    // Opposite corners show the fill spans the whole column.
    ExpectPixel(image, kColumnWidth - 1, kColumnHeight - 1, expected);
}

INSTANTIATE_TEST_SUITE_P(Columns, LookAndFeelColumnHighlightTest,
                         ::testing::Values(HighlightCase{"MouseDown", true, true, 1.0f},
                                           HighlightCase{"MouseOver", true, false, 0.625f},
                                           HighlightCase{"Idle", false, false, 0.0f}),
                         CaseName<HighlightCase>);

} // namespace
} // namespace orle
