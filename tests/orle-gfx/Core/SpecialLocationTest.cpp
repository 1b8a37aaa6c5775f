/*
 * Checks how File::GetSpecialLocation turns environment variables, the user database, the
 * user-dirs.dirs file and the running program's path into folder paths, and how ApplicationInfo
 * builds its per-application folders on top of them. ScopedEnvironment and ScopedSystemQueries set
 * these inputs for one scope and put the earlier state back when the scope ends, so each case sees
 * only what it sets itself. SpecialLocationTest gives every test a home of its own under a
 * temporary folder. LogRecorder collects the warnings the resolver logs when a location cannot be
 * found, and the tests compare them line by line.
 */
#include "Core/ApplicationInfo.h"
#include "Core/File.h"
#include "Core/SpecialLocationResolver.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// The environment variables the special locations read, set for one case and restored afterwards.
struct Environment
{
    // The cases fill these fields by position in brace initialisation, so {"~", nullptr, "/data"}
    // sets HOME and XDG_DATA_HOME and unsets the other three; an empty string is set as an empty
    // value, which is not the same as unset.
    const char* home = nullptr; // nullptr: unset
    const char* configHome = nullptr;
    const char* dataHome = nullptr;
    const char* temporary = nullptr;
    const char* cacheHome = nullptr;
};

// Writes all five variables of an Environment on construction and restores them on destruction,
// unsetting each one that had no value before.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const Environment& environment)
    {
        for(size_t index = 0; index < kNames.size(); ++index)
        {
            // The pointer getenv returns can be overwritten by the setenv and unsetenv calls
            // below, so each earlier value is copied into a std::string before any variable
            // changes; an absent variable leaves its optional empty.
            const char* previous = std::getenv(kNames[index]);
            if(previous != nullptr)
            {
                m_previous[index] = previous;
            }
        }
        // Every variable is written, so a field left nullptr actively removes a value the process
        // already had instead of leaving it in place.
        Set("HOME", environment.home);
        Set("XDG_CONFIG_HOME", environment.configHome);
        Set("XDG_DATA_HOME", environment.dataHome);
        Set("TMPDIR", environment.temporary);
        Set("XDG_CACHE_HOME", environment.cacheHome);
    }

    ~ScopedEnvironment()
    {
        for(size_t index = 0; index < kNames.size(); ++index)
        {
            // m_previous holds owned copies, so the c_str pointer stays valid during setenv; an
            // empty optional becomes nullptr and thus unsetenv.
            Set(kNames[index], m_previous[index] ? m_previous[index]->c_str() : nullptr);
        }
    }

    // A copy would restore the same variables a second time when it died, possibly after a later
    // scope had set them.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // nullptr maps to unsetenv; any other value, the empty string included, is set with overwrite
    // enabled.
    static void Set(const char* name, const char* value)
    {
        if(value == nullptr)
        {
            unsetenv(name);
        }
        else
        {
            setenv(name, value, 1);
        }
    }

    // The indexes pair up: m_previous[i] holds the value kNames[i] had before the constructor ran.
    static constexpr std::array<const char*, 5> kNames = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR",
                                                          "XDG_CACHE_HOME"};
    std::array<std::optional<std::string>, 5> m_previous;
};

// Replaces the system queries for the life of the object.
class ScopedSystemQueries
{
public:
    // Keeps its own copy of the queries and gives the resolver that copy's address, so the
    // replacement holds until the destructor passes nullptr; the object must outlive every call
    // that should see it.
    explicit ScopedSystemQueries(const SpecialLocationResolver::SystemQueries& queries)
        : m_queries(queries)
    {
        SpecialLocationResolver::SetSystemQueriesForTesting(&m_queries);
    }

    ~ScopedSystemQueries() { SpecialLocationResolver::SetSystemQueriesForTesting(nullptr); }

    // A copy would own a second SystemQueries the resolver never sees, and its destructor would
    // clear the replacement while the original still lives.
    ScopedSystemQueries(const ScopedSystemQueries&) = delete;
    ScopedSystemQueries& operator=(const ScopedSystemQueries&) = delete;

private:
    SpecialLocationResolver::SystemQueries m_queries;
};

// Used as the first query it leaves the running program's path unknown, and as the second it
// leaves the user database without a home; both drive the failure cases.
std::string NoAnswer()
{
    return {};
}

// An absolute folder unlike any test home, so an expected path starting with it shows the user
// database was asked instead of HOME.
std::string DatabaseHome()
{
    return "/from/database";
}

