/*
 * Tests the about box in three groups. The modal group shows the box over a parent window that
 * stands in for the main window, and inspects the box once its loop is running: name, screen
 * bounds, peer style and how it handles a stray key. Each case then closes it one of four ways.
 * The paint group renders the component into an image with distinctive theme colours and samples
 * chosen pixels. The last test replaces the clock and checks the year in the notice. A timer guard
 * ends any modal loop that the test's events fail to end, so a fault fails the test and does not
 * block it.
 */
#include "Windows/About/AboutComponent.h"

#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>

namespace orle
{
namespace
{

// ---- The modal box ------------------------------------------------------------------------------------------------

// Ends a modal loop that the test's events failed to end, so that a fault fails the test instead of hanging it.
class ModalGuard final : private juce::Timer
{
public:
    // Twenty seconds is far longer than any case needs, so the callback only runs when the modal
    // loop was never ended by the case's own event.
    ModalGuard() { startTimer(20000); }
    ~ModalGuard() override { stopTimer(); }

    bool fired = false;

private:
    void timerCallback() override
    {
        // Set before ending the loop, so that Show can report the hang after ShowAboutBox returns.
        fired = true;
        if(juce::Component* modal = juce::Component::getCurrentlyModalComponent())
        {
            // Ending the modal state with result 0 lets the loop inside ShowAboutBox finish and
            // return.
            modal->exitModalState(0);
        }
    }
};

// Presses and releases the left button at a point of a window, through its peer, as the X server would.
void ClickOn(juce::Component& window, juce::Point<int> local)
{
    juce::ComponentPeer* peer = window.getPeer();
    // An ASSERT inside a void helper returns from the helper only; the test goes on without the
    // click and then fails on the guard.
    ASSERT_NE(peer, nullptr);
    const juce::Point<float> position = local.toFloat();
    const auto send = [&](juce::ModifierKeys buttons)
    {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               juce::Time::currentTimeMillis());
    };
    // A move with no buttons first puts the pointer at the point. The press and release that
    // follow then form a click there, not at wherever the previous event left the pointer.
    send(juce::ModifierKeys());
    send(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    send(juce::ModifierKeys());
}

// What the test saw of the box while its modal loop ran.
struct SeenBox
{
    juce::String name;
    juce::Rectangle<int> bounds;
    bool onDesktop = false;
    // Each default is the opposite of what the tests expect. If the async callback finds no modal
    // box and returns early, every check on SeenBox fails.
    int styleFlags = -1;
    bool otherKeyUsed = true;
    bool stillModalAfterOtherKey = false;
};

// How the user closes the box.
struct CloseCase
{
    const char* name;
    std::function<void(juce::Component& parent, juce::Component& box)> close;
};

void PrintTo(const CloseCase& closeCase, std::ostream* stream)
{
    *stream << closeCase.name;
}

// A stand-in main window on the private X server.
class AboutBoxTest : public ::testing::TestWithParam<CloseCase>
{
protected:
    void SetUp() override
    {
        // The parent starts at (400, 300) and is 800 by 600, so its centre on screen is (800,
        // 600).
        m_parent.addToDesktop(0);
        m_parent.setBounds(400, 300, 800, 600);
        m_parent.setVisible(true);
    }

    // Shows the box over the parent; once its loop runs, looks at it, presses 'a' and then closes it as the case
    // says. Returns when the box has closed.
    SeenBox Show(const CloseCase& closeCase)
    {
        SeenBox seen;
        // Built before ShowAboutBox so that its timer is already counting while the modal loop
        // dispatches messages.
        ModalGuard guard;
        // The queued call is only delivered once ShowAboutBox's modal loop dispatches messages, so
        // at that point the box is the currently modal component. The capture by reference stays
        // valid because ShowAboutBox returns only after the callback has run and the box has
        // closed.
        juce::MessageManager::callAsync(
            [&]
            {
                juce::Component* box = juce::Component::getCurrentlyModalComponent();
                if(box == nullptr)
                {
                    return;
                }
                seen.name = box->getName();
                seen.bounds = box->getScreenBounds();
                seen.onDesktop = box->isOnDesktop();
                // Only a component on the desktop has a peer, so getPeer is read only in that
                // case; -1 marks its absence.
                seen.styleFlags = box->isOnDesktop() ? box->getPeer()->getStyleFlags() : -1;
                // A key the box does not handle must return false and leave the box modal; this
                // result is checked after closing.
                seen.otherKeyUsed = box->keyPressed(juce::KeyPress('a'));
                seen.stillModalAfterOtherKey = box->isCurrentlyModal();
                closeCase.close(m_parent, *box);
            });
        ShowAboutBox(m_parent);
        // If the guard fired, none of the case's events closed the box, and the timer ended it
        // instead.
        EXPECT_FALSE(guard.fired) << "the box did not close";
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        return seen;
    }

