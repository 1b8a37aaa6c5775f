#include "App/ProcessStartup.h"
#include "App/ProcessGlobals.h"
#include "Core/ApplicationInfo.h"
#include "Core/ProcessTimeBase.h"

#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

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
        EXPECT_EQ(IsWebKitChild(int(c.argv.size()), c.argv.data()), c.helper) << c.argv.size();
    }
}

TEST(ProcessStartupTest, BrokenPipesAreIgnored)
{
    IgnoreBrokenPipes();
    struct sigaction action = {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST(ProcessStartupTest, TheDisplayCheckNamesWhatIsMissing)
{
    const std::unique_ptr<window_test::XvfbServer> server = window_test::XvfbServer::Start(640, 480);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(CheckDisplay(server->GetDisplayName().c_str()), std::nullopt);

    struct Case
    {
        const char* display;
        const char* message;
    };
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
    EXPECT_EQ(ProcessTimeBase::ToNanoseconds(start), 0);
    EXPECT_EQ(ProcessTimeBase::ToNanoseconds(start + frequency), 1'000'000'000);
    EXPECT_EQ(ProcessTimeBase::ToNanoseconds(start + 3 * frequency + frequency / 2), 3'500'000'000);
}

} // namespace
} // namespace orle
