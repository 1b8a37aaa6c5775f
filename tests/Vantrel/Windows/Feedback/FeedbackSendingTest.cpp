/*
 * Sends feedback to a local test server, both from the preferences page and from FeedbackSender on
 * its own, and checks the request the server received and the outcome shown. The fixture points
 * the fake host's address at the server and fills in a name, an e-mail, a log and a message full
 * of characters that need encoding. SendAndWait clicks Send and dispatches messages until the
 * result label has text. Parameterised cases map server answers to a result text, colour and error
 * log; other tests cover a refused port, a held answer, a timeout and destroying the page or
 * sender mid-send.
 */
#include "FeedbackServer.h"
#include "FeedbackTestSupport.h"

#include "Windows/Preferences/ComponentFeedbackPreferences.h"
#include "Windows/Preferences/FeedbackSender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orle::feedback_test
{
namespace
{

// The result texts the page is expected to show for a sent message, a mailer error and a missing
// answer.
constexpr const char* kSentText = "Feedback was sent. Thank You!";
constexpr const char* kMailerText = "Low level error occured, please send the log manually.";
constexpr const char* kNoAnswerText = "Feedback could not be sent: the feedback service did not answer.";

// A page over the fake host whose feedback address points at the test server, with a name, an e-mail and a
// message typed in.
class FeedbackSendingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp stops the test before its body runs, so nothing is sent to a
        // server that is not listening.
        ASSERT_TRUE(m_server.IsListening());
        SetTestThemeColours();
        m_host.address = m_server.GetBaseAddress();
        // These values and the log carry an apostrophe, a plus sign and an ampersand to exercise
        // the encoding.
        m_host.GetConfig().feedbackUserName = "Ann O'Neil";
        m_host.GetConfig().feedbackEmail = "ann+tag@example.org";
        m_host.WriteLog("first line\nsecond line & more\n");
        m_page = std::make_unique<ComponentFeedbackPreferences>(m_host);
        m_page->setSize(600, 400);
        // The message adds '=', '&', '?', a newline and non-ASCII text given as UTF-8.
        m_page->GetMessageEditor().setText(juce::String::fromUTF8("It crashed = bad & \xc3\xa9t\xc3\xa9?\nLine 2"),
                                           false);
    }

    // Releases any answer a test held, so no request is left waiting when the server is torn down.
    void TearDown() override { m_server.Release(); }

    // Clicks "Send" and waits until the result is back.
    void SendAndWait()
    {
        m_page->GetSendButton().triggerClick();
        // Polls the message loop until the label shows a result, then checks that the page has
        // left its sending state.
        ASSERT_TRUE(DispatchUntil([&] { return m_page->GetResultLabel().getText().isNotEmpty(); }));
        EXPECT_FALSE(m_page->IsSending());
        EXPECT_TRUE(m_page->GetSendButton().isEnabled());
    }

    [[nodiscard]] uint32_t ResultColour()
    {
        return m_page->GetResultLabel().findColour(juce::Label::textColourId).getARGB();
    }

    FeedbackServer m_server;
    FakeHost m_host;
    std::unique_ptr<ComponentFeedbackPreferences> m_page;
};

TEST_F(FeedbackSendingTest, WithoutTheLogPostsExactlyNameEmailAndMessageUrlEncoded)
{
    // Synchronous notification, so the page reacts to the toggle before the click.
    m_page->GetIncludeLogToggle().setToggleState(false, juce::sendNotificationSync);
    SendAndWait();

    const std::vector<FeedbackServer::Request> requests = m_server.GetRequests();
    ASSERT_EQ(requests.size(), 1U);
    const FeedbackServer::Request& request = requests.front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/vantrel/ProcessFeedback.php");
    EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    EXPECT_TRUE(request.parts.empty());
    const httplib::Params expected{{"name", "Ann O'Neil"},
                                   {"email", "ann+tag@example.org"},
                                   {"message", "It crashed = bad & \xc3\xa9t\xc3\xa9?\nLine 2"}};
    // The server's decoded fields equal the raw values, so every special character made the round
    // trip.
    EXPECT_EQ(request.params, expected);
    // In the order of the form, and encoded: no raw blank, '&', '=' or '+' inside a value.
    EXPECT_TRUE(request.body.starts_with("name=Ann")) << request.body;
    EXPECT_LT(request.body.find("&email="), request.body.find("&message=")) << request.body;
    EXPECT_EQ(request.body.find(' '), std::string::npos) << request.body;
    // A raw '+' would decode as a space, so its absence shows the plus sign was percent-encoded.
    EXPECT_EQ(request.body.find("ann+tag"), std::string::npos) << request.body;
}

