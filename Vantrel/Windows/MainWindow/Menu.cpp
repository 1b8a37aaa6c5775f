/*
 * Implements the menu bar model: three top-level menus whose items are enabled from four session
 * flags the main window sets. A selection asks the host for a window or dialog, posts a session
 * event to the application's sink, opens the documentation address, shows the about box or
 * requests quitting. Opening addresses and quitting go through replaceable function members.
 */
#include "Windows/MainWindow/Menu.h"

#include "App/EventSink.h"
#include "Core/LaunchURL.h"
#include "Core/Logger.h"
#include "Windows/About/AboutComponent.h"
#include "Windows/MainWindow/MainWindowHost.h"

#include <memory>

namespace orle
{
namespace
{

// Set by the build (VANTREL_DOCUMENTATION_URL in the CMake cache).
constexpr const char* kDocumentationAddress = VANTREL_DOCUMENTATION_ADDRESS;

void RequestApplicationQuit()
{
    // Does nothing when no JUCE application object exists.
    if(juce::JUCEApplicationBase* application = juce::JUCEApplicationBase::getInstance())
    {
        application->systemRequestedQuit();
    }
}

} // namespace

// By default the launcher opens addresses with LaunchURL, and quitting asks the running JUCE
// application.
Menu::Menu(MainWindowHost& host, EventSink& applicationSink, juce::Component& mainWindow)
    : application(&host)
    , eventSink(&applicationSink)
    , window(&mainWindow)
    , launcher([](std::string_view address) { return LaunchURL(address); })
    , requestQuit(RequestApplicationQuit)
{
}

bool Menu::IsItemEnabled(int topLevelMenuIndex, int itemId) const
{
    switch(topLevelMenuIndex)
    {
        case kApplicationMenu:
            // The application and help items are always enabled. The session items follow the
            // flags: an open, live but unconnected session enables Close, and Save with canSave,
            // but not Disconnect.
            return itemId == kPreferences || itemId == kExit;
        case kSessionMenu:
            switch(itemId)
            {
                case kSave:
                    return open && canSave;
                case kDisconnect:
                    return open && live && connected;
                case kClose:
                    return open;
                default:
                    return false;
            }
        case kHelpMenu:
            return itemId == kDocumentation || itemId == kCheckForUpdates || itemId == kAbout;
        default:
            return false;
    }
}

juce::StringArray Menu::getMenuBarNames()
{
    // The order of the names gives the indices JUCE passes back as topLevelMenuIndex; the first
    // name is not translated.
    return {"Vantrel", TRANS("Session"), TRANS("Help")};
}

juce::PopupMenu Menu::getMenuForIndex(int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;
    const auto add = [&](int itemId, const char* text)
    {
        // Each item's enabled state is taken from the current flags whenever JUCE asks for the
        // menu.
        menu.addItem(itemId, TRANS(text), IsItemEnabled(topLevelMenuIndex, itemId), false);
    };
    switch(topLevelMenuIndex)
    {
        case kApplicationMenu:
            add(kPreferences, "Preferences");
            add(kExit, "Exit");
            break;
        case kSessionMenu:
            add(kSave, "Save");
            menu.addSeparator();
            add(kDisconnect, "Disconnect");
            add(kClose, "Close");
            break;
        case kHelpMenu:
            add(kDocumentation, "Documentation");
            add(kCheckForUpdates, "Check for Updates");
            add(kAbout, "About");
            break;
        default:
            break;
    }
    return menu;
}

void Menu::menuItemSelected(int menuItemID, int topLevelMenuIndex)
{
    switch(topLevelMenuIndex)
    {
        case kApplicationMenu:
            if(menuItemID == kPreferences)
            {
                if(juce::Component* preferences = application->GetPreferencesWindow())
                {
                    // Only when the host has a preferences window; null shows nothing.
                    ShowCentred(*preferences, kPreferencesWidth, kPreferencesHeight);
                }
            }
            else if(menuItemID == kExit)
            {
                requestQuit();
            }
            break;
        case kSessionMenu:
            if(menuItemID == kSave)
            {
                // The connected flag becomes the dialog's note that saving will first disconnect.
                if(juce::Component* dialog = application->PrepareSaveSessionDialog(connected))
                {
                    ShowCentred(*dialog, kSaveDialogWidth, kSaveDialogHeight);
                }
            }
            else if(menuItemID == kDisconnect)
            {
                eventSink->Post(std::make_unique<DisconnectSession>());
            }
            else if(menuItemID == kClose)
            {
                eventSink->Post(std::make_unique<CloseSession>());
            }
            break;
        case kHelpMenu:
            if(menuItemID == kDocumentation)
            {
                OpenDocumentation();
            }
            else if(menuItemID == kCheckForUpdates)
            {
                application->CheckForUpdates();
            }
            else if(menuItemID == kAbout)
            {
                // Runs the about box's modal loop, so this call returns only once the box is
                // closed.
                ShowAboutBox(*window);
            }
            break;
        default:
            break;
    }
}

void Menu::ShowCentred(juce::Component& shown, int width, int height)
{
    // An already visible window is only brought to the front and keeps its bounds.
    if(shown.isVisible())
    {
        shown.toFront(true);
        return;
    }
    // Both windows are on the desktop, where bounds are screen coordinates.
    shown.setBounds(juce::Rectangle<int>(width, height).withCentre(window->getScreenBounds().getCentre()));
    // Shown after its bounds are set: a 400 x 300 window over a main window centred at (960, 540)
    // lands at (760, 390).
    shown.setVisible(true);
    shown.toFront(true);
    auto* resizable = dynamic_cast<juce::ResizableWindow*>(&shown);
    // Focus goes to a resizable window's content when it has one, otherwise to the shown component
    // itself.
    juce::Component* content = resizable != nullptr ? resizable->getContentComponent() : nullptr;
    (content != nullptr ? content : &shown)->grabKeyboardFocus();
}

void Menu::OpenDocumentation()
{
    // A launcher returning false is only logged; nothing is shown to the user.
    if(!launcher(kDocumentationAddress))
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed opening documentation website.");
    }
}

} // namespace orle
