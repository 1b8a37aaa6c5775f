/*
 * Runs UpdateChecker end to end against a local AppcastServer. Each test builds a checker through
 * MakeChecker, with its settings file in a temporary folder and a RecordingPresenter that turns
 * each presenter call into a line in m_shown. It then points the checker at an appcast address,
 * calls Start, asks for a check and pumps the JUCE message loop until IsChecking turns false. The
 * recorded lines, the logged warnings and the request paths the server saw are compared with what
 * each outcome should give. Further tests cover the automatic-check switch kept in its own
 * settings file.
 */
#include "Update/UpdateChecker.h"

#include "Update/AppcastURL.h"
#include "Update/UpdateSettings.h"

#include "Core/ApplicationInfo.h"

#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using update_test::AppcastServer;
using update_test::LogRecorder;
using update_test::MakeAppcast;
using update_test::MakeDetails;
using update_test::PumpUntil;
using update_test::RecordingPresenter;
using update_test::TemporaryFolder;

// Channel 3 maps to the 4_production folder, which is the path the server is expected to see.
constexpr int32_t kReleaseChannel = 3;

class UpdateCheckerTest : public ::testing::Test
{
protected:
    // A checker over the recording presenter that accepts the test server's plain HTTP.
    std::unique_ptr<UpdateChecker> MakeChecker(AppcastDownload::Schemes schemes = AppcastDownload::Schemes::HttpOrHttps)
    {
        UpdateChecker::Options options;
        // The settings file lies in the per-test folder, so a switch written by one checker is
        // read back by the next checker in the same test and removed when the test ends.
        options.settingsFile = m_folder / kUpdateSettingsFileName;
        // The presenter keeps a reference to m_shown, so the fixture member must outlive every
        // checker made here.
        options.presenter = std::make_unique<RecordingPresenter>(m_shown);
        options.schemes = schemes;
        // Ten seconds, well under the 30 seconds PumpUntil waits before giving up.
        options.timeoutMs = 10000;
        return std::make_unique<UpdateChecker>(MakeDetails(), std::move(options));
    }

    // Asks for a check and waits until its result has been handled.
    void CheckAndWait(UpdateChecker& checker, bool withUI)
    {
        withUI ? checker.CheckWithUI() : checker.CheckWithoutUI();
        // The check must still be running right after the request, because its result is handled
        // only while PumpUntil runs the message loop.
        ASSERT_TRUE(checker.IsChecking());
        // An ASSERT in this helper ends only the helper, not the calling test, which goes on to
        // its own expectations.
        ASSERT_TRUE(PumpUntil([&] { return !checker.IsChecking(); }));
    }

    TemporaryFolder m_folder;
    std::vector<std::string> m_shown;
};

// Whether a case talks to a running AppcastServer or to a closed port where nothing answers.
enum class Server
{
    Up,
    Down,
};

// One outcome of a check: the server's answer and the presenter calls expected from each kind of
// check.
struct CheckCase
{
    const char* name;
    Server server;
    int status;
    std::string body;
    // What a silent check and a check with dialogs show.
    std::vector<std::string> silent;
    std::vector<std::string> withUI;
    // A text the log must hold after the check, or null.
    const char* logged;
};

