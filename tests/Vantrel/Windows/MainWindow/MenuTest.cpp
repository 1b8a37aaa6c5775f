/*
 * Tests the main window's menu bar model: which menus and items it offers, how four session flags
 * enable the Session items, and what choosing each item does. Each test builds a Menu over a
 * TestHost, a RecordingSink and a HostWindow with fixed bounds, and replaces the menu's launcher
 * and quit callbacks with lambdas that record their calls. Tests then read the popups back through
 * ShownItems, or call menuItemSelected directly and check what the host, sink and callbacks
 * recorded. ErrorRecorder attaches to the process-wide logger for one test's scope so that logged
 * failures can be checked.
 */
#include "Windows/MainWindow/Menu.h"

#include "TestHost.h"

#include "Core/Logger.h"
#include "Core/TextWriter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using mainwindow_test::HostWindow;
using mainwindow_test::RecordingSink;
using mainwindow_test::TestHost;

// One item of a popup menu as the menu bar would show it; a separator reads {0, "-", disabled}.
struct ShownItem
{
    int id = 0;
    std::string text;
    bool enabled = false;
    bool ticked = false;

    // The defaulted equality compares all four fields, so a vector comparison fails on any
    // difference in id, text, enablement or tick.
    bool operator==(const ShownItem&) const = default;

    // googletest finds this PrintTo through argument-dependent lookup, so a failed comparison
    // prints readable items such as {2, "Exit", enabled} instead of raw bytes.
    friend void PrintTo(const ShownItem& item, std::ostream* stream)
    {
        *stream << "{" << item.id << ", \"" << item.text << "\", " << (item.enabled ? "enabled" : "disabled")
                << (item.ticked ? ", ticked" : "") << "}";
    }
};

// Asks the menu for the popup at index under the bar name at that index, then flattens its items
// in order. For index 3 or -1, juce::StringArray's operator[] returns an empty string instead of
// failing, so the menu itself decides what an out-of-range index yields.
std::vector<ShownItem> ShownItems(Menu& menu, int index)
{
    const juce::PopupMenu popup = menu.getMenuForIndex(index, menu.getMenuBarNames()[index]);
    std::vector<ShownItem> items;
    for(juce::PopupMenu::MenuItemIterator it(popup); it.next();)
    {
        const juce::PopupMenu::Item& item = it.getItem();
        // Separators are collapsed to one fixed value so that tests can check a separator's
        // position without depending on its id or text.
        items.push_back(item.isSeparator
                            ? ShownItem{0, "-", false, false}
                            : ShownItem{item.itemID, item.text.toStdString(), item.isEnabled, item.isTicked});
    }
    return items;
}

// Keeps the error entries the process-wide logger writes while it exists.
class ErrorRecorder final : public TextWriter
{
public:
    // The error level is enabled before the recorder is attached, so that error entries can reach
    // WriteLine while this object lives.
    ErrorRecorder()
    {
        Logger::GetInstance().EnableLevels(uint8_t(LogLevel::ERRR));
        Logger::GetInstance().AddWriter(this);
    }
    // Detaching in the destructor stops the logger from keeping a pointer to a recorder that has
    // gone out of scope.
    ~ErrorRecorder() override { Logger::GetInstance().RemoveWriter(this); }

    // Copying is deleted because the logger registration is tied to this object's address; a copy
    // would never be attached but would still detach itself when destroyed.
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;

    void SetColor(int32_t) override {}
    void Write(const String&) override {}
    // Only whole lines are kept, and Write and SetColor drop their input, so lines holds one
    // string per logged line.
    void WriteLine(const String& text) override { lines.push_back(text); }

    std::vector<std::string> lines;
};

// A menu over a recording host and sink, centring its windows on a stand-in main window on the private X server.
class MenuTest : public ::testing::Test
{
protected:
    // The main window gets kMainBounds so that the centring checks have a known centre. The
    // launcher records every address and returns m_launchSucceeds as read at call time, which lets
    // a test make later launches fail.
    void SetUp() override
    {
        m_mainWindow.setBounds(kMainBounds);
        m_menu.launcher = [this](std::string_view address)
        {
            m_launched.emplace_back(address);
            return m_launchSucceeds;
        };
        m_menu.requestQuit = [this]
        {
            ++m_quitRequests;
        };
    }

    void SetFlags(bool open, bool live, bool connected, bool canSave)
    {
        m_menu.open = open;
        m_menu.live = live;
        m_menu.connected = connected;
        m_menu.canSave = canSave;
    }

    // Its centre is (100 + 800/2, 100 + 600/2) = (500, 400), and every centred dialog is expected
    // around that point.
    inline static const juce::Rectangle<int> kMainBounds{100, 100, 800, 600};

    TestHost m_host;
    RecordingSink m_sink;
    HostWindow m_mainWindow;
    // Declared after the host, the sink and the main window, so that members initialised in
    // declaration order have built them before the menu is constructed from them.
    Menu m_menu{m_host, m_sink, m_mainWindow};
    std::vector<std::string> m_launched;
    bool m_launchSucceeds = true;
    int m_quitRequests = 0;
};

