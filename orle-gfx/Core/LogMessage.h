#pragma once

#include "Core/DateTime.h"
#include "Core/LogLevel.h"
#include "Core/String.h"

#include <locale>
#include <sstream>
#include <string_view>
#include <type_traits>

namespace orle
{

// One log entry: its time stamp, level and text. Built on the logging thread only when the level is enabled, handed
// to Logger::WriteMessage by reference and then dropped.
class LogMessage
{
public:
    // Stamps the entry with the current UTC time and joins the arguments into its text, with nothing between them:
    // strings as they are, booleans as "true"/"false", integers in decimal (8-bit integers as numbers, not as
    // characters), floating-point values fixed with five decimals.
    template <typename... Args>
    explicit LogMessage(LogLevel level, Args&&... args)
        : m_time(StampNow())
        , m_level(level)
        , m_text(FormatText(std::forward<Args>(args)...))
    {
    }

    [[nodiscard]] const DateTime& GetTime() const { return m_time; }
    [[nodiscard]] LogLevel GetLevel() const { return m_level; }
    [[nodiscard]] const String& GetText() const { return m_text; }

    template <typename... Args>
    [[nodiscard]] static String FormatText(Args&&... args)
    {
        std::ostringstream stream;
        stream.imbue(std::locale::classic());
        stream.setf(std::ios::fixed, std::ios::floatfield);
        stream.precision(5);
        stream << std::boolalpha;
        (Append(stream, std::forward<Args>(args)), ...);
        return String(stream.str());
    }

private:
    // The current time; when the clock fails, the fallback time, after one warning that is itself stamped with the
    // fallback time (a failing clock inside that warning does not warn again).
    [[nodiscard]] static DateTime StampNow();

    template <typename T>
    static void Append(std::ostringstream& stream, T&& value)
    {
        using Plain = std::remove_cv_t<std::remove_reference_t<T>>;
        if constexpr(std::is_same_v<Plain, signed char> || std::is_same_v<Plain, unsigned char>)
        {
            stream << int(value);
        }
        else
        {
            stream << std::forward<T>(value);
        }
    }

    DateTime m_time;
    LogLevel m_level;
    String m_text;
};

} // namespace orle