TEST_F(UpdateCheckerTest, ASilentCheckShowsOnlyANewerVersionAndAMenuCheckShowsEveryOutcome)
{
    // The line RecordingPresenter writes for MakeAppcast("2.1.0") offered over the running version
    // 2.0.0 from MakeDetails.
    const std::string newer = "newer 2.1.0 https://example.org/notes/2.1.0.html over 2.0.0";
    // Equal and older versions both count as up to date. A malformed body, a 404, an oversized
    // body and an unreachable server all end in "failed", which a silent check does not show.
    const CheckCase cases[] = {
        {"newer", Server::Up, 200, MakeAppcast("2.1.0"), {newer}, {newer}, nullptr},
        {"equal", Server::Up, 200, MakeAppcast("2.0.0"), {}, {"up to date 2.0.0"}, nullptr},
        {"older", Server::Up, 200, MakeAppcast("1.0.0"), {}, {"up to date 2.0.0"}, nullptr},
        {"malformed appcast",
         Server::Up,
         200,
         "<rss><channel>",
         {},
         {"failed"},
         "orle::ReadAppcast: The appcast is not well-formed XML."},
        {"not found", Server::Up, 404, "", {}, {"failed"}, "The update server answered with status 404."},
        {"larger than 1 MiB",
         Server::Up,
         200,
         MakeAppcast("2.1.0") + std::string(AppcastDownload::kMaximumSize, ' '),
         {},
         {"failed"},
         "The appcast is larger than 1 MiB."},
        {"server down", Server::Down, 0, "", {}, {"failed"}, "No answer from the update server."},
    };
    for(const CheckCase& c : cases)
    {
        // Each case runs twice, silent and with dialogs, with a fresh server, log and checker each
        // time, so nothing carries over between rounds.
        for(const bool withUI : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (withUI ? ", with dialogs" : ", silent"));
            AppcastServer server;
            server.SetAnswer(c.status, c.body);
            // For Down, the address uses a port that GetClosedPort got from the system and closed
            // again, so the connection finds no listener.
            const std::string base = c.server == Server::Up
                                         ? server.GetBaseAddress()
                                         : "http://127.0.0.1:" + std::to_string(update_test::GetClosedPort()) + "/";
            LogRecorder log;
            // m_shown is shared by every checker the fixture makes, so it is emptied before each
            // round.
            m_shown.clear();
            const std::unique_ptr<UpdateChecker> checker = MakeChecker();
            checker->SetAppcastURL(GetAppcastURL(base, kReleaseChannel));
            // Without Start the check would be refused, as ChecksBeforeStartAreRefused shows.
            checker->Start();
            CheckAndWait(*checker, withUI);
            EXPECT_EQ(m_shown, withUI ? c.withUI : c.silent);
            if(c.logged != nullptr)
            {
                EXPECT_TRUE(log.Contains(c.logged));
            }
            if(c.server == Server::Up)
            {
                // Exactly one GET reaches the server, for the production appcast, whatever status
                // and body it returns.
                EXPECT_EQ(server.GetPaths(), std::vector<std::string>{"/buildserver/4_production/appcast_exe.xml"});
            }
        }
    }
}

TEST_F(UpdateCheckerTest, TheViewersCheckerReadsNoPlainHttpAppcast)
{
    AppcastServer server;
    server.SetAnswer(200, MakeAppcast("2.1.0"));
    LogRecorder log;
    const std::unique_ptr<UpdateChecker> checker = MakeChecker(AppcastDownload::Schemes::HttpsOnly);
    checker->SetAppcastURL(GetAppcastURL(server.GetBaseAddress(), kReleaseChannel));
    checker->Start();
    CheckAndWait(*checker, true);
    EXPECT_EQ(m_shown, std::vector<std::string>{"failed"});
    EXPECT_TRUE(log.Contains("Refused: appcasts are only read over https."));
    EXPECT_TRUE(server.GetPaths().empty());
}

TEST_F(UpdateCheckerTest, AMenuCheckDuringASilentCheckGetsItsDialogs)
{
    AppcastServer server;
    server.SetAnswer(200, MakeAppcast("2.0.0"));
    // While held, the server keeps the silent check waiting, so the menu check arrives while that
    // check is still running.
    server.Hold();
    const std::unique_ptr<UpdateChecker> checker = MakeChecker();
    checker->SetAppcastURL(GetAppcastURL(server.GetBaseAddress(), kReleaseChannel));
    checker->Start();
    checker->CheckWithoutUI();
    // The menu check is made only after the silent check's request is in flight.
    server.WaitForRequest();
    // The expectations below show that this joins the running check rather than sending a second
    // request, and that its result is then shown with dialogs.
    checker->CheckWithUI();
    server.Release();
    ASSERT_TRUE(PumpUntil([&] { return !checker->IsChecking(); }));
    EXPECT_EQ(m_shown, std::vector<std::string>{"up to date 2.0.0"});
    // One request served both; the next silent check shows nothing again.
    EXPECT_EQ(server.GetPaths().size(), 1u);
    // A later silent check with the same up-to-date answer adds no line, so the dialog request
    // applied only to the check it joined.
    CheckAndWait(*checker, false);
    EXPECT_EQ(m_shown, std::vector<std::string>{"up to date 2.0.0"});
}

