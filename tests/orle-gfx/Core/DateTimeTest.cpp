/*
 * Checks DateTime's calendar arithmetic, formatting, validation, parsing and clock reading, and
 * the warnings it sends through the process-wide Logger. Tests that need the current time use the
 * DateTimeClockTest fixture. It swaps in FakeClock through DateTime::SetClockForTesting and
 * restores the system clock in TearDown, so FakeClock's static fields must be set before each
 * UTCNow or TryUTCNow call. Warnings are caught by creating a RecordingWriter in a scope: it is
 * registered with the logger for exactly its lifetime, so only lines logged while it lives are
 * counted. Expected millisecond counts are built from kDay and kFallbackToEpoch.
 */
#include "Core/DateTime.h"

#include "Core/Logger.h"
#include "Core/TextWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orle
{
namespace
{

// Builds a DateTime from fields in calendar order; the time-of-day fields default to 0, so a date
// alone means its midnight.
DateTime At(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0, uint8_t second = 0,
            uint16_t millisecond = 0)
{
    return DateTime(year, month, day, hour, minute, second, millisecond);
}

// Collects the lines the process-wide logger writes while it is registered, with all levels but debug enabled.
class RecordingWriter final : public TextWriter
{
public:
    RecordingWriter()
    {
        Logger::GetInstance().EnableLevels(7);
        // Registration lasts until the destructor, so a writer created inside a block catches only
        // the lines logged within that block.
        Logger::GetInstance().AddWriter(this);
    }
    ~RecordingWriter() override { Logger::GetInstance().RemoveWriter(this); }

    void SetColor(int32_t /*colorCode*/) override {}
    // The prefix is kept, not cleared, after a WriteLine, so a WriteLine without a fresh Write
    // reuses the previous prefix.
    void Write(const String& text) override { m_prefix = text; }
    void WriteLine(const String& text) override { m_lines.push_back(m_prefix + text); }

    // Lines that carry the warning tag, as prefix followed by text.
    std::vector<std::string> GetWarnings() const
    {
        std::vector<std::string> warnings;
        for(const std::string& line : m_lines)
        {
            // Selects by substring, so a line counts as a warning wherever this tag appears in
            // prefix plus text.
            if(line.find("] WARN: ") != std::string::npos)
            {
                warnings.push_back(line);
            }
        }
        return warnings;
    }

private:
    std::string m_prefix;
    std::vector<std::string> m_lines;
};

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size check comes first so that text.size() - end.size() cannot wrap around as an
    // unsigned value when text is shorter than end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A clock the tests set by hand. A reading fails while failuresLeft is not 0; a negative count fails for ever.
struct FakeClock
{
    // Static so that the plain function pointer handed to SetClockForTesting can reach the values;
    // every test shares them, hence the reset in SetUp.
    static inline int64_t seconds = 0;
    static inline uint16_t milliseconds = 0;
    static inline int32_t failuresLeft = 0;

    static bool Read(int64_t& secondsSinceEpoch, uint16_t& millisecondsOfSecond)
    {
        if(failuresLeft != 0)
        {
            // Only positive counts go down, so 1 fails exactly the next reading and -1 stays -1.
            failuresLeft -= failuresLeft > 0 ? 1 : 0;
            return false;
        }
        secondsSinceEpoch = seconds;
        millisecondsOfSecond = milliseconds;
        return true;
    }
};

// Installs the fake clock for one test and restores the system clock afterwards.
class DateTimeClockTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FakeClock::seconds = 0;
        FakeClock::milliseconds = 0;
        FakeClock::failuresLeft = 0;
        DateTime::SetClockForTesting(&FakeClock::Read);
    }
    // Passing nullptr puts the system clock back, so a test without this fixture reads the real
    // time.
    void TearDown() override { DateTime::SetClockForTesting(nullptr); }
};

// Milliseconds in a day, 24 × 60 × 60 × 1000; kFallbackToEpoch is 719,528 of these,
// 62,167,219,200,000 ms.
constexpr int64_t kDay = 86'400'000;
// Milliseconds from the fallback value (0000-01-01) to 1970-01-01: 719,528 days.
constexpr int64_t kFallbackToEpoch = 719'528 * kDay;