// ---- Structure and enablement -------------------------------------------------------------------------------------

TEST_F(MenuTest, OffersTheProductSessionAndHelpMenusWithTheirItemsNoneTicked)
{
    // The application menu has two items and the Help menu has three. None of them is ticked, and
    // all are enabled with the default flags.
    EXPECT_EQ(m_menu.getMenuBarNames(), juce::StringArray({"Vantrel", "Session", "Help"}));
    EXPECT_EQ(ShownItems(m_menu, Menu::kApplicationMenu),
              (std::vector<ShownItem>{{1, "Preferences", true, false}, {2, "Exit", true, false}}));
    EXPECT_EQ(ShownItems(m_menu, Menu::kHelpMenu), (std::vector<ShownItem>{{1, "Documentation", true, false},
                                                                           {2, "Check for Updates", true, false},
                                                                           {3, "About", true, false}}));
    // Indices past either end of the bar give an empty popup instead of an error.
    EXPECT_TRUE(ShownItems(m_menu, 3).empty());
    EXPECT_TRUE(ShownItems(m_menu, -1).empty());
}

// One row of the table: the four flags handed to the menu, followed by the expected enabled state
// of Save, Disconnect and Close. In the rows below, Close follows open, Save needs open and
// canSave, and Disconnect needs open, live and connected.
struct EnablementCase
{
    const char* name;
    bool open;
    bool live;
    bool connected;
    bool canSave;
    bool save;
    bool disconnect;
    bool close;
};

// Prints only the case name, so that a failure points to the row of the table.
void PrintTo(const EnablementCase& enablementCase, std::ostream* stream)
{
    *stream << enablementCase.name;
}

class MenuEnablementTest : public MenuTest, public ::testing::WithParamInterface<EnablementCase>
{
};

TEST_P(MenuEnablementTest, EnablesTheSessionItemsFromTheFlagsAndNeverTheOtherMenus)
{
    const EnablementCase& c = GetParam();
    SetFlags(c.open, c.live, c.connected, c.canSave);
    // The separator sits between Save and Disconnect whatever the flags are, and no Session item
    // is ever ticked.
    EXPECT_EQ(ShownItems(m_menu, Menu::kSessionMenu), (std::vector<ShownItem>{{1, "Save", c.save, false},
                                                                              {0, "-", false, false},
                                                                              {2, "Disconnect", c.disconnect, false},
                                                                              {3, "Close", c.close, false}}));
    // The flags must not affect the application menu or the Help menu; every item there stays
    // enabled in every case.
    for(const int index : {Menu::kApplicationMenu, Menu::kHelpMenu})
    {
        for(const ShownItem& item : ShownItems(m_menu, index))
        {
            EXPECT_TRUE(item.enabled) << item.text;
        }
    }
    // Id 4 is past the Session menu's three items, and menu 3 is past the bar, so both report
    // disabled.
    EXPECT_FALSE(m_menu.IsItemEnabled(Menu::kSessionMenu, 4));
    EXPECT_FALSE(m_menu.IsItemEnabled(3, 1));
}

// The flags as the application sets them for each kind of session.
INSTANTIATE_TEST_SUITE_P(
    Sessions, MenuEnablementTest,
    ::testing::Values(EnablementCase{"NoSession", false, false, false, true, false, false, false},
                      EnablementCase{"ClosedLiveSession", false, true, true, true, false, false, false},
                      EnablementCase{"SavedSession", true, false, false, false, false, false, true},
                      EnablementCase{"ImportedTrace", true, false, false, true, true, false, true},
                      EnablementCase{"LiveConnected", true, true, true, true, true, true, true},
                      EnablementCase{"LiveAfterDisconnect", true, true, false, true, true, false, true}),
    [](const ::testing::TestParamInfo<EnablementCase>& caseInfo) { return std::string(caseInfo.param.name); });

// ---- Actions ------------------------------------------------------------------------------------------------------

