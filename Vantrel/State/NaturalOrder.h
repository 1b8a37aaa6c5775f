#pragma once

#include <string_view>

namespace orle
{

// Orders two names the way a person reads them: each run of decimal digits compares by its numeric value (so
// "item2" comes before "item10", and a number of any length compares without overflow), every other byte compares
// after upper-casing ASCII letters (so case does not matter), and a name that is a prefix of the other comes first.
// Digit runs with the same value compare equal whatever their leading zeros: "frame007" equals "frame7". Bytes
// outside ASCII compare by their unsigned value, which for UTF-8 is the order of the code points.
//
// Returns -1 when a sorts before b, 1 when after, 0 when the two compare equal. Any thread.
[[nodiscard]] int CompareNatural(std::string_view a, std::string_view b);

} // namespace orle
