#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace orle
{

// The arithmetic that the timeline's and the hot path's zoom actions share. Lengths and times are ns; every sum
// saturates at the ends of the 64-bit range.

// How far to zoom: nothing (back to the default length), a factor of the current length, or an absolute length.
using ZoomAmount = std::variant<std::monostate, float, int64_t>;

// The length after zooming length by amount: ⌊length · factor⌋ in single precision but at least shortest, the
// absolute length as given, or defaultLength. Nothing for an absolute length of zero or less or a factor that is
// not finite, which leave no length that means anything.
[[nodiscard]] std::optional<int64_t> FindZoomedLength(const ZoomAmount& amount, int64_t length, int64_t shortest,
                                                      int64_t defaultLength);

// The new end of [start, end] (end > start) when it takes newLength and the time under anchor (a finite fraction,
// 0 at start … 1 at end) stays in place: pivot = start + ⌊length · anchor⌋, end = pivot + ⌊ratio · (end −
// pivot)⌋ with the ratio of the lengths computed in double and used in single precision.
[[nodiscard]] int64_t FindAnchoredEnd(int64_t start, int64_t end, int64_t newLength, float anchor);

// ⌊value⌋ as a time, saturated at the ends of the 64-bit range (a conversion out of range would be undefined); 0
// for a value that is not a number.
[[nodiscard]] int64_t FloorToTime(float value);

} // namespace orle
