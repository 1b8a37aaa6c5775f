/*
 * Builds the general page and sends each control's change to where it is kept. The update switch
 * goes to the host. The clear-cache switch goes into the configuration record, which is then
 * saved. The folder chooser goes through ApplyChosenCacheFolder, which checks the choice with
 * GetCacheFolderRefusal before storing it. Initial states are set with notifications off and
 * before listeners are added, so building the page writes nothing. Refusals are reported through
 * ShowMessage, which SetMessageRunner can redirect.
 */
#include "Windows/Preferences/ComponentGeneralPreferences.h"

#include "App/AppConfig.h"
#include "App/CacheFolder.h"
#include "Core/File.h"
#include "Theme/UITheme.h"
#include "Windows/Preferences/PreferencesHost.h"
#include "Windows/Preferences/PreferencesStyle.h"

#include <algorithm>
#include <utility>

namespace orle
{
namespace
{

// Heights and gaps of the top-to-bottom stack that resized lays out.
constexpr int kToggleHeight = 24;
constexpr int kDescriptionGap = 4;
constexpr int kDescriptionHeight = 50;
constexpr int kSectionGap = 12;

juce::String FromUTF8(const std::string& text)
{
    // Passes the byte count explicitly, so the whole std::string is converted.
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// JUCE takes absolute paths only; the configuration never holds another cache folder, but an empty chooser is
// better than JUCE's assertion should it ever do.
juce::File ToJuceFolder(const File& folder)
{
    const String& path = folder.GetPath();
    // Only a path starting with '/' is converted; any other path, including an empty one, gives a
    // default juce::File.
    return !path.empty() && path.front() == '/' ? juce::File(FromUTF8(path)) : juce::File();
}

} // namespace

// m_cacheFolderChooser is read from m_cacheFolderRow, which is declared before it and so is
// already built.
ComponentGeneralPreferences::ComponentGeneralPreferences(PreferencesHost& host)
    : m_host(&host)
    , m_updatesToggle(TRANS("Check for Updates"))
    , m_clearCacheToggle(TRANS("Clear Cache on Shutdown"))
    , m_cacheFolderRow(TRANS("Cache Folder"), ToJuceFolder(host.GetConfig().GetCacheFolder()))
    , m_cacheFolderChooser(m_cacheFolderRow.GetEditor<juce::FilenameComponent>())
{
    const UITheme& theme = UITheme::GetInstance();
    AppConfig& config = m_host->GetConfig();

    // Toggle states are set without notification and before addListener, so loading them calls no
    // setter.
    m_updatesToggle.setToggleState(m_host->GetAutomaticUpdateChecks(), juce::dontSendNotification);
    m_updatesToggle.addListener(this);

    m_clearCacheToggle.setToggleState(config.clearCacheOnShutdown, juce::dontSendNotification);
    m_clearCacheToggle.addListener(this);

    const juce::Colour layer2(theme.layerColors[2]);
    m_cacheFolderChooser->setColour(juce::ComboBox::backgroundColourId, layer2);
    m_cacheFolderChooser->setColour(juce::TextButton::buttonColourId, layer2);
    // Sets the folder again with addToRecentlyUsed true, which puts the folder in use into the
    // drop-down's recent list. No notification is sent, so ApplyChosenCacheFolder does not run
    // here.
    m_cacheFolderChooser->setCurrentFile(ToJuceFolder(config.GetCacheFolder()), true, juce::dontSendNotification);
    m_cacheFolderChooser->addListener(this);

    preferences_style::StyleDescription(
        m_updatesDescription,
        TRANS("Checking for updates on startup enables you to keep up to date with the latest version. This way you "
              "can use the latest features and fixes as soon as they are ready."));
    preferences_style::StyleDescription(m_clearCacheDescription,
                                        TRANS("Erasing profiling data on shut down saves on disk space but prevents "
                                              "you from reopening previous profiling sessions."));
    preferences_style::StyleDescription(
        m_cacheFolderDescription,
        TRANS("The cache folder is where profiling data is stored on disk. To reduce memory usage, profiling data "
              "that is not currently being displayed only resides in this cache."));

    addAndMakeVisible(m_updatesToggle);
    addAndMakeVisible(m_updatesDescription);
    addAndMakeVisible(m_clearCacheToggle);
    addAndMakeVisible(m_clearCacheDescription);
    addAndMakeVisible(m_cacheFolderRow);
    addAndMakeVisible(m_cacheFolderDescription);
}

ComponentGeneralPreferences::~ComponentGeneralPreferences()
{
    m_cacheFolderChooser->removeListener(this);
    m_clearCacheToggle.removeListener(this);
    m_updatesToggle.removeListener(this);
}

void ComponentGeneralPreferences::SetMessageRunner(MessageRunner runner)
{
    // An empty runner makes ShowMessage fall back to the alert box.
    m_messageRunner = std::move(runner);
}

void ComponentGeneralPreferences::resized()
{
    const int width = getWidth();
    int y = 0;
    // Places one control below the previous one, after gap, as high as what is left allows.
    const auto place = [&](juce::Component* component, int gap, int height)
    {
        // y first moves down by the gap, clamped to the page height, then the control takes the
        // smaller of its height and what is left. At height 100: the updates switch gets 0–24 and
        // its description 28–78. The clear-cache switch starts at 90 with height 10, and every
        // control after it sits at y 100 with height 0.
        y = std::min(y + gap, getHeight());
        const int placed = std::min(height, getHeight() - y);
        component->setBounds(0, y, width, placed);
        y += placed;
    };
    place(&m_updatesToggle, 0, kToggleHeight);
    place(&m_updatesDescription, kDescriptionGap, kDescriptionHeight);
    place(&m_clearCacheToggle, kSectionGap, kToggleHeight);
    place(&m_clearCacheDescription, kDescriptionGap, kDescriptionHeight);
    place(&m_cacheFolderRow, kSectionGap, kToggleHeight);
    place(&m_cacheFolderDescription, kDescriptionGap, kDescriptionHeight);
}

void ComponentGeneralPreferences::buttonClicked(juce::Button* button)
{
    if(button == &m_updatesToggle)
    {
        // The update checker keeps this flag in its own file; "AppConfig.xml" stays as it is.
        m_host->SetAutomaticUpdateChecks(m_updatesToggle.getToggleState());
    }
    else if(button == &m_clearCacheToggle)
    {
        AppConfig& config = m_host->GetConfig();
        // The field is set before Save, which writes the whole record.
        config.clearCacheOnShutdown = m_clearCacheToggle.getToggleState();
        // A failed save is logged by the configuration; the switch shows the new state regardless.
        static_cast<void>(config.Save());
    }
}

void ComponentGeneralPreferences::filenameComponentChanged(juce::FilenameComponent* chooser)
{
    if(chooser == m_cacheFolderChooser)
    {
        ApplyChosenCacheFolder();
    }
}

void ComponentGeneralPreferences::ApplyChosenCacheFolder()
{
    AppConfig& config = m_host->GetConfig();
    // Separators are normalised before the check, so the refusal test and the stored value see the
    // same form of the path.
    const File chosen(
        File::NormalizeSeparators(m_cacheFolderChooser->getCurrentFile().getFullPathName().toStdString()));
    // GetCacheFolderRefusal yields null for an acceptable folder and otherwise a reason, which
    // goes into the message untranslated.
    if(const char* refusal = GetCacheFolderRefusal(chosen))
    {
        // Out of the recent list too, so that the drop-down does not offer it again.
        juce::StringArray recent = m_cacheFolderChooser->getRecentlyUsedFilenames();
        // The entry is removed using the chooser's own path string rather than the normalised one,
        // so it is compared in the form the chooser keeps.
        recent.removeString(m_cacheFolderChooser->getCurrentFile().getFullPathName());
        m_cacheFolderChooser->setRecentlyUsedFilenames(recent);
        // Restored with addToRecentlyUsed false and no notification, so the restore itself does
        // not re-enter filenameComponentChanged.
        m_cacheFolderChooser->setCurrentFile(ToJuceFolder(config.GetCacheFolder()), false, juce::dontSendNotification);
        ShowMessage(TRANS("Cache Folder Refused"),
                    TRANS("The folder \"") + FromUTF8(chosen.GetPath()) + TRANS("\" cannot be the cache folder: ") +
                        juce::String(refusal) + ".\n" + TRANS("The cache folder stays \"") +
                        FromUTF8(config.GetCacheFolder().GetPath()) + "\".");
        return;
    }
    // Stored with a '/' at the end; a failed save is logged by the configuration.
    static_cast<void>(config.SetCacheFolder(chosen));
}

void ComponentGeneralPreferences::ShowMessage(const juce::String& title, const juce::String& text)
{
    // A runner that is set replaces the alert entirely; nothing else is shown.
    if(m_messageRunner)
    {
        m_messageRunner(title, text);
        return;
    }
    // The box is asynchronous, so ApplyChosenCacheFolder returns before the user dismisses it.
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text, TRANS("OK"));
}

} // namespace orle
