#pragma once

#include "Data/Store/Timespan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orle
{

// The rules by which the timeline and the hot path write activity names into their bars: which activities get a
// label at all, how much of the name fits, and where the text goes. Free of any font: the text width comes from a
// glyph-advance function that the caller binds to the label font's atlas (and a test to a table).
//
// Stateless; called on the render thread for every activity of a drawn row, so the cheap test (IsLabelled against
// MinimumLabelledDuration) comes before any text work.
class ActivityLabelFit
{
public:
    // The advance, in pixels, of one code point in the label font.
    using GlyphAdvance = std::function<float(char32_t)>;

    // The text's centre in a row, in pixels from the row's top left corner.
    struct Position
    {
        float x = 0.0f;
        float y = 0.0f;

        bool operator==(const Position& other) const = default;
    };

    // The shortest activity that gets a label in a row viewportWidth pixels wide showing span ns: one whose bar
    // has room for the font's widest glyph (maxAdvance) and a margin of marginPx on each side. None when the row
    // has no width or the span is empty.
    [[nodiscard]] static std::optional<int64_t> MinimumLabelledDuration(float maxAdvance, int32_t marginPx,
                                                                        float viewportWidth, int64_t span);

    // Whether the activity [start, start + duration] is given a label: it overlaps the visible span (touching an
    // end counts) and lasts at least minimumDuration.
    [[nodiscard]] static bool IsLabelled(int64_t start, int64_t duration, Timespan visible, int64_t minimumDuration);

    // The pixels a label may take in the activity's bar: the bar's width in a row viewportWidth pixels wide
    // showing range, truncated, less marginPx on each side. May be negative; none when the range is empty.
    [[nodiscard]] static std::optional<int32_t> ComputeAvailableWidth(int64_t duration, Timespan range,
                                                                      float viewportWidth, int32_t marginPx);

    // name (UTF-8) as it fits into availableWidth pixels: code points are taken in order while their advances fit
    // in what is left of the width. A name that fits whole is returned unchanged; a cut one loses its last three
    // fitted code points to a single "." ("abcdefgh" fitted to five gives "ab."), or, with fewer than three
    // fitted, gets "." appended ("ab" gives "ab."). Bytes that are not valid UTF-8 count as one code point each
    // (advance of U+FFFD) and are kept as they are.
    [[nodiscard]] static std::string Cut(std::string_view name, int32_t availableWidth, const GlyphAdvance& advance);

    // Where the label of the activity [start, start + duration] at nesting depth is centred in a row
    // viewportWidth x viewportHeight pixels showing range: horizontally the bar's centre moved right by marginPx,
    // vertically the centre of the depth's lane, lanes of lanePx counted up from the row's bottom. None when the
    // range is empty.
    [[nodiscard]] static std::optional<Position> ComputePosition(int64_t start, int64_t duration, uint32_t depth,
                                                                 Timespan range, float viewportWidth,
                                                                 float viewportHeight, int32_t marginPx,
                                                                 int32_t lanePx);
};

} // namespace orle
