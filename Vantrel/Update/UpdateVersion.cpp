/*
 * Parses version text and orders versions. Parse cuts everything from the first '-' onward and
 * marks the version as a pre-release. It then reads the dot-separated numbers from left to right,
 * rejecting any part that is empty, too long or not made of digits. The comparison pads the
 * shorter list of numbers with zeros and looks at the pre-release flag only when all numbers
 * agree.
 */
#include "Update/UpdateVersion.h"

#include <algorithm>

namespace orle
{

namespace
{

// Nine digits stay below 10^9, so the accumulation below never overflows a uint32_t, whose maximum
// is about 4.29 × 10^9.
constexpr size_t kMaximumDigits = 9;

[[nodiscard]] bool IsDigit(char character)
{
    return character >= '0' && character <= '9';
}

} // namespace

std::optional<UpdateVersion> UpdateVersion::Parse(std::string_view text)
{
    UpdateVersion version;
    // The first '-' starts the label: "1.0-rc-2" has the label "rc-2". The label text is not kept,
    // only the flag.
    const size_t labelStart = text.find('-');
    if(labelStart != std::string_view::npos)
    {
        if(labelStart + 1 == text.size())
        {
            return std::nullopt;
        }
        version.preRelease = true;
        text = text.substr(0, labelStart);
    }
    size_t position = 0;
    while(true)
    {
        // Example "2.10": the first pass finds '.' at 1 and reads "2". On the second pass find
        // gives npos, which is clamped to the size 4, so it reads "10" and returns [2, 10].
        const size_t end = std::min(text.find('.', position), text.size());
        const std::string_view digits = text.substr(position, end - position);
        if(digits.empty() || digits.size() > kMaximumDigits || !std::all_of(digits.begin(), digits.end(), IsDigit))
        {
            return std::nullopt;
        }
        uint32_t number = 0;
        for(const char digit : digits)
        {
            number = number * 10 + uint32_t(digit - '0');
        }
        version.numbers.push_back(number);
        if(end == text.size())
        {
            return version;
        }
        position = end + 1;
    }
}

std::strong_ordering UpdateVersion::operator<=>(const UpdateVersion& other) const
{
    const size_t count = std::max(numbers.size(), other.numbers.size());
    for(size_t index = 0; index < count; ++index)
    {
        const uint32_t mine = index < numbers.size() ? numbers[index] : 0;
        const uint32_t theirs = index < other.numbers.size() ? other.numbers[index] : 0;
        if(mine != theirs)
        {
            // Example: [2, 10] against [2, 9] differs at index 1, where 10 > 9 gives greater.
            return mine < theirs ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    // Equal numbers: the release is newer than its pre-release.
    if(preRelease == other.preRelease)
    {
        return std::strong_ordering::equal;
    }
    return preRelease ? std::strong_ordering::less : std::strong_ordering::greater;
}

} // namespace orle
