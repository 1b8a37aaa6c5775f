/*
 * Tests the settings record that AppConfig reads from and writes to an XML file in the test's own
 * folder. It covers the defaults and the default window placement derived from the user area, and
 * how Load takes each attribute and child element or falls back. It also covers save-and-reload
 * round trips, the recent trace file and ignored adapter lists, the cache folder setter's
 * refusals, and Save leaving the old file in place when the new text cannot be written.
 * AppFolderTest gives each test a fresh folder and per-user environment, so the default cache
 * folder is the same fixed path in every run. Records are compared through Describe, which puts
 * every compared field on one line of text.
 */
#include "App/AppConfig.h"
#include "AppTestSupport.h"
#include "Core/ApplicationInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// The running program as AppConfig sees it: its version, not the record's version field, is what
// ToXMLString and Save write into the file.
const ApplicationInfo kApplication{String("orlend"), String("Vantrel"), Version{2, 3, 4, Version::BETA}};
// With this area the default window is at 192,108 with size 1536x864, as the first two tests
// expect.
constexpr WindowBounds kFullHdUserArea{0, 0, 1920, 1080};

// Every field of a record on one line, so that two records compare as texts and a difference shows where it is.
std::string Describe(const AppConfig& config)
{
    // Joins the values with commas inside brackets; a comma goes in only once the text holds more
    // than the opening bracket, so {"a", "b"} gives "[a,b]" and an empty list gives "[]".
    const auto list = [](const std::vector<std::string>& values)
    {
        std::string text = "[";
        for(const std::string& value : values)
        {
            text += (text.size() > 1 ? "," : "") + value;
        }
        return text + "]";
    };
    std::ostringstream text;
    // Booleans print as 1 or 0 and the update channel as its number; the cache folder is not part
    // of this text and is checked through GetCacheFolder instead.
    text << "version=" << config.version.ToString() << " bounds=" << config.windowBounds.x << ","
         << config.windowBounds.y << "," << config.windowBounds.width << "," << config.windowBounds.height
         << " maximized=" << config.windowMaximized << " clearCache=" << config.clearCacheOnShutdown
         << " networking=" << config.networkingEnabled << " adapters=" << list(config.ignoredAdapters)
         << " user=" << config.feedbackUserName << " email=" << config.feedbackEmail
         << " recent=" << list(config.recentTraceFiles) << " channel=" << int(config.autoUpdateChannel)
         << " instrumentSelf=" << config.instrumentSelf << " showStats=" << config.showStats;
    return text.str();
}

// The config file sits at data/AppConfig.xml below the temporary folder that AppFolderTest makes
// and points the per-user environment into.
class AppConfigTest : public app_test::AppFolderTest
{
protected:
    [[nodiscard]] std::string GetConfigPath() const { return m_folder / "data/AppConfig.xml"; }

    [[nodiscard]] AppConfig MakeConfig(const WindowBounds& userArea = kFullHdUserArea) const
    {
        return AppConfig(File(GetConfigPath()), kApplication, userArea);
    }

    // The file as it is on disk now.
    [[nodiscard]] std::string ReadConfigFile() const { return TemporaryFolder::ReadFile(GetConfigPath()); }
};

TEST_F(AppConfigTest, DefaultFileListsEverySettingInItsPlace)
{
    const AppConfig config = MakeConfig();
    EXPECT_EQ(config.ToXMLString(),
              "<AppConfig windowMaximized=\"false\" clearCacheOnShutdown=\"true\" "
              "cacheFolder=\"/xdg-cache/orlend/Vantrel/\" networkingEnabled=\"true\" feedbackUserName=\"\" "
              "feedbackEmail=\"\" autoUpdateChannel=\"RELEASE\">\n"
              "\t<Version major=\"2\" minor=\"3\" micro=\"4\" releaseType=\"BETA\"/>\n"
              "\t<WindowBounds x=\"192\" y=\"108\" width=\"1536\" height=\"864\"/>\n"
              "</AppConfig>\n");
    EXPECT_EQ(config.version.ToString(), "0.1.0");
    EXPECT_EQ(config.version.releaseType, Version::RELEASE);
}

