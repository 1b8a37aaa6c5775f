/*
 * Tests the main window in two groups. The first group checks the static helpers that choose a
 * display for stored bounds and fit the bounds into that display's user area, against a fixed pair
 * of displays. The second group builds a real window the way the application does: a shared
 * headless Vulkan context and an output manager over it, a recording sink for what the window
 * posts, and a counter in place of quitting. Those tests cover the window's initial state, the
 * menu flags, switching between its two views, forwarding of events and actions, restoring bounds,
 * the display scale as the window moves, and the close button when another component is modal.
 */
#include "Windows/MainWindow/MainWindow.h"

#include "TestHost.h"

#include "App/UIEvents.h"
#include "Core/AsyncManager.h"
#include "Core/MainThread.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "State/ActionChangeView.h"
#include "Support/HeadlessVulkanContext.h"
#include "Theme/UITheme.h"
#include "Views/Input/InputQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using mainwindow_test::RecordingSink;
using mainwindow_test::TestHost;

// The session view's pause requests only count here: nothing renders.
class IdlePriorityLock final : public VulkanView::PriorityLock
{
public:
    // Lock and Unlock do nothing; the view only needs something to call.
    void Lock() override {}
    void Unlock() override {}
};

// Two monitors side by side, the right one larger and at twice the scale; both have a task bar at the bottom.
const MainWindow::DisplayList kTwoDisplays{
    {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
    {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 2.0},
};

// ---- Keeping bounds on a display ----------------------------------------------------------------------------------

struct BoundsCase
{
    const char* name;
    juce::Rectangle<int> stored;
    size_t display; // the display chosen for stored
    juce::Rectangle<int> restored;
};

void PrintTo(const BoundsCase& boundsCase, std::ostream* stream)
{
    *stream << boundsCase.name;
}

class KeepOnDisplayTest : public ::testing::TestWithParam<BoundsCase>
{
};

TEST_P(KeepOnDisplayTest, ChoosesTheDisplayHoldingMostOfTheBoundsAndFitsThemIntoItsUserArea)
{
    const BoundsCase& c = GetParam();
    // ChooseDisplay picks the display overlapping the bounds by the largest area. On a tie it
    // takes the later display, and with no overlap it takes the last. KeepOnDisplay then shifts
    // the bounds, and shrinks them only when too large, to fit that display's user area.
    EXPECT_EQ(MainWindow::ChooseDisplay(kTwoDisplays, c.stored), std::optional<size_t>(c.display));
    EXPECT_EQ(MainWindow::KeepOnDisplay(kTwoDisplays, c.stored), c.restored);
}

// Worked numbers: rows 1000 to 1600 pass the first user area's bottom at 1040, so y becomes 1040 -
// 600 = 440. Columns 1800 to 2000 lie 120 on the first display and 80 on the second, so the first
// is chosen and x becomes 1920 - 200 = 1720. Columns 1820 to 2020 split 100 and 100, and the tie
// goes to the second, at x 1920. Bounds below everything go to the last display at y 1400 - 600 =
// 800. Bounds larger than the chosen area are clipped to the whole of it.
INSTANTIATE_TEST_SUITE_P(
    Bounds, KeepOnDisplayTest,
    ::testing::Values(BoundsCase{"InsideTheFirst", {100, 100, 800, 600}, 0, {100, 100, 800, 600}},
                      BoundsCase{"InsideTheSecond", {2000, 100, 800, 600}, 1, {2000, 100, 800, 600}},
                      BoundsCase{"OverTheFirstsTaskBar", {100, 1000, 800, 600}, 0, {100, 440, 800, 600}},
                      BoundsCase{"MostlyOnTheFirstPastItsEdge", {1800, 100, 200, 100}, 0, {1720, 100, 200, 100}},
                      BoundsCase{"EquallyOnBoth", {1820, 100, 200, 100}, 1, {1920, 100, 200, 100}},
                      BoundsCase{"OffEveryDisplayGoesToTheLast", {-5000, -5000, 800, 600}, 1, {1920, 0, 800, 600}},
                      BoundsCase{"BelowEveryDisplayGoesToTheLast", {100, 3000, 800, 600}, 1, {1920, 800, 800, 600}},
                      BoundsCase{"LargerThanTheFirst", {0, 0, 1900, 2000}, 0, {0, 0, 1900, 1040}},
                      BoundsCase{"LargerThanBoth", {-100, -100, 4000, 3000}, 1, {1920, 0, 2560, 1400}}),
    [](const ::testing::TestParamInfo<BoundsCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(KeepOnDisplay, WithoutDisplaysLeavesTheBoundsAsTheyAre)
{
    // Far out of range on purpose: with no displays, neither helper has anything to fit the bounds
    // into.
    const juce::Rectangle<int> stored(-5000, 10, 99999, 20);
    EXPECT_EQ(MainWindow::ChooseDisplay({}, stored), std::nullopt);
    EXPECT_EQ(MainWindow::KeepOnDisplay({}, stored), stored);
}

// ---- The window ---------------------------------------------------------------------------------------------------

// A main window built as the application builds it, on the engine's output registry over the software GPU, posting
// into a recording sink; quitting is recorded instead of done.
class MainWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        (void)MainThread::GetInstance();
        // One context serves every test in the suite. It may be null, and SetUp checks that rather
        // than failing the whole suite here.
        s_context = vulkan_test::HeadlessVulkanContext::Create();
    }

    static void TearDownTestSuite() { s_context.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_context, nullptr) << "the suite's Vulkan context could not be created";
        // The output manager needs the device, and the window needs the manager. TearDown destroys
        // them in the reverse order, so the window never outlives the manager it refers to.
        m_outputs = std::make_unique<GfxOutputManager>(s_context->GetDevice(), m_async);
        m_window = std::make_unique<MainWindow>(m_host, m_sink, *m_outputs, m_lock, m_queue, "Vantrel Test");
        // Replaces the quit action, so a test counts quit requests without ending the test
        // program.
        m_window->menu.requestQuit = [this]
        {
            ++m_quitRequests;
        };
    }

    void TearDown() override
    {
        m_window.reset();
        m_outputs.reset();
    }

    inline static std::unique_ptr<vulkan_test::HeadlessVulkanContext> s_context;
    AsyncManager m_async;
    IdlePriorityLock m_lock;
    InputQueue m_queue;
    TestHost m_host;
    RecordingSink m_sink;
    std::unique_ptr<GfxOutputManager> m_outputs;
    std::unique_ptr<MainWindow> m_window;
    int m_quitRequests = 0;
};

