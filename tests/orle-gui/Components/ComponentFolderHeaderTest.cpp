/*
 * Tests a folder header: a title label as its first child, a chevron drawn in a square at its
 * right end, and a toggled flag that a plain left click flips and reports through onToggle. The
 * fixture clears the title, sets distinct colours and a 200 x 42 size, and records every state
 * passed to onToggle. ReleaseOn builds a MouseEvent itself and calls mouseUp directly, so the
 * click needs no window or desktop dispatch; the press it describes exists only as the event's
 * down position and time. Drawing tests read snapshot pixels, and click tests read toggled and the
 * recorded states.
 */
#include "Components/ComponentFolderHeader.h"

#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orle
{
namespace
{

using components_test::PixelAt;
using components_test::Snapshot;

constexpr uint32_t kBackground = 0xFF102030;
constexpr uint32_t kArrow = 0xFF00FF00;
constexpr int kWidth = 200;
constexpr int kHeight = 42;
// The chevron's square at the right end.
const juce::Rectangle<int> kChevronSquare{kWidth - kHeight, 0, kHeight, kHeight};

// A release at (10, 10) of component after a press at the same place with buttons.
void ReleaseOn(juce::Component& component, juce::ModifierKeys buttons, bool dragged)
{
    const juce::Point<float> position{10.0f, 10.0f};
    const juce::Time now = juce::Time::getCurrentTime();
    // The arguments after the two components are the event time, the down position and down time,
    // a click count of 1, and whether the mouse was dragged.
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), position, buttons,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, now, position, now, 1, dragged);
    component.mouseUp(event);
}

// A 200 x 42 header without a title, so that everything but the background is chevron.
class ComponentFolderHeaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_header.SetTitle({});
        m_header.backgroundColour = juce::Colour(kBackground);
        m_header.arrowColour = juce::Colour(kArrow);
        // A hover colour different from kArrow makes a chevron drawn as hovered fail the pixel
        // checks.
        m_header.arrowHoverColour = juce::Colour(0xFFFF00FF);
        m_header.setSize(kWidth, kHeight);
        // Each call appends the new state, so the order of toggles can be compared.
        m_header.onToggle = [this](bool state)
        {
            m_toggles.push_back(state);
        };
    }

    void Release(juce::ModifierKeys buttons, bool dragged) { ReleaseOn(m_header, buttons, dragged); }

    ComponentFolderHeader m_header;
    std::vector<bool> m_toggles;
};

// Apex of "^" at (179, 16.8) and of "v" at (179, 25.2), both strokes 4 pixels thick: each of these pixels lies
// wholly inside one chevron and outside the other.
constexpr int kApexX = 179;
// 18 is 1.2 below the apex of "^" and 23 is 2.2 above the apex of "v", both inside a 4-pixel
// stroke.
constexpr int kInsideUpY = 18;
constexpr int kInsideDownY = 23;

TEST(ComponentFolderHeaderTitleTest, StartsUnnamedAndShowsTheTextItIsGiven)
{
    ComponentFolderHeader header;
    // The title is expected to be the header's first child and a juce::Label.
    const auto* title = dynamic_cast<const juce::Label*>(header.getChildComponent(0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getText(), "Unnamed Folder");
    header.SetTitle("Counters");
    EXPECT_EQ(title->getText(), "Counters");
}

TEST_F(ComponentFolderHeaderTest, LaysTheTitleOutLeftOfTheChevronSquare)
{
    const juce::Component* title = m_header.getChildComponent(0);
    ASSERT_NE(title, nullptr);
    // The title takes the width left of the chevron square: 200 - 42 = 158 pixels.
    EXPECT_EQ(title->getBounds(), juce::Rectangle<int>(0, 0, kWidth - kHeight, kHeight));
    EXPECT_TRUE(title->isVisible());
    // Clicks on the title reach the header (hit tests only find visible components).
    m_header.setVisible(true);
    EXPECT_EQ(m_header.getComponentAt(20, 20), &m_header);
}

TEST_F(ComponentFolderHeaderTest, DrawsAnUpChevronWhileClearAndADownChevronWhileSet)
{
    for(const bool toggled : {false, true})
    {
        SCOPED_TRACE(toggled);
        // Set directly, so no callback runs; only drawing is checked here.
        m_header.toggled = toggled;
        const juce::Image image = Snapshot(m_header);
        EXPECT_EQ(PixelAt(image, kApexX, kInsideUpY), toggled ? kBackground : kArrow);
        EXPECT_EQ(PixelAt(image, kApexX, kInsideDownY), toggled ? kArrow : kBackground);

        // Every pixel not in the background colour counts as chevron; each must lie in the square,
        // and at least one must exist so an empty drawing fails.
        int chevronPixels = 0;
        for(int y = 0; y < kHeight; ++y)
        {
            for(int x = 0; x < kWidth; ++x)
            {
                if(PixelAt(image, x, y) != kBackground)
                {
                    ++chevronPixels;
                    EXPECT_TRUE(kChevronSquare.contains(x, y)) << x << ", " << y;
                }
            }
        }
        EXPECT_GT(chevronPixels, 0);
    }
}

TEST_F(ComponentFolderHeaderTest, ALeftClickTogglesAndReportsTheNewState)
{
    // Each release flips toggled, and onToggle receives the state after the flip: true, then
    // false.
    Release(juce::ModifierKeys::leftButtonModifier, false);
    EXPECT_TRUE(m_header.toggled);
    Release(juce::ModifierKeys::leftButtonModifier, false);
    EXPECT_FALSE(m_header.toggled);
    EXPECT_EQ(m_toggles, (std::vector<bool>{true, false}));
}

TEST_F(ComponentFolderHeaderTest, ARightClickOrADragChangesNothing)
{
    // A right button release and a dragged left release both leave the flag and the callback
    // untouched.
    Release(juce::ModifierKeys::rightButtonModifier, false);
    Release(juce::ModifierKeys::leftButtonModifier, true);
    EXPECT_FALSE(m_header.toggled);
    EXPECT_TRUE(m_toggles.empty());
}

// onToggle is never set here, and the header must still toggle.
TEST(ComponentFolderHeaderStandaloneTest, TogglesWithoutACallback)
{
    ComponentFolderHeader header;
    header.setSize(kWidth, kHeight);
    ReleaseOn(header, juce::ModifierKeys::leftButtonModifier, false);
    EXPECT_TRUE(header.toggled);
}

} // namespace
} // namespace orle