// The default window is the user area moved in by a tenth of its width and height on every side:
// 1920x1080 at 0,0 gives insets of 192 and 108, so 192,108 with 1920-2*192=1536 by 1080-2*108=864.
TEST_F(AppConfigTest, DefaultWindowLiesTenPercentInsideTheUserArea)
{
    struct AreaCase
    {
        WindowBounds userArea;
        WindowBounds expected;
    };
    // Third case: -1920+192=-1728 and 40+104=144. Last case: the tenth of -10 is -1, so y becomes
    // 10-1=9 and the height -10+2=-8, which is then raised to 0.
    const AreaCase cases[] = {
        {{0, 0, 1920, 1080}, {192, 108, 1536, 864}},
        {{0, 0, 1920, 1040}, {192, 104, 1536, 832}},
        {{-1920, 40, 1920, 1040}, {-1728, 144, 1536, 832}}, // a display left of the main one, task bar on top
        {{0, 0, 9, 1}, {0, 0, 9, 1}},                       // a tenth of less than 10 pixels is none
        {{10, 10, 0, -10}, {10, 9, 0, 0}},                  // sizes below 1 become 0
    };
    for(const AreaCase& testCase : cases)
    {
        const AppConfig config = MakeConfig(testCase.userArea);
        const WindowBounds& bounds = config.windowBounds;
        // Compared as vectors so that a failure prints all four numbers; the message names the
        // area's size, which tells the cases apart.
        EXPECT_EQ((std::vector<int32_t>{bounds.x, bounds.y, bounds.width, bounds.height}),
                  (std::vector<int32_t>{testCase.expected.x, testCase.expected.y, testCase.expected.width,
                                        testCase.expected.height}))
            << testCase.userArea.width << "x" << testCase.userArea.height;
    }
}