TEST_F(MainWindowTest, OpensOnTheDesktopWithTheMenuBarOverTheSourceSelection)
{
    MainWindow& window = *m_window;
    EXPECT_EQ(window.getName(), "Vantrel Test");
    EXPECT_TRUE(window.isOnDesktop());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isUsingNativeTitleBar());
    EXPECT_EQ(window.getBackgroundColour(), juce::Colour(UITheme::GetInstance().layerColors[0]));
    EXPECT_TRUE(window.isResizable());
    ASSERT_NE(window.getConstrainer(), nullptr);
    // A 600 by 600 minimum with no practical maximum.
    EXPECT_EQ(window.getConstrainer()->getMinimumWidth(), 600);
    EXPECT_EQ(window.getConstrainer()->getMinimumHeight(), 600);
    EXPECT_EQ(window.getConstrainer()->getMaximumWidth(), std::numeric_limits<int>::max());
    EXPECT_EQ(window.getConstrainer()->getMaximumHeight(), std::numeric_limits<int>::max());

    auto* menuBar = dynamic_cast<juce::MenuBarComponent*>(window.getMenuBarComponent());
    ASSERT_NE(menuBar, nullptr);
    EXPECT_EQ(menuBar->getModel(), &window.menu);
    EXPECT_EQ(window.getContentComponent(), &window.sourceSelectionView);
    EXPECT_FALSE(window.profilerView.isShowing());

    EXPECT_FALSE(window.menu.open);
    EXPECT_FALSE(window.menu.live);
    EXPECT_FALSE(window.menu.connected);
    // The only one of the four flags that starts true.
    EXPECT_TRUE(window.menu.canSave);
    EXPECT_TRUE(m_sink.events.empty());
    EXPECT_TRUE(m_sink.actions.empty());
}

