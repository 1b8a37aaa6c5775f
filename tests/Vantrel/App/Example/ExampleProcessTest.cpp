#include "App/ExampleProcess.h"
#include "App/ProcessGlobals.h"
#include "Core/ApplicationInfo.h"

#include "../../../orle-gfx/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// The arguments a process was started with, from /proc. Linux lets the starting process go on once the child has
// its new address space, a moment before the arguments are in place, so an empty list is read again for a while.
std::vector<std::string> ReadCommandLine(pid_t processId)
{
    const std::string path = "/proc/" + std::to_string(processId) + "/cmdline";
    std::string bytes = TemporaryFolder::ReadFile(path);
    for(int attempt = 0; attempt < 1000 && bytes.empty(); ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bytes = TemporaryFolder::ReadFile(path);
    }
    std::vector<std::string> arguments;
    for(size_t start = 0; start < bytes.size();)
    {
        const size_t end = bytes.find('\0', start);
        arguments.push_back(bytes.substr(start, end - start));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    return arguments;
}

// What each open descriptor of a process refers to ("pipe:[1234]", a path, ...), by descriptor number.
std::map<int, std::string> ReadDescriptors(pid_t processId)
{
    std::map<int, std::string> descriptors;
    const std::string folder = "/proc/" + std::to_string(processId) + "/fd";
    std::error_code error;
    for(const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if(!error)
        {
            descriptors[std::stoi(entry.path().filename().string())] = target.string();
        }
    }
    return descriptors;
}

// The state letter of a process ('R', 'S', 'Z', ...), '?' when it does not exist.
char ReadProcessState(pid_t processId)
{
    const std::string stat = TemporaryFolder::ReadFile("/proc/" + std::to_string(processId) + "/stat");
    // "<pid> (<name>) <state> ...": the name may hold blanks and parentheses, the last ')' ends it.
    const size_t nameEnd = stat.rfind(')');
    return nameEnd == std::string::npos || nameEnd + 2 >= stat.size() ? '?' : stat[nameEnd + 2];
}

// A signal set of /proc/<pid>/status ("SigIgn", "SigBlk", ...) as its bits, signal n at bit n - 1.
uint64_t ReadSignalSet(pid_t processId, const std::string& name)
{
    const std::string status = TemporaryFolder::ReadFile("/proc/" + std::to_string(processId) + "/status");
    const size_t at = status.find("\n" + name + ":");
    return at == std::string::npos ? ~uint64_t(0) : std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

// True when processId is no longer a child of this process: it ended and was reaped (a zombie still counts).
bool IsReaped(pid_t processId)
{
    return waitpid(processId, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// True when this process has no child at all, running or a zombie.
bool HasNoChildren()
{
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

// The number of descriptors this process has open.
size_t CountOwnDescriptors()
{
    return ReadDescriptors(getpid()).size();
}

// Every test publishes the application record with the per-user cache folder inside a folder of its own, so the
// example's trace file lands there; the temporary folder itself is left for Launch to create.
class ExampleProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.GetPath().empty());
        if(const char* previous = std::getenv("XDG_CACHE_HOME"))
        {
            m_previousCacheHome = previous;
        }
        setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
        PublishApplicationInfo();
    }

    void TearDown() override
    {
        ApplicationInfo::Publish(nullptr);
        if(m_previousCacheHome)
        {
            setenv("XDG_CACHE_HOME", m_previousCacheHome->c_str(), 1);
        }
        else
        {
            unsetenv("XDG_CACHE_HOME");
        }
        std::signal(SIGPIPE, SIG_DFL);
    }

    static void PublishApplicationInfo()
    {
        auto info = std::make_unique<ApplicationInfo>();
        info->vendor = kVendorName;
        info->product = kProductName;
        info->version = kVantrelVersion;
        ApplicationInfo::Publish(std::move(info));
    }

    // The per-user temporary folder of the published record.
    [[nodiscard]] std::string GetTemporaryFolder() const
    {
        return m_folder / "cache/" + kVendorName + "/" + kProductName + "/";
    }

    [[nodiscard]] std::string GetTraceFile() const { return GetTemporaryFolder() + "VtApiExample.json"; }

    // Lines logged at warning or error level.
    [[nodiscard]] std::vector<LoggedLine> GetProblems() const
    {
        std::vector<LoggedLine> problems;
        std::copy_if(m_log.GetLines().begin(), m_log.GetLines().end(), std::back_inserter(problems),
                     [](const LoggedLine& line) { return line.level != "INFO"; });
        return problems;
    }

    TemporaryFolder m_folder;
    LogRecorder m_log;
    const File m_example{VTAPI_EXAMPLE_PATH};

private:
    std::optional<std::string> m_previousCacheHome;
};

TEST_F(ExampleProcessTest, LaunchStartsTheExampleToldToTraceIntoTheTemporaryFolder)
{
    ExampleProcess example;
    const ExampleProcess::LaunchResult result = example.Launch(m_example);

    ASSERT_NE(result.processId, 0);
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(example.IsRunning());
    EXPECT_EQ(example.GetProcessId(), result.processId);
    EXPECT_EQ(kill(result.processId, 0), 0);
    EXPECT_EQ(ReadCommandLine(result.processId),
              (std::vector<std::string>{VTAPI_EXAMPLE_PATH, "--trace", GetTraceFile()}));
    // The missing temporary folder was made the user's own.
    struct stat folder = {};
    ASSERT_EQ(lstat(GetTemporaryFolder().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(ExampleProcessTest, EveryWayOfEndingStopsAndReapsTheExampleWhichLeavesItsTrace)
{
    struct EndCase
    {
        const char* name;
        std::function<void(std::optional<ExampleProcess>&)> end;
    };
    const EndCase cases[] = {
        {"Stop",
         [](std::optional<ExampleProcess>& example)
         {
             example->Stop();
         }},
        {"Toggle",
         [this](std::optional<ExampleProcess>& example)
         {
             EXPECT_EQ(example->Toggle(m_example), ExampleProcess::ToggleResult::Stopped);
         }},
        {"Destructor",
         [](std::optional<ExampleProcess>& example)
         {
             example.reset();
         }},
    };
    for(const EndCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove(GetTraceFile());
        m_log.Clear();
        std::optional<ExampleProcess> example(std::in_place);
        const pid_t processId = example->Launch(m_example).processId;
        ASSERT_NE(processId, 0);

        testCase.end(example);

        if(example)
        {
            EXPECT_FALSE(example->IsRunning());
            EXPECT_EQ(example->GetProcessId(), 0);
            // Stopping again finds nothing to stop.
            example->Stop();
        }
        EXPECT_TRUE(IsReaped(processId));
        EXPECT_TRUE(HasNoChildren());
        // The example ended on the stop byte, it was not killed.
        EXPECT_EQ(GetProblems(), std::vector<LoggedLine>{});
        // The example completes its trace when it ends.
        const std::string trace = TemporaryFolder::ReadFile(GetTraceFile());
        EXPECT_NE(trace.find("\"traceEvents\""), std::string::npos) << trace.substr(0, 200);
        EXPECT_EQ(trace.substr(trace.find_last_not_of(" \r\n")), "}");
    }
}

TEST_F(ExampleProcessTest, ASecondLaunchWhileRunningStartsNothing)
{
    ExampleProcess example;
    const pid_t processId = example.Launch(m_example).processId;
    ASSERT_NE(processId, 0);

    const ExampleProcess::LaunchResult second = example.Launch(m_example);

    EXPECT_EQ(second.processId, processId);
    EXPECT_EQ(second.error, "");
    EXPECT_EQ(example.GetProcessId(), processId);
    example.Stop();
    EXPECT_TRUE(HasNoChildren());
}

TEST_F(ExampleProcessTest, TogglingTwiceStartsOnceAndThenStops)
{
    ExampleProcess example;

    ASSERT_EQ(example.Toggle(m_example), ExampleProcess::ToggleResult::Started);
    const pid_t processId = example.GetProcessId();
    ASSERT_NE(processId, 0);
    EXPECT_EQ(kill(processId, 0), 0);

    EXPECT_EQ(example.Toggle(m_example), ExampleProcess::ToggleResult::Stopped);
    EXPECT_FALSE(example.IsRunning());
    EXPECT_TRUE(IsReaped(processId));
    EXPECT_TRUE(HasNoChildren());
}

// The viewer ignores SIGPIPE, but the class must not rely on it: this test process keeps the default action, which
// would end it on a write into the pipe of an ended example.
TEST_F(ExampleProcessTest, AnExampleThatEndedMeanwhileIsReapedAtTheNextStop)
{
    struct DispositionCase
    {
        const char* name;
        void (*brokenPipe)(int);
    };
    const DispositionCase cases[] = {{"SIGPIPE default", SIG_DFL}, {"SIGPIPE ignored", SIG_IGN}};
    for(const DispositionCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        std::signal(SIGPIPE, testCase.brokenPipe);
        ExampleProcess example;
        const pid_t processId = example.Launch(m_example).processId;
        ASSERT_NE(processId, 0);
        ASSERT_EQ(kill(processId, SIGKILL), 0);
        // Ended but not reaped: its end of the pipe is closed.
        for(int attempt = 0; attempt < 1000 && ReadProcessState(processId) != 'Z'; ++attempt)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(ReadProcessState(processId), 'Z');
        // Still counted as running until the next stop.
        EXPECT_TRUE(example.IsRunning());

        example.Stop();

        EXPECT_FALSE(example.IsRunning());
        EXPECT_TRUE(IsReaped(processId));
        EXPECT_TRUE(HasNoChildren());
        sigset_t pending;
        sigemptyset(&pending);
        ASSERT_EQ(sigpending(&pending), 0);
        EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    }
}

TEST_F(ExampleProcessTest, AFailedStartGivesTheSystemsTextAndKeepsNothing)
{
    m_folder.WriteFile("not-executable", "#!/bin/sh\n");
    m_folder.WriteFile("not-a-program", "plain text\n");
    ASSERT_EQ(chmod((m_folder / "not-a-program").c_str(), 0700), 0);
    struct FailureCase
    {
        std::string executable;
        const char* error;
    };
    const FailureCase cases[] = {
        {m_folder / "missing/VtApiExample", "No such file or directory(2)"},
        {m_folder / "not-executable", "Permission denied(13)"},
        {m_folder.GetPath(), "Permission denied(13)"},
        {m_folder / "not-a-program", "Exec format error(8)"},
    };
    for(const FailureCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.executable);
        m_log.Clear();
        const size_t descriptors = CountOwnDescriptors();
        ExampleProcess example;

        const ExampleProcess::LaunchResult result = example.Launch(File(testCase.executable));

        EXPECT_EQ(result.processId, 0);
        EXPECT_EQ(result.error, testCase.error);
        EXPECT_FALSE(example.IsRunning());
        EXPECT_EQ(example.GetProcessId(), 0);
        EXPECT_TRUE(HasNoChildren());
        EXPECT_EQ(CountOwnDescriptors(), descriptors);
        EXPECT_EQ(GetProblems(), (std::vector<LoggedLine>{
                                     {"ERRR", std::string("Failed launching example. Error: ") + testCase.error}}));
        EXPECT_EQ(example.Toggle(File(testCase.executable)), ExampleProcess::ToggleResult::Failed);
    }
}

TEST_F(ExampleProcessTest, WithoutPrerequisitesNothingStarts)
{
    const std::string elsewhere = m_folder / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    struct PrerequisiteCase
    {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> restore;
    };
    const PrerequisiteCase cases[] = {
        {"no application record", [] { ApplicationInfo::Publish(nullptr); }, &PublishApplicationInfo},
        {"temporary folder is a link",
         [&]
         {
             std::filesystem::create_directories(m_folder / "cache/" + kVendorName);
             std::filesystem::create_directory_symlink(elsewhere,
                                                       m_folder / "cache/" + kVendorName + "/" + kProductName);
         },
         [&]
         {
             std::filesystem::remove_all(m_folder / "cache");
         }},
    };
    for(const PrerequisiteCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        m_log.Clear();
        testCase.prepare();
        ExampleProcess example;

        const ExampleProcess::LaunchResult result = example.Launch(m_example);
        testCase.restore();

        EXPECT_EQ(result.processId, 0);
        EXPECT_NE(result.error, "");
        EXPECT_FALSE(example.IsRunning());
        EXPECT_TRUE(HasNoChildren());
        const std::vector<LoggedLine> problems = GetProblems();
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems.back(), (LoggedLine{"ERRR", "Failed launching example. Failed creating prerequisites."}));
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
}

TEST_F(ExampleProcessTest, WithoutDescriptorsForThePipeNothingStarts)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own (its check of the logger's stream objects tests memory
    // through a pipe), so it reports false errors in a process that has none left.
    GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
    // The folder is there already, so the pipe is the first thing that needs descriptors.
    ExampleProcess example;
    ASSERT_NE(example.Launch(m_example).processId, 0);
    example.Stop();
    rlimit previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &previous), 0);
    // No descriptor number below the lowest free one is free.
    const int lowestFree = dup(STDIN_FILENO);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    m_log.Clear();
    rlimit limit = previous;
    limit.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    const ExampleProcess::LaunchResult result = example.Launch(m_example);

    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &previous), 0);
    EXPECT_EQ(result.processId, 0);
    EXPECT_EQ(result.error, "Too many open files(24)");
    EXPECT_TRUE(HasNoChildren());
    EXPECT_EQ(GetProblems(),
              (std::vector<LoggedLine>{{"ERRR", "Failed launching example. Failed creating prerequisites."}}));
}