// A home folder of its own per test, so that no real user-dirs.dirs takes part. "~" at the start of an expected
// path stands for it.
class SpecialLocationTest : public ::testing::Test
{
protected:
    // Stops the test before any path is built from an empty folder path.
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.GetPath().empty());
        std::filesystem::create_directories(m_folder / "home");
        // m_home has no trailing slash, so Expand("~/Documents/") yields m_home followed by
        // "/Documents/".
        m_home = m_folder / "home";
    }

    // rfind with start position 0 can only match at index 0, so only a leading "~" is replaced:
    // "~/.cache/" becomes m_home + "/.cache/", "~" alone becomes m_home, while "/tmp/", "home" and
    // "" come back unchanged.
    [[nodiscard]] std::string Expand(const std::string& path) const
    {
        return path.rfind("~", 0) == 0 ? m_home + path.substr(1) : path;
    }

    TemporaryFolder m_folder;
    std::string m_home;
};

TEST_F(SpecialLocationTest, EachKindFollowsItsEnvironmentVariableOrItsDefault)
{
    struct KindCase
    {
        const char* name;
        SpecialLocation kind;
        Environment environment; // "~" as a value stands for the test's home
        const char* expected;
    };
    // The rows take an XDG or TMPDIR value only when it is absolute and non-empty, and add exactly
    // one trailing slash whether or not the input ends in one. A missing or relative HOME sends
    // the lookup to the user database. The cache ignores TMPDIR, and the two cast values at the
    // end give the empty path.
    const KindCase cases[] = {
        {"documents default", SpecialLocation::UserDocuments, {"~"}, "~/Documents/"},
        {"roaming default", SpecialLocation::UserApplicationData, {"~"}, "~/.config/"},
        {"roaming from XDG", SpecialLocation::UserApplicationData, {"~", "/cfg"}, "/cfg/"},
        {"roaming from XDG with slash", SpecialLocation::UserApplicationData, {"~", "/cfg/"}, "/cfg/"},
        {"roaming ignores a relative XDG", SpecialLocation::UserApplicationData, {"~", "cfg"}, "~/.config/"},
        {"roaming ignores an empty XDG", SpecialLocation::UserApplicationData, {"~", ""}, "~/.config/"},
        {"local default", SpecialLocation::LocalUserApplicationData, {"~"}, "~/.local/share/"},
        {"local from XDG", SpecialLocation::LocalUserApplicationData, {"~", nullptr, "/data"}, "/data/"},
        {"local ignores a relative XDG",
         SpecialLocation::LocalUserApplicationData,
         {"~", nullptr, "d"},
         "~/.local/share/"},
        {"home with slash", SpecialLocation::LocalUserApplicationData, {"/home/t/"}, "/home/t/.local/share/"},
        {"relative home goes to the user database",
         SpecialLocation::UserApplicationData,
         {"home"},
         "/from/database/.config/"},
        {"no home goes to the user database",
         SpecialLocation::LocalUserApplicationData,
         {},
         "/from/database/.local/share/"},
        {"global data", SpecialLocation::GlobalApplicationData, {"~"}, "/var/lib/"},
        {"temporary default", SpecialLocation::TemporaryFolder, {"~"}, "/tmp/"},
        {"temporary from TMPDIR", SpecialLocation::TemporaryFolder, {"~", nullptr, nullptr, "/scratch"}, "/scratch/"},
        {"temporary from TMPDIR with slash", SpecialLocation::TemporaryFolder, {"~", nullptr, nullptr, "/s/"}, "/s/"},
        {"temporary ignores a relative TMPDIR",
         SpecialLocation::TemporaryFolder,
         {"~", nullptr, nullptr, "s"},
         "/tmp/"},
        {"system", SpecialLocation::SystemFolder, {"~"}, "/usr/lib/"},
        {"programs", SpecialLocation::GlobalApplications, {"~"}, "/usr/bin/"},
        {"other programs", SpecialLocation::GlobalApplicationsX86, {"~"}, "/opt/"},
        {"cache default", SpecialLocation::UserCache, {"~"}, "~/.cache/"},
        {"cache from XDG", SpecialLocation::UserCache, {"~", nullptr, nullptr, nullptr, "/xc"}, "/xc/"},
        {"cache ignores a relative XDG",
         SpecialLocation::UserCache,
         {"~", nullptr, nullptr, nullptr, "xc"},
         "~/.cache/"},
        {"cache ignores TMPDIR", SpecialLocation::UserCache, {"~", nullptr, nullptr, "/scratch"}, "~/.cache/"},
        {"home", SpecialLocation::UserHome, {"~"}, "~/"},
        {"home with slash", SpecialLocation::UserHome, {"/home/t/"}, "/home/t/"},
        {"relative home of the user database", SpecialLocation::UserHome, {"home"}, "/from/database/"},
        {"beyond the kinds", SpecialLocation(16), {"~"}, ""},
        {"before the kinds", SpecialLocation(-1), {"~"}, ""},
    };
    // Installed once for the loop: the first query answers nothing and the second gives
    // "/from/database", so rows with no HOME or a relative one expect paths under that folder.
    const ScopedSystemQueries queries({&NoAnswer, &DatabaseHome});
    // One recorder spans every row, so the final check demands that no row logs anything, the two
    // rows expecting an empty path included.
    LogRecorder log;
    for(const KindCase& testCase : cases)
    {
        Environment environment = testCase.environment;
        // home is declared before scoped so the expanded string is still alive while the
        // ScopedEnvironment constructor reads environment.home; a HOME of "home" is relative and
        // Expand leaves it unchanged.
        const std::string home = environment.home != nullptr ? Expand(environment.home) : std::string();
        if(environment.home != nullptr)
        {
            environment.home = home.c_str();
        }
        // Created inside the loop body, so one row's variables are restored before the next row
        // sets its own.
        const ScopedEnvironment scoped(environment);
        // Expected values are expanded too, so "~/.config/" becomes m_home + "/.config/" and an
        // expected "" stays empty.
        EXPECT_EQ(File::GetSpecialLocation(testCase.kind).GetPath(), Expand(testCase.expected)) << testCase.name;
    }
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(SpecialLocationTest, WorkingFolderEndsInASlash)
{
    // current_path has no trailing slash except at the root, so one is appended to build the
    // expectation.
    std::string expected = std::filesystem::current_path().string();
    if(expected.back() != '/')
    {
        expected += '/';
    }
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::CurrentDirectory).GetPath(), expected);
    // The root already ends in a slash and gets no second one.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder is put back before the comparison, so later tests in the process start in
    // the original folder even when the check fails.
    std::filesystem::current_path("/");
    const std::string atRoot = File::GetSpecialLocation(SpecialLocation::CurrentDirectory).GetPath();
    std::filesystem::current_path(previous);
    EXPECT_EQ(atRoot, "/");
}

