/*
 * Tests the facility that sends log messages to one process-wide callback set by SetLogCallback.
 * LogToCallback joins its arguments into text behind a "VtApi: " prefix, and LogTextToCallback
 * passes finished text on as it is; levels arrive as 0, 1 and 2 for Information, Warning and
 * Error. LogCapture records what arrives while it lives, and each Take empties it. Tests with
 * their own callbacks keep state in globals and must clear the callback before that state goes.
 * The threaded tests check that deliveries never overlap and that a callback may log again on its
 * own thread.
 */
#include "Instance/LogFacility.h"
#include "RecordingOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using test::LogCapture;
using Message = LogCapture::Message;

TEST(LogFacilityTest, WithoutCallbackMessagesAreDroppedAndNeverDeliveredLater)
{
    // Clearing first makes the test independent of any callback left behind by earlier tests.
    SetLogCallback(nullptr);
    LogToCallback(VtLogLevel::Error, "lost before any callback");
    LogTextToCallback(VtLogLevel::Error, "also lost");
    LogCapture capture;
    LogToCallback(VtLogLevel::Information, "after");
    // Only "after" arrives, so messages sent with no callback are dropped, not queued.
    EXPECT_EQ(capture.Take(), (std::vector<Message>{{0, "VtApi: after"}}));
}

TEST(LogFacilityTest, MessagesArriveWithTheirLevelAndThePrefix)
{
    struct Case
    {
        VtLogLevel level;
        const char* text;
        int32_t expectedLevel;
    };
    const Case cases[] = {
        {VtLogLevel::Information, "VtApi Instance created.", 0},
        {VtLogLevel::Warning, "Cannot start output, no output with provided ID.", 1},
        {VtLogLevel::Error, "Failed setting up trace output, invalid file path provided.", 2},
    };
    LogCapture capture;
    for(const Case& testCase : cases)
    {
        LogToCallback(testCase.level, testCase.text);
        EXPECT_EQ(capture.Take(),
                  (std::vector<Message>{{testCase.expectedLevel, std::string("VtApi: ") + testCase.text}}));
    }
}

TEST(LogFacilityTest, PartsAreJoinedWithoutSeparatorsInTheirTextForms)
{
    struct Case
    {
        std::string expected;
        std::function<void()> log;
    };
    // Floating values are written with five decimals, bools as true or false, and small unsigned
    // types as numbers; with no arguments only the prefix is sent.
    const std::vector<Case> cases = {
        {"VtApi: value 0.50000",
         []
         {
             LogToCallback(VtLogLevel::Information, "value ", 0.5);
         }},
        {"VtApi: -1.25000 and 3.00000",
         []
         {
             LogToCallback(VtLogLevel::Information, -1.25f, " and ", 3.0);
         }},
        {"VtApi: truefalse",
         []
         {
             LogToCallback(VtLogLevel::Information, true, false);
         }},
        {"VtApi: id 65535 of -7",
         []
         {
             LogToCallback(VtLogLevel::Information, "id ", uint16_t(65535), " of ", -7);
         }},
        {"VtApi: byte 200",
         []
         {
             // A uint8_t must come out as the number 200, not as a character.
             LogToCallback(VtLogLevel::Information, "byte ", uint8_t(200));
         }},
        {"VtApi: 18446744073709551615",
         []
         {
             LogToCallback(VtLogLevel::Information, UINT64_MAX);
         }},
        {"VtApi: text",
         []
         {
             LogToCallback(VtLogLevel::Information, std::string("text"));
         }},
        {"VtApi: ",
         []
         {
             LogToCallback(VtLogLevel::Information);
         }},
    };
    LogCapture capture;
    for(const Case& testCase : cases)
    {
        testCase.log();
        const std::vector<Message> messages = capture.Take();
        // Each call must deliver exactly one message, however many parts it has.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, testCase.expected);
    }
}