TEST_F(MenuTest, DisconnectAndClosePostTheirEventsToTheApplicationsSink)
{
    // Each choice posts exactly one event, in the order chosen; the events are identified by their
    // dynamic type, and nothing goes through PostAction.
    m_menu.menuItemSelected(Menu::kDisconnect, Menu::kSessionMenu);
    m_menu.menuItemSelected(Menu::kClose, Menu::kSessionMenu);
    ASSERT_EQ(m_sink.events.size(), 2u);
    EXPECT_NE(dynamic_cast<Menu::DisconnectSession*>(m_sink.events[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<Menu::CloseSession*>(m_sink.events[1].get()), nullptr);
    EXPECT_TRUE(m_sink.actions.empty());
}

TEST_F(MenuTest, PreferencesAreCentredOnTheMainWindowOnceAndThenOnlyBroughtToTheFront)
{
    juce::Component& preferences = m_host.preferences;
    ASSERT_FALSE(preferences.isVisible());
    m_menu.menuItemSelected(Menu::kPreferences, Menu::kApplicationMenu);
    EXPECT_TRUE(preferences.isVisible());
    // A 560x380 window centred on (500, 400) has its top-left corner at (220, 210).
    EXPECT_EQ(preferences.getBounds(), juce::Rectangle<int>(560, 380).withCentre(kMainBounds.getCentre()));

    // The user moved it; choosing it again leaves it where it is.
    preferences.setBounds(30, 40, 560, 380);
    // The window is already visible and sits where the user moved it, so the menu must not move it
    // back to the centre.
    m_menu.menuItemSelected(Menu::kPreferences, Menu::kApplicationMenu);
    EXPECT_TRUE(preferences.isVisible());
    EXPECT_EQ(preferences.getBounds(), juce::Rectangle<int>(30, 40, 560, 380));
    // Showing preferences is handled locally and posts nothing to the application.
    EXPECT_TRUE(m_sink.events.empty());
}

TEST_F(MenuTest, SaveTellsTheDialogWhetherTheSessionWillDisconnectAndShowsItCentred)
{
    for(const bool connected : {true, false})
    {
        // The session is open, live and saveable; only the connected flag changes between the two
        // passes.
        SetFlags(true, true, connected, true);
        // Hidden before each choice, so that its visibility afterwards proves this particular
        // choice showed it.
        m_host.save.setVisible(false);
        m_menu.menuItemSelected(Menu::kSave, Menu::kSessionMenu);
        EXPECT_TRUE(m_host.save.isVisible());
        // 400x163 centred on (500, 400): x = 500 - 200 = 300, and y = 400 - 163/2 = 319 with
        // integer halving.
        EXPECT_EQ(m_host.save.getBounds(), juce::Rectangle<int>(400, 163).withCentre(kMainBounds.getCentre()));
    }
    // PrepareSaveSessionDialog is called once per choice, with the connected flag passed as the
    // disconnect note: true, then false.
    EXPECT_EQ(m_host.disconnectNotes, (std::vector<bool>{true, false}));
}

TEST_F(MenuTest, MissingWindowsOfTheApplicationAreNotShown)
{
    // With both host getters returning null, choosing either item must neither show a window nor
    // fail.
    m_host.preferencesWindow = nullptr;
    m_host.saveDialog = nullptr;
    m_menu.menuItemSelected(Menu::kPreferences, Menu::kApplicationMenu);
    m_menu.menuItemSelected(Menu::kSave, Menu::kSessionMenu);
    EXPECT_FALSE(m_host.preferences.isVisible());
    EXPECT_FALSE(m_host.save.isVisible());
}

TEST_F(MenuTest, DocumentationOpensTheConfiguredAddressAndLogsOnlyWhenThatFails)
{
    ErrorRecorder errors;
    m_menu.menuItemSelected(Menu::kDocumentation, Menu::kHelpMenu);
    // The launcher receives exactly the address set at build time, and nothing is logged when the
    // launch succeeds.
    EXPECT_EQ(m_launched, std::vector<std::string>{VANTREL_DOCUMENTATION_ADDRESS});
    EXPECT_TRUE(errors.lines.empty());

    // The launch is attempted again, and this time the launcher returns false; that failure alone
    // must produce exactly one error line.
    m_launchSucceeds = false;
    m_menu.menuItemSelected(Menu::kDocumentation, Menu::kHelpMenu);
    EXPECT_EQ(m_launched.size(), 2u);
    EXPECT_EQ(errors.lines, std::vector<std::string>{"Failed opening documentation website."});
}

TEST_F(MenuTest, ExitAndUpdateChecksGoToTheApplication)
{
    // Exit goes only through requestQuit, and the update check goes only to the host; neither
    // posts to the sink.
    m_menu.menuItemSelected(Menu::kExit, Menu::kApplicationMenu);
    EXPECT_EQ(m_quitRequests, 1);
    m_menu.menuItemSelected(Menu::kCheckForUpdates, Menu::kHelpMenu);
    EXPECT_EQ(m_host.updateChecks, 1);
}

TEST_F(MenuTest, ItemsOutsideTheTableDoNothing)
{
    ErrorRecorder errors;
    // Each pair is (id, menu index): id 0, ids one past the end of the application, Session and
    // Help menus, and the bar indices 3 and -1. None of them may have any effect or log anything.
    for(const auto& [id, index] :
        std::vector<std::pair<int, int>>{{0, 0}, {3, 0}, {4, 1}, {0, 1}, {4, 2}, {1, 3}, {1, -1}})
    {
        m_menu.menuItemSelected(id, index);
    }
    EXPECT_TRUE(m_sink.events.empty());
    EXPECT_TRUE(m_launched.empty());
    EXPECT_EQ(m_quitRequests, 0);
    EXPECT_EQ(m_host.updateChecks, 0);
    EXPECT_TRUE(m_host.disconnectNotes.empty());
    EXPECT_FALSE(m_host.preferences.isVisible());
    EXPECT_TRUE(errors.lines.empty());
}

} // namespace
} // namespace orle
