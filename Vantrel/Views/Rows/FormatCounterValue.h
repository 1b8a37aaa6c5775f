#pragma once

#include <string>

namespace orle
{

// The text a counter row shows for value: the axis labels and the hover read-outs.
//
// Below 1,000 in magnitude the value is written in fixed notation with three significant places before the
// logarithm's integer part runs out: 3 decimals below 10 (and for 0), 2 from 10, 1 from 100, and 3 + k below 1
// when log10 |value| truncates to -k (0.005 gives "0.00500"). From 1,000 on it is written with one decimal and
// its integer digits grouped by three with "," ("1,234.5"); a minus sign stays in front of the first group
// ("-123,456.5"). Negative zero is written as zero; an infinity or NaN as "inf", "-inf" or "nan".
[[nodiscard]] std::string FormatCounterValue(float value);

} // namespace orle
