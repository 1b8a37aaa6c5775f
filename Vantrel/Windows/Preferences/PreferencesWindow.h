#pragma once

#include "App/UIEvents.h"
#include "Windows/Preferences/ComponentMainPreferences.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

class PreferencesHost;

// The "Preferences" dialog window, 560 x 380 pixels of content, always on top, with the native title bar. The
// application builds it hidden when it creates its windows, the main menu's "Preferences" shows it, and its close
// button or Escape hide it again; what the pages hold and which page is chosen survive hiding.
//
// Owns its content as a member (JUCE only displays it). Points to the host through the pages (not owned; it
// outlives the window). GUI thread only.
class PreferencesWindow : public juce::DialogWindow
{
public:
    // Posted by the network page after each change of the networking settings, which the handler hands to
    // discovery.
    using PreferencesChanged = PreferencesWindowChanged;

    static constexpr int kContentWidth = 560;
    static constexpr int kContentHeight = 380;

    explicit PreferencesWindow(PreferencesHost& host);
    ~PreferencesWindow() override;

    PreferencesWindow(const PreferencesWindow&) = delete;
    PreferencesWindow& operator=(const PreferencesWindow&) = delete;

    [[nodiscard]] ComponentMainPreferences& GetContent() { return m_content; }

    // Hides the window when it is shown.
    void closeButtonPressed() override;

private:
    ComponentMainPreferences m_content;
};

} // namespace orle
