#pragma once

#include "Layout/ComponentProperty.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orle
{

class PreferencesHost;

// The general page of the preferences window: the update check at start-up, whether the cache is cleared at exit,
// and the cache folder, each with a grey description below it. Every change takes effect at once: the update switch
// goes to the update checker through the host (its flag lives in the checker's own settings file, never in
// "AppConfig.xml"), the other two go into the configuration record, which is saved.
//
// A folder that may not be the cache folder (GetCacheFolderRefusal: the root, the home or the documents folder, a
// relative path) is refused with a message box, and the chooser goes back to the folder in use.
//
// Owns its controls (members). Points to the host (not owned; it outlives the preferences window). GUI thread only.
class ComponentGeneralPreferences : public juce::Component,
                                    public juce::Button::Listener,
                                    public juce::FilenameComponentListener
{
public:
    explicit ComponentGeneralPreferences(PreferencesHost& host);
    ~ComponentGeneralPreferences() override;

    ComponentGeneralPreferences(const ComponentGeneralPreferences&) = delete;
    ComponentGeneralPreferences& operator=(const ComponentGeneralPreferences&) = delete;

    // Shows a message to the user: a title and a text. The default is JUCE's asynchronous warning box with "OK".
    using MessageRunner = std::function<void(const juce::String& title, const juce::String& text)>;
    // Replaces the message box; an empty runner restores it.
    void SetMessageRunner(MessageRunner runner);

    // Top to bottom at the page's full width, each clipped to the height left: "Check for Updates" 24, gap 4, its
    // description 50, gap 12, "Clear Cache on Shutdown" 24, gap 4, its description 50, gap 12, the "Cache Folder"
    // row 24, gap 4, its description 50.
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void filenameComponentChanged(juce::FilenameComponent* chooser) override;

    // The controls, for the window and for tests.
    [[nodiscard]] juce::ToggleButton& GetUpdatesToggle() { return m_updatesToggle; }
    [[nodiscard]] juce::Label& GetUpdatesDescription() { return m_updatesDescription; }
    [[nodiscard]] juce::ToggleButton& GetClearCacheToggle() { return m_clearCacheToggle; }
    [[nodiscard]] juce::Label& GetClearCacheDescription() { return m_clearCacheDescription; }
    [[nodiscard]] ComponentProperty& GetCacheFolderRow() { return m_cacheFolderRow; }
    [[nodiscard]] juce::FilenameComponent& GetCacheFolderChooser() { return *m_cacheFolderChooser; }
    [[nodiscard]] juce::Label& GetCacheFolderDescription() { return m_cacheFolderDescription; }

private:
    // Takes the chosen folder as the cache folder, or refuses it and shows the folder in use again.
    void ApplyChosenCacheFolder();
    void ShowMessage(const juce::String& title, const juce::String& text);

    PreferencesHost* m_host; // not owned; outlives the page
    juce::ToggleButton m_updatesToggle;
    juce::Label m_updatesDescription;
    juce::ToggleButton m_clearCacheToggle;
    juce::Label m_clearCacheDescription;
    ComponentProperty m_cacheFolderRow;
    juce::FilenameComponent* m_cacheFolderChooser; // inside m_cacheFolderRow
    juce::Label m_cacheFolderDescription;
    MessageRunner m_messageRunner;
};

} // namespace orle