// Load reads the file over a record and takes every value the file leaves out, or gives in a form
// it does not accept, from the record it is passed. Without a readable root element it returns
// false and the record ends equal to the defaults. A successful load starts showStats,
// instrumentSelf and both lists afresh instead of taking them from the defaults.
TEST_F(AppConfigTest, LoadTakesWhatTheFileSaysAndTheDefaultsForTheRest)
{
    // Only these two trace files exist, so RecentTraceFile entries naming them survive the load
    // while one naming gone.json does not.
    m_folder.WriteFile("traces/kept.json", "{}");
    m_folder.WriteFile("traces/also kept.json", "{}");
    // The folder's path with every '/' turned into '\\', so a case can name an existing trace file
    // in backslashed form.
    std::string backslashedFolder = m_folder.GetPath();
    std::replace(backslashedFolder.begin(), backslashedFolder.end(), '/', '\\');

    // Defaults that differ from the constructor's where a case must tell "the default" from "false" or "the first
    // channel".
    AppConfig defaults = MakeConfig();
    // Shows in the version fields case, where the minor number the file leaves out comes from this
    // 0.9.0.
    defaults.version = Version{0, 9, 0, Version::RELEASE};
    defaults.showStats = true;
    defaults.instrumentSelf = true;
    defaults.autoUpdateChannel = AppConfig::UpdateChannel::Alpha;
    // Lets the feedback case show that an empty email in the file replaces a non-empty default.
    defaults.feedbackEmail = "ann@example.org";
    defaults.ignoredAdapters = {"lo"};
    defaults.recentTraceFiles = {m_folder / "traces/kept.json"};

    struct LoadCase
    {
        const char* name;
        const char* text; // nullptr: no file
        bool loaded;
        // Applied to what a successful load of an empty root element gives, or to nothing when the load fails;
        // nullptr: no change.
        std::function<void(AppConfig&)> expectedChange;
        // The cache folder is not part of Describe, so each case states the folder it expects; the
        // default is the fixed per-user cache folder with kApplication's names below it.
        const char* expectedCacheFolder = "/xdg-cache/orlend/Vantrel/";
    };
    // In the cacheFolder cases backslashes become '/', while the root and home folders are refused
    // and the default folder stays.
    const LoadCase cases[] = {
        {"missing file", nullptr, false, nullptr},
        {"not XML", "<AppConfig showStats=\"true\"", false, nullptr},
        {"no element", "<!-- nothing but a comment -->", false, nullptr},
        {"empty root", "<AppConfig/>", true, nullptr},
        {"another root name", "<Settings showStats=\"true\"/>", true,
         [](AppConfig& c)
         {
             // The root element's name is not checked: a Settings root is read like AppConfig.
             c.showStats = true;
         }},
        {"showStats 1", "<AppConfig showStats=\"1\"/>", true,
         [](AppConfig& c)
         {
             // For these two fields 1 and true in any letter case mean true, while yes and maybe
             // are not accepted and leave false rather than the defaults' true.
             c.showStats = true;
         }},
        {"showStats yes", "<AppConfig showStats=\"yes\"/>", true, nullptr},
        {"instrumentSelf unparsable", "<AppConfig instrumentSelf=\"maybe\"/>", true, nullptr},
        {"instrumentSelf TRUE", "<AppConfig instrumentSelf=\"TRUE\"/>", true,
         [](AppConfig& c)
         {
             // TRUE is read like true, so boolean words are matched without regard to case.
             c.instrumentSelf = true;
         }},
        {"channel BETA", "<AppConfig autoUpdateChannel=\"BETA\"/>", true,
         [](AppConfig& c)
         {
             // Channel names are matched in capitals only: BETA gives Beta, while beta leaves the
             // default Alpha.
             c.autoUpdateChannel = AppConfig::UpdateChannel::Beta;
         }},
        {"channel beta keeps the default", "<AppConfig autoUpdateChannel=\"beta\"/>", true, nullptr},
        {"channel NIGHTLY", "<AppConfig autoUpdateChannel=\"NIGHTLY\"/>", true,
         [](AppConfig& c)
         {
             c.autoUpdateChannel = AppConfig::UpdateChannel::Nightly;
         }},
        {"booleans", "<AppConfig windowMaximized=\"True\" networkingEnabled=\"0\" clearCacheOnShutdown=\"false\"/>",
         true,
         [](AppConfig& c)
         {
             // Accepted booleans override the defaults in either direction; for these fields off
             // or an empty text keeps the given default, true here.
             c.windowMaximized = true;
             c.networkingEnabled = false;
             c.clearCacheOnShutdown = false;
         }},
        {"unparsable booleans keep their defaults", "<AppConfig networkingEnabled=\"off\" clearCacheOnShutdown=\"\"/>",
         true, nullptr},
        {"backslashes in cacheFolder", "<AppConfig cacheFolder=\"\\srv\\vantrel\\cache\"/>", true, nullptr,
         "/srv/vantrel/cache"},
        {"cacheFolder root refused", "<AppConfig cacheFolder=\"/\"/>", true, nullptr},
        {"cacheFolder home refused", "<AppConfig cacheFolder=\"{home}\"/>", true, nullptr},
        {"adapters without id dropped",
         "<AppConfig><IgnoredAdapter id=\"eth0\"/><IgnoredAdapter/><IgnoredAdapter id=\"\"/>"
         "<IgnoredAdapter id=\"wlan0\"/></AppConfig>",
         true,
         [](AppConfig& c)
         {
             // An IgnoredAdapter without an id, or with an empty one, is skipped; the others keep
             // the file's order.
             c.ignoredAdapters = {"eth0", "wlan0"};
         }},
        {"recent files that are gone dropped",
         "<AppConfig><RecentTraceFile path=\"{folder}traces/gone.json\"/><RecentTraceFile/>"
         "<RecentTraceFile path=\"{backslashed}traces\\also kept.json\"/>"
         "<RecentTraceFile path=\"{folder}traces/kept.json\"/></AppConfig>",
         true,
         [this](AppConfig& c)
         {
             // Entries without a path or whose file is gone are dropped. The backslashed path is
             // read with '/' and so matches also kept.json. The survivors keep the file's order.
             c.recentTraceFiles = {m_folder / "traces/also kept.json", m_folder / "traces/kept.json"};
         }},
        {"hexadecimal bounds", "<AppConfig><WindowBounds x=\"0x10\" y=\"0X20\" width=\"0x7fffffff\"/></AppConfig>",
         true,
         [](AppConfig& c)
         {
             // Numbers with a 0x or 0X prefix are read as hexadecimal, up to the largest int32_t;
             // height is absent and stays at the default 864.
             c.windowBounds.x = 16;
             c.windowBounds.y = 32;
             c.windowBounds.width = 2147483647;
         }},
        {"version fields", "<AppConfig><Version major=\"1\" micro=\"7\"/></AppConfig>", true,
         [](AppConfig& c)
         {
             // Major and micro come from the file; the minor number the file leaves out comes from
             // the defaults' 0.9.0.
             c.version = Version{1, 9, 7, Version::RELEASE};
         }},
        {"feedback", "<AppConfig feedbackUserName=\"Bo &amp; Cy\" feedbackEmail=\"\"/>", true,
         [](AppConfig& c)
         {
             // The &amp; entity is decoded, and an empty attribute is read as an empty text
             // instead of being ignored.
             c.feedbackUserName = "Bo & Cy";
             c.feedbackEmail = "";
         }},
        {"unknown keys ignored", "<AppConfig colour=\"red\"><Window x=\"1\"/></AppConfig>", true, nullptr},
    };
    for(const LoadCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Removing the previous case's file lets the missing-file case run and each later case
        // read only its own text.
        std::filesystem::remove(GetConfigPath());
        if(testCase.text != nullptr)
        {
            // Expand fills {folder} and {home}; {backslashed} is replaced here, 13 being the
            // length of that key.
            std::string text = Expand(testCase.text);
            for(size_t at = text.find("{backslashed}"); at != std::string::npos; at = text.find("{backslashed}"))
            {
                text.replace(at, 13, backslashedFolder);
            }
            m_folder.WriteFile("data/AppConfig.xml", text);
        }
        AppConfig expected = defaults;
        // A successful load resets these four fields instead of taking them from the defaults, so
        // the expected record does the same before the case's change.
        if(testCase.loaded)
        {
            expected.showStats = false;
            expected.instrumentSelf = false;
            expected.ignoredAdapters.clear();
            expected.recentTraceFiles.clear();
        }
        if(testCase.expectedChange)
        {
            testCase.expectedChange(expected);
        }

        // The record starts as a copy of the defaults and is also passed them, so a field taken
        // from either one comes out as the default.
        AppConfig config = defaults;
        EXPECT_EQ(config.Load(defaults), testCase.loaded);
        EXPECT_EQ(Describe(config), Describe(expected));
        EXPECT_EQ(config.GetCacheFolder().GetPath(), testCase.expectedCacheFolder);
    }
}

