/*
 * Tests the General preferences page: its texts and colours, its layout at several heights, and
 * how each control stores its setting. PreferencesTest supplies the host, its config record, the
 * config file read back through ReadConfigFile, and the m_folder and m_home paths. SetUp saves the
 * cache folder as it was before any change, builds the page over the host, and replaces its
 * message runner with one that keeps "title|text" strings, so refusals can be checked without
 * opening a dialog. Click triggers a button and then calls DispatchMessages, because JUCE's
 * triggerClick acts asynchronously.
 */
#include "PreferencesTestSupport.h"

#include "Windows/Preferences/ComponentGeneralPreferences.h"
#include "Windows/Preferences/ComponentNetworkPreferences.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orle::preferences_test
{
namespace
{

// Expected ARGB text colour of every description label, including the one on the network page.
constexpr uint32_t kDescriptionGrey = 0xFF666666;

class ComponentGeneralPreferencesTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first because m_host is needed to read the original cache folder and
        // to build the page.
        PreferencesTest::SetUp();
        m_cacheFolderBefore = m_host->config.GetCacheFolder().GetPath();
        m_page = std::make_unique<ComponentGeneralPreferences>(*m_host);
        m_page->SetMessageRunner([this](const juce::String& title, const juce::String& text)
                                 { m_messages.push_back((title + "|" + text).toStdString()); });
        // 376x290 is the first layout case, so tests that do not resize see the full-height
        // layout.
        m_page->setSize(376, 290);
    }

    void TearDown() override
    {
        // Destroys the page while the host it was built over still exists.
        m_page.reset();
        PreferencesTest::TearDown();
    }

    void Click(juce::Button& button)
    {
        button.triggerClick();
        DispatchMessages();
    }

    // Chooses the folder in the cache folder row as its browse button would.
    void ChooseFolder(const std::string& path)
    {
        // Passing true adds the file to the chooser's recent list, and a synchronous notification
        // makes the page's handler run before this returns, so no message dispatch is needed.
        m_page->GetCacheFolderChooser().setCurrentFile(juce::File(path), true, juce::sendNotificationSync);
    }

    [[nodiscard]] std::string ShownFolder()
    {
        // The chooser shows a path without a trailing slash, while the record stores it with one;
        // callers append "/" when they compare the two.
        return m_page->GetCacheFolderChooser().getCurrentFile().getFullPathName().toStdString();
    }

    std::unique_ptr<ComponentGeneralPreferences> m_page;
    std::string m_cacheFolderBefore;
    std::vector<std::string> m_messages;
};

TEST_F(ComponentGeneralPreferencesTest, ShowsTheSettingsAsTheyAre)
{
    EXPECT_EQ(m_page->GetUpdatesToggle().getButtonText(), "Check for Updates");
    EXPECT_EQ(m_page->GetClearCacheToggle().getButtonText(), "Clear Cache on Shutdown");
    EXPECT_EQ(m_page->GetCacheFolderRow().GetLabel().getText(), "Cache Folder");
    EXPECT_TRUE(m_page->GetUpdatesToggle().getToggleState());
    EXPECT_TRUE(m_page->GetClearCacheToggle().getToggleState());
    EXPECT_EQ(ShownFolder() + "/", m_cacheFolderBefore);
    // The chooser's combo box background and its button both use the kLayer2 colour.
    EXPECT_EQ(m_page->GetCacheFolderChooser().findColour(juce::ComboBox::backgroundColourId).getARGB(), kLayer2);
    EXPECT_EQ(m_page->GetCacheFolderChooser().findColour(juce::TextButton::buttonColourId).getARGB(), kLayer2);

    // Built again over other values: the switches follow the update checker and the record.
    m_page.reset();
    m_host->automaticUpdateChecks = false;
    m_host->config.clearCacheOnShutdown = false;
    m_page = std::make_unique<ComponentGeneralPreferences>(*m_host);
    EXPECT_FALSE(m_page->GetUpdatesToggle().getToggleState());
    EXPECT_FALSE(m_page->GetClearCacheToggle().getToggleState());
    // Building the page reads the update flag but must never write it.
    EXPECT_TRUE(m_host->updateFlagWrites.empty());
}

TEST_F(ComponentGeneralPreferencesTest, DescribesEachSettingInGrey)
{
    // The networking description lives on the network page, but it is checked here against the
    // same text colour.
    ComponentNetworkPreferences networkPage(*m_host);
    struct Case
    {
        juce::Label* label;
        const char* text;
    };
    const Case cases[] = {
        {&m_page->GetUpdatesDescription(),
         "Checking for updates on startup enables you to keep up to date with the latest version. This way you can "
         "use the latest features and fixes as soon as they are ready."},
        {&m_page->GetClearCacheDescription(),
         "Erasing profiling data on shut down saves on disk space but prevents you from reopening previous profiling "
         "sessions."},
        {&m_page->GetCacheFolderDescription(),
         "The cache folder is where profiling data is stored on disk. To reduce memory usage, profiling data that is "
         "not currently being displayed only resides in this cache."},
        {&networkPage.GetNetworkingDescription(),
         "Use the LAN to scan for remote applications. This allows you to profile external devices. Useful for "
         "reducing load on the profiled machine or for profiling mobile devices."},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(testCase.label->getText(), testCase.text);
        EXPECT_EQ(testCase.label->findColour(juce::Label::textColourId).getARGB(), kDescriptionGrey);
        EXPECT_TRUE(testCase.label->isVisible());
    }
}

