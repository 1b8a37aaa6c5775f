/*
 * Tests StackingViewport, a viewport that shows a ComponentStack and gives its scroll bars a thumb
 * colour. It keeps the stack exactly as wide as the visible area, so the vertical scroll bar
 * appears only when the rows overflow and then takes width from the stack. It also tests
 * ViewportWithAutoSize: fitting the content to the viewport's height, telling listeners about each
 * change to the visible area, and no longer fitting content once it is replaced or the viewport is
 * destroyed.
 */
#include "Layout/StackingViewport.h"
#include "Layout/ViewportWithAutoSize.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// JUCE's message manager is set up once for the whole test program (see Theme/UIThemeTest.cpp).

namespace orle
{
namespace
{

// Names a parameterised case after its name field.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    return testCase.param.name;
}

class RecordingListener : public ViewportWithAutoSize::Listener
{
public:
    // Keeps both the sender and the area, so tests can check who reported the change and what it
    // was.
    void VisibleAreaChanged(ViewportWithAutoSize& viewport, juce::Rectangle<int> newVisibleArea) override
    {
        viewports.push_back(&viewport);
        areas.push_back(newVisibleArea);
    }

    std::vector<ViewportWithAutoSize*> viewports;
    std::vector<juce::Rectangle<int>> areas;
};

struct RowsCase
{
    const char* name;
    int rows; // of 30 pixels, in a viewport 200 x 100
    // Whether the rows overflow the 100-pixel height, which is what brings the vertical bar.
    bool scrollBar;
};

class StackingViewportRowsTest : public ::testing::TestWithParam<RowsCase>
{
};

TEST_P(StackingViewportRowsTest, StackIsExactlyAsWideAsTheVisibleArea)
{
    StackingViewport list(juce::Colours::red);
    list.setSize(200, 100);
    for(int i = 0; i < GetParam().rows; ++i)
    {
        auto row = std::make_unique<juce::Component>();
        row->setSize(1, 30);
        list.stack.AddComponent(std::move(row));
    }

    // When the bar shows, its thickness comes out of the stack's width.
    const int barWidth = GetParam().scrollBar ? list.viewport.getScrollBarThickness() : 0;
    EXPECT_EQ(list.viewport.getBounds(), juce::Rectangle<int>(0, 0, 200, 100));
    EXPECT_EQ(list.viewport.getVerticalScrollBar().isVisible(), GetParam().scrollBar);
    EXPECT_FALSE(list.viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ(list.stack.getWidth(), 200 - barWidth);
    // The stack width must match exactly what the viewport can show, so no horizontal scrolling is
    // possible.
    EXPECT_EQ(list.stack.getWidth(), list.viewport.getMaximumVisibleWidth());
    EXPECT_EQ(list.stack.getHeight(), 30 * GetParam().rows);
    if(GetParam().rows > 0)
    {
        EXPECT_EQ(list.stack.getChildComponent(0)->getWidth(), 200 - barWidth);
    }

    // Wider again: the stack follows.
    list.setSize(260, 100);
    EXPECT_EQ(list.stack.getWidth(), 260 - barWidth);
}

// Three rows make 90, which fits in 100 with no bar. Four rows make 120, which overflows and
// brings the bar.
INSTANTIATE_TEST_SUITE_P(Heights, StackingViewportRowsTest,
                         ::testing::Values(RowsCase{"Empty", 0, false}, RowsCase{"Fits", 3, false},
                                           RowsCase{"Taller", 4, true}, RowsCase{"MuchTaller", 20, true}),
                         CaseName<RowsCase>);

TEST(StackingViewportTest, StackGrowingPastTheViewportBringsTheScrollBarAndNarrowsIt)
{
    StackingViewport list(juce::Colours::red);
    list.setSize(200, 100);
    auto row = std::make_unique<juce::Component>();
    row->setSize(1, 60);
    juce::Component* first = list.stack.AddComponent(std::move(row));
    ASSERT_FALSE(list.viewport.getVerticalScrollBar().isVisible());

    // At 160 the stack overflows 100, so the bar appears and the stack narrows by its thickness.
    // Back at 20 the bar goes and the width returns to 200.
    first->setSize(first->getWidth(), 160);
    EXPECT_TRUE(list.viewport.getVerticalScrollBar().isVisible());
    EXPECT_EQ(list.stack.getWidth(), 200 - list.viewport.getScrollBarThickness());
    EXPECT_EQ(list.stack.getHeight(), 160);

    first->setSize(first->getWidth(), 20);
    EXPECT_FALSE(list.viewport.getVerticalScrollBar().isVisible());
    EXPECT_EQ(list.stack.getWidth(), 200);
}

TEST(StackingViewportTest, BothScrollBarsTakeTheThumbColour)
{
    StackingViewport list(juce::Colour(0xFF102030));
    EXPECT_EQ(list.viewport.getVerticalScrollBar().findColour(juce::ScrollBar::thumbColourId),
              juce::Colour(0xFF102030));
    EXPECT_EQ(list.viewport.getHorizontalScrollBar().findColour(juce::ScrollBar::thumbColourId),
              juce::Colour(0xFF102030));
    // The viewport shows the stack itself as its viewed component.
    EXPECT_EQ(list.viewport.getViewedComponent(), &list.stack);
}

TEST(ViewportWithAutoSizeTest, FitHeightKeepsContentAsHighAsTheVisibleArea)
{
    ViewportWithAutoSize viewport;
    viewport.autoSizeMode = ViewportWithAutoSize::AutoSizeMode::FitHeight;
    // The vertical bar is never shown; the horizontal bar is shown when it is needed.
    viewport.setScrollBarsShown(false, true, false, false);
    juce::Component content;
    content.setSize(50, 10);
    viewport.setViewedComponent(&content, false);
    viewport.setSize(120, 80);
    // The height is set to the visible 80 and the content's own width of 50 is kept.
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 0, 50, 80));