TEST_F(ExampleProcessTest, TheExampleGetsNoDescriptorOfTheViewerButItsStandardOnes)
{
    // Open without close-on-exec, as a library of the viewer might leave a descriptor.
    const std::string markerPath = m_folder / "marker";
    const int marker = open(markerPath.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(marker, 0);
    ASSERT_EQ(fcntl(marker, F_GETFD) & FD_CLOEXEC, 0);
    const std::map<int, std::string> own = ReadDescriptors(getpid());
    ExampleProcess example;

    const pid_t processId = example.Launch(m_example).processId;

    ASSERT_NE(processId, 0);
    const std::map<int, std::string> child = ReadDescriptors(processId);
    const std::map<int, std::string> ownWhileRunning = ReadDescriptors(getpid());
    example.Stop();
    close(marker);
    ASSERT_TRUE(child.contains(0));
    const std::string input = child.at(0);
    EXPECT_TRUE(input.starts_with("pipe:[")) << input;
    EXPECT_EQ(child.at(1), own.at(1));
    EXPECT_EQ(child.at(2), own.at(2));
    for(const auto& [descriptor, target] : child)
    {
        SCOPED_TRACE(descriptor);
        EXPECT_NE(target, markerPath);
        // Only the read end: a copy of the write end in the example would keep its input from ever ending.
        if(descriptor != 0)
        {
            EXPECT_NE(target, input);
        }
    }
    // The viewer keeps the write end only: with the read end open on its side, a write to an ended example would
    // not fail.
    EXPECT_EQ(std::count_if(ownWhileRunning.begin(), ownWhileRunning.end(),
                            [&](const auto& entry) { return entry.second == input; }),
              1);
}

// The viewer ignores SIGPIPE, and ignored signals and the signal mask outlive exec: the example starts as it would
// from a shell, with SIGPIPE's default action and nothing blocked.
TEST_F(ExampleProcessTest, TheExampleStartsWithTheDefaultSignalState)
{
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previousMask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
    ExampleProcess example;

    const pid_t processId = example.Launch(m_example).processId;
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    ASSERT_NE(processId, 0);
    EXPECT_EQ(ReadSignalSet(processId, "SigIgn") & (uint64_t(1) << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(ReadSignalSet(processId, "SigBlk") & (uint64_t(1) << (SIGUSR1 - 1)), 0u);
}

} // namespace
} // namespace orle