TEST(DateTimeTest, DefaultValueIsTheFallbackTime)
{
    // Year 0, January 1, midnight is the value later tests expect from MillisecondsTo for invalid
    // input and from UTCNow when the clock fails.
    EXPECT_EQ(DateTime(), At(0, 1, 1, 0, 0, 0, 0));
}

TEST(DateTimeTest, ToStringWritesIso8601WithPaddedFields)
{
    struct Case
    {
        DateTime value;
        const char* expected;
    };
    // Years get at least four digits, milliseconds three and other fields two, zero padded; a
    // wider value such as year 12345 keeps all its digits.
    const Case cases[] = {
        {At(2024, 3, 5, 14, 7, 9, 42), "2024-03-05T14:07:09.042Z"},
        {DateTime(), "0000-01-01T00:00:00.000Z"},
        {At(999, 12, 31, 23, 59, 59, 5), "0999-12-31T23:59:59.005Z"},
        {At(12345, 1, 1), "12345-01-01T00:00:00.000Z"},
        {At(65535, 12, 31, 23, 59, 60, 999), "65535-12-31T23:59:60.999Z"},
        // Fields beyond their ranges are written in full, never cut.
        {At(2024, 200, 1, 0, 0, 0, 65535), "2024-200-01T00:00:00.65535Z"},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(std::string(c.value.ToString()), c.expected);
    }
}