// A refused cacheFolder does not fail the load: one warning names the folder, the reason and the
// folder used instead, and the default stays.
TEST_F(AppConfigTest, RefusedCacheFolderInTheFileIsLoggedAndTheDefaultKept)
{
    m_folder.WriteFile("data/AppConfig.xml", "<AppConfig cacheFolder=\"/\"/>");
    AppConfig config = MakeConfig();
    LogRecorder log;
    // The record is passed itself as the defaults.
    ASSERT_TRUE(config.Load(config));
    EXPECT_EQ(config.GetCacheFolder().GetPath(), "/xdg-cache/orlend/Vantrel/");
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{{"WARN", "orle::AppConfig::Read: Cache folder '/' is refused: it "
                                                "is the root folder; '/xdg-cache/orlend/Vantrel/' is "
                                                "used instead."}}));
}

// Every setting changed from its default survives Save and Load: a negative position and zero
// height, quotes and angle brackets in a name, and the order of both lists.
TEST_F(AppConfigTest, SavedSettingsLoadBackUnchanged)
{
    m_folder.WriteFile("traces/a.json", "{}");
    m_folder.WriteFile("traces/b.json", "{}");
    AppConfig saved = MakeConfig();
    saved.windowBounds = WindowBounds{-5, 7, 800, 0};
    saved.windowMaximized = true;
    saved.clearCacheOnShutdown = false;
    // The cache folder must be set through the setter, which can refuse it, and is compared
    // separately because Describe leaves it out.
    ASSERT_TRUE(saved.SetCacheFolder(File(m_folder / "cache")));
    saved.networkingEnabled = false;
    saved.ignoredAdapters = {"eth0", "Localhost"};
    saved.feedbackUserName = "Ann <ann> \"A\"";
    saved.feedbackEmail = "ann@example.org";
    saved.recentTraceFiles = {m_folder / "traces/b.json", m_folder / "traces/a.json"};
    saved.autoUpdateChannel = AppConfig::UpdateChannel::Nightly;
    saved.instrumentSelf = true;
    saved.showStats = true;
    ASSERT_TRUE(saved.Save());

    AppConfig loaded = MakeConfig();
    ASSERT_TRUE(loaded.Load(loaded));
    // The file carries the running program's version, which is what comes back.
    saved.version = kApplication.version;
    EXPECT_EQ(Describe(loaded), Describe(saved));
    EXPECT_EQ(loaded.GetCacheFolder().GetPath(), m_folder / "cache/");
    // The file on disk is exactly the text ToXMLString gives for the saved record.
    EXPECT_EQ(ReadConfigFile(), saved.ToXMLString());
}