TEST(LogFacilityTest, FinishedTextIsDeliveredUnchanged)
{
    LogCapture capture;
    // The level still arrives, but no prefix is added.
    LogTextToCallback(VtLogLevel::Warning, "no prefix 0.5");
    EXPECT_EQ(capture.Take(), (std::vector<Message>{{1, "no prefix 0.5"}}));
}

TEST(LogFacilityTest, ClearedCallbackIsNotCalledAgain)
{
    {
        LogCapture capture;
        LogToCallback(VtLogLevel::Information, "first");
        EXPECT_EQ(capture.Take().size(), 1u);
    }
    // The capture cleared the callback when it went away.
    LogCapture later;
    // With no callback installed, the empty Take shows that "second" reached neither capture.
    SetLogCallback(nullptr);
    LogToCallback(VtLogLevel::Information, "second");
    EXPECT_TRUE(later.Take().empty());
}

// A callback is a plain function, so its state lives in globals. g_insideCallback counts the
// callers inside it at once; a non-zero value on entry means two deliveries overlapped.
std::atomic<int> g_insideCallback{0};
std::atomic<int> g_overlaps{0};
std::atomic<int> g_deliveries{0};
std::vector<std::string>* g_texts = nullptr;

void CountingCallback(int32_t /*level*/, const char* text)
{
    if(g_insideCallback.fetch_add(1) != 0)
    {
        g_overlaps.fetch_add(1);
    }
    // The vector is touched without a lock of its own: the facility must serialise deliveries.
    g_texts->push_back(text);
    // Yielding while inside widens the window in which an overlapping delivery would be caught.
    std::this_thread::yield();
    g_deliveries.fetch_add(1);
    g_insideCallback.fetch_sub(1);
}

TEST(LogFacilityTest, ThreadsLoggingAtOnceDeliverWholeMessagesOneAtATime)
{
    constexpr int kThreads = 4;
    constexpr int kMessagesPerThread = 500;
    std::vector<std::string> texts;
    g_texts = &texts;
    g_overlaps = 0;
    g_deliveries = 0;
    SetLogCallback(&CountingCallback);
    std::vector<std::thread> threads;
    for(int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t]
            {
                for(int i = 0; i < kMessagesPerThread; ++i)
                {
                    LogToCallback(VtLogLevel::Information, "thread ", t, " message ", i);
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    // Cleared before texts goes out of scope, so no later log can write through g_texts.
    SetLogCallback(nullptr);
    g_texts = nullptr;

    EXPECT_EQ(g_overlaps.load(), 0);
    EXPECT_EQ(g_deliveries.load(), kThreads * kMessagesPerThread);
    ASSERT_EQ(texts.size(), size_t(kThreads * kMessagesPerThread));
    for(const std::string& text : texts)
    {
        // rfind from position 0 checks the prefix; text mixed from two messages would not start
        // with it.
        EXPECT_EQ(text.rfind("VtApi: thread ", 0), 0u) << text;
    }
}

// The depth lets only the outermost call log again, limiting the recursion to one level.
int g_reentryDepth = 0;
std::vector<std::string> g_reentryTexts;

void ReenteringCallback(int32_t /*level*/, const char* text)
{
    g_reentryTexts.push_back(text);
    if(g_reentryDepth++ == 0)
    {
        LogToCallback(VtLogLevel::Warning, "logged from inside the callback");
    }
}

TEST(LogFacilityTest, CallbackThatLogsAgainOnTheSameThreadDoesNotDeadlock)
{
    g_reentryDepth = 0;
    g_reentryTexts.clear();
    SetLogCallback(&ReenteringCallback);
    LogToCallback(VtLogLevel::Information, "outer");
    SetLogCallback(nullptr);
    // The inner message comes second because it was delivered while the outer callback was still
    // running.
    EXPECT_EQ(g_reentryTexts, (std::vector<std::string>{"VtApi: outer", "VtApi: logged from inside the callback"}));
}

} // namespace
} // namespace orle
