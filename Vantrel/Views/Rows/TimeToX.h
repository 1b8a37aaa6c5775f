#pragma once

#include "Data/Store/Timespan.h"

#include <cstdint>
#include <optional>

namespace orle
{

// The x of time in a rectangle of width pixels that shows the span visible, measured from the rectangle's left
// edge: (time - begin) / (end - begin) * width. It is computed in single precision like the rest of the views'
// geometry, each 64-bit difference (saturated) converted to float first, so that every element placed by time
// lands on the same pixel; a time that falls on a whole pixel maps to exactly that pixel. Nothing is mapped when
// the visible span is empty or reversed (end <= begin).
[[nodiscard]] std::optional<float> TimeToX(int64_t time, Timespan visible, float width);

// A float coordinate or length as whole pixels: truncated toward zero, saturated at the ends of the 32-bit range, 0
// for NaN.
[[nodiscard]] int32_t TruncateToPixels(float value);

} // namespace orle
