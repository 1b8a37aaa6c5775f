/*
 * Tests the logger's level filtering, the shape of each written entry, argument formatting, writer
 * registration, thread safety and clock failure, plus the indentation kept by scopes and the
 * command-line writer's color output. Most tests attach a RecordingWriter that turns every writer
 * call into a string, so a test can check the exact sequence. For an enabled level that sequence
 * is a color call, the prefix Write, a color call with code 4 and then the WriteLine with the
 * text. The LoggerTest fixture uses its own Logger, which starts with no level enabled.
 * LogScopeTest uses the process-wide logger, whose indentation is kept per thread, and must remove
 * its writer in TearDown because that logger outlives every test.
 */
#include "Core/Logger.h"
#include "Core/DateTime.h"
#include "Core/LogScope.h"
#include "Core/TextWriter.h"
#include "Core/TextWriterCommandLine.h"
#include "Platform/OsThread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// Records every call the logger makes, in order, as "color:N", "write:<text>" and "line:<text>".
class RecordingWriter : public TextWriter
{
public:
    void SetColor(int32_t colorCode) override { calls.push_back("color:" + std::to_string(colorCode)); }
    void Write(const String& text) override { calls.push_back("write:" + text); }
    void WriteLine(const String& text) override { calls.push_back("line:" + text); }

    // The texts of the WriteLine calls.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for(const std::string& call : calls)
        {
            // rfind with position 0 can only match at the start, so this is a starts-with test;
            // substr(5) then drops the five characters of "line:".
            if(call.rfind("line:", 0) == 0)
            {
                lines.push_back(call.substr(5));
            }
        }
        return lines;
    }

    // The texts of the Write calls (the prefixes).
    std::vector<std::string> Prefixes() const
    {
        std::vector<std::string> prefixes;
        for(const std::string& call : calls)
        {
            if(call.rfind("write:", 0) == 0)
            {
                // 6 is the length of "write:", so only the written prefix text is kept.
                prefixes.push_back(call.substr(6));
            }
        }
        return prefixes;
    }

    // Every writer call in arrival order; tests clear it between cases so that each case sees only
    // its own output.
    std::vector<std::string> calls;
};

// A local logger with a recording writer; the process-wide logger is used only where the behaviour needs it.
class LoggerTest : public ::testing::Test
{
protected:
    // m_writer is declared after m_logger and so is destroyed first; removing it in TearDown keeps
    // the logger from still holding its address at that point.
    void SetUp() override { m_logger.AddWriter(&m_writer); }
    void TearDown() override { m_logger.RemoveWriter(&m_writer); }

    Logger m_logger;
    RecordingWriter m_writer;
};

std::string ThreadIdText()
{
    return std::to_string(GetCurrentOsThreadId());
}

// True when text starts with a time stamp of the form YYYY-MM-DDTHH:MM:SS.mmmZ followed by " [tid=<id>] ".
bool StartsWithStampAndThread(const std::string& text, const std::string& threadId)
{
    // Each 'd' accepts any digit and every other character must match exactly, so only the shape
    // is checked and digits that form no valid time still pass.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if(text.size() < shape.size())
    {
        return false;
    }
    for(size_t i = 0; i < shape.size(); ++i)
    {
        const bool digitExpected = shape[i] == 'd';
        const bool isDigit = text[i] >= '0' && text[i] <= '9';
        if(digitExpected ? !isDigit : text[i] != shape[i])
        {
            return false;
        }
    }
    const std::string thread = " [tid=" + threadId + "] ";
    // Comparing at offset shape.size() requires the thread part right after the stamp; a different
    // thread id or a missing blank fails.
    return text.compare(shape.size(), thread.size(), thread) == 0;
}

TEST_F(LoggerTest, FreshLoggerWritesNothing)
{
    for(LogLevel level : {LogLevel::INFO, LogLevel::WARN, LogLevel::ERRR, LogLevel::DBUG})
    {
        m_logger.Log(level, "dropped");
    }
    EXPECT_TRUE(m_writer.calls.empty());
}

