/*
 * Tests the routines a process runs at start-up: telling the web-view helper apart by its first
 * argument, closing the helper's inherited descriptors except those its arguments name, tying the
 * helper's life to its parent's, exiting cleanly on SIGTERM, ignoring SIGPIPE, reporting a missing
 * or unopenable X display, and the timer-period and identity globals. Several tests fork. The
 * child runs the routine under test and answers through a pipe or its exit status. The parent
 * reads until end of file and then reaps the child with waitpid. The display test starts a virtual
 * X server of its own.
 */
#include "App/ProcessStartup.h"
#include "App/ProcessGlobals.h"
#include "Core/ApplicationInfo.h"
#include "Core/ProcessTimeBase.h"

#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

// Only argv[1] equal to the exact flag marks a helper: the same flag later in the list, or with
// extra characters after it, does not.
TEST(ProcessStartupTest, OnlyAFirstArgumentMakesTheWebViewHelper)
{
    struct Case
    {
        std::vector<const char*> argv;
        bool helper;
    };
    const Case cases[] = {
        {{"Vantrel"}, false},
        {{"Vantrel", "--juce-gtkwebkitfork-child", "3", "4"}, true},
        {{"Vantrel", "-t", "--juce-gtkwebkitfork-child"}, false},
        {{"Vantrel", "--juce-gtkwebkitfork-childish"}, false},
    };
    for(const Case& c : cases)
    {
        // The argument count is streamed so that a failure shows which case it came from.
        EXPECT_EQ(IsWebKitChild(int(c.argv.size()), c.argv.data()), c.helper) << c.argv.size();
    }
}

// The descriptors still open in a child process that inherited the given ones and then closed its stray ones with
// these arguments.
std::vector<int> OpenAfterClosingStrays(const std::vector<int>& inherited, const std::vector<std::string>& arguments)
{
    // The child writes the list of its open descriptors to report[1], and the parent reads it from
    // report[0]; when the pipe cannot be made, the empty result fails every case that expects a
    // descriptor kept.
    int report[2];
    if(pipe(report) != 0)
    {
        return {};
    }
    const pid_t child = fork();
    if(child == 0)
    {
        std::vector<const char*> argv = {"Vantrel", "--juce-gtkwebkitfork-child"};
        for(const std::string& argument : arguments)
        {
            // A "report" argument becomes nullptr here and gets its text in the second pass, which
            // writes the number of the report pipe's write end.
            argv.push_back(argument == "report" ? nullptr : argument.c_str());
        }
        // "report" stands for the report pipe's write end, which the child must keep to answer.
        std::vector<std::string> texts(argv.size());
        // texts is sized once before any c_str is taken, so no reallocation moves a string whose
        // pointer argv already holds.
        for(size_t index = 0; index < argv.size(); ++index)
        {
            if(argv[index] == nullptr)
            {
                texts[index] = std::to_string(report[1]);
                argv[index] = texts[index].c_str();
            }
        }
        // After the call under test, every descriptor from 0 to 1023 is probed with F_GETFD, which
        // returns -1 for a closed one; report[1] is left out because the child keeps it only to
        // answer.
        CloseStrayDescriptors(int(argv.size()), argv.data());
        std::string open;
        for(int descriptor = 0; descriptor < 1024; ++descriptor)
        {
            if(fcntl(descriptor, F_GETFD) != -1 && descriptor != report[1])
            {
                open += std::to_string(descriptor) + " ";
            }
        }
        const ssize_t written = write(report[1], open.data(), open.size());
        // _exit ends the child without running the test process's exit handlers; the status is 1
        // when the report was written short.
        _exit(written == ssize_t(open.size()) ? 0 : 1);
    }
    // The parent drops its own copy of the write end, or read would never see end of file while
    // the parent itself still held a writer.
    close(report[1]);
    std::string text;
    char buffer[256];
    ssize_t count = 0;
    // The loop stops when read returns 0, once the child's write end is closed at its exit, or -1
    // on an error.
    while((count = read(report[0], buffer, sizeof(buffer))) > 0)
    {
        text.append(buffer, size_t(count));
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::vector<int> open;
    std::istringstream words(text);
    for(int descriptor = 0; words >> descriptor;)
    {
        // Only descriptors above 2 that the test opened itself are compared, so whatever else the
        // runner holds cannot change the result; they keep the report's ascending order.
        if(descriptor > 2 && std::find(inherited.begin(), inherited.end(), descriptor) != inherited.end())
        {
            open.push_back(descriptor);
        }
    }
    return open;
}

TEST(ProcessStartupTest, TheWebViewHelperKeepsOnlyItsOwnPipes)
{
    // Descriptors the viewer holds when the framework forks the helper: a listening socket and some files, none of
    // them close-on-exec.
    std::vector<int> inherited;
    const int socketDescriptor = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socketDescriptor, 0);
    inherited.push_back(socketDescriptor);
    for(int file = 0; file < 4; ++file)
    {
        const int descriptor = open("/dev/null", O_RDONLY);
        ASSERT_GE(descriptor, 0);
        inherited.push_back(descriptor);
    }
    // The socket at inherited[0] is never named in any case, so it must be closed in every one of
    // them.
    const std::string first = std::to_string(inherited[1]);
    const std::string last = std::to_string(inherited[4]);

    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {{first, "report"}, {inherited[1]}},
        {{"report", last}, {inherited[4]}},
        {{"report", last, "user agent"}, {inherited[4]}},
        // Not descriptor numbers above the standard three: nothing else is kept.
        {{"report", "abc"}, {}},
        {{"report", "-1"}, {}},
        {{"report", "2"}, {}},
        {{"report", first + "x"}, {}},
        {{"report"}, {}},
    };
    for(const Case& c : cases)
    {
        // Each case is labelled by its second argument, or "one argument" when there is none.
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : "one argument");
        EXPECT_EQ(OpenAfterClosingStrays(inherited, c.arguments), c.kept);
    }
    for(const int descriptor : inherited)
    {
        close(descriptor);
    }
}