TEST(DateTimeTest, MillisecondsToCountsExactCalendarMilliseconds)
{
    struct Case
    {
        const char* name;
        DateTime from;
        DateTime to;
        int64_t expected;
    };
    // Each case counts from minus to... rather to minus from, so reversing a pair flips the sign.
    // 1900 is not a leap year because it is a century not divisible by 400, while 2000 and year 0
    // are. The log time is 19,787 days plus 50,829 seconds plus 42 ms after the epoch. The whole
    // range is 23,936,532 days (65,536 × 365 plus 15,892 leap days) times kDay, less one
    // millisecond.
    const Case cases[] = {
        {"same instant", At(2024, 3, 5, 14, 7, 9, 42), At(2024, 3, 5, 14, 7, 9, 42), 0},
        {"last millisecond to next day", At(2023, 6, 30, 23, 59, 59, 999), At(2023, 7, 1), 1},
        {"end of February 2023", At(2023, 2, 28, 12), At(2023, 3, 1, 12), kDay},
        {"end of February 2024 includes 29 February", At(2024, 2, 28, 12), At(2024, 3, 1, 12), 2 * kDay},
        {"backwards over 29 February", At(2024, 3, 1, 12), At(2024, 2, 28, 12), -2 * kDay},
        {"new year 2024", At(2023, 12, 31, 8, 30), At(2024, 1, 1, 8, 30), kDay},
        {"year 2000 is a leap year", At(2000, 2, 28), At(2000, 3, 1), 2 * kDay},
        {"year 1900 is not a leap year", At(1900, 2, 28), At(1900, 3, 1), kDay},
        {"year 0 is a leap year", At(0, 2, 28), At(0, 3, 1), 2 * kDay},
        {"whole leap year", At(2024, 1, 1), At(2025, 1, 1), 366 * kDay},
        {"whole common year", At(2023, 1, 1), At(2024, 1, 1), 365 * kDay},
        {"Unix epoch to a log time", At(1970, 1, 1), At(2024, 3, 5, 14, 7, 9, 42), 1'709'647'629'042},
        {"fallback to Unix epoch", DateTime(), At(1970, 1, 1), kFallbackToEpoch},
        {"leap second counts as one more second", At(2016, 12, 31, 23, 59, 59), At(2016, 12, 31, 23, 59, 60, 500),
         1'500},
        {"whole range", DateTime(), At(65535, 12, 31, 23, 59, 59, 999), 2'068'116'364'799'999},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(c.from.MillisecondsTo(c.to), c.expected) << c.name;
    }
}

TEST(DateTimeTest, MillisecondsToCountsAnInvalidValueAsTheFallbackWithOneWarning)
{
    struct Case
    {
        DateTime invalid;
        const char* shownAs;
    };
    // Each value breaks one field rule: a month outside 1 to 12, a day past its month's length (30
    // for April, 28 for February in 2023 and 1900), hour 24, minute 60, second 61 or millisecond
    // 1000; shownAs is how ToString writes the raw fields.
    const Case cases[] = {
        {At(2023, 13, 1), "2023-13-01T00:00:00.000Z"},
        {At(2023, 0, 1), "2023-00-01T00:00:00.000Z"},
        {At(2023, 255, 1), "2023-255-01T00:00:00.000Z"},
        {At(2023, 1, 0), "2023-01-00T00:00:00.000Z"},
        {At(2023, 1, 32), "2023-01-32T00:00:00.000Z"},
        {At(2023, 4, 31), "2023-04-31T00:00:00.000Z"},
        {At(2023, 2, 29), "2023-02-29T00:00:00.000Z"},
        {At(1900, 2, 29), "1900-02-29T00:00:00.000Z"},
        {At(2023, 1, 1, 24), "2023-01-01T24:00:00.000Z"},
        {At(2023, 1, 1, 0, 60), "2023-01-01T00:60:00.000Z"},
        {At(2023, 1, 1, 0, 0, 61), "2023-01-01T00:00:61.000Z"},
        {At(2023, 1, 1, 0, 0, 0, 1000), "2023-01-01T00:00:00.1000Z"},
    };
    const DateTime epoch = At(1970, 1, 1);
    for(const Case& c : cases)
    {
        const std::string expectedWarning = std::string("orle::DateTime::MillisecondsTo: Invalid date and time ") +
                                            c.shownAs + ", counted as 0000-01-01T00:00:00.000Z.";
        {
            // A fresh writer per direction checks that each call warns exactly once, whether the
            // invalid value is the receiver or the argument.
            RecordingWriter writer;
            EXPECT_EQ(c.invalid.MillisecondsTo(epoch), kFallbackToEpoch) << c.shownAs;
            const std::vector<std::string> warnings = writer.GetWarnings();
            ASSERT_EQ(warnings.size(), 1u) << c.shownAs;
            EXPECT_TRUE(EndsWith(warnings[0], expectedWarning)) << warnings[0];
        }
        {
            RecordingWriter writer;
            // Counting from the epoch to the fallback gives the same distance with the sign
            // reversed.
            EXPECT_EQ(epoch.MillisecondsTo(c.invalid), -kFallbackToEpoch) << c.shownAs;
            const std::vector<std::string> warnings = writer.GetWarnings();
            ASSERT_EQ(warnings.size(), 1u) << c.shownAs;
            EXPECT_TRUE(EndsWith(warnings[0], expectedWarning)) << warnings[0];
        }
    }
}

TEST(DateTimeTest, MillisecondsToWarnsOncePerInvalidValue)
{
    RecordingWriter writer;
    // Both operands are invalid and both count as the fallback, so the distance is 0 and each
    // operand produces one warning.
    EXPECT_EQ(At(2023, 13, 1).MillisecondsTo(At(2023, 2, 30)), 0);
    EXPECT_EQ(writer.GetWarnings().size(), 2u);
}

TEST(DateTimeTest, MillisecondsToDoesNotWarnAboutValidValues)
{
    RecordingWriter writer;
    // Second 60 is taken as 86,400 seconds into 29 February, the same instant as 1 March 00:00:00,
    // so 23:59:60.999 lies 1 ms before 00:00:01.000.
    EXPECT_EQ(At(2024, 2, 29, 23, 59, 60, 999).MillisecondsTo(At(2024, 3, 1, 0, 0, 1)), 1);
    EXPECT_TRUE(writer.GetWarnings().empty());
}

TEST(DateTimeTest, IsValidAcceptsExactlyTheFieldRanges)
{
    struct Case
    {
        DateTime value;
        bool valid;
    };
    // Second 60 is accepted but millisecond 1000 is not, and 29 February only in a leap year.
    const Case cases[] = {
        {DateTime(), true},
        {At(2024, 2, 29), true},
        {At(2023, 2, 29), false},
        {At(2024, 12, 31, 23, 59, 60, 999), true},
        {At(2024, 13, 1), false},
        {At(2024, 6, 31), false},
        {At(2024, 1, 1, 0, 0, 0, 1000), false},
    };
    for(const Case& c : cases)
    {
        EXPECT_EQ(c.value.IsValid(), c.valid) << std::string(c.value.ToString());
    }
}

TEST(DateTimeTest, ParseReadsFieldsAtThePositionsOfTheirPatternLetters)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        DateTime expected;
    };
    // Worked cuts: "-001" reads as -1, which the 16-bit year holds as 65535; "HHH" reads 300,
    // which the 8-bit hour holds as 300 - 256 = 44; in "yxy" the two y's give length 2 from
    // position 0, so "12" is read. For "2024-0" the month slot holds only "0" and the day slot
    // lies past the end.
    const Case cases[] = {
        {"dd/mm/yyyy", "05/03/2024", At(2024, 3, 5)},
        {"yyyy-mm-ddTHH:MM:SS", "2024-03-05T14:07:09", At(2024, 3, 5, 14, 7, 9)},
        // Without "S" the seconds stay 0; milliseconds are never read.
        {"yyyy-mm-dd HH:MM", "2024-03-05 14:07:59.123", At(2024, 3, 5, 14, 7)},
        // Two-digit years are not widened to a century.
        {"yy", "24", At(24, 1, 1)},
        // "M" is the minute and "m" the month.
        {"HH:MM", "14:07", At(0, 1, 1, 14, 7)},
        {"", "2024-03-05", DateTime()},
        // A text that ends early gives the shorter part, and an empty part gives 0.
        {"yyyy-mm-dd", "2024-0", At(2024, 0, 0)},
        // Leading blanks are skipped; digits stop at the first non-digit.
        {"dd.mm.yyyy", " 5. 3.2024", At(2024, 3, 5)},
        {"yyyy", "12ab", At(12, 1, 1)},
        {"yyyy", "ab12", At(0, 1, 1)},
        // An optional sign; the number is cut to the field's width.
        {"yyyy", "+012", At(12, 1, 1)},
        {"yyyy", "-001", At(65535, 1, 1)},
        {"HHH", "300", At(0, 1, 1, 44)},
        // The length is the letter's count in the whole pattern, from its first position.
        {"yxy", "123", At(12, 1, 1)},
    };
    for(const Case& c : cases)
    {
        const DateTime parsed = DateTime::Parse(c.text, c.pattern);
        EXPECT_EQ(parsed, c.expected) << c.pattern << " on " << c.text << " gave " << std::string(parsed.ToString());
    }
}