TEST_F(SpecialLocationTest, ModuleAndExecutableAreTheRunningProgram)
{
    // No ScopedSystemQueries here, so the real queries answer; /proc/self/exe names the test
    // binary, which is expected as both module and executable.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    const std::string folder = executable.parent_path().string() + "/";
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::CurrentExecutableFile).GetPath(), executable.string());
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::CurrentModuleFile).GetPath(), executable.string());
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::CurrentExecutableFolder).GetPath(), folder);
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::CurrentModuleFolder).GetPath(), folder);
    // Resources is expected to be the program folder plus "Resources/".
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::Resources).GetPath(), folder + "Resources/");
}

TEST_F(SpecialLocationTest, ResourcesLieBesideTheExecutable)
{
    // Only the first query is replaced; the parent of "/apps/tool" is "/apps/", and Resources lies
    // inside it whether or not such a file exists.
    const ScopedSystemQueries queries({[] { return std::string("/apps/tool"); }, &DatabaseHome});
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::Resources).GetPath(), "/apps/Resources/");
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::CurrentModuleFolder).GetPath(), "/apps/");
}

TEST_F(SpecialLocationTest, WithoutHomeEnvironmentTheUserDatabaseAnswers)
{
    // With all five variables unset the resolver must fall back to the real user database;
    // getpwuid reads the same entry to build the expectation.
    const ScopedEnvironment scoped(Environment{});
    passwd* entry = getpwuid(getuid());
    // A missing entry or a relative home gives nothing to compare with, so the test is skipped
    // instead of guessing an expected path.
    if(entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
    {
        GTEST_SKIP() << "the user has no home in the user database";
    }
    std::string home = entry->pw_dir;
    if(home.back() != '/')
    {
        home += '/';
    }
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::UserApplicationData).GetPath(), home + ".config/");
}