TEST(ProcessStartupTest, TheWebViewHelperEndsWithTheViewerAndExitsOnTerminate)
{
    // A viewer (child) that starts a helper (grandchild) and ends: the helper must not outlive it. The helper holds
    // the write end of a pipe, so its end shows as the end of the pipe.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t viewer = fork();
    ASSERT_GE(viewer, 0);
    if(viewer == 0)
    {
        close(pipeEnds[0]);
        const pid_t helper = fork();
        if(helper == 0)
        {
            const std::string kept = std::to_string(pipeEnds[1]);
            const char* argv[] = {"Vantrel", "--juce-gtkwebkitfork-child", kept.c_str(), kept.c_str()};
            PrepareWebKitChild(4, argv);
            for(;;)
            {
                pause();
            }
        }
        // Long enough for the helper to have asked to end with its parent.
        usleep(200 * 1000);
        _exit(0);
    }
    // After this only the helper holds a write end: the viewer closes its copy when it exits.
    close(pipeEnds[1]);
    pollfd waiting = {pipeEnds[0], POLLIN, 0};
    // poll returns 1 when the pipe has data or has hung up, and the read of 0 bytes that follows
    // confirms end of file rather than data.
    EXPECT_EQ(poll(&waiting, 1, 10000), 1) << "the helper outlived its viewer";
    char byte = 0;
    EXPECT_EQ(read(pipeEnds[0], &byte, 1), 0);
    close(pipeEnds[0]);
    waitpid(viewer, nullptr, 0);

    // SIGTERM is a normal exit with status 0.
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if(helper == 0)
    {
        const char* argv[] = {"Vantrel", "--juce-gtkwebkitfork-child"};
        PrepareWebKitChild(2, argv);
        // If SIGTERM returned to this point, the status would be 3, and the check below that
        // expects 0 would fail.
        raise(SIGTERM);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcessStartupTest, BrokenPipesAreIgnored)
{
    IgnoreBrokenPipes();
    struct sigaction action = {};
    // A null new action makes sigaction only read the current SIGPIPE disposition.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST(ProcessStartupTest, TheDisplayCheckNamesWhatIsMissing)
{
    // A working 640x480 display gives no message at all.
    const std::unique_ptr<window_test::XvfbServer> server = window_test::XvfbServer::Start(640, 480);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(CheckDisplay(server->GetDisplayName().c_str()), std::nullopt);

    struct Case
    {
        const char* display;
        const char* message;
    };
    // A null and an empty DISPLAY give the same message; a display that cannot be opened is quoted
    // in its own.
    const Case cases[] = {
        {nullptr,
         "Vantrel needs an X display, but DISPLAY is not set: start it in a desktop session (or with xvfb-run)."},
        {"", "Vantrel needs an X display, but DISPLAY is not set: start it in a desktop session (or with xvfb-run)."},
        {":4711", "Vantrel cannot open the X display ':4711': it needs a desktop session (or xvfb-run)."},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(CheckDisplay(c.display), std::optional<std::string>(c.message)) << (c.display ? c.display : "unset");
    }
}

// TimerResolution takes its system calls as injected functions. With caps whose first value is 0
// it asks for a period of 1, and with 4 it asks for 4. end receives the same period that begin
// did, and without caps neither is called.
TEST(ProcessGlobalsTest, TheTimerPeriodIsReleasedWithTheValueRequested)
{
    struct Case
    {
        std::optional<TimerCaps> caps;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {TimerCaps{0, 1000}, {"begin 1", "end 1"}},
        {TimerCaps{4, 1000}, {"begin 4", "end 4"}},
        {std::nullopt, {}},
    };
    for(const Case& c : cases)
    {
        std::vector<std::string> calls;
        {
            TimerResolution resolution(TimerResolution::System{
                [&] { return c.caps; }, [&](uint32_t period) { calls.push_back("begin " + std::to_string(period)); },
                [&](uint32_t period)
                {
                    calls.push_back("end " + std::to_string(period));
                }});
            // begin has run by the end of construction, and end only at destruction when this
            // block closes.
            EXPECT_EQ(calls.size(), c.caps ? 1u : 0u);
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(ProcessGlobalsTest, IdentityAndTimeBase)
{
    const ProcessGlobals globals;
    const ApplicationInfo* info = ApplicationInfo::GetCurrent();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->vendor, "orlend");
    EXPECT_EQ(info->product, "Vantrel");
    EXPECT_EQ(info->version.ToString(), "2.0.0");
    const CrashReportInfo& crash = GetCrashReportInfo();
    EXPECT_EQ(crash.databaseName, "orlend");
    EXPECT_EQ(crash.applicationName, "Vantrel");
    EXPECT_EQ(crash.version, "2.0.0");

    const int64_t start = ProcessTimeBase::GetStart();
    const int64_t frequency = ProcessTimeBase::GetFrequency();
    // Times count from GetStart in ticks of GetFrequency: start gives 0, start plus one frequency
    // gives 1e9, and start plus 3.5 frequencies gives 3.5e9 nanoseconds.
    EXPECT_EQ(ProcessTimeBase::ToNanoseconds(start), 0);
    EXPECT_EQ(ProcessTimeBase::ToNanoseconds(start + frequency), 1'000'000'000);
    EXPECT_EQ(ProcessTimeBase::ToNanoseconds(start + 3 * frequency + frequency / 2), 3'500'000'000);
}

} // namespace
} // namespace orle
