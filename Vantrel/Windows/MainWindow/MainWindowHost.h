#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

// What the main window's menu needs of the application beyond its event sink: the windows the application owns and
// shows on request, and the update check. The application object lies above the windows layer, so the menu reaches
// it only through this interface.
//
// The host outlives the main window; the menu keeps a plain, non-owning pointer to it. GUI thread only.
class MainWindowHost
{
public:
    // The preferences window, or null while none exists.
    [[nodiscard]] virtual juce::Component* GetPreferencesWindow() = 0;

    // The save-session dialog, told whether saving will first disconnect the session (its note) and made to check the
    // name it holds again; null when there is no dialog.
    [[nodiscard]] virtual juce::Component* PrepareSaveSessionDialog(bool disconnectNote) = 0;

    // Looks for a newer release, showing what it finds.
    virtual void CheckForUpdates() = 0;

protected:
    MainWindowHost() = default;
    ~MainWindowHost() = default;
    MainWindowHost(const MainWindowHost&) = default;
    MainWindowHost& operator=(const MainWindowHost&) = default;
};

} // namespace orle