TEST_F(LoggerTest, EnabledLevelsAreWrittenWithTagAndColor)
{
    // 7 enables INFO, WARN and ERRR; as DebugStaysOffUntilEnabled shows, it does not enable DBUG.
    m_logger.EnableLevels(7);
    struct Case
    {
        LogLevel level;
        const char* tag;
        int32_t color;
    };
    const Case cases[] = {
        {LogLevel::INFO, "INFO: ", TextWriter::kDefault},
        {LogLevel::WARN, "WARN: ", TextWriter::kYellow},
        {LogLevel::ERRR, "ERRR: ", TextWriter::kRed},
    };
    for(const Case& c : cases)
    {
        m_writer.calls.clear();
        m_logger.Log(c.level, "message");
        // Four calls per entry: the opening color, the prefix, color code 4 before the text, and
        // the text line.
        ASSERT_EQ(m_writer.calls.size(), 4u);
        EXPECT_EQ(m_writer.calls[0], "color:" + std::to_string(c.color));
        const std::string prefix = m_writer.calls[1].substr(6);
        EXPECT_TRUE(StartsWithStampAndThread(prefix, ThreadIdText())) << prefix;
        // The tag must be the very end of the prefix, after the stamp and thread part.
        EXPECT_EQ(prefix.substr(prefix.size() - std::string(c.tag).size()), c.tag);
        EXPECT_EQ(m_writer.calls[2], "color:4");
        EXPECT_EQ(m_writer.calls[3], "line:message");
    }
}

TEST_F(LoggerTest, DebugStaysOffUntilEnabled)
{
    m_logger.EnableLevels(7);
    m_logger.Log(LogLevel::DBUG, "hidden");
    EXPECT_TRUE(m_writer.calls.empty());
    // DBUG is enabled through its own level value, separately from the 7 used for the other
    // levels.
    m_logger.EnableLevels(uint8_t(LogLevel::DBUG));
    m_logger.Log(LogLevel::DBUG, "shown");
    ASSERT_EQ(m_writer.Prefixes().size(), 1u);
    // The DBUG tag directly follows the closing bracket of the thread part.
    EXPECT_NE(m_writer.Prefixes()[0].find("] DBUG: "), std::string::npos);
    EXPECT_EQ(m_writer.Lines(), std::vector<std::string>{"shown"});
}

TEST_F(LoggerTest, MixedLevelValueIsWrittenWithoutTagOrColor)
{
    m_logger.EnableLevels(uint8_t(LogLevel::WARN));
    // LogLevel(3) is no single named level; with only WARN enabled the test expects it written
    // anyway, with a prefix ending right after the thread part and no opening color call, so three
    // calls instead of four.
    m_logger.Log(LogLevel(3), "mixed");
    ASSERT_EQ(m_writer.calls.size(), 3u);
    const std::string prefix = m_writer.calls[0].substr(6);
    EXPECT_EQ(prefix.substr(prefix.size() - 2), "] ");
    EXPECT_EQ(m_writer.calls[1], "color:4");
    EXPECT_EQ(m_writer.calls[2], "line:mixed");
}

TEST_F(LoggerTest, ArgumentsAreJoinedWithoutSeparators)
{
    m_logger.EnableLevels(7);
    struct Case
    {
        std::function<void(Logger&)> log;
        const char* expected;
    };
    // Arguments are concatenated with no blanks: doubles and floats print with five decimals (1.5
    // gives "1.50000", 0.1f gives "0.10000"), bools as true or false, 8-bit integers as numbers
    // (uint8_t(65) gives "65", not a character), and the largest uint64_t in full.
    const Case cases[] = {
        {[](Logger& l) { l.Log(LogLevel::INFO, "a", 1.5, true, 42); }, "a1.50000true42"},
        {[](Logger& l) { l.Log(LogLevel::INFO, int64_t(-7), " ", uint64_t(18446744073709551615ull)); },
         "-7 18446744073709551615"},
        {[](Logger& l) { l.Log(LogLevel::INFO, uint8_t(65), int8_t(-1), false); }, "65-1false"},
        {[](Logger& l) { l.Log(LogLevel::INFO, 0.1f, "|", -2.0); }, "0.10000|-2.00000"},
        {[](Logger& l) { l.Log(LogLevel::INFO, String("x"), std::string("y"), uint16_t(3)); }, "xy3"},
    };
    for(const Case& c : cases)
    {
        m_writer.calls.clear();
        c.log(m_logger);
        EXPECT_EQ(m_writer.Lines(), std::vector<std::string>{c.expected});
    }
}

