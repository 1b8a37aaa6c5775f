#pragma once

#include "Core/String.h"

#include <cstdint>
#include <string_view>

namespace orle
{

// A calendar time in UTC with millisecond resolution: the logger's time stamps, file modification times and the
// dates read from texts. A plain value that owns nothing and points to nothing; every operation is a pure function
// of its arguments and the system clock, so any thread may use it.
//
// The default value (year 0, 1 January, 00:00:00.000) is the fallback used wherever a time cannot be determined.
// Fields are not checked on construction (Parse may produce any field values); MillisecondsTo counts a value with
// an out-of-range field as the fallback and warns.
class DateTime
{
public:
    // Reads the system's wall clock as whole seconds since 1970-01-01T00:00:00Z (negative before) and the
    // milliseconds (0..999) of the same reading. Returns false when the clock cannot be read.
    using ClockReader = bool (*)(int64_t& secondsSinceEpoch, uint16_t& milliseconds);

    // The fallback value.
    DateTime() = default;

    DateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
             uint16_t millisecond);

    // The current UTC time. When the clock cannot be read or its reading cannot be broken down, logs a warning
    // ("orle::DateTime::UTCNow: Failed getting current UTC time.") and returns the fallback value.
    [[nodiscard]] static DateTime UTCNow();

    // As UTCNow, but silent: stores the current UTC time in out and returns true, or returns false and leaves out
    // untouched. The logger stamps its entries with this, because a warning from inside its own time stamp would
    // recurse into the logger.
    [[nodiscard]] static bool TryUTCNow(DateTime& out);

    // Breaks a point in time given as seconds since 1970-01-01T00:00:00Z plus milliseconds down into UTC calendar
    // fields. Returns false (out untouched) when the year falls outside 0..65535 or milliseconds exceed 999.
    [[nodiscard]] static bool FromSecondsSinceEpoch(int64_t secondsSinceEpoch, uint16_t milliseconds, DateTime& out);

    // Test seam: replaces the system clock read by UTCNow and TryUTCNow, so that tests can make it fail or fix the
    // time. nullptr restores the system clock. Safe to call from any thread, but meant only for tests.
    static void SetClockForTesting(ClockReader reader);

    // ISO 8601 text of the form YYYY-MM-DDTHH:MM:SS.mmmZ. Each field is padded with zeros to its width; a value
    // wider than its field is written in full (year 12345 gives five digits).
    [[nodiscard]] String ToString() const;

    // Exact calendar milliseconds from this value to other (proleptic Gregorian calendar with real leap years, year
    // 0 being a leap year): positive when other is later. A second of 60 (a leap second as the system reports it)
    // counts as one second after :59. A value with a field outside its range (month 1..12, day 1..length of the
    // month, hour 0..23, minute 0..59, second 0..60, millisecond 0..999) counts as the fallback value, with one
    // warning line per such value.
    [[nodiscard]] int64_t MillisecondsTo(const DateTime& other) const;

    // Reads fields from text at the positions of their letters in pattern: "y" year, "m" month, "d" day, "H" hour,
    // "M" minute, "S" second. For each letter present, the field is taken from the text starting at the letter's
    // first position in the pattern, as many characters long as the letter occurs in the whole pattern, and read as
    // a decimal number (leading blanks skipped, optional sign, digits up to the first non-digit; 0 without digits),
    // cut to the field's width. Fields whose letter is absent keep the fallback values; milliseconds are never read.
    // For example, "dd/mm/yyyy" on "05/03/2024" gives 2024-03-05T00:00:00.000Z. Never fails.
    [[nodiscard]] static DateTime Parse(std::string_view text, std::string_view pattern);

    // True when every field lies in the range MillisecondsTo accepts.
    [[nodiscard]] bool IsValid() const;

    [[nodiscard]] uint16_t GetYear() const { return m_year; }
    [[nodiscard]] uint8_t GetMonth() const { return m_month; }
    [[nodiscard]] uint8_t GetDay() const { return m_day; }
    [[nodiscard]] uint8_t GetHour() const { return m_hour; }
    [[nodiscard]] uint8_t GetMinute() const { return m_minute; }
    [[nodiscard]] uint8_t GetSecond() const { return m_second; }
    [[nodiscard]] uint16_t GetMillisecond() const { return m_millisecond; }

    [[nodiscard]] bool operator==(const DateTime& other) const = default;

private:
    // Milliseconds since 0000-01-01T00:00:00.000 of a valid value.
    [[nodiscard]] int64_t GetMillisecondCount() const;

    uint16_t m_year = 0;
    uint8_t m_month = 1;
    uint8_t m_day = 1;
    uint8_t m_hour = 0;
    uint8_t m_minute = 0;
    uint8_t m_second = 0;
    uint16_t m_millisecond = 0;
};

} // namespace orle