    // Content resizing itself is brought back; a wider one brings the horizontal bar, which takes height.
    content.setSize(400, 5);
    EXPECT_TRUE(viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ(content.getHeight(), 80 - viewport.getScrollBarThickness());
    EXPECT_EQ(content.getWidth(), 400);
}

TEST(ViewportWithAutoSizeTest, ListenersHearEveryVisibleAreaChange)
{
    RecordingListener listener;
    ViewportWithAutoSize viewport;
    juce::Component content;
    content.setSize(10, 40);
    viewport.setViewedComponent(&content, false);
    viewport.AddListener(&listener);
    // Adding the same listener twice still registers it only once, as the count after the next
    // resize shows.
    viewport.AddListener(&listener);
    viewport.setSize(90, 40);
    ASSERT_FALSE(listener.areas.empty());
    EXPECT_EQ(listener.viewports.back(), &viewport);
    EXPECT_EQ(listener.areas.back(), juce::Rectangle<int>(0, 0, 90, 40));

    // Added twice, told once per change.
    const size_t count = listener.areas.size();
    viewport.setSize(91, 40);
    EXPECT_EQ(listener.areas.size(), count + 1);
    EXPECT_EQ(listener.areas.back(), juce::Rectangle<int>(0, 0, 91, 40));

    viewport.RemoveListener(&listener);
    // After removal, a change adds nothing to the record.
    viewport.setSize(95, 40);
    EXPECT_EQ(listener.areas.size(), count + 1);
}

TEST(ViewportWithAutoSizeTest, WithoutContentListenersAreStillTold)
{
    RecordingListener listener;
    ViewportWithAutoSize viewport;
    viewport.AddListener(&listener);
    // Calling the override directly with no viewed component still reaches the listeners.
    viewport.visibleAreaChanged({1, 2, 3, 4});
    ASSERT_EQ(listener.areas.size(), 1u);
    EXPECT_EQ(listener.areas.front(), juce::Rectangle<int>(1, 2, 3, 4));
}

TEST(ViewportWithAutoSizeTest, ContentOutlivingTheViewportIsNoLongerWatched)
{
    juce::Component content;
    {
        ViewportWithAutoSize viewport;
        viewport.setViewedComponent(&content, false);
        viewport.setSize(100, 50);
        // The viewport stretched the content to its width of 100.
        EXPECT_EQ(content.getWidth(), 100);
        // A replaced content is no longer fitted.
        juce::Component other;
        // Once replaced, the first content keeps any size it is given.
        viewport.setViewedComponent(&other, false);
        content.setSize(10, 10);
        EXPECT_EQ(content.getWidth(), 10);
        viewport.setViewedComponent(&content, false);
        EXPECT_EQ(content.getWidth(), 100);
        // Detaches the content from the viewport's inner holder directly and then sets it as
        // viewed again. The viewport's destruction must still leave the content unwatched.
        viewport.getViewedComponent()->getParentComponent()->removeChildComponent(&content);
        viewport.setViewedComponent(&content, false);
    }
    content.setSize(7, 7);
    // The viewport is gone, so nothing fits the content back and it keeps the size it was given.
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(0, 0, 7, 7));
}

} // namespace
} // namespace orle
