#include "Core/LaunchURL.h"

#include "Core/SystemErrorMessage.h"
#include "FileTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// Puts a fake xdg-open first on PATH for the test. Each time it is started it records its arguments, each followed
// by a NUL byte, in a file of its own under "calls/"; the file appears whole (written aside, then renamed), so a
// test that sees it can read it.
class LaunchURLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.GetPath().empty());
        const char* path = std::getenv("PATH");
        m_previousPath = path != nullptr ? path : "";
        std::filesystem::create_directories(m_folder / "calls");
        std::filesystem::create_directories(m_folder / "empty");
        const std::string calls = m_folder / "calls/";
        m_folder.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + calls + "$$.tmp\" && mv \"" +
                                               calls + "$$.tmp\" \"" + calls + "$$.call\"\n");
        std::filesystem::permissions(m_folder / "bin/xdg-open", std::filesystem::perms::owner_all);
        SetPath(m_folder / "bin" + ":" + m_previousPath);
    }

    void TearDown() override { SetPath(m_previousPath); }

    static void SetPath(const std::string& path) { ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0); }

    // The argument lists of the fake's calls, once at least count of them have been recorded. The fake runs on its
    // own, so this waits for it, with a generous limit for a loaded machine; on time-out it returns what is there.
    [[nodiscard]] std::vector<std::vector<std::string>> WaitForCalls(size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::vector<std::filesystem::path> files;
        while(true)
        {
            files.clear();
            for(const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(m_folder / "calls"))
            {
                if(entry.path().extension() == ".call")
                {
                    files.push_back(entry.path());
                }
            }
            if(files.size() >= count || std::chrono::steady_clock::now() >= deadline)
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::vector<std::string>> calls;
        for(const std::filesystem::path& file : files)
        {
            std::vector<std::string> arguments;
            const std::string bytes = TemporaryFolder::ReadFile(file.string());
            for(size_t start = 0; start < bytes.size();)
            {
                const size_t end = bytes.find('\0', start);
                arguments.push_back(bytes.substr(start, end - start));
                start = end == std::string::npos ? bytes.size() : end + 1;
            }
            calls.push_back(std::move(arguments));
        }
        return calls;
    }

    void ForgetCalls() const
    {
        std::filesystem::remove_all(m_folder / "calls");
        std::filesystem::create_directories(m_folder / "calls");
    }

    TemporaryFolder m_folder;
    LogRecorder m_log;
    std::string m_previousPath;
};

TEST_F(LaunchURLTest, AWebAddressReachesXdgOpenAsItsOneArgumentWithNothingInItRun)
{
    // Each payload would create the marker file if a shell read the address, before xdg-open even started.
    const std::string marker = m_folder / "ran";
    struct Case
    {
        std::string address;
        std::string expected; // what xdg-open gets when that is not the address itself
    };
    const std::vector<Case> cases = {
        {"https://example.com/?q=$(touch " + marker + ")"},
        {"http://example.com/`touch " + marker + "`"},
        {"https://example.com/\"; touch " + marker + "; echo \""},
        {"https://example.com/a b' && touch " + marker + " #"},
        {"https://example.com/caf\xC3\xA9?x=1&y=2#top"},
        // The scheme is read in any case and handed on in lower case; the rest stays as written.
        {"HTTPS://Example.COM/Path", "https://Example.COM/Path"},
        {"hTtP://example.com", "http://example.com"},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.address);
        ASSERT_TRUE(LaunchURL(entry.address));
        const std::vector<std::vector<std::string>> calls = WaitForCalls(1);
        const std::string& expected = entry.expected.empty() ? entry.address : entry.expected;
        EXPECT_THAT(calls, ::testing::ElementsAre(::testing::ElementsAre(expected)));
        EXPECT_FALSE(std::filesystem::exists(marker));
        ForgetCalls();
    }
    EXPECT_TRUE(m_log.GetLines().empty());
}

TEST_F(LaunchURLTest, AnyOtherAddressIsRefusedWithALoggedErrorAndXdgOpenIsNeverStarted)
{
    struct Case
    {
        std::string address;
        std::string logged; // how the message shows the address when that is not the address itself
    };
    const std::vector<Case> cases = {
        {"file:///etc/passwd"},
        {"javascript:alert(1)"},
        {"JavaScript:alert(1)"},
        {"ftp://example.com/"},
        {""},
        // Anything starting with '-' would be an option of xdg-open.
        {"--help"},
        {"-https://example.com/"},
        {" https://example.com/"},
        // A web scheme without a host.
        {"https:example.com"},
        {"http://"},
        {"https:///path"},
        // Control characters: a NUL would cut the argument, a line break would forge a log line.
        {std::string("https://example.com/\0--help", 27)},
        {"https://example.com/\nERRR: forged", "https://example.com/\\nERRR: forged"},
        {"https://example.com/\x1b[31m"},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(testing::PrintToString(entry.address));
        m_log.Clear();
        const std::string& logged = entry.logged.empty() ? entry.address : entry.logged;
        EXPECT_FALSE(LaunchURL(entry.address));
        EXPECT_THAT(m_log.GetLines(),
                    ::testing::ElementsAre(LoggedLine{"ERRR", "orle::LaunchURL: Refusing to open '" + logged +
                                                                  "': only http and https addresses are opened."}));
    }
    // A refused address that did start the fake would have started it before this call does, so by the time this
    // call is recorded the other one is (short of an unlucky schedule, which could only hide that fault).
    ASSERT_TRUE(LaunchURL("https://example.com/last"));
    EXPECT_THAT(WaitForCalls(1), ::testing::ElementsAre(::testing::ElementsAre("https://example.com/last")));
}

TEST_F(LaunchURLTest, WithoutXdgOpenOnThePathTheLaunchFailsWithALoggedError)
{
    SetPath(m_folder / "empty");
    EXPECT_FALSE(LaunchURL("https://example.com/docs"));
    EXPECT_THAT(m_log.GetLines(),
                ::testing::ElementsAre(LoggedLine{"ERRR", "orle::LaunchURL: Failed starting xdg-open for "
                                                          "'https://example.com/docs': " +
                                                              std::string(GetSystemErrorMessage(ENOENT))}));
}

} // namespace
} // namespace orle