TEST_F(FeedbackSendingTest, WithTheLogPostsAMultipartFormWithTheLogFileAsText)
{
    // Include Log is on by default, so the log goes along.
    ASSERT_TRUE(m_page->GetIncludeLogToggle().getToggleState());
    SendAndWait();

    const std::vector<FeedbackServer::Request> requests = m_server.GetRequests();
    ASSERT_EQ(requests.size(), 1U);
    const FeedbackServer::Request& request = requests.front();
    EXPECT_EQ(request.path, "/vantrel/ProcessFeedback.php");
    EXPECT_TRUE(request.contentType.starts_with("multipart/form-data; boundary=")) << request.contentType;

    // The fields in the order of the form, then the file.
    std::vector<std::string> names;
    for(const httplib::MultipartFormData& part : request.parts)
    {
        names.push_back(part.name);
    }
    ASSERT_EQ(names, (std::vector<std::string>{"name", "email", "message", "logFile"}));
    EXPECT_EQ(request.parts[0].content, "Ann O'Neil");
    EXPECT_EQ(request.parts[1].content, "ann+tag@example.org");
    EXPECT_EQ(request.parts[2].content, "It crashed = bad & \xc3\xa9t\xc3\xa9?\nLine 2");
    // The three text fields are sent as plain fields without a file name; only the log part has
    // one.
    for(size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(request.parts[i].filename, "") << names[i];
    }
    const httplib::MultipartFormData& log = request.parts[3];
    EXPECT_EQ(log.filename, "log.log");
    EXPECT_EQ(log.content_type, "text/plain");
    EXPECT_EQ(log.content, "first line\nsecond line & more\n");
}

struct AnswerCase
{
    std::string caseName;
    FeedbackServer::Answer answer;
    int redirects;
    std::string expectedText;
    uint32_t expectedColour;
    std::string expectedErrorLog; // a line at error level that must contain this; empty: none expected
};

void PrintTo(const AnswerCase& testCase, std::ostream* out)
{
    *out << testCase.caseName;
}

// Combines the sending fixture with a parameter, so each answer case gets a fresh server, host and
// page.
class FeedbackAnswerTest : public FeedbackSendingTest, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(FeedbackAnswerTest, ShowsTheOutcome)
{
    const AnswerCase& testCase = GetParam();
    // The answer and the redirect count are set before the click, so the single request sees them.
    m_server.SetAnswer(testCase.answer);
    m_server.SetRedirects(testCase.redirects);
    LogRecorder log;
    SendAndWait();

    EXPECT_EQ(m_page->GetResultLabel().getText().toStdString(), testCase.expectedText);
    EXPECT_EQ(ResultColour(), testCase.expectedColour);
    // An empty expectation skips the log check.
    if(!testCase.expectedErrorLog.empty())
    {
        EXPECT_TRUE(log.Contains("ERRR", testCase.expectedErrorLog));
    }
    // The editors keep their texts.
    EXPECT_EQ(m_page->GetNameEditor().getText(), "Ann O'Neil");
    EXPECT_TRUE(m_page->GetMessageEditor().getText().startsWith("It crashed"));
}

const std::string kHtmlPage = "<html><body><h1>Service Unavailable</h1></body></html>";