TEST_F(UpdateCheckerTest, DestroyingTheCheckerDuringACheckCancelsItAndDropsTheResult)
{
    AppcastServer server;
    server.SetAnswer(200, MakeAppcast("2.1.0"));
    server.Hold();
    std::unique_ptr<UpdateChecker> checker = MakeChecker();
    checker->SetAppcastURL(GetAppcastURL(server.GetBaseAddress(), kReleaseChannel));
    checker->Start();
    checker->CheckWithUI();
    server.WaitForRequest();
    // The checker is destroyed while its request is held at the server; the answer that follows
    // Release has no checker left to show it.
    checker.reset();
    server.Release();
    // Runs any message the dropped result may have posted, so a late presenter call would reach
    // m_shown before the expectation.
    update_test::PumpBriefly();
    EXPECT_TRUE(m_shown.empty());
}

TEST_F(UpdateCheckerTest, ChecksBeforeStartAreRefused)
{
    LogRecorder log;
    const std::unique_ptr<UpdateChecker> checker = MakeChecker();
    checker->SetAppcastURL("http://127.0.0.1:1/buildserver/4_production/appcast_exe.xml");
    // With no Start call, the check is refused at once and logged, and IsChecking stays false.
    checker->CheckWithUI();
    EXPECT_FALSE(checker->IsChecking());
    EXPECT_TRUE(log.Contains("orle::UpdateChecker::Check: Not started; no check is made."));
}

TEST_F(UpdateCheckerTest, TheAutomaticSwitchPersistsInItsOwnFileAndNeverTouchesTheConfiguration)
{
    const std::string configuration = "<AppConfig autoUpdateChannel=\"RELEASE\"/>\n";
    // A configuration file with an update setting of its own, which must stay byte for byte as
    // written.
    m_folder.WriteFile("AppConfig.xml", configuration);

    EXPECT_TRUE(MakeChecker()->GetAutomaticChecks()) << "on by default";
    // Reading the default must not create the settings file.
    EXPECT_FALSE(File(m_folder / kUpdateSettingsFileName).Exists()) << "reading writes nothing";

    // The sequence false, true, false changes the switch in both directions and ends on false, the
    // value the file is compared with at the end.
    for(const bool enabled : {false, true, false})
    {
        {
            // The inner scope destroys this checker before a new one reads the value, so the value
            // comes back from the file.
            const std::unique_ptr<UpdateChecker> checker = MakeChecker();
            EXPECT_TRUE(checker->SetAutomaticChecks(enabled));
            EXPECT_EQ(checker->GetAutomaticChecks(), enabled);
        }
        EXPECT_EQ(MakeChecker()->GetAutomaticChecks(), enabled) << "a new checker reads it back";
        EXPECT_EQ(m_folder.ReadFile("AppConfig.xml"), configuration);
    }
    // The file holds only the switch, written as a single element with a trailing newline.
    EXPECT_EQ(m_folder.ReadFile(kUpdateSettingsFileName), "<UpdateSettings automaticChecks=\"false\"/>\n");
}

TEST_F(UpdateCheckerTest, AnUnreadableSettingsFileLeavesAutomaticChecksOn)
{
    LogRecorder log;
    // A value that is not a boolean, a wrong root element and broken XML each fall back to the
    // default of on.
    for(const char* text : {"<UpdateSettings automaticChecks=\"maybe\"/>", "<Other automaticChecks=\"false\"/>", "<"})
    {
        m_folder.WriteFile(kUpdateSettingsFileName, text);
        EXPECT_TRUE(MakeChecker()->GetAutomaticChecks()) << text;
    }
    EXPECT_TRUE(log.Contains("orle::ReadAutomaticUpdateChecks: Cannot read the switch from"));
}

TEST_F(UpdateCheckerTest, TheViewersSettingsFileLiesInTheLocalDataFolder)
{
    // The vendor and product strings are the ones MakeDetails passes, so the expected path is the
    // local data folder for those details.
    ApplicationInfo application;
    application.vendor = "orlend";
    application.product = "Vantrel";
    EXPECT_EQ(UpdateChecker::GetDefaultSettingsFile(MakeDetails()),
              application.GetLocalDataFolder().Join("UpdateSettings.xml"));
}

} // namespace
} // namespace orle
