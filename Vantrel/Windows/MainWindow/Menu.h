#pragma once

#include "App/UIEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string_view>

namespace orle
{

class EventSink;
class MainWindowHost;

// The main window's menu bar: "Vantrel" (preferences, exit), "Session" (save, disconnect, close) and "Help"
// (documentation, update check, about box). The session items are enabled from four flags that the application sets
// through the main window as sessions start, disconnect and close; the flags only count while a session is open.
// Nothing here changes a session: "Disconnect" and "Close" are posted to the application's sink, and the windows it
// shows are the host's.
//
// Points to the host, the application's sink and the window it centres dialogs on (not owned; all outlive it).
// GUI thread only.
class Menu final : public juce::MenuBarModel
{
public:
    using DisconnectSession = MenuDisconnectSession;
    using CloseSession = MenuCloseSession;

    // The top-level menus, in their order on the bar.
    enum TopLevel : int
    {
        kApplicationMenu = 0,
        kSessionMenu = 1,
        kHelpMenu = 2,
    };

    // Item ids; they start again at 1 in every menu.
    enum ApplicationItem : int
    {
        kPreferences = 1,
        kExit = 2,
    };
    enum SessionItem : int
    {
        kSave = 1,
        kDisconnect = 2,
        kClose = 3,
    };
    enum HelpItem : int
    {
        kDocumentation = 1,
        kCheckForUpdates = 2,
        kAbout = 3,
    };

    // The sizes at which the preferences window and the save dialog are first shown.
    static constexpr int kPreferencesWidth = 560;
    static constexpr int kPreferencesHeight = 380;
    static constexpr int kSaveDialogWidth = 400;
    static constexpr int kSaveDialogHeight = 163;

    // Opens a web address; true when it was handed to the browser.
    using Launcher = std::function<bool(std::string_view address)>;

    Menu(MainWindowHost& host, EventSink& applicationSink, juce::Component& mainWindow);

    // Whether the item of that menu is enabled under the current flags; false for an unknown menu or id.
    [[nodiscard]] bool IsItemEnabled(int topLevelMenuIndex, int itemId) const;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

private:
    // Brings an already visible window to the front; otherwise centres it on the main window at the given size,
    // shows it and gives its content the keyboard focus.
    void ShowCentred(juce::Component& window, int width, int height);
    void OpenDocumentation();

    MainWindowHost* application; // not owned
    EventSink* eventSink;        // not owned
    juce::Component* window;     // not owned; the main window, which owns this menu

public:
    // The session state, set all at once by the main window: a session is open, it is live (has a client), that
    // client is still connected, and it may be saved (it was not opened from a saved session).
    bool open = false;
    bool live = false;
    bool connected = false;
    bool canSave = true;

    // Opens the documentation page; orle::LaunchURL unless replaced (tests put a fake here).
    Launcher launcher;
    // Asks the running application to quit (the close button uses it too); JUCE's systemRequestedQuit when there is a
    // running JUCE application, else nothing. Tests put a fake here.
    std::function<void()> requestQuit;
};

} // namespace orle
