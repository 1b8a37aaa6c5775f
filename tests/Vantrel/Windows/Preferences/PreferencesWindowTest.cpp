/*
 * Tests the preferences window: it starts hidden and always on top, and its content is a
 * ComponentMainPreferences. Each test builds the window in SetUp over the fake host and
 * configuration from PreferencesTest. The tests drive the content's page list through selectRow
 * and deselectAllRows, or the window's close paths. They then check the title text, which pages
 * are visible, the component bounds, and snapshot pixels against the distinct test colours.
 * VisiblePages is the shared probe: a single chosen page shows up as a one-element vector.
 */
#include "PreferencesTestSupport.h"

#include "App/UIEvents.h"
#include "Windows/Preferences/PreferencesWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace orle::preferences_test
{
namespace
{

class PreferencesWindowTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        // Built after the base SetUp, so the theme colours are already set and the host exists
        // with its configuration saved once.
        m_window = std::make_unique<PreferencesWindow>(*m_host);
    }

    void TearDown() override
    {
        // The window was built over *m_host, and the base TearDown destroys the host, so the
        // window is released first and never outlives it.
        m_window.reset();
        PreferencesTest::TearDown();
    }

    [[nodiscard]] ComponentMainPreferences& Content() { return m_window->GetContent(); }

    // The rows whose pages are visible.
    [[nodiscard]] std::vector<int> VisiblePages()
    {
        std::vector<int> rows;
        // Walks every row from 0 to kPageCount - 1, so a page left visible by mistake on any row
        // shows up as an extra entry.
        for(int row = 0; row < ComponentMainPreferences::kPageCount; ++row)
        {
            if(Content().GetPage(row)->isVisible())
            {
                rows.push_back(row);
            }
        }
        return rows;
    }

    std::unique_ptr<PreferencesWindow> m_window;
};

TEST_F(PreferencesWindowTest, IsAHiddenAlwaysOnTopWindowThatOpensOnTheGeneralPage)
{
    // Compile-time check that the window's nested change type is the application's
    // PreferencesWindowChanged event and not a separate type.
    static_assert(std::is_same_v<PreferencesWindow::PreferencesChanged, PreferencesWindowChanged>);
    EXPECT_EQ(m_window->getName(), "Preferences");
    EXPECT_TRUE(m_window->isOnDesktop());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(m_window->isAlwaysOnTop());
    EXPECT_TRUE(m_window->isUsingNativeTitleBar());
    // kLayer0 is used only for the window and page background, so a match here cannot come from
    // another theme slot.
    EXPECT_EQ(m_window->getBackgroundColour().getARGB(), kLayer0);
    EXPECT_EQ(m_window->getContentComponent(), &Content());
    EXPECT_EQ(Content().getWidth(), 560);
    EXPECT_EQ(Content().getHeight(), 380);
    EXPECT_EQ(m_window->getWidth(), 560);
    EXPECT_EQ(m_window->getHeight(), 380);

    m_window->setVisible(true);
    // Showing the window can post messages to JUCE; dispatching them first makes the title and
    // selection checks see the settled state.
    DispatchMessages();
    EXPECT_EQ(Content().GetTitle().getText(), "General Preferences");
    EXPECT_EQ(Content().GetPageList().getSelectedRow(), 0);
    EXPECT_EQ(VisiblePages(), std::vector<int>{0});
}

TEST_F(PreferencesWindowTest, ChoosingARowShowsOnlyItsPageAndChoosingNoRowKeepsIt)
{
    struct Case
    {
        int row;
        const char* title;
        juce::Component* page;
    };
    // The order 1, 2, 0 means each case changes the selection away from the previous one, and the
    // last case returns to the General page.
    const Case cases[] = {
        {1, "Network Preferences", &Content().GetNetworkPage()},
        {2, "Feedback", &Content().GetFeedbackPage()},
        {0, "General Preferences", &Content().GetGeneralPage()},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.title);
        Content().GetPageList().selectRow(testCase.row);
        EXPECT_EQ(Content().GetTitle().getText(), testCase.title);
        EXPECT_EQ(Content().GetPage(testCase.row), testCase.page);
        EXPECT_EQ(VisiblePages(), std::vector<int>{testCase.row});

        // After deselecting, the title and the single visible page must stay those of the last
        // chosen row rather than clear.
        Content().GetPageList().deselectAllRows();
        EXPECT_EQ(Content().GetPageList().getNumSelectedRows(), 0);
        EXPECT_EQ(Content().GetTitle().getText(), testCase.title);
        EXPECT_EQ(VisiblePages(), std::vector<int>{testCase.row});
    }
}