TEST_F(ComponentGeneralPreferencesTest, StacksItsControlsFromTheTopClippedToTheHeightLeft)
{
    struct Case
    {
        int height;
        std::vector<juce::Rectangle<int>> bounds;
    };
    // Rows of 24 (toggle) and 50 (description) pixels stack with a 4-pixel gap inside each pair
    // and a 12-pixel gap between pairs: 0, 28, 90, 118, 180, 208. At height 100, the third toggle
    // starts at 90 and is clipped to 10 pixels, and the rows after it collapse to zero height at y
    // = 100. At height 0, every row has zero height.
    const Case cases[] = {
        {290,
         {{0, 0, 376, 24},
          {0, 28, 376, 50},
          {0, 90, 376, 24},
          {0, 118, 376, 50},
          {0, 180, 376, 24},
          {0, 208, 376, 50}}},
        {100,
         {{0, 0, 376, 24}, {0, 28, 376, 50}, {0, 90, 376, 10}, {0, 100, 376, 0}, {0, 100, 376, 0}, {0, 100, 376, 0}}},
        {0, {{0, 0, 376, 0}, {0, 0, 376, 0}, {0, 0, 376, 0}, {0, 0, 376, 0}, {0, 0, 376, 0}, {0, 0, 376, 0}}},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.height);
        // setSize calls resized synchronously, so the bounds are current when they are read below.
        m_page->setSize(376, testCase.height);
        const std::vector<juce::Component*> controls = {
            &m_page->GetUpdatesToggle(),    &m_page->GetUpdatesDescription(),
            &m_page->GetClearCacheToggle(), &m_page->GetClearCacheDescription(),
            &m_page->GetCacheFolderRow(),   &m_page->GetCacheFolderDescription()};
        for(size_t index = 0; index < controls.size(); ++index)
        {
            EXPECT_EQ(controls[index]->getBounds(), testCase.bounds[index]) << "control " << index;
        }
    }
}

TEST_F(ComponentGeneralPreferencesTest, ClearCacheOnShutdownIsSavedAtOnce)
{
    // The toggle starts ticked, so the first click stores false and the second stores true, and
    // each click is written to the file straight away.
    for(const bool expected : {false, true})
    {
        Click(m_page->GetClearCacheToggle());
        EXPECT_EQ(m_host->config.clearCacheOnShutdown, expected);
        EXPECT_NE(ReadConfigFile().find(std::string("clearCacheOnShutdown=\"") + (expected ? "true" : "false") + "\""),
                  std::string::npos);
    }
}

TEST_F(ComponentGeneralPreferencesTest, CheckForUpdatesGoesToTheUpdateCheckerAndLeavesTheFileAlone)
{
    const std::string before = ReadConfigFile();
    // Comparing the modification time also catches a rewrite of the file with unchanged content.
    const auto modified = std::filesystem::last_write_time(m_folder / "data/AppConfig.xml");
    Click(m_page->GetUpdatesToggle());
    Click(m_page->GetUpdatesToggle());
    // Each click passes the new state to the host's update checker: false, then true.
    EXPECT_EQ(m_host->updateFlagWrites, (std::vector<bool>{false, true}));
    EXPECT_EQ(ReadConfigFile(), before);
    EXPECT_EQ(std::filesystem::last_write_time(m_folder / "data/AppConfig.xml"), modified);
}

TEST_F(ComponentGeneralPreferencesTest, AChosenFolderIsStoredWithATrailingSlash)
{
    const std::string chosen = m_home + "/Data";
    ChooseFolder(chosen);
    // The record and the file get the chosen path with "/" appended; the chooser keeps it without
    // the slash, and no message is shown.
    EXPECT_EQ(m_host->config.GetCacheFolder().GetPath(), chosen + "/");
    EXPECT_NE(ReadConfigFile().find("cacheFolder=\"" + chosen + "/\""), std::string::npos);
    EXPECT_EQ(ShownFolder(), chosen);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ComponentGeneralPreferencesTest, RefusedFoldersAreNotTakenAndTheUserIsTold)
{
    // Data must exist for "Data/.." to resolve back to home, and home-link is a symlink to home,
    // so both refusals depend on the path being resolved.
    std::filesystem::create_directories(m_home + "/Data");
    std::filesystem::create_symlink(m_home, m_folder / "home-link");
    struct Case
    {
        std::string folder;
        const char* reason;
    };
    const Case cases[] = {
        {"/", "it is the root folder"},
        {m_home, "it is the home folder"},
        {m_home + "/Data/..", "it is the home folder"},
        {m_folder / "home-link", "it is the home folder"},
        {m_home + "/Documents", "it is the documents folder"},
    };
    const std::string fileBefore = ReadConfigFile();
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.folder);
        m_messages.clear();
        ChooseFolder(testCase.folder);
        EXPECT_EQ(m_host->config.GetCacheFolder().GetPath(), m_cacheFolderBefore);
        EXPECT_EQ(ShownFolder() + "/", m_cacheFolderBefore);
        // The chooser has just added the refused folder to its recent list; the page must reset
        // that list to hold only the previous folder.
        EXPECT_EQ(m_page->GetCacheFolderChooser().getRecentlyUsedFilenames(),
                  juce::StringArray(juce::File(m_cacheFolderBefore).getFullPathName()));
        ASSERT_EQ(m_messages.size(), 1U);
        // rfind with position 0 matches only at the start, so this checks that the title comes
        // before the "|" separator.
        EXPECT_EQ(m_messages[0].rfind("Cache Folder Refused|", 0), 0U) << m_messages[0];
        EXPECT_NE(m_messages[0].find(testCase.reason), std::string::npos) << m_messages[0];
        EXPECT_NE(m_messages[0].find(m_cacheFolderBefore), std::string::npos) << m_messages[0];
    }
    // Refusals leave the file exactly as it was.
    EXPECT_EQ(ReadConfigFile(), fileBefore);
}

} // namespace
} // namespace orle::preferences_test