// AddRecentTraceFile puts a path at the front, moves a path already listed to the front instead of
// adding it twice, and drops the oldest entry beyond kMaxRecentTraceFiles.
TEST_F(AppConfigTest, RecentTraceFilesKeepTheNewestEightWithoutDuplicates)
{
    AppConfig config = MakeConfig();
    for(const char* path : {"/t/a", "/t/b", "/t/c", "/t/d", "/t/e", "/t/f", "/t/g", "/t/h"})
    {
        ASSERT_TRUE(config.AddRecentTraceFile(path));
    }
    // c moves from sixth place to the front; the list still holds eight.
    ASSERT_TRUE(config.AddRecentTraceFile("/t/c"));
    EXPECT_EQ(config.recentTraceFiles,
              (std::vector<std::string>{"/t/c", "/t/h", "/t/g", "/t/f", "/t/e", "/t/d", "/t/b", "/t/a"}));
    // A ninth distinct path pushes out a, the oldest.
    ASSERT_TRUE(config.AddRecentTraceFile("/t/i"));
    EXPECT_EQ(config.recentTraceFiles,
              (std::vector<std::string>{"/t/i", "/t/c", "/t/h", "/t/g", "/t/f", "/t/e", "/t/d", "/t/b"}));
    // Compared byte for byte: another case is another path.
    ASSERT_TRUE(config.AddRecentTraceFile("/t/I"));
    EXPECT_EQ(config.recentTraceFiles.front(), "/t/I");
    EXPECT_EQ(config.recentTraceFiles.size(), AppConfig::kMaxRecentTraceFiles);
}