TEST_F(LoggerTest, WriterRegisteredTwiceIsWrittenTwiceUntilRemovedOnce)
{
    m_logger.EnableLevels(7);
    // A second AddWriter of the same pointer is kept as a duplicate entry, so one Log reaches the
    // writer twice.
    m_logger.AddWriter(&m_writer);
    m_logger.Log(LogLevel::INFO, "twice");
    EXPECT_EQ(m_writer.Lines().size(), 2u);
    // One RemoveWriter drops only one of the two entries; the remaining one is removed in
    // TearDown.
    m_logger.RemoveWriter(&m_writer);
    m_writer.calls.clear();
    m_logger.Log(LogLevel::INFO, "once");
    EXPECT_EQ(m_writer.Lines().size(), 1u);
    RecordingWriter unregistered;
    // Removing a writer that was never added changes nothing: "still once" adds exactly one more
    // line to the one already recorded.
    m_logger.RemoveWriter(&unregistered);
    m_logger.Log(LogLevel::INFO, "still once");
    EXPECT_EQ(m_writer.Lines().size(), 2u);
}

// Scopes indent on the process-wide logger's counter of the calling thread; lines written to the process-wide
// logger show that indentation.
class LogScopeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process-wide logger keeps these levels after the test; the tests here rely on INFO,
        // WARN and ERRR being enabled and on DBUG staying off.
        Logger::GetInstance().EnableLevels(7);
        Logger::GetInstance().AddWriter(&m_writer);
    }
    // The process-wide logger outlives the fixture, so it must not keep the address of m_writer
    // after the test.
    void TearDown() override { Logger::GetInstance().RemoveWriter(&m_writer); }

    static std::string Indentation(const std::string& prefix)
    {
        // Indentation sits between the INFO tag and the end of the prefix; "?" marks a prefix
        // without that tag so a mismatch shows up in the failure message.
        const size_t tag = prefix.find("INFO: ");
        return tag == std::string::npos ? std::string("?") : prefix.substr(tag + 6);
    }

    RecordingWriter m_writer;
};

TEST_F(LogScopeTest, NestedScopesIndentByTwoBlanksEach)
{
    Logger& logger = Logger::GetInstance();
    {
        LogScope outer(logger, LogLevel::INFO, "outer");
        logger.Log(LogLevel::INFO, "in outer");
        {
            LogScope inner(logger, LogLevel::INFO, "inner");
            logger.Log(LogLevel::INFO, "in inner");
        }
        logger.Log(LogLevel::INFO, "back in outer");
    }
    logger.Log(LogLevel::INFO, "outside");
    const std::vector<std::string> prefixes = m_writer.Prefixes();
    ASSERT_EQ(prefixes.size(), 6u);
    // Each scope's opening line is written at the indentation outside the scope, and lines inside
    // get two more blanks; leaving a scope writes no line, hence six prefixes for the two scopes
    // and four Log calls.
    const char* expected[] = {"", "  ", "  ", "    ", "  ", ""};
    for(size_t i = 0; i < prefixes.size(); ++i)
    {
        EXPECT_EQ(Indentation(prefixes[i]), expected[i]) << "line " << i;
    }
}

TEST_F(LogScopeTest, DisabledOpeningLineStillIndents)
{
    Logger& logger = Logger::GetInstance();
    {
        // DBUG is not enabled, so the opening line is dropped, yet the scope still adds two blanks
        // to the INFO line inside it.
        LogScope scope(logger, LogLevel::DBUG, "not written");
        logger.Log(LogLevel::INFO, "indented");
    }
    ASSERT_EQ(m_writer.Lines(), std::vector<std::string>{"indented"});
    EXPECT_EQ(Indentation(m_writer.Prefixes()[0]), "  ");
}