TEST_F(MainWindowTest, SetSessionMenuStateStoresTheFourFlagsInTheirOrder)
{
    struct Flags
    {
        bool open, live, connected, canSave;
    };
    // The second set is the inverse of the first, so any two arguments stored in each other's
    // place fail one of the passes.
    for(const Flags flags : {Flags{true, false, true, false}, Flags{false, true, false, true}})
    {
        m_window->SetSessionMenuState(flags.open, flags.live, flags.connected, flags.canSave);
        EXPECT_EQ(m_window->menu.open, flags.open);
        EXPECT_EQ(m_window->menu.live, flags.live);
        EXPECT_EQ(m_window->menu.connected, flags.connected);
        EXPECT_EQ(m_window->menu.canSave, flags.canSave);
    }
}

TEST_F(MainWindowTest, ShowViewSwitchesBetweenTheViewsEmptyingTheOneItShowsAndKeepingTheWindowsSize)
{
    MainWindow& window = *m_window;
    window.setBounds(50, 60, 1000, 800);
    // Measured before any switch; each view shown later must take exactly this area.
    const juce::Rectangle<int> contentArea = window.getContentComponent()->getBounds();

    window.profilerView.tabBar.setCurrentTabIndex(1); // the hot path, which Clear leaves
    // Cleared so that only actions caused by ShowView are counted below.
    m_sink.actions.clear();
    window.ShowView(MainWindow::kSession);
    EXPECT_EQ(window.getContentComponent(), &window.profilerView);
    EXPECT_EQ(window.profilerView.tabBar.getCurrentTabIndex(), 0);
    EXPECT_TRUE(window.profilerView.isShowing());
    EXPECT_FALSE(window.sourceSelectionView.isShowing());
    EXPECT_TRUE(window.IsContentShowing(window.profilerView));
    EXPECT_FALSE(window.IsContentShowing(window.sourceSelectionView));
    EXPECT_EQ(window.profilerView.getBounds(), contentArea);
    EXPECT_EQ(window.getBounds(), juce::Rectangle<int>(50, 60, 1000, 800));
    // Leaving the hot path posts the change of view through the window (beside the timeline's new size).
    EXPECT_EQ(std::count_if(m_sink.actions.begin(), m_sink.actions.end(),
                            [](const std::unique_ptr<Action>& action)
                            { return dynamic_cast<const ActionChangeView*>(action.get()) != nullptr; }),
              1);

    // A non-empty list proves that showing the view empties it, instead of it merely starting
    // empty.
    window.sourceSelectionView.SetDataSources({AvailableDataSource{}});
    window.ShowView(MainWindow::kSourceSelection);
    EXPECT_EQ(window.getContentComponent(), &window.sourceSelectionView);
    EXPECT_TRUE(window.sourceSelectionView.GetDataSources().empty());
    EXPECT_FALSE(window.profilerView.isShowing());
    EXPECT_EQ(window.sourceSelectionView.getBounds(), contentArea);
    EXPECT_TRUE(window.IsContentShowing(window.sourceSelectionView));
    EXPECT_FALSE(window.IsContentShowing(window.profilerView));
    // A minimised window shows nothing, as its peer tells it.
    window.minimisationStateChanged(true);
    EXPECT_FALSE(window.IsContentShowing(window.sourceSelectionView));
    window.minimisationStateChanged(false);
    EXPECT_TRUE(window.IsContentShowing(window.sourceSelectionView));

    // Numbers that name no view leave the current content as it is.
    for(const int other : {2, -1})
    {
        window.ShowView(other);
        EXPECT_EQ(window.getContentComponent(), &window.sourceSelectionView);
    }
}

TEST_F(MainWindowTest, PassesEventsAndActionsOnToTheApplicationUnchanged)
{
    auto event = std::make_unique<MenuCloseSession>();
    const UIEvent* posted = event.get();
    // Each check compares pointers, so it proves the same object arrived unchanged.
    m_window->Post(std::move(event));
    auto action = std::make_unique<ActionChangeView>(ViewKind::HotPath);
    const Action* postedAction = action.get();
    // The call goes through the EventSink interface, the way other code posts actions to the
    // window.
    static_cast<EventSink&>(*m_window).PostAction(std::move(action));

    ASSERT_EQ(m_sink.events.size(), 1u);
    EXPECT_EQ(m_sink.events[0].get(), posted);
    ASSERT_EQ(m_sink.actions.size(), 1u);
    EXPECT_EQ(m_sink.actions[0].get(), postedAction);
}