// An empty body with status 200 counts as sent and shows the thanks in the good colour. A 200 body
// that starts with the whole prefix "Mailer Error:" shows the fixed mailer text and logs the body
// at error level. Any other 200 body is shown as it came, including the 6-character "Mailer" or
// the prefix without its colon. Any other status shows a message naming that status, whatever the
// body. A body cut off before its promised length gives the no-answer text, as do six redirects;
// five redirects still arrive.
INSTANTIATE_TEST_SUITE_P(
    Answers, FeedbackAnswerTest,
    ::testing::Values(AnswerCase{"EmptyAnswerIsSent", {200, "", false}, 0, kSentText, kGood, ""},
                      AnswerCase{
                          "MailerError", {200, "Mailer Error: x", false}, 0, kMailerText, kError, "Mailer Error: x"},
                      AnswerCase{"HtmlPageAsItCame", {200, kHtmlPage, false}, 0, kHtmlPage, kError, ""},
                      // The prefix is compared over its whole length.
                      AnswerCase{"ShorterThanThePrefix", {200, "Mailer", false}, 0, "Mailer", kError, ""},
                      AnswerCase{"PrefixWithoutColon", {200, "Mailer Error x", false}, 0, "Mailer Error x", kError, ""},
                      AnswerCase{"EmptyAnswerWithAnotherStatus",
                                 {500, "", false},
                                 0,
                                 "Feedback could not be sent: the feedback service answered with status 500.",
                                 kError,
                                 ""},
                      AnswerCase{"PageWithAnotherStatus",
                                 {404, kHtmlPage, false},
                                 0,
                                 "Feedback could not be sent: the feedback service answered with status 404.",
                                 kError,
                                 ""},
                      // Status 200 and nothing received, but the answer broke off before its promised length.
                      AnswerCase{"CutOffAnswer", {200, "", true}, 0, kNoAnswerText, kError, ""},
                      AnswerCase{"FiveRedirects", {200, "", false}, 5, kSentText, kGood, ""},
                      AnswerCase{"SixRedirects", {200, "", false}, 6, kNoAnswerText, kError, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& testCase) { return testCase.param.caseName; });

TEST_F(FeedbackSendingTest, AServiceThatIsDownIsAnErrorNeverTheThanks)
{
    // A port that refuses connections; the page must show the no-answer text, never the thanks.
    RefusingPort refusing;
    ASSERT_GT(refusing.GetPort(), 0);
    m_host.address = "http://127.0.0.1:" + std::to_string(refusing.GetPort()) + "/vantrel";
    SendAndWait();
    EXPECT_EQ(m_page->GetResultLabel().getText(), kNoAnswerText);
    EXPECT_EQ(ResultColour(), kError);
}

TEST_F(FeedbackSendingTest, TheGuiRunsOnWhileTheServiceHoldsItsAnswer)
{
    m_page->GetResultLabel().setText("old result", juce::dontSendNotification);
    m_server.Hold();
    m_page->GetSendButton().triggerClick();
    // Waits until the server is holding the request, so the send is surely in flight.
    ASSERT_TRUE(DispatchUntil([&] { return m_server.GetHeldCount() == 1; }));

    bool ran = false;
    // A callback posted now still runs while the answer is held, which shows the send does not
    // block the message loop.
    juce::MessageManager::callAsync([&ran] { ran = true; });
    EXPECT_TRUE(DispatchUntil([&] { return ran; }));
    EXPECT_TRUE(m_page->IsSending());
    EXPECT_FALSE(m_page->GetSendButton().isEnabled());
    // Starting a send clears the previous result.
    EXPECT_EQ(m_page->GetResultLabel().getText(), "");

    m_server.Release();
    ASSERT_TRUE(DispatchUntil([&] { return m_page->GetResultLabel().getText().isNotEmpty(); }));
    EXPECT_EQ(m_page->GetResultLabel().getText(), kSentText);
    EXPECT_TRUE(m_page->GetSendButton().isEnabled());
    // One request in total: the click did not send twice.
    EXPECT_EQ(m_server.GetRequests().size(), 1U);
}

TEST_F(FeedbackSendingTest, AServiceThatNeverAnswersTimesOut)
{
    // A short timeout, so the held request gives up within the test's wait.
    m_page->SetRequestTimeout(1000);
    m_server.Hold();
    SendAndWait();
    EXPECT_EQ(m_page->GetResultLabel().getText(), kNoAnswerText);
    EXPECT_EQ(ResultColour(), kError);
}

TEST_F(FeedbackSendingTest, ClosingThePageDuringASendDropsTheResult)
{
    m_server.Hold();
    m_page->GetSendButton().triggerClick();
    ASSERT_TRUE(DispatchUntil([&] { return m_server.GetHeldCount() == 1; }));
    // Destroyed while the request is held; releasing the answer and dispatching must then deliver
    // nothing to the destroyed page.
    m_page.reset();
    m_server.Release();
    DispatchMessages();
    EXPECT_EQ(m_server.GetRequests().size(), 1U);
}

// The sender on its own: a result that is on its way when the sender goes never reaches the callback.
TEST_F(FeedbackSendingTest, ASenderThatIsGoneDeliversNothing)
{
    int delivered = 0;
    auto sender = std::make_unique<FeedbackSender>([&delivered](const FeedbackSender::Result&) { ++delivered; });
    m_server.Hold();
    // Send returns true when it starts a request and false while one is already in flight.
    ASSERT_TRUE(sender->Send(m_server.GetBaseAddress() + "/ProcessFeedback.php", {"a", "b", "c", File()}));
    EXPECT_FALSE(sender->Send(m_server.GetBaseAddress() + "/ProcessFeedback.php", {"a", "b", "c", File()}));
    ASSERT_TRUE(DispatchUntil([&] { return m_server.GetHeldCount() == 1; }));
    sender.reset();
    m_server.Release();
    // Several rounds of dispatching give a result posted after the reset every chance to arrive.
    for(int i = 0; i < 10; ++i)
    {
        DispatchMessages();
    }
    EXPECT_EQ(delivered, 0);
}

TEST_F(FeedbackSendingTest, TheSenderCanSendAgainAfterAResult)
{
    std::vector<FeedbackSender::Outcome> outcomes;
    FeedbackSender sender([&outcomes](const FeedbackSender::Result& result) { outcomes.push_back(result.outcome); });
    const std::string address = m_server.GetBaseAddress() + "/ProcessFeedback.php";
    // Each send waits for its outcome before the next one, so the sender is idle again when Send
    // is called the second time.
    for(const std::string body : {"", "Mailer Error: down"})
    {
        m_server.SetAnswer({200, body, false});
        ASSERT_TRUE(sender.Send(address, {"a", "b", "c", File()}));
        const size_t before = outcomes.size();
        ASSERT_TRUE(DispatchUntil([&] { return outcomes.size() > before; }));
    }
    // Outcomes arrive in send order: an empty body gives Sent, and a body with the mailer prefix
    // gives MailerError.
    EXPECT_EQ(outcomes, (std::vector<FeedbackSender::Outcome>{FeedbackSender::Outcome::Sent,
                                                              FeedbackSender::Outcome::MailerError}));
}

} // namespace
} // namespace orle::feedback_test