TEST_F(LogScopeTest, EndWithMessageWritesAtTheOuterIndentationAndUnindentsOnce)
{
    Logger& logger = Logger::GetInstance();
    const uint32_t before = logger.GetIndentation();
    {
        LogScope outer(logger, LogLevel::INFO, "outer");
        {
            LogScope inner(logger, LogLevel::INFO, "inner");
            // The test expects "inner done" at the outer scope's indentation, and the later
            // destruction of inner must not unindent a second time, as the check against before
            // and the prefix of "after inner" confirm.
            inner.EndWithMessage(LogLevel::INFO, "inner done");
        }
        logger.Log(LogLevel::INFO, "after inner");
    }
    EXPECT_EQ(logger.GetIndentation(), before);
    const std::vector<std::string> prefixes = m_writer.Prefixes();
    // The prefixes are outer opening, inner opening, "inner done" and "after inner"; the last two
    // both carry the outer level of two blanks.
    ASSERT_EQ(prefixes.size(), 4u);
    EXPECT_EQ(Indentation(prefixes[2]), "  ");
    EXPECT_EQ(Indentation(prefixes[3]), "  ");
}

TEST_F(LogScopeTest, IndentationBelongsToTheThread)
{
    Logger& logger = Logger::GetInstance();
    // The scope stays open until the test ends, so the main thread is indented while the other
    // thread logs.
    LogScope scope(logger, LogLevel::INFO, "main thread section");
    std::thread other([&] { logger.Log(LogLevel::INFO, "other thread"); });
    other.join();
    const std::vector<std::string> lines = m_writer.Lines();
    const std::vector<std::string> prefixes = m_writer.Prefixes();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "other thread");
    // The other thread's line has no indentation although the main thread's scope is open.
    EXPECT_EQ(Indentation(prefixes[1]), "");
}

TEST_F(LogScopeTest, LocalLoggerSwallowsEverythingButScopesIndentTheProcessWideLogger)
{
    Logger local;
    {
        // The local logger has no enabled level and no writer, so neither this opening line nor
        // the ERRR line reaches any writer.
        LogScope scope(local, LogLevel::INFO, "swallowed");
        local.Log(LogLevel::ERRR, "swallowed too");
        // The local logger's own counter stays 0; the scope indents the process-wide logger
        // instead, as the "indented" line shows.
        EXPECT_EQ(local.GetIndentation(), 0u);
        Logger::GetInstance().Log(LogLevel::INFO, "indented");
    }
    ASSERT_EQ(m_writer.Lines(), std::vector<std::string>{"indented"});
    EXPECT_EQ(Indentation(m_writer.Prefixes()[0]), "  ");
}