// SetAdapterIgnored adds an adapter only once, removes it when ignored is false, returns true when
// there is nothing to add or remove, and writes the file after every call.
TEST_F(AppConfigTest, IgnoredAdaptersAreAddedOnceAndRemovedAndEachChangeIsSaved)
{
    struct Step
    {
        const char* adapter;
        bool ignored;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {"eth0", true, {"eth0"}},
        {"wlan0", true, {"eth0", "wlan0"}},
        {"eth0", true, {"eth0", "wlan0"}},
        {"Localhost", true, {"eth0", "wlan0", "Localhost"}},
        {"eth0", false, {"wlan0", "Localhost"}},
        {"eth0", false, {"wlan0", "Localhost"}},
    };
    AppConfig config = MakeConfig();
    for(const Step& step : steps)
    {
        SCOPED_TRACE(std::string(step.adapter) + (step.ignored ? " ignored" : " used"));
        ASSERT_TRUE(config.SetAdapterIgnored(step.adapter, step.ignored));
        EXPECT_EQ(config.ignoredAdapters, step.expected);
        EXPECT_EQ(ReadConfigFile(), config.ToXMLString());
    }
    // Ignored adapters are written as IgnoredAdapter elements, one per line, in list order.
    EXPECT_NE(ReadConfigFile().find("\t<IgnoredAdapter id=\"wlan0\"/>\n\t<IgnoredAdapter id=\"Localhost\"/>\n"),
              std::string::npos);
}

// SetCacheFolder turns backslashes into '/' and ends the path with '/'. It refuses relative paths
// and the root, home and documents folders, keeping the previous folder. A folder below home is
// accepted.
TEST_F(AppConfigTest, CacheFolderSetterRefusesFoldersThatMustNotBeEmptied)
{
    struct FolderCase
    {
        const char* folder;
        bool accepted;
        const char* expected; // the folder afterwards
    };
    const FolderCase cases[] = {
        {"/srv/cache", true, "/srv/cache/"},
        {"\\srv\\other\\", true, "/srv/other/"},
        {"/", false, "/srv/other/"},
        {"{home}", false, "/srv/other/"},
        {"{home}/Documents/", false, "/srv/other/"},
        {"relative/cache/", false, "/srv/other/"},
        {"{home}/cache", true, "{home}/cache/"},
    };
    AppConfig config = MakeConfig();
    for(const FolderCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.folder);
        EXPECT_EQ(config.SetCacheFolder(File(Expand(testCase.folder))), testCase.accepted);
        EXPECT_EQ(config.GetCacheFolder().GetPath(), Expand(testCase.expected));
    }
    // The file matches the record after the last call, so accepted changes reached the disk.
    EXPECT_EQ(ReadConfigFile(), config.ToXMLString());
}

// Save first writes the text to the file's path plus .tmp and only then puts it in place of the
// file, so a write that fails leaves the previous file as it was.
TEST_F(AppConfigTest, SaveReplacesTheFileOnlyWhenTheNewTextIsWritten)
{
    AppConfig config = MakeConfig();
    ASSERT_TRUE(config.SetFeedbackUserName("first"));
    const std::string firstText = ReadConfigFile();
    EXPECT_FALSE(std::filesystem::exists(GetConfigPath() + ".tmp"));

    // Something that is not a file stands where the new text would be written.
    m_folder.WriteFile("data/AppConfig.xml.tmp/keep.txt", "keep");
    LogRecorder log;
    // The setter returns false when saving fails, yet the field keeps its new value.
    EXPECT_FALSE(config.SetFeedbackUserName("second"));
    EXPECT_EQ(config.feedbackUserName, "second");
    EXPECT_EQ(ReadConfigFile(), firstText);
    // The folder standing in the way is neither removed nor emptied.
    EXPECT_EQ(TemporaryFolder::ReadFile(GetConfigPath() + ".tmp/keep.txt"), "keep");
    EXPECT_FALSE(log.GetLines().empty());

    // Once the obstacle is gone, the next save writes every field, the one whose save failed
    // included.
    std::filesystem::remove_all(GetConfigPath() + ".tmp");
    ASSERT_TRUE(config.SetFeedbackEmail("ann@example.org"));
    EXPECT_EQ(ReadConfigFile(), config.ToXMLString());
    EXPECT_NE(ReadConfigFile().find("feedbackUserName=\"second\" feedbackEmail=\"ann@example.org\""),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(GetConfigPath() + ".tmp"));
}

} // namespace
} // namespace orle
