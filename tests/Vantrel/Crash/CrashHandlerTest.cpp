/*
 * Tests the crash handler in two ways. Most tests run a separate victim program that crashes in a
 * chosen way, then inspect what it left in fresh temporary and local data folders. The rest build
 * the handler inside the test process to check its refusals, permissions and the restoring of
 * earlier handlers. RunVictim yields the exit status, output and pid of a victim run.
 * ExpectReportAndCopies checks the private report, its copy and the log under a time-named folder
 * of "Crashes/", and ExpectWholeReport matches each report line against a fixed form.
 */
#include "Crash/CrashHandler.h"

#include "CrashTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using crash_test::GetMode;
using crash_test::MatchesForm;
using crash_test::RunVictim;
using crash_test::SplitLines;
using crash_test::TemporaryFolder;
using crash_test::Tracing;
using crash_test::VictimRun;

// The folders of one victim run: the temporary folder (not created beforehand: the handler makes it) and the local
// data folder.
struct VictimFolders
{
    // root must be declared first: temp and localData are built from it, and members are
    // initialised in declaration order.
    TemporaryFolder root;
    std::string temp = root / "temp/";
    std::string localData = root / "local/";
};

// The lines the report's last section holds for a victim that recorded count messages on its main thread.
std::vector<std::string> ExpectedMessageLines(pid_t pid, int count)
{
    // With nothing recorded the section holds a single placeholder line rather than being empty.
    if(count == 0)
    {
        return {"No Messages"};
    }
    std::vector<std::string> lines;
    const int first = count > 128 ? count - 128 : 0;
    for(int i = first; i < count; ++i)
    {
        char line[128];
        // On Linux the main thread's id equals the process id, so the pid is the thread id the
        // report prints.
        std::snprintf(line, sizeof(line), "%d: Thread 0x%X: Message %d", i - first, unsigned(pid), i);
        lines.push_back(line);
    }
    return lines;
}

// Checks every line of a report against its form and the last section against the expected messages.
void ExpectWholeReport(const std::string& text, const std::vector<std::string>& messageLines)
{
    ASSERT_FALSE(text.empty());
    // The report must use bare newlines and end with one.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = SplitLines(text);
    const std::vector<std::string> forms = {
        "Crash report",
        "============",
        "Environment",
        "===========",
        "Date/time: %d-%d-%1%1%1%1 %1%1:%1%1:%1%1.%d",
        "Number of CPUs: %d",
#if defined(__x86_64__)
        "Processor type: Amd x86_64 (8664)",
        "Processor architecture: x64 (9)",
        "Processor level: %d",
#else
        "Processor type: %s (%d)",
        "Processor architecture: %s (%d)",
        "Processor level: %d",
#endif
        "Processor revision: %d",
        "OS: Linux %s",
        "",
        "Memory status",
        "=============",
        "Total reserved: %dKB (%dMB)",
        "Total committed: %dKB (%dMB)",
        "Total free: %dKB (%dMB)",
        "Largest free: %dKB (%dMB)",
        "",
        "FlightRecorder messages",
        "=================",
    };
    // Checking the count first stops the loop below and the lines[15] access from reading past the
    // end when lines are missing.
    ASSERT_EQ(lines.size(), forms.size() + messageLines.size()) << text;
    for(size_t i = 0; i < forms.size(); ++i)
    {
        std::vector<uint64_t> numbers;
        ASSERT_TRUE(MatchesForm(lines[i], forms[i], &numbers))
            << "line " << i << ": '" << lines[i] << "' is not of the form '" << forms[i] << "'";
        // On memory lines the MB figure must be the KB figure divided by 1024 and rounded down.
        // For example, 1536KB goes with 1MB.
        if(lines[i].find("KB (") != std::string::npos)
        {
            ASSERT_EQ(numbers.size(), 2u);
            EXPECT_EQ(numbers[0] / 1024, numbers[1]) << lines[i];
        }
    }
    // Index 15 is the "Total committed" line, counting from "Crash report" at 0, and a crashed
    // process must show some committed memory.
    EXPECT_NE(lines[15], "Total committed: 0KB (0MB)");
    const std::vector<std::string> messages(lines.begin() + std::ptrdiff_t(forms.size()), lines.end());
    EXPECT_EQ(messages, messageLines);
}

