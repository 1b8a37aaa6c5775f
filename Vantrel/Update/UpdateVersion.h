#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orle
{

// A version as the update check orders it: decimal numbers joined by '.' ("2", "2.0.0", "2.10.3.1"), optionally
// followed by '-' and a label ("2.1.0-beta"). Numbers are compared one by one from the left, a missing number counting
// as 0, so "2.0" and "2.0.0" are the same version and "2.10" is newer than "2.9". A labelled version comes before the
// same numbers without a label (a pre-release precedes its release); labels are not ordered among themselves.
//
// A plain value; any thread.
struct UpdateVersion
{
    std::vector<uint32_t> numbers;
    bool preRelease = false;

    // Reads the text form. No value for anything else: an empty text, an empty number ("2..0", "2."), a number of
    // more than nine digits, a sign, white space, or an empty label ("2.0-").
    [[nodiscard]] static std::optional<UpdateVersion> Parse(std::string_view text);

    [[nodiscard]] std::strong_ordering operator<=>(const UpdateVersion& other) const;
    [[nodiscard]] bool operator==(const UpdateVersion& other) const { return std::is_eq(operator<=>(other)); }
};

} // namespace orle