TEST_F(PreferencesWindowTest, ClosingAndReopeningKeepsTheLastChosenPage)
{
    m_window->setVisible(true);
    Content().GetPageList().selectRow(1);
    m_window->closeButtonPressed();
    EXPECT_FALSE(m_window->isVisible());
    // A second close on a window that is already hidden must not make it visible again.
    m_window->closeButtonPressed(); // hidden already: stays so
    EXPECT_FALSE(m_window->isVisible());

    m_window->setVisible(true);
    EXPECT_EQ(Content().GetTitle().getText(), "Network Preferences");
    EXPECT_EQ(VisiblePages(), std::vector<int>{1});

    // JUCE keeps the window's key handler protected; the key arrives through the component as from the peer.
    EXPECT_TRUE(static_cast<juce::Component&>(*m_window).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // Escape is reported as handled and hides the window in the same way as the close button.
    EXPECT_FALSE(m_window->isVisible());
    m_window->setVisible(true);
    // Reopening after Escape keeps page 1, just as reopening after the close button did.
    EXPECT_EQ(VisiblePages(), std::vector<int>{1});
}

TEST_F(PreferencesWindowTest, LaysTheListTitleAndPagesOutAroundAFixedMargin)
{
    struct Case
    {
        int width;
        int height;
        juce::Rectangle<int> list;
        juce::Rectangle<int> title;
        juce::Rectangle<int> page;
    };
    // The expected bounds follow a 160-wide list, a 12-pixel gap and a 42-high header. At 560x380
    // the title spans x 172 to 560, and the page starts at 172,66 as 376x290, leaving 12 on the
    // right and 24 below. At 183 wide the title is 11 wide and the page width clamps to 0. At
    // 100x30 the list becomes 100x0 at y 30 and the title moves to x 112, while the page keeps its
    // 172,66 origin.
    const Case cases[] = {
        {560, 380, {0, 42, 160, 338}, {172, 0, 388, 42}, {172, 66, 376, 290}},
        {184, 90, {0, 42, 160, 48}, {172, 0, 12, 42}, {172, 66, 0, 0}},
        {183, 200, {0, 42, 160, 158}, {172, 0, 11, 42}, {172, 66, 0, 110}},
        {100, 30, {0, 30, 100, 0}, {112, 0, 0, 30}, {172, 66, 0, 0}},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testing::Message() << testCase.width << " x " << testCase.height);
        Content().setSize(testCase.width, testCase.height);
        EXPECT_EQ(Content().GetPageList().getBounds(), testCase.list);
        EXPECT_EQ(Content().GetTitle().getBounds(), testCase.title);
        for(int row = 0; row < ComponentMainPreferences::kPageCount; ++row)
        {
            EXPECT_EQ(Content().GetPage(row)->getBounds(), testCase.page) << "page " << row;
        }
    }
}

TEST_F(PreferencesWindowTest, PaintsTheHeaderTheListAndThePageAreaInTheThemeColours)
{
    // The snapshot is taken at scale 1.0, so pixel coordinates equal component coordinates and the
    // probe points below can be read as layout positions.
    const juce::Image image = Content().createComponentSnapshot(Content().getLocalBounds(), true, 1.0F);
    struct Case
    {
        int x;
        int y;
        uint32_t colour;
        const char* what;
    };
    // Rows are 24 high from y 42: y 54 lies in row 0, which opens selected, and y 78 lies in row
    // 1.
    const Case cases[] = {
        {4, 4, kLayer2, "header above the list"},        {166, 4, kSecondary, "header beside the list"},
        {555, 38, kSecondary, "header's far corner"},    {166, 50, kLayer0, "page area left of the page"},
        {555, 375, kLayer0, "page area's far corner"},   {4, 42 + 12, kLayer5, "the selected row, left of its name"},
        {4, 42 + 24 + 12, kLayer2, "an unselected row"}, {4, 370, kLayer2, "the list below its rows"},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(image.getPixelAt(testCase.x, testCase.y).getARGB(), testCase.colour) << testCase.what;
    }

    // The selected row's name is drawn in the primary colour at the right end of the row.
    bool nameDrawn = false;
    // Text edges are antialiased, so the search scans x 100 to 147 across row 0 for any pixel
    // exactly in the primary colour.
    for(int x = 100; x < 148 && !nameDrawn; ++x)
    {
        for(int y = 42; y < 66 && !nameDrawn; ++y)
        {
            nameDrawn = image.getPixelAt(x, y).getARGB() == kPrimary;
        }
    }
    EXPECT_TRUE(nameDrawn);
}

} // namespace
} // namespace orle::preferences_test