// The one folder below "Crashes/" of the local data folder; empty when there is none or more than one.
std::string FindCrashFolder(const std::string& localData)
{
    std::vector<std::string> found;
    std::error_code error;
    // The error_code overload yields no entries instead of throwing when "Crashes/" does not
    // exist, so found stays empty.
    for(const auto& entry : std::filesystem::directory_iterator(localData + "Crashes/", error))
    {
        found.push_back(entry.path().string() + "/");
    }
    return found.size() == 1 ? found[0] : std::string();
}

// Checks what a crashed victim left behind: a private report with the given messages, and its copy and the log
// under "Crashes/<time>/".
void ExpectReportAndCopies(const VictimFolders& folders, const VictimRun& run, int messages)
{
    const std::string reportPath = folders.temp + "crash.txt";
    // The report must be readable and writable by its owner only.
    EXPECT_EQ(GetMode(reportPath), 0600);
    const std::string report = TemporaryFolder::ReadFile(reportPath);
    ExpectWholeReport(report, ExpectedMessageLines(run.pid, messages));

    const std::string crashFolder = FindCrashFolder(folders.localData);
    ASSERT_FALSE(crashFolder.empty());
    // The folder path ends in "/", so its filename is empty; parent_path().filename() gives the
    // folder's own time-stamped name.
    EXPECT_TRUE(MatchesForm(std::filesystem::path(crashFolder).parent_path().filename().string(),
                            "%1%1%1%1-%1%1-%1%1_%1%1-%1%1-%1%1-%1%1%1"))
        << crashFolder;
    EXPECT_EQ(GetMode(crashFolder), 0700);
    EXPECT_EQ(TemporaryFolder::ReadFile(crashFolder + "crash.txt"), report);
    // The victim writes this exact text to its log, so the copy must match it byte for byte.
    EXPECT_EQ(TemporaryFolder::ReadFile(crashFolder + "log.log"), "The log of the victim.\n");
    EXPECT_EQ(GetMode(crashFolder + "crash.txt"), 0600);
    EXPECT_EQ(GetMode(crashFolder + "log.log"), 0600);
}

// Pairs the crash cause passed to the victim with the signal the victim must die by.
struct FatalCause
{
    const char* cause;
    int signal;
};