TEST_F(SpecialLocationTest, DocumentsComeFromTheUserDirectoriesFile)
{
    struct DocumentsCase
    {
        const char* name;
        const char* fileContents;
        const char* expected;
    };
    // Each row replaces home/.config/user-dirs.dirs. $HOME expands only as a whole name, so
    // $HOMEWORK is not expanded. Backslashes before quotes and dollars are removed, quotes are
    // optional and the last assignment wins. A commented-out, relative or missing entry gives
    // ~/Documents/. For example, the file line XDG_DOCUMENTS_DIR="$HOME/My \"Docs\" \$x" yields
    // m_home + "/My "Docs" $x/".
    const DocumentsCase cases[] = {
        {"relative to home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "~/Dokumente/"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs/"},
        {"among comments and other folders",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
         "~/Docs/"},
        {"escaped characters", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\$x\"\n", "~/My \"Docs\" $x/"},
        {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "~/"},
        {"bare home", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "~/"},
        {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Plain\n", "~/Plain/"},
        {"last assignment wins", "XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second/"},
        {"relative value ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", "~/Documents/"},
        {"other variable ignored", "XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "~/Documents/"},
        {"commented out", "#XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "~/Documents/"},
        {"no entry", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "~/Documents/"},
    };
    // HOME is set once outside the loop and XDG_CONFIG_HOME stays unset, so the file under the
    // home's .config is the one read; only its contents change between rows.
    const ScopedEnvironment scoped(Environment{m_home.c_str()});
    for(const DocumentsCase& testCase : cases)
    {
        m_folder.WriteFile("home/.config/user-dirs.dirs", testCase.fileContents);
        EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::UserDocuments).GetPath(), Expand(testCase.expected))
            << testCase.name;
    }
}

TEST_F(SpecialLocationTest, DocumentsFileIsReadFromTheConfigurationFolderOfXdg)
{
    // Two files name different folders, so the result shows that the one under XDG_CONFIG_HOME is
    // read in preference to the one under HOME.
    m_folder.WriteFile("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/FromXdg\"\n");
    m_folder.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/FromHome\"\n");
    const std::string configHome = m_folder / "cfg";
    const ScopedEnvironment scoped(Environment{m_home.c_str(), configHome.c_str()});
    // $HOME still expands to the HOME value, not to the configuration folder.
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::UserDocuments).GetPath(), m_home + "/FromXdg/");
}

TEST_F(SpecialLocationTest, FailuresAreLoggedOnceAndGiveTheEmptyPath)
{
    struct FailureCase
    {
        const char* name;
        SpecialLocation kind;
        const char* expected;
        const char* message; // nullptr: none
    };
    // With both queries answering nothing and every variable unset, most rows expect the empty
    // path and exactly one WARN line naming the kind. Resources still appends "Resources/" to the
    // empty module folder, and the temporary folder falls back to /tmp/ without a warning.
    const FailureCase cases[] = {
        {"module file", SpecialLocation::CurrentModuleFile, "", ": Failed resolving current module path."},
        {"module folder", SpecialLocation::CurrentModuleFolder, "", ": Failed resolving current module path."},
        {"executable file", SpecialLocation::CurrentExecutableFile, "", ": Failed resolving current executable path."},
        {"executable folder", SpecialLocation::CurrentExecutableFolder, "",
         ": Failed resolving current executable path."},
        {"resources", SpecialLocation::Resources, "Resources/", ": Failed resolving current module path."},
        {"documents", SpecialLocation::UserDocuments, "", ": Failed resolving user documents path."},
        {"roaming data", SpecialLocation::UserApplicationData, "", ": Failed resolving user application data path."},
        {"local data", SpecialLocation::LocalUserApplicationData, "",
         ": Failed resolving local user application data path."},
        {"temporary needs no home", SpecialLocation::TemporaryFolder, "/tmp/", nullptr},
        {"cache", SpecialLocation::UserCache, "", ": Failed resolving user cache path."},
        {"home", SpecialLocation::UserHome, "", ": Failed resolving user home path."},
    };
    const ScopedSystemQueries queries({&NoAnswer, &NoAnswer});
    const ScopedEnvironment scoped(Environment{});
    for(const FailureCase& testCase : cases)
    {
        // A fresh recorder for each row, so the comparison sees only the lines of that one call.
        LogRecorder log;
        EXPECT_EQ(File::GetSpecialLocation(testCase.kind).GetPath(), testCase.expected) << testCase.name;
        std::vector<LoggedLine> expectedLines;
        if(testCase.message != nullptr)
        {
            // Each expected line is the qualified function name followed by the message, giving
            // for instance "orle::File::GetSpecialLocation: Failed resolving user home path.".
            expectedLines.push_back({"WARN", std::string("orle::File::GetSpecialLocation") + testCase.message});
        }
        EXPECT_EQ(log.GetLines(), expectedLines) << testCase.name;
    }
}

