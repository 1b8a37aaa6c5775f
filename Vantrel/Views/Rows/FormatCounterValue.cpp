#include "Views/Rows/FormatCounterValue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace orle
{

namespace
{

// value in fixed notation with decimals digits after the point. The buffer holds the longest text asked for: the
// largest float has 39 integer digits (with 1 decimal), the smallest denormal takes 47 decimals.
std::string ToFixed(float value, int decimals)
{
    std::array<char, 128> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// The digits of integerPart grouped by three from the right with ",", after its sign when it has one.
std::string GroupThousands(std::string_view integerPart)
{
    std::string grouped;
    if(!integerPart.empty() && integerPart.front() == '-')
    {
        grouped += '-';
        integerPart.remove_prefix(1);
    }
    const size_t leading = integerPart.size() % 3 == 0 ? 3 : integerPart.size() % 3;
    grouped.append(integerPart.substr(0, leading));
    for(size_t index = leading; index < integerPart.size(); index += 3)
    {
        grouped += ',';
        grouped.append(integerPart.substr(index, 3));
    }
    return grouped;
}

} // namespace

std::string FormatCounterValue(float value)
{
    if(!std::isfinite(value))
    {
        return std::isnan(value) ? "nan" : (value < 0.0f ? "-inf" : "inf");
    }
    // Adding zero turns -0 into +0, which would otherwise print as "-0.000".
    value += 0.0f;
    // The decimal exponent of the value, capped at 3; zero has no logarithm and is written like the values below 10.
    const int exponent = value == 0.0f ? 0 : int(std::trunc(std::min(std::log10(std::fabs(value)), 3.0f)));
    if(exponent < 3)
    {
        return ToFixed(value, 3 - exponent);
    }
    const std::string fixed = ToFixed(value, 1);
    const std::string_view text = fixed;
    const size_t point = text.rfind('.');
    return GroupThousands(text.substr(0, point)) + std::string(text.substr(point));
}

} // namespace orle