// Test parameter names may not contain hyphens, so "null-write" becomes "null_write".
std::string NameOfCause(const testing::TestParamInfo<FatalCause>& cause)
{
    std::string name = cause.param.cause;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class CrashHandlerFatalCauseTest : public testing::TestWithParam<FatalCause>
{
};

TEST_P(CrashHandlerFatalCauseTest, WritesTheReportCopiesItWithTheLogAndDiesByTheSignal)
{
#if defined(__SANITIZE_ADDRESS__)
    if(std::string_view(GetParam().cause) == "new")
    {
        GTEST_SKIP() << "AddressSanitizer's operator new reports a failed allocation itself and never calls the "
                        "new-handler";
    }
#endif
    const VictimFolders folders;
    // The trailing 3 is the number of messages the victim records before crashing.
    const VictimRun run = RunVictim(GetParam().cause, folders.temp, folders.localData, 3);

    // After writing the report the victim must still die by a signal; a normal exit fails here.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
    EXPECT_EQ(WTERMSIG(run.status), GetParam().signal) << run.output;
    EXPECT_THAT(run.output, testing::HasSubstr("handlers: installed"));
    ExpectReportAndCopies(folders, run, 3);
}

// Uncaught exceptions, pure virtual calls and failed allocations all end in SIGABRT, while
// hardware faults keep their own signals.
INSTANTIATE_TEST_SUITE_P(Causes, CrashHandlerFatalCauseTest,
                         testing::Values(FatalCause{"null-write", SIGSEGV}, FatalCause{"abort", SIGABRT},
                                         FatalCause{"exception", SIGABRT}, FatalCause{"pure-virtual", SIGABRT},
                                         FatalCause{"new", SIGABRT}, FatalCause{"divide-by-zero", SIGFPE},
                                         FatalCause{"trap", SIGILL}, FatalCause{"bus-error", SIGBUS},
                                         FatalCause{"thread-stack-overflow", SIGSEGV},
                                         FatalCause{"two-threads", SIGSEGV}),
                         NameOfCause);

class CrashHandlerMessagesTest : public testing::TestWithParam<int>
{
};

TEST_P(CrashHandlerMessagesTest, ListsTheLastRecordedMessagesOldestFirst)
{
    const VictimFolders folders;
    const VictimRun run = RunVictim("null-write", folders.temp, folders.localData, GetParam());

    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
    ExpectReportAndCopies(folders, run, GetParam());
}

// 0 gives the placeholder line, 3 stays under the 128 kept, and 130 drops the oldest two.
INSTANTIATE_TEST_SUITE_P(Counts, CrashHandlerMessagesTest, testing::Values(0, 3, 130));

TEST(CrashHandlerTest, WritesAWholeReportWhileAnotherThreadAllocatesWithoutPause)
{
    // Repeated 20 times because a clash with the allocating thread may show up only on some runs.
    for(int repeat = 0; repeat < 20; ++repeat)
    {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        const VictimFolders folders;
        const VictimRun run = RunVictim("malloc-storm", folders.temp, folders.localData, 130);

        ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
        EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
        ExpectReportAndCopies(folders, run, 130);
    }
}

TEST(CrashHandlerTest, UnderATracerOnlyWarnsAndInstallsNothing)
{
    const VictimFolders folders;
    const VictimRun run = RunVictim("null-write", folders.temp, folders.localData, 3, Tracing::Traced);

    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.output;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_THAT(run.output, testing::HasSubstr("WARN: Not using crash handling, debugger is attached.\n"));
    EXPECT_THAT(run.output, testing::Not(testing::HasSubstr("INFO:")));
    // find and rfind agree only when "WARN:" occurs once, given the HasSubstr check above.
    EXPECT_EQ(run.output.find("WARN:"), run.output.rfind("WARN:")) << run.output;
    EXPECT_THAT(run.output, testing::HasSubstr("handlers: none"));
    // An uninstalled handler writes nothing and creates no crash folder.
    EXPECT_FALSE(std::filesystem::exists(folders.temp + "crash.txt"));
    EXPECT_FALSE(std::filesystem::exists(folders.localData + "Crashes"));
}

TEST(CrashHandlerTest, LeavesNoReportWhenTheProgramEndsNormally)
{
    const VictimFolders folders;
    const VictimRun run = RunVictim("none", folders.temp, folders.localData, 3);

    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_THAT(run.output, testing::HasSubstr("handlers: installed"));
    EXPECT_FALSE(std::filesystem::exists(folders.temp + "crash.txt"));
    EXPECT_FALSE(std::filesystem::exists(folders.localData + "Crashes"));
}

TEST(CrashHandlerTest, ReadsTheTracerFromTheProcessStatus)
{
    struct Case
    {
        const char* status;
        std::optional<uint32_t> tracer;
    };
    // The cases cover a TracerPid line among others, a space instead of a tab, "TracerPid"
    // appearing only as a value and not a key, an empty value, and a value too large for uint32_t.
    // The last three read as no tracer.
    const Case cases[] = {
        {"Name:\tVantrel\nState:\tR (running)\nTracerPid:\t0\nUid:\t1000\n", 0u},
        {"Name:\tVantrel\nTracerPid:\t4321\nUid:\t1000\n", 4321u},
        {"TracerPid: 17", 17u},
        {"Name:\tTracerPid\nUid:\t1000\n", std::nullopt},
        {"TracerPid:\t\n", std::nullopt},
        {"TracerPid:\t99999999999\n", std::nullopt},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(CrashHandler::ReadTracerPid(c.status), c.tracer) << c.status;
    }
}

// The tests below build the handler inside the test program itself, which must not run under a debugger for them.
class CrashHandlerInProcessTest : public testing::Test
{
protected:
    // The handler installs nothing under a tracer, so these tests would check nothing.
    void SetUp() override
    {
        if(CrashHandler::IsDebuggerAttached())
        {
            GTEST_SKIP() << "a tracer is attached to the test program";
        }
    }

    // Reads whichever member of the handler union is in use, going by SA_SIGINFO, so
    // before-and-after comparisons look at the same field.
    static void* CurrentSegvHandler()
    {
        struct sigaction current = {};
        sigaction(SIGSEGV, nullptr, &current);
        return (current.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(current.sa_sigaction)
                                                    : reinterpret_cast<void*>(current.sa_handler);
    }

    const CrashReportInfo m_info{"orlend", "Vantrel", "2.0.0"};
    TemporaryFolder m_root;
};

TEST_F(CrashHandlerInProcessTest, TurnsReportsOffWhenAPathDoesNotFitItsBuffer)
{
    // A single folder name of kPathSize characters already makes the path longer than the
    // handler's buffer.
    const std::string deep = m_root / (std::string(CrashHandler::kPathSize, 'x') + "/");
    struct Case
    {
        std::string temp;
        std::string localData;
    };
    // Each case puts the overlong path in a different one of the two folders.
    const Case cases[] = {{deep, m_root / "local/"}, {m_root / "temp/", deep}};
    for(const Case& c : cases)
    {
        files_test::LogRecorder log;
        void* before = CurrentSegvHandler();
        {
            // The inner scope destroys the handler at the end of each case, so the next case
            // starts with the earlier SIGSEGV handler in place.
            const CrashHandler handler(m_info, File(c.temp), File(c.localData));
            EXPECT_FALSE(handler.IsInstalled());
            EXPECT_EQ(CurrentSegvHandler(), before);
        }
        ASSERT_FALSE(log.GetLines().empty());
        // The first logged line names the path that does not fit, and the last one turns reports
        // off.
        EXPECT_THAT(log.GetLines().front().text, testing::HasSubstr("does not fit"));
        EXPECT_EQ(log.GetLines().back(), (files_test::LoggedLine{"WARN", "orle::CrashHandler::CrashHandler: Crash "
                                                                         "reports are off."}));
        // A refused handler must not create the temporary folder, even when that folder's own path
        // fits.
        EXPECT_FALSE(std::filesystem::exists(m_root / "temp/"));
    }
}

TEST_F(CrashHandlerInProcessTest, RefusesATemporaryFolderThatIsALink)
{
    std::filesystem::create_directories(m_root / "elsewhere");
    // The temporary folder is a symbolic link to a real folder, which the handler must refuse.
    std::filesystem::create_directory_symlink(m_root / "elsewhere", m_root / "temp");
    files_test::LogRecorder log;

    const CrashHandler handler(m_info, File(m_root / "temp/"), File(m_root / "local/"));

    EXPECT_FALSE(handler.IsInstalled());
    ASSERT_FALSE(log.GetLines().empty());
    EXPECT_EQ(log.GetLines().back().text, "orle::CrashHandler::CrashHandler: Crash reports are off.");
}

TEST_F(CrashHandlerInProcessTest, NarrowsAnOpenTemporaryFolderToTheUser)
{
    std::filesystem::create_directories(m_root / "temp");
    // Gives group and others read and search access, which the handler must take away.
    chmod((m_root / "temp").c_str(), 0755);

    const CrashHandler handler(m_info, File(m_root / "temp/"), File(m_root / "local/"));

    EXPECT_TRUE(handler.IsInstalled());
    EXPECT_EQ(GetMode(m_root / "temp"), 0700);
}

TEST_F(CrashHandlerInProcessTest, RestoresThePreviousHandlersWhenDestroyed)
{
    void* segvBefore = CurrentSegvHandler();
    // Besides SIGSEGV, the handler also replaces the new-handler and the terminate handler, and
    // must restore all three.
    const std::new_handler newBefore = std::get_new_handler();
    const std::terminate_handler terminateBefore = std::get_terminate();
    {
        const CrashHandler handler(m_info, File(m_root / "temp/"), File(m_root / "local/"));
        ASSERT_TRUE(handler.IsInstalled());
        EXPECT_NE(CurrentSegvHandler(), segvBefore);
        EXPECT_NE(std::get_new_handler(), newBefore);
        EXPECT_NE(std::get_terminate(), terminateBefore);
    }
    EXPECT_EQ(CurrentSegvHandler(), segvBefore);
    EXPECT_EQ(std::get_new_handler(), newBefore);
    EXPECT_EQ(std::get_terminate(), terminateBefore);
}

TEST_F(CrashHandlerInProcessTest, AttachesOnlyAbsoluteFilePathsThatFit)
{
    CrashHandler handler(m_info, File(m_root / "temp/"), File(m_root / "local/"));
    ASSERT_TRUE(handler.IsInstalled());
    struct Case
    {
        std::string path;
        bool attached;
    };
    // Only an absolute path to a file that fits is accepted. A relative path, a folder path ending
    // in "/" and an overlong name are all refused.
    const Case cases[] = {
        {m_root / "local/log.log", true},
        {"relative/log.log", false},
        {m_root / "local/", false},
        {m_root / std::string(CrashHandler::kPathSize, 'y'), false},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(handler.AddFile(c.path), c.attached) << c.path;
    }
    // Starts at 1 because the first case above already took one slot. Exactly kMaxAttachments
    // files are accepted, and the next one is refused.
    for(size_t i = 1; i < CrashHandler::kMaxAttachments; ++i)
    {
        EXPECT_TRUE(handler.AddFile(m_root / ("file" + std::to_string(i))));
    }
    EXPECT_FALSE(handler.AddFile(m_root / "one-too-many"));
}

} // namespace
} // namespace orle