TEST_F(SpecialLocationTest, XdgVariablesNeedNoHome)
{
    m_folder.WriteFile("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    const std::string configHome = m_folder / "cfg";
    const ScopedSystemQueries queries({&NoAnswer, &NoAnswer});
    // HOME is unset and the database answers nothing, yet absolute XDG values suffice: configHome
    // gains a trailing slash, and the documents entry there is absolute, so no $HOME is needed.
    const ScopedEnvironment scoped(Environment{nullptr, configHome.c_str(), "/data"});
    LogRecorder log;
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::UserApplicationData).GetPath(), configHome + "/");
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::LocalUserApplicationData).GetPath(), "/data/");
    EXPECT_EQ(File::GetSpecialLocation(SpecialLocation::UserDocuments).GetPath(), "/srv/docs/");
    // An empty log means none of these three lookups first tries the home and logs that failure.
    EXPECT_TRUE(log.GetLines().empty());
}

TEST_F(SpecialLocationTest, ApplicationFoldersAddVendorAndProduct)
{
    // HOME, XDG_DATA_HOME, TMPDIR and XDG_CACHE_HOME are all set, so each getter shows which one
    // it follows.
    const ScopedEnvironment scoped(Environment{m_home.c_str(), nullptr, "/data", "/scratch", "/xc"});
    const ApplicationInfo info{String("orlend"), String("Vantrel"), Version{2, 0, 0, Version::RELEASE}};
    // Both names are added below XDG_DATA_HOME: "/data" + "/orlend/Vantrel/".
    EXPECT_EQ(info.GetLocalDataFolder().GetPath(), "/data/orlend/Vantrel/");
    // The temp folder follows XDG_CACHE_HOME "/xc" and not TMPDIR "/scratch".
    EXPECT_EQ(info.GetTempFolder().GetPath(), "/xc/orlend/Vantrel/");
    // Only the second name is added, below the default documents folder.
    EXPECT_EQ(info.GetDocumentsFolder().GetPath(), m_home + "/Documents/Vantrel/");
}

TEST_F(SpecialLocationTest, CacheFolderIsPerUserAndNeverRelative)
{
    const ApplicationInfo info{String("orlend"), String("Vantrel"), Version{}};
    {
        // Not in the shared temporary folder, even when TMPDIR names one.
        const ScopedEnvironment scoped(Environment{m_home.c_str(), nullptr, nullptr, "/scratch"});
        // TMPDIR names /scratch, yet the expected path lies in the .cache folder of HOME; the
        // inner scope ends before the outer settings begin.
        EXPECT_EQ(info.GetTempFolder().GetPath(), m_home + "/.cache/orlend/Vantrel/");
    }
    // With no HOME, no XDG_CACHE_HOME and no database home the cache cannot be resolved, so the
    // temp folder is empty and one warning is logged although TMPDIR is set.
    const ScopedSystemQueries queries({&NoAnswer, &NoAnswer});
    const ScopedEnvironment scoped(Environment{nullptr, nullptr, nullptr, "/scratch"});
    LogRecorder log;
    EXPECT_EQ(info.GetTempFolder().GetPath(), "");
    EXPECT_EQ(log.GetLines(),
              (std::vector<LoggedLine>{{"WARN", "orle::File::GetSpecialLocation: Failed resolving user cache path."}}));
}

TEST_F(SpecialLocationTest, ApplicationFoldersAreNotCreated)
{
    // The data folder lies inside the temporary folder and is never created by the test.
    const std::string data = m_folder / "data";
    const ScopedEnvironment scoped(Environment{m_home.c_str(), nullptr, data.c_str()});
    const ApplicationInfo info{String("orlend"), String("Vantrel"), Version{}};
    EXPECT_EQ(info.GetLocalDataFolder().GetPath(), data + "/orlend/Vantrel/");
    // The getter returned the path, yet the folder is still absent, so resolving builds the path
    // only.
    EXPECT_FALSE(std::filesystem::exists(data));
}

} // namespace
} // namespace orle