    juce::Component m_parent;
};

TEST_P(AboutBoxTest, ShowsABorderlessBoxCentredOnTheParentUntilTheUserDismissesIt)
{
    const SeenBox seen = Show(GetParam());
    EXPECT_EQ(seen.name, "aboutComponent");
    EXPECT_TRUE(seen.onDesktop);
    EXPECT_EQ(seen.styleFlags, 0);
    // The box is 250 by 290 and centred on (800, 600): 800 - 125 = 675 and 600 - 145 = 455. A
    // style-flag value of 0 means the peer was created without a title bar or border.
    EXPECT_EQ(seen.bounds, juce::Rectangle<int>(675, 455, 250, 290));
    EXPECT_FALSE(seen.otherKeyUsed);
    EXPECT_TRUE(seen.stillModalAfterOtherKey);
}

INSTANTIATE_TEST_SUITE_P(
    Dismissals, AboutBoxTest,
    ::testing::Values(
        CloseCase{"ClickOnTheBox",
                  [](juce::Component&, juce::Component& box)
                  {
                      // Column 125 is the middle of the 250-pixel-wide box, 20 pixels below its
                      // top edge.
                      ClickOn(box, {125, 20});
                  }},
        // The modal state keeps this press from the parent; the box sees it as the desktop's global listener.
        CloseCase{"ClickOnTheParentBesideTheBox",
                  [](juce::Component& parent, juce::Component&)
                  {
                      // Parent point (20, 20) lies at screen (420, 320), well outside the box,
                      // which starts at (675, 455).
                      ClickOn(parent, {20, 20});
                  }},
        CloseCase{"EscapeThroughThePeer",
                  [](juce::Component&, juce::Component& box)
                  {
                      // Unlike the next case, this goes through the peer's own key handling, not a
                      // direct call on the component.
                      box.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
                  }},
        CloseCase{"EscapeToTheBox",
                  [](juce::Component&, juce::Component& box)
                  {
                      EXPECT_TRUE(box.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
                  }}),
    [](const ::testing::TestParamInfo<CloseCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(AboutBoxTest, IsCentredOnAParentNarrowerThanItself)
{
    // Centre (650, 540): 650 - 125 = 525 and 540 - 145 = 395. The box overhangs the small parent
    // on every side and is still centred on it.
    m_parent.setBounds(600, 500, 100, 80);
    const SeenBox seen = Show({"Escape", [](juce::Component&, juce::Component& box)
                               {
                                   box.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
                               }});
    EXPECT_EQ(seen.bounds, juce::Rectangle<int>(525, 395, 250, 290));
}

// ---- Painting -----------------------------------------------------------------------------------------------------

// Distinct theme colours for the box's pixels, put back afterwards.
class AboutPaintTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kLayer0 = 0xFF102030;
    static constexpr uint32_t kSecondary = 0xFFE04080;
    static constexpr uint32_t kPrimary = 0xFF40E0A0;

    void SetUp() override
    {
        UITheme& theme = UITheme::GetInstance();
        // UITheme is one shared instance, so the colours are saved here and put back in TearDown;
        // otherwise they would leak into later tests.
        m_saved = {theme.layerColors[0], theme.secondaryColor, theme.primaryColor};
        theme.layerColors[0] = kLayer0;
        theme.secondaryColor = kSecondary;
        theme.primaryColor = kPrimary;
        m_about.setBounds(0, 0, AboutComponent::kWidth, AboutComponent::kHeight);
    }

    void TearDown() override
    {
        UITheme& theme = UITheme::GetInstance();
        theme.layerColors[0] = m_saved[0];
        theme.secondaryColor = m_saved[1];
        theme.primaryColor = m_saved[2];
    }

    [[nodiscard]] juce::Image Paint()
    {
        // The true argument clears the image to transparent, so any pixel the component leaves
        // unpainted will not match kLayer0 by chance.
        juce::Image image(juce::Image::ARGB, m_about.getWidth(), m_about.getHeight(), true);
        juce::Graphics g(image);
        m_about.paintEntireComponent(g, false);
        return image;
    }

    AboutComponent m_about;
    std::array<uint32_t, 3> m_saved{};
};

TEST_F(AboutPaintTest, FillsWithTheDarkestLayerInsideATwoPixelBorderOfTheSecondaryColour)
{
    const juce::Image image = Paint();
    const int right = image.getWidth() - 1;
    const int bottom = image.getHeight() - 1;
    // The border is two pixels wide, so the points sit at offset 0 or 1 from an edge: both corner
    // pixels at the top left, and the right, bottom and left edges.
    for(const juce::Point<int> border :
        {juce::Point<int>{0, 0}, {1, 1}, {right, 5}, {right - 1, 100}, {120, bottom}, {3, bottom - 1}, {0, 150}})
    {
        EXPECT_EQ(image.getPixelAt(border.x, border.y).getARGB(), kSecondary) << border.toString();
    }
    // Each point lies at least two pixels in from every edge, just inside the border.
    for(const juce::Point<int> background :
        {juce::Point<int>{2, 2}, {10, 30}, {right - 2, 20}, {5, bottom - 2}, {right - 4, 160}})
    {
        EXPECT_EQ(image.getPixelAt(background.x, background.y).getARGB(), kLayer0) << background.toString();
    }
}

TEST_F(AboutPaintTest, DrawsTheThemesIconCentredInItsAreaAndTheTextsBelow)
{
    ASSERT_NE(UITheme::GetInstance().GetDrawable("icon"), nullptr) << "the viewer's theme has an icon";
    const juce::Image image = Paint();
    // The square icon fits the 120 x 80 area at 80 x 80, centred: columns 85 to 164, rows 36 to 115.
    EXPECT_NE(image.getPixelAt(125, 40).getARGB(), kLayer0);
    EXPECT_NE(image.getPixelAt(88, 110).getARGB(), kLayer0);
    // Each point is just outside one side of the icon: column 75 lies left of 85, column 175 right
    // of 164, and row 30 above 36.
    EXPECT_EQ(image.getPixelAt(75, 76).getARGB(), kLayer0);
    EXPECT_EQ(image.getPixelAt(175, 76).getARGB(), kLayer0);
    EXPECT_EQ(image.getPixelAt(125, 30).getARGB(), kLayer0);

    // Some pixels of each text band take the text's colour (or a blend of it with the background).
    const auto bandHas = [&](int top, int bottom, auto matches)
    {
        for(int y = top; y < bottom; ++y)
        {
            // Columns 0, 1 and the last two are skipped, because the border is kSecondary and
            // would satisfy the notice band's check by itself.
            for(int x = 2; x < image.getWidth() - 2; ++x)
            {
                if(matches(image.getPixelAt(x, y)))
                {
                    return true;
                }
            }
        }
        return false;
    };
    const auto is = [](uint32_t argb)
    {
        return [argb](juce::Colour c)
        {
            return c.getARGB() == argb;
        };
    };
    const auto grey = [](juce::Colour c)
    {
        // Equal channels above 0x50 rule out the background kLayer0 and both theme colours, none
        // of which has equal channels. Only a grey text pixel matches.
        return c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && c.getRed() > 0x50;
    };
    EXPECT_TRUE(bandHas(125, 146, is(kPrimary))) << "product line";
    EXPECT_TRUE(bandHas(170, 190, grey)) << "build number";
    EXPECT_TRUE(bandHas(200, 220, grey)) << "licences";
    EXPECT_TRUE(bandHas(235, 256, is(kSecondary))) << "notice";
}

TEST(AboutNotice, EndsItsFirstLineWithTheYearOfTheLocalClock)
{
    AboutComponent about;
    struct YearCase
    {
        juce::Time time;
        const char* year;
    };
    // Just before and just after midnight on New Year's Eve, local time.
    for(const YearCase& c : {YearCase{juce::Time(2026, 11, 31, 23, 59, 59, 999, true), "2026"},
                             YearCase{juce::Time(2027, 0, 1, 0, 0, 1, 0, true), "2027"}})
    {
        // The lambda reads c by reference. It is valid because GetNoticeText is called within the
        // same iteration.
        about.clock = [&]
        {
            return c.time;
        };
        const juce::StringArray lines = juce::StringArray::fromLines(about.GetNoticeText());
        // fromLines splits on line breaks. Exactly two lines are expected, and the year is only
        // checked at the end of the first.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].endsWith(c.year)) << lines[0];
        EXPECT_FALSE(lines[1].isEmpty());
    }
}

} // namespace
} // namespace orle