TEST_F(DateTimeClockTest, UTCNowBreaksTheClockReadingDownAsUTC)
{
    struct Case
    {
        int64_t seconds;
        uint16_t milliseconds;
        DateTime expected;
    };
    // Seconds are counted from 1970-01-01 UTC. -1 s with 999 ms is the last millisecond of 1969,
    // and -62,167,219,200 is 719,528 days before the epoch, the fallback. 2,005,949,145,599 is
    // 2,068,116,364,800 seconds (year 0 to year 65536), less the 62,167,219,200 before the epoch,
    // less 1: the last second of year 65535.
    const Case cases[] = {
        {1'709'647'629, 42, At(2024, 3, 5, 14, 7, 9, 42)},
        {0, 0, At(1970, 1, 1)},
        {-1, 999, At(1969, 12, 31, 23, 59, 59, 999)},
        {951'782'400, 1, At(2000, 2, 29, 0, 0, 0, 1)},
        {-62'167'219'200, 0, DateTime()},
        {2'005'949'145'599, 999, At(65535, 12, 31, 23, 59, 59, 999)},
    };
    for(const Case& c : cases)
    {
        FakeClock::seconds = c.seconds;
        FakeClock::milliseconds = c.milliseconds;
        EXPECT_EQ(DateTime::UTCNow(), c.expected) << c.seconds;
        // Starts from an unrelated value so that the comparison below proves TryUTCNow wrote every
        // field.
        DateTime tried(1, 1, 1, 1, 1, 1, 1);
        EXPECT_TRUE(DateTime::TryUTCNow(tried));
        EXPECT_EQ(tried, c.expected) << c.seconds;
    }
}

TEST_F(DateTimeClockTest, TryUTCNowFailsSilentlyAndLeavesTheValueWhenTheClockFails)
{
    struct Case
    {
        const char* name;
        int32_t failures;
        int64_t seconds;
        uint16_t milliseconds;
    };
    // Only the first case makes the clock fail. The others read successfully but give a time
    // DateTime cannot hold: 2,005,949,145,600 is the first second of year 65536, and
    // -62,167,219,201 is one second before year 0.
    const Case cases[] = {
        {"clock cannot be read", -1, 0, 0},       {"year above 65535", 0, 2'005'949'145'600, 0},
        {"year before 0", 0, -62'167'219'201, 0}, {"beyond the C run-time's years", 0, INT64_MAX, 0},
        {"milliseconds above 999", 0, 0, 1000},
    };
    for(const Case& c : cases)
    {
        FakeClock::failuresLeft = c.failures;
        FakeClock::seconds = c.seconds;
        FakeClock::milliseconds = c.milliseconds;
        // Created inside the loop, so each case's warnings are checked on their own.
        RecordingWriter writer;
        const DateTime untouched(2001, 2, 3, 4, 5, 6, 7);
        DateTime out = untouched;
        EXPECT_FALSE(DateTime::TryUTCNow(out)) << c.name;
        EXPECT_EQ(out, untouched) << c.name;
        // TryUTCNow reports failure only through its result, while UTCNow logs a warning.
        EXPECT_TRUE(writer.GetWarnings().empty()) << c.name;
    }
}

TEST_F(DateTimeClockTest, UTCNowReturnsTheFallbackWithOneWarningWhenTheClockFails)
{
    // Only UTCNow's own reading fails; the logger's time stamp of the warning then succeeds.
    FakeClock::failuresLeft = 1;
    FakeClock::seconds = 1'709'647'629;
    RecordingWriter writer;
    EXPECT_EQ(DateTime::UTCNow(), DateTime());
    const std::vector<std::string> warnings = writer.GetWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with start 0 tests for a prefix. The stamp comes from the second clock reading,
    // 1,709,647,629 seconds with 0 ms, because only the first reading failed.
    EXPECT_EQ(warnings[0].rfind("2024-03-05T14:07:09.000Z [tid=", 0), 0u) << warnings[0];
    EXPECT_TRUE(EndsWith(warnings[0], "WARN: orle::DateTime::UTCNow: Failed getting current UTC time.")) << warnings[0];
}

TEST_F(DateTimeClockTest, UTCNowEndsWhenTheClockKeepsFailing)
{
    // The warning's own time stamp fails as well; the logger must stamp it with the fallback instead of recursing.
    FakeClock::failuresLeft = -1;
    RecordingWriter writer;
    EXPECT_EQ(DateTime::UTCNow(), DateTime());
    const std::vector<std::string> warnings = writer.GetWarnings();
    ASSERT_FALSE(warnings.empty());
    for(const std::string& warning : warnings)
    {
        // Every warning, however many the logger emitted, carries the fallback stamp.
        EXPECT_EQ(warning.rfind("0000-01-01T00:00:00.000Z [tid=", 0), 0u) << warning;
        EXPECT_TRUE(EndsWith(warning, "orle::DateTime::UTCNow: Failed getting current UTC time.")) << warning;
    }
}

TEST(DateTimeTest, UTCNowReadsTheSystemClock)
{
    // No fixture here, so the real system clock is read; the year check below assumes the
    // machine's clock shows a current date.
    DateTime now;
    ASSERT_TRUE(DateTime::TryUTCNow(now));
    EXPECT_TRUE(now.IsValid());
    EXPECT_GE(now.GetYear(), 2024);
    EXPECT_TRUE(DateTime::UTCNow().IsValid());
}

} // namespace
} // namespace orle
