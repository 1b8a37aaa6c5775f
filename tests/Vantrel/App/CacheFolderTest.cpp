/*
 * Tests the code around the folder in which sessions keep their data: session folder names, which
 * folders may serve as the cache, how a chosen folder is made ready, and how session folders are
 * deleted. Its guards act on what is on disk, so the tests build real symbolic links, files and
 * folders of another owner in the test's own folder. They then check that nothing outside the
 * cache is touched. Cases needing another owner run only as root.
 */
#include "App/CacheFolder.h"
#include "App/AppConfig.h"
#include "AppTestSupport.h"
#include "Core/ApplicationInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// The names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    for(const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(path))
    {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CacheFolderTest : public app_test::AppFolderTest
{
};

// A session folder is named after its start time with '_' in place of ':'. IsSessionFolderName
// accepts only that exact shape: four-digit year, digits where digits belong, capital T and Z,
// nothing before or after, even year 0000.
TEST_F(CacheFolderTest, SessionFolderNamesAreTheStartTimeInIso8601)
{
    const DateTime start(2025, 3, 1, 9, 15, 42, 120);
    EXPECT_EQ(MakeSessionFolderName(start), "2025-03-01T09_15_42.120Z");
    // The session folder goes inside the cache folder whether or not that ends in '/', and its own
    // path ends in '/'.
    EXPECT_EQ(MakeSessionFolder(File("/c/"), start).GetPath(), "/c/2025-03-01T09_15_42.120Z/");
    EXPECT_EQ(MakeSessionFolder(File("/c"), start).GetPath(), "/c/2025-03-01T09_15_42.120Z/");

    struct NameCase
    {
        const char* name;
        bool isSession;
    };
    const NameCase cases[] = {
        {"2025-03-01T09_15_42.120Z", true},
        {"0000-01-01T00_00_00.000Z", true},
        {"2025-03-01T09:15:42.120Z", false},
        {"2025-03-01T09_15_42.120", false},
        {"2025-03-01T09_15_42.120Z ", false},
        {"2025-03-01T09_15_42.120Z.bak", false},
        {"12025-03-01T09_15_42.120Z", false},
        {"2025-03-01t09_15_42.120Z", false},
        {"2025-0a-01T09_15_42.120Z", false},
        {"Traces", false},
        {"", false},
    };
    for(const NameCase& testCase : cases)
    {
        EXPECT_EQ(IsSessionFolderName(testCase.name), testCase.isSession) << testCase.name;
    }
}

// A folder is refused when it is not absolute, drive-letter form included. It is also refused
// when, after '.', '..', doubled slashes and symbolic links are resolved, it is the root, home or
// documents folder. Folders below these, elsewhere, or not yet existing are accepted.
TEST_F(CacheFolderTest, RootHomeAndDocumentsAreRefusedHoweverTheyAreNamed)
{
    // A link to home makes the folder named through it count as home.
    std::filesystem::create_directory_symlink(m_home, m_folder / "link-to-home");
    std::filesystem::create_directories(m_folder / "elsewhere");
    struct RefusalCase
    {
        const char* folder;
        const char* refusal; // nullptr: accepted
    };
    const RefusalCase cases[] = {
        {"", "it is not an absolute path"},
        {"cache/", "it is not an absolute path"},
        {"C:/cache/", "it is not an absolute path"},
        {"/", "it is the root folder"},
        {"//", "it is the root folder"},
        {"/tmp/..", "it is the root folder"},
        {"{home}", "it is the home folder"},
        {"{home}/", "it is the home folder"},
        {"{home}/./sub/../", "it is the home folder"},
        {"{folder}link-to-home/", "it is the home folder"},
        {"{home}/Documents", "it is the documents folder"},
        {"{folder}link-to-home/Documents/", "it is the documents folder"},
        {"{home}/.cache/orlend/Vantrel/", nullptr},
        {"{home}/Documents/Vantrel/", nullptr},
        {"{folder}elsewhere", nullptr},
        {"/srv/not/there/", nullptr},
    };
    for(const RefusalCase& testCase : cases)
    {
        const char* refusal = GetCacheFolderRefusal(File(Expand(testCase.folder)));
        EXPECT_STREQ(refusal, testCase.refusal) << testCase.folder;
    }
}

// PrepareCacheFolder creates a missing folder and accepts an existing one of the user's own. It
// refuses a symbolic link, a file, another user's folder and the home folder, logging one warning
// with the reason.
TEST_F(CacheFolderTest, PrepareUsesOnlyAFolderOfTheUsersOwn)
{
    struct PrepareCase
    {
        const char* name;
        std::function<void()> setUp;
        const char* folder;
        const char* warning; // the end of the logged line; nullptr: none, the folder is used
        bool needsRoot;
    };
    const PrepareCase cases[] = {
        {"missing", [] {}, "{folder}new/cache/", nullptr, false},
        {"existing", [this] { std::filesystem::create_directories(m_folder / "own"); }, "{folder}own", nullptr, false},
        {"a link to a folder",
         [this]
         {
             std::filesystem::create_directories(m_folder / "target");
             std::filesystem::create_directory_symlink(m_folder / "target", m_folder / "link");
         },
         "{folder}link/", "' is not used: it is a symbolic link.", false},
        {"a file", [this] { m_folder.WriteFile("file", "x"); }, "{folder}file/", "' is not used: it is not a folder.",
         false},
        {"another user's",
         [this]
         {
             std::filesystem::create_directories(m_folder / "foreign");
             ASSERT_EQ(chown((m_folder / "foreign").c_str(), 65534, 65534), 0);
         },
         "{folder}foreign/", "' is not used: it belongs to another user.", true},
        {"the home folder", [] {}, "{home}", "' is not used: it is the home folder.", false},
    };
    for(const PrepareCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        if(testCase.needsRoot && geteuid() != 0)
        {
            continue; // only root may give a folder to another user
        }
        testCase.setUp();
        const std::string path = Expand(testCase.folder);
        LogRecorder log;
        // True exactly when no warning is expected.
        EXPECT_EQ(PrepareCacheFolder(File(path)), testCase.warning == nullptr);
        if(testCase.warning == nullptr)
        {
            EXPECT_TRUE(std::filesystem::is_directory(path));
            EXPECT_TRUE(log.GetLines().empty());
        }
        else
        {
            EXPECT_EQ(log.GetLines(), (std::vector<LoggedLine>{{"WARN", "orle::PrepareCacheFolder: Cache folder '" +
                                                                            path + testCase.warning}}));
        }
    }
}

// Every folder created on the way, the intermediate new included, gets mode 0700 and the effective
// user as owner.
TEST_F(CacheFolderTest, PrepareCreatesMissingFoldersPrivateToTheUser)
{
    ASSERT_TRUE(PrepareCacheFolder(File(m_folder / "new/cache/")));
    for(const char* created : {"new", "new/cache"})
    {
        struct stat status = {};
        ASSERT_EQ(lstat((m_folder / created).c_str(), &status), 0) << created;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << created;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << created;
        EXPECT_EQ(status.st_uid, geteuid()) << created;
    }
}

// A cache folder as a session leaves it, beside things that are not the program's; "outside/" stands for the rest
// of the disk.
class ClearSessionFoldersTest : public CacheFolderTest
{
protected:
    // A real session folder with files and a nested folder, an empty session folder, and three
    // links: to a folder outside inside the session, to a file outside, and one with a session
    // name standing where a session folder would be.
    void SetUp() override
    {
        CacheFolderTest::SetUp();
        m_cache = m_folder / "cache/";
        m_folder.WriteFile("cache/2025-03-01T09_15_42.120Z/Session.bin", "data");
        m_folder.WriteFile("cache/2025-03-01T09_15_42.120Z/Blocks/0001.bin", "data");
        std::filesystem::create_directories(m_folder / "cache/2026-12-14T18_00_00.000Z");
        m_folder.WriteFile("outside/victim/precious.txt", "precious");
        m_folder.WriteFile("outside/precious.txt", "precious");
        // Links inside a session folder and in the session folder's place lead outside.
        std::filesystem::create_directory_symlink(m_folder / "outside/victim",
                                                  m_folder / "cache/2025-03-01T09_15_42.120Z/Blocks/link");
        std::filesystem::create_symlink(m_folder / "outside/precious.txt",
                                        m_folder / "cache/2025-03-01T09_15_42.120Z/file-link");
        std::filesystem::create_directory_symlink(m_folder / "outside/victim",
                                                  m_folder / "cache/2025-03-01T09_15_42.121Z");
        // Not the program's: a file with a session name, other files and folders.
        m_folder.WriteFile("cache/2025-03-01T09_15_42.122Z", "a file");
        m_folder.WriteFile("cache/notes.txt", "notes");
        m_folder.WriteFile("cache/Traces/kept.vtr", "trace");
        m_folder.WriteFile("cache/2025-03-01T09_15_42.120Z-old/kept.bin", "kept");
    }

    // Both files outside keep their text, so deleting followed no link.
    [[nodiscard]] bool OutsideIsIntact() const
    {
        return TemporaryFolder::ReadFile(m_folder / "outside/victim/precious.txt") == "precious" &&
               TemporaryFolder::ReadFile(m_folder / "outside/precious.txt") == "precious";
    }

    std::string m_cache;
};

// Everything SetUp leaves in the cache, sorted the way ListFolder returns names.
const std::vector<std::string> kEverythingInTheCache = {
    "2025-03-01T09_15_42.120Z",
    "2025-03-01T09_15_42.120Z-old",
    "2025-03-01T09_15_42.121Z",
    "2025-03-01T09_15_42.122Z",
    "2026-12-14T18_00_00.000Z",
    "Traces",
    "notes.txt",
};
// What a clear must leave: names that are not exactly a session name, and a plain file that has
// one.
const std::vector<std::string> kWhatIsNotASession = {"2025-03-01T09_15_42.120Z-old", "2025-03-01T09_15_42.122Z",
                                                     "Traces", "notes.txt"};

// Session folders go with their contents; links inside them and a link in a session folder's place
// are removed as links, without deleting their targets.
TEST_F(ClearSessionFoldersTest, OnlySessionFoldersAndLinksGoAndNothingIsFollowed)
{
    LogRecorder log;
    EXPECT_TRUE(ClearSessionFolders(File(m_cache)));
    EXPECT_EQ(ListFolder(m_cache), kWhatIsNotASession);
    EXPECT_TRUE(OutsideIsIntact());
    EXPECT_EQ(ListFolder(m_folder / "outside/victim"), std::vector<std::string>{"precious.txt"});
    EXPECT_EQ(TemporaryFolder::ReadFile(m_folder / "cache/Traces/kept.vtr"), "trace");
    EXPECT_TRUE(log.GetLines().empty());
    // Without a trailing '/', and again when nothing is left to do.
    EXPECT_TRUE(ClearSessionFolders(File(m_folder / "cache")));
    EXPECT_EQ(ListFolder(m_cache), kWhatIsNotASession);
}

// A cache path that is missing, is a link, is relative or belongs to another user is not cleared;
// only the missing one returns true.
TEST_F(ClearSessionFoldersTest, ACacheFolderThatIsNotTheUsersOwnFolderIsLeftAlone)
{
    struct LeftAloneCase
    {
        const char* name;
        std::function<std::string()> prepare; // gives the folder to clear
        bool result;
        bool needsRoot;
    };
    const LeftAloneCase cases[] = {
        {"missing", [this] { return m_folder / "missing/"; }, true, false},
        {"a link to the cache",
         [this]
         {
             std::filesystem::create_directory_symlink(m_folder / "cache", m_folder / "link");
             return m_folder / "link/";
         },
         false, false},
        {"relative", [] { return std::string("cache/"); }, false, false},
        {"another user's",
         [this]
         {
             EXPECT_EQ(chown((m_folder / "cache").c_str(), 65534, 65534), 0);
             return m_cache;
         },
         false, true},
    };
    for(const LeftAloneCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        if(testCase.needsRoot && geteuid() != 0)
        {
            continue; // only root may give a folder to another user
        }
        const std::string folder = testCase.prepare();
        EXPECT_EQ(ClearSessionFolders(File(folder)), testCase.result);
        // The real cache is still whole after every case.
        EXPECT_EQ(ListFolder(m_cache), kEverythingInTheCache);
    }
}

// ClearCacheOnShutdown clears the configured cache folder only while clearCacheOnShutdown is true.
TEST_F(ClearSessionFoldersTest, ShutdownClearsTheCacheOnlyWhenTheSettingSaysSo)
{
    const ApplicationInfo application{String("orlend"), String("Vantrel"), Version{}};
    AppConfig config(File(m_folder / "AppConfig.xml"), application, WindowBounds{0, 0, 1920, 1080});
    ASSERT_TRUE(config.SetCacheFolder(File(m_cache)));

    config.clearCacheOnShutdown = false;
    ClearCacheOnShutdown(config);
    EXPECT_EQ(ListFolder(m_cache), kEverythingInTheCache);

    config.clearCacheOnShutdown = true;
    ClearCacheOnShutdown(config);
    EXPECT_EQ(ListFolder(m_cache), kWhatIsNotASession);
}

} // namespace
} // namespace orle