TEST(LoggerConcurrencyTest, LinesOfConcurrentThreadsNeverInterleave)
{
    // Writes prefix and text as separate calls; a line is whole when every text follows its own prefix.
    class PairCheckingWriter : public TextWriter
    {
    public:
        void SetColor(int32_t) override {}
        // Only the latest prefix is kept, so if another thread's Write came between this thread's
        // Write and WriteLine, the prefix would name the wrong thread.
        void Write(const String& text) override { pendingPrefix = text; }
        void WriteLine(const String& text) override
        {
            // Each thread logs its own id first, so the text up to the first ':' is the id its
            // prefix must contain.
            const std::string threadTag = text.substr(0, text.find(':'));
            if(pendingPrefix.find("[tid=" + threadTag + "]") == std::string::npos)
            {
                ++mismatches;
            }
            ++lines;
        }
        // These members are not synchronized; the test relies on the logger running each entry's
        // Write and WriteLine with no other thread's calls in between.
        std::string pendingPrefix;
        int mismatches = 0;
        int lines = 0;
    };
    Logger logger;
    logger.EnableLevels(7);
    PairCheckingWriter writer;
    logger.AddWriter(&writer);
    std::vector<std::thread> threads;
    for(int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&logger]
            {
                const std::string id = std::to_string(GetCurrentOsThreadId());
                for(int i = 0; i < 500; ++i)
                {
                    logger.Log(LogLevel::INFO, id, ":line ", i);
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    logger.RemoveWriter(&writer);
    // 4 threads times 500 entries each.
    EXPECT_EQ(writer.lines, 2000);
    EXPECT_EQ(writer.mismatches, 0);
}

// A clock that fails inside the logger's own time stamp must neither recurse nor lose the entry: the entry and one
// warning about the clock are written with the fallback time.
TEST_F(LogScopeTest, FailingClockStampsTheFallbackTimeAndWarnsOnce)
{
    // The hook makes the clock report failure; the logger then stamps with the fallback time
    // checked below and logs the clock's warning rather than calling the failing clock again.
    DateTime::SetClockForTesting([](int64_t&, uint16_t&) { return false; });
    Logger::GetInstance().Log(LogLevel::INFO, "entry");
    // Restored right after the single Log call, before any ASSERT can return early, so later tests
    // use the real clock.
    DateTime::SetClockForTesting(nullptr);
    const std::vector<std::string> lines = m_writer.Lines();
    const std::vector<std::string> prefixes = m_writer.Prefixes();
    ASSERT_EQ(lines.size(), 2u);
    // The clock's warning is written before the entry it was raised for.
    EXPECT_EQ(lines[0], "orle::DateTime::UTCNow: Failed getting current UTC time.");
    EXPECT_EQ(lines[1], "entry");
    for(const std::string& prefix : prefixes)
    {
        EXPECT_EQ(prefix.rfind("0000-01-01T00:00:00.000Z [tid=", 0), 0u) << prefix;
    }
    EXPECT_NE(prefixes[0].find("WARN: "), std::string::npos);
}

TEST(FormatFunctionPrefixTest, AppendsColonAndBlank)
{
    EXPECT_EQ(FormatFunctionPrefix("orle::StreamToXML"), "orle::StreamToXML: ");
    // A null name still yields the separator.
    EXPECT_EQ(FormatFunctionPrefix(nullptr), ": ");
}

TEST_F(LogScopeTest, InstrumentationLibraryMessagesMapToWarningsAndErrors)
{
    struct Case
    {
        int32_t level;
        const char* expectedTag; // null: dropped
    };
    const Case cases[] = {
        {0, nullptr},
        {1, "WARN: "},
        {2, "ERRR: "},
        {3, nullptr},
        {-1, nullptr},
        // Only the low byte counts: 0x101 reads as 1.
        {0x101, "WARN: "},
    };
    for(const Case& c : cases)
    {
        m_writer.calls.clear();
        // These messages go to the process-wide logger, which is why this test uses the
        // LogScopeTest fixture and its writer.
        OnVtApiLogMessage(c.level, "VtApi: something");
        if(c.expectedTag == nullptr)
        {
            EXPECT_TRUE(m_writer.calls.empty()) << "level " << c.level;
            continue;
        }
        ASSERT_EQ(m_writer.Lines(), std::vector<std::string>{"VtApi: something"}) << "level " << c.level;
        EXPECT_NE(m_writer.Prefixes()[0].find(c.expectedTag), std::string::npos);
    }
}

TEST(TextWriterCommandLineTest, WarningPrefixIsYellowAndTextIsDefault)
{
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream gives a FILE that writes into a growing buffer; buffer and size are only
    // final after fclose, and the buffer must then be freed.
    std::FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    {
        // Always forces color sequences even though a memory stream is not a terminal.
        TextWriterCommandLine writer(stream, TextWriterCommandLine::Colors::Always);
        Logger logger;
        logger.EnableLevels(7);
        logger.AddWriter(&writer);
        logger.Log(LogLevel::WARN, "careful");
        logger.RemoveWriter(&writer);
    }
    // The inner block has already destroyed the writer and logger that used the stream, so closing
    // it here is the last write.
    std::fclose(stream);
    const std::string output(buffer, size);
    std::free(buffer);
    const std::string yellow = "\x1b[1;33m";
    const std::string reset = "\x1b[0m";
    ASSERT_EQ(output.rfind(yellow, 0), 0u) << output;
    EXPECT_TRUE(StartsWithStampAndThread(output.substr(yellow.size()), ThreadIdText())) << output;
    // The reset sequence lies between the tag and the text, so the prefix is colored and the text
    // is not.
    const std::string tail = "] WARN: " + reset + "careful\n";
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail) << output;
}

TEST(TextWriterCommandLineTest, PlainStreamGetsNoColorSequences)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    {
        // With Automatic the test expects no sequences on a memory stream for any of the codes 0
        // to 4.
        TextWriterCommandLine writer(stream, TextWriterCommandLine::Colors::Automatic);
        for(int32_t code : {0, 1, 2, 3, 4})
        {
            writer.SetColor(code);
        }
        writer.Write("prefix ");
        writer.WriteLine("text");
    }
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, size), "prefix text\n");
    std::free(buffer);
}

} // namespace
} // namespace orle
