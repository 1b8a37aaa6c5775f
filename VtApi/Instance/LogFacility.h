#pragma once

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace orle
{

// The host program's log function (VtLogCallback of the public header).
using LogCallback = void (*)(int32_t level, const char* text);

// Levels the library reports with.
enum class VtLogLevel : uint8_t
{
    Information = 0,
    Warning = 1,
    Error = 2,
};

// Stores the callback every message goes to (null clears it). Waits for a delivery in progress.
void SetLogCallback(LogCallback callback);

// Delivers a finished text unchanged: under the log lock, to the stored callback if there is one.
void LogTextToCallback(VtLogLevel level, const char* text);

// Builds "VtApi: " followed by the parts (texts as they are, integers in decimal, floating-point values with five
// decimals, booleans as words) and delivers it. The text is built before the log lock is taken; with no callback
// stored it is dropped.
template <typename... Parts>
void LogToCallback(VtLogLevel level, Parts&&... parts)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(5);
    stream << std::boolalpha << "VtApi: ";
    (
        [&stream](auto&& part)
        {
            using Plain = std::remove_cv_t<std::remove_reference_t<decltype(part)>>;
            if constexpr(std::is_same_v<Plain, signed char> || std::is_same_v<Plain, unsigned char>)
            {
                stream << int(part);
            }
            else
            {
                stream << part;
            }
        }(std::forward<Parts>(parts)),
        ...);
    const std::string text = stream.str();
    LogTextToCallback(level, text.c_str());
}

} // namespace orle
