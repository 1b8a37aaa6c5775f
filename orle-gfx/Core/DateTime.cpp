#include "Core/DateTime.h"

#include "Core/Logger.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace orle
{

namespace
{

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int64_t kMillisecondsPerDay = 86'400 * kMillisecondsPerSecond;

bool ReadSystemClock(int64_t& secondsSinceEpoch, uint16_t& milliseconds)
{
    timespec now{};
    if(clock_gettime(CLOCK_REALTIME, &now) != 0)
    {
        return false;
    }
    // tv_nsec is 0..999,999,999 even for times before 1970, so the division stays in 0..999.
    secondsSinceEpoch = now.tv_sec;
    milliseconds = static_cast<uint16_t>(now.tv_nsec / 1'000'000);
    return true;
}

// The clock UTCNow reads; replaced only by tests. Atomic because any thread may read the time while a test swaps it.
std::atomic<DateTime::ClockReader> g_clockReader{&ReadSystemClock};

bool IsLeapYear(uint32_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint32_t GetDaysInMonth(uint32_t year, uint32_t month)
{
    constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if(month == 2 && IsLeapYear(year))
    {
        return 29;
    }
    return kDaysInMonth[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar (negative before). The year is counted
// from March so that the leap day is the last day of its year, which makes the day of the year a closed formula;
// 400-year eras repeat exactly (146,097 days each).
int64_t GetDaysFromEpoch(int64_t year, uint32_t month, uint32_t day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468;
}

// Reads a decimal number the way the C run-time's atoi does, but without undefined behaviour on overflow: the value
// is accumulated modulo 2^64, so cutting it to a narrower field later gives the same low bits an exact reading would.
uint64_t ReadDecimal(std::string_view text)
{
    size_t position = 0;
    while(position < text.size() && (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' ||
                                     text[position] == '\v' || text[position] == '\f' || text[position] == '\r'))
    {
        ++position;
    }
    bool negative = false;
    if(position < text.size() && (text[position] == '+' || text[position] == '-'))
    {
        negative = text[position] == '-';
        ++position;
    }
    uint64_t value = 0;
    while(position < text.size() && text[position] >= '0' && text[position] <= '9')
    {
        value = value * 10 + static_cast<uint64_t>(text[position] - '0');
        ++position;
    }
    return negative ? 0 - value : value;
}

// The field of the letter as Parse defines it, or false when the pattern does not contain the letter.
bool ReadPatternField(std::string_view text, std::string_view pattern, char letter, uint64_t& value)
{
    const size_t start = pattern.find(letter);
    if(start == std::string_view::npos)
    {
        return false;
    }
    size_t count = 0;
    for(const char character : pattern)
    {
        count += character == letter ? 1 : 0;
    }
    const std::string_view field = start < text.size() ? text.substr(start, count) : std::string_view();
    value = ReadDecimal(field);
    return true;
}

} // namespace

DateTime::DateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
                   uint16_t millisecond)
    : m_year(year)
    , m_month(month)
    , m_day(day)
    , m_hour(hour)
    , m_minute(minute)
    , m_second(second)
    , m_millisecond(millisecond)
{
}

DateTime DateTime::UTCNow()
{
    DateTime now;
    if(!TryUTCNow(now))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::DateTime::UTCNow", ": Failed getting current UTC time.");
        return DateTime();
    }
    return now;
}

bool DateTime::TryUTCNow(DateTime& out)
{
    int64_t secondsSinceEpoch = 0;
    uint16_t milliseconds = 0;
    const ClockReader reader = g_clockReader.load(std::memory_order_acquire);
    if(!reader(secondsSinceEpoch, milliseconds))
    {
        return false;
    }
    return FromSecondsSinceEpoch(secondsSinceEpoch, milliseconds, out);
}

bool DateTime::FromSecondsSinceEpoch(int64_t secondsSinceEpoch, uint16_t milliseconds, DateTime& out)
{
    if(milliseconds > 999)
    {
        return false;
    }
    const time_t time = static_cast<time_t>(secondsSinceEpoch);
    tm broken{};
    if(gmtime_r(&time, &broken) == nullptr)
    {
        return false;
    }
    const int64_t year = int64_t(broken.tm_year) + 1900;
    if(year < 0 || year > UINT16_MAX)
    {
        return false;
    }
    out = DateTime(static_cast<uint16_t>(year), static_cast<uint8_t>(broken.tm_mon + 1),
                   static_cast<uint8_t>(broken.tm_mday), static_cast<uint8_t>(broken.tm_hour),
                   static_cast<uint8_t>(broken.tm_min), static_cast<uint8_t>(broken.tm_sec), milliseconds);
    return true;
}

void DateTime::SetClockForTesting(ClockReader reader)
{
    g_clockReader.store(reader != nullptr ? reader : &ReadSystemClock, std::memory_order_release);
}

String DateTime::ToString() const
{
    // Widest form: five-digit year, three-digit 8-bit fields, five-digit milliseconds, plus separators.
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof(buffer), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned(m_year),
                                     unsigned(m_month), unsigned(m_day), unsigned(m_hour), unsigned(m_minute),
                                     unsigned(m_second), unsigned(m_millisecond));
    return String(std::string(buffer, static_cast<size_t>(length)));
}

int64_t DateTime::MillisecondsTo(const DateTime& other) const
{
    // A value from outside the system clock or the file system may carry any field values (Parse stores what it
    // reads). Counting it as the fallback keeps the result defined and the warning names the value.
    const auto countOf = [](const DateTime& value)
    {
        if(value.IsValid())
        {
            return value.GetMillisecondCount();
        }
        Logger::GetInstance().Log(LogLevel::WARN, "orle::DateTime::MillisecondsTo", ": Invalid date and time ",
                                  value.ToString(), ", counted as ", DateTime().ToString(), ".");
        return DateTime().GetMillisecondCount();
    };
    const int64_t from = countOf(*this);
    const int64_t to = countOf(other);
    return to - from;
}

DateTime DateTime::Parse(std::string_view text, std::string_view pattern)
{
    DateTime result;
    uint64_t value = 0;
    if(ReadPatternField(text, pattern, 'y', value))
    {
        result.m_year = static_cast<uint16_t>(value);
    }
    if(ReadPatternField(text, pattern, 'm', value))
    {
        result.m_month = static_cast<uint8_t>(value);
    }
    if(ReadPatternField(text, pattern, 'd', value))
    {
        result.m_day = static_cast<uint8_t>(value);
    }
    if(ReadPatternField(text, pattern, 'H', value))
    {
        result.m_hour = static_cast<uint8_t>(value);
    }
    if(ReadPatternField(text, pattern, 'M', value))
    {
        result.m_minute = static_cast<uint8_t>(value);
    }
    if(ReadPatternField(text, pattern, 'S', value))
    {
        result.m_second = static_cast<uint8_t>(value);
    }
    return result;
}

bool DateTime::IsValid() const
{
    return m_month >= 1 && m_month <= 12 && m_day >= 1 && m_day <= GetDaysInMonth(m_year, m_month) && m_hour <= 23 &&
           m_minute <= 59 && m_second <= 60 && m_millisecond <= 999;
}

int64_t DateTime::GetMillisecondCount() const
{
    const int64_t days = GetDaysFromEpoch(m_year, m_month, m_day) - GetDaysFromEpoch(0, 1, 1);
    const int64_t secondsOfDay = (int64_t(m_hour) * 60 + m_minute) * 60 + m_second;
    return days * kMillisecondsPerDay + secondsOfDay * kMillisecondsPerSecond + m_millisecond;
}

} // namespace orle