TEST_F(MainWindowTest, RestoreBoundsKeepsStoredBoundsOnTheDesktop)
{
    // The private X server's one screen, with a task bar.
    m_window->displays = []
    {
        return MainWindow::DisplayList{{{0, 0, 1920, 1080}, {0, 0, 1920, 1000}, 1.0}};
    };
    // The stored bounds overlap no display, so the only display is used: x = 1920 - 800 = 1120 and
    // y = 1000 - 700 = 300, inside the user area that ends at row 1000.
    m_window->RestoreBounds({3000, 3000, 800, 700});
    EXPECT_EQ(m_window->getBounds(), juce::Rectangle<int>(1120, 300, 800, 700));
    // These bounds already fit the user area, so they are kept as given.
    m_window->RestoreBounds({200, 100, 900, 640});
    EXPECT_EQ(m_window->getBounds(), juce::Rectangle<int>(200, 100, 900, 640));
}

TEST_F(MainWindowTest, TheDisplayScaleFollowsTheDisplayHoldingMostOfTheWindow)
{
    MainWindow& window = *m_window;
    // The desktop's own display, whichever scale it has.
    const MainWindow::DisplayList desktop = MainWindow::GetDesktopDisplays();
    ASSERT_FALSE(desktop.empty());
    window.setBounds(100, 100, 700, 700);
    EXPECT_EQ(window.GetDisplayScale(), float(desktop[0].scale));

    window.displays = []
    {
        return MainWindow::DisplayList{{{0, 0, 960, 1080}, {0, 0, 960, 1080}, 1.0},
                                       {{960, 0, 960, 1080}, {960, 0, 960, 1080}, 1.5}};
    };
    window.setBounds(200, 100, 700, 700); // moved inside the left display
    EXPECT_EQ(window.GetDisplayScale(), 1.0f);
    // The left display spans columns 0 to 960. Columns 600 to 1300 put 360 on the left and 340 on
    // the right, so the left display's scale stays.
    window.setBounds(600, 100, 700, 700); // moved: 360 columns on the left, 340 on the right
    EXPECT_EQ(window.GetDisplayScale(), 1.0f);
    // Columns 600 to 1400 put 440 on the right, more than the 360 on the left, so the scale
    // becomes the right display's 1.5.
    window.setBounds(600, 100, 800, 700); // resized: 360 on the left, 440 on the right
    EXPECT_EQ(window.GetDisplayScale(), 1.5f);
    window.setBounds(260, 100, 700, 700); // moved back inside the left display
    EXPECT_EQ(window.GetDisplayScale(), 1.0f);
    window.setBounds(1100, 100, 700, 700); // moved inside the right display
    EXPECT_EQ(window.GetDisplayScale(), 1.5f);

    window.displays = []
    {
        return MainWindow::DisplayList{};
    };
    window.setBounds(100, 100, 700, 700);
    // An empty list gives no display to choose, so the last scale found, 1.5, is kept.
    EXPECT_EQ(window.GetDisplayScale(), 1.5f) << "without displays the scale stays";
}

TEST_F(MainWindowTest, TheCloseButtonQuitsUnlessAnotherComponentIsModal)
{
    juce::Component modal;
    modal.addToDesktop(0);
    modal.setBounds(10, 10, 50, 50);
    modal.setVisible(true);
    // The false argument means the component does not take keyboard focus. Being modal on the
    // desktop is enough to block the close button.
    modal.enterModalState(false);
    m_window->closeButtonPressed();
    EXPECT_EQ(m_quitRequests, 0);

    modal.exitModalState(0);
    // Once no other component is modal, the same button press reaches requestQuit exactly once.
    m_window->closeButtonPressed();
    EXPECT_EQ(m_quitRequests, 1);
}

} // namespace
} // namespace orle
