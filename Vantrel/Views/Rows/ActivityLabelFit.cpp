/*
 * Implements the label rules for activity bars: a duration threshold from the widest glyph, an
 * overlap-and-length test, the pixel budget of a bar, the cutting of a UTF-8 name to that budget,
 * and the label's centre. Cut decodes the name into code points with their byte offsets, so it
 * cuts only between whole code points and copies the kept bytes unchanged. Float results are
 * clamped before they are turned into integers, because converting an out-of-range float to an
 * integer is undefined behaviour. The functions keep no state and need no call order.
 */
#include "Views/Rows/ActivityLabelFit.h"

#include "Data/Store/SessionRecords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orle
{

namespace
{

// The code point reported for a byte that does not begin a valid sequence; Cut measures its
// advance but keeps the original byte.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// One code point of a UTF-8 text and the byte where it starts.
struct CodePoint
{
    char32_t value = 0;
    // Lets Cut slice the original string exactly at a code-point boundary.
    size_t offset = 0;
};

// Decodes text; a byte that does not start a complete, valid sequence becomes one U+FFFD of its own.
std::vector<CodePoint> Decode(std::string_view text)
{
    std::vector<CodePoint> codePoints;
    // A text yields at most one code point per byte, so this one reservation covers every
    // push_back.
    codePoints.reserve(text.size());
    size_t index = 0;
    while(index < text.size())
    {
        const auto lead = uint8_t(text[index]);
        size_t length = 1;
        char32_t value = lead;
        // The lowest value this sequence length may encode; anything lower is an overlong form,
        // e.g. E0 80 80 decodes to 0, which is below 0x800 and is rejected.
        char32_t smallest = 0;
        if(lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            value = lead & 0x07u;
            smallest = 0x10000;
        }
        else if(lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            value = lead & 0x0Fu;
            smallest = 0x800;
        }
        else if(lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            value = lead & 0x1Fu;
            smallest = 0x80;
        }
        else if(lead >= 0x80)
        {
            // Stray continuation bytes (80..BF) and the excluded leads C0, C1 and F5..FF are
            // invalid on their own.
            length = 0;
        }
        // A sequence cut short by the end of the text is invalid, which also keeps the loop from
        // reading past the end.
        bool valid = length != 0 && index + length <= text.size();
        for(size_t next = 1; valid && next < length; ++next)
        {
            const auto continuation = uint8_t(text[index + next]);
            valid = (continuation & 0xC0u) == 0x80u;
            value = (value << 6u) | (continuation & 0x3Fu);
        }
        // Rejects overlong forms, values above U+10FFFF (F4 90 80 80 gives 0x110000) and the
        // surrogates D800..DFFF.
        valid = valid && value >= smallest && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        if(!valid)
        {
            codePoints.push_back({kReplacementCharacter, index});
            // Only one byte is skipped, so the next byte may still start a sequence: C3 41 gives
            // U+FFFD and then 'A'.
            ++index;
            continue;
        }
        codePoints.push_back({value, index});
        index += length;
    }
    return codePoints;
}

int32_t ToInt32(float value)
{
    // float(INT32_MAX) rounds up to 2^31, which does not fit in int32_t, so the clamp uses this
    // lower limit.
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    return int32_t(std::clamp(value, -kLimit, kLimit));
}

int64_t ToInt64(float value)
{
    constexpr float kLimit = 9.2233715e18f; // the largest float below 2^63
    return int64_t(std::clamp(value, -kLimit, kLimit));
}

} // namespace

std::optional<int64_t> ActivityLabelFit::MinimumLabelledDuration(float maxAdvance, int32_t marginPx,
                                                                 float viewportWidth, int64_t span)
{
    // The negated comparison also rejects a NaN width.
    if(!(viewportWidth > 0.0f) || span <= 0)
    {
        return std::nullopt;
    }
    // E.g. maxAdvance 10, margin 4, width 1000 and span 1,000,000 ns give (10 + 8) / 1000 * 1e6 =
    // 18,000 ns.
    return ToInt64((maxAdvance + float(2 * marginPx)) / viewportWidth * float(span));
}

bool ActivityLabelFit::IsLabelled(int64_t start, int64_t duration, Timespan visible, int64_t minimumDuration)
{
    // Both ends are inclusive, so an activity ending exactly at visible.begin still counts.
    return start <= visible.end && SaturatingAdd(start, duration) >= visible.begin && duration >= minimumDuration;
}

std::optional<int32_t> ActivityLabelFit::ComputeAvailableWidth(int64_t duration, Timespan range, float viewportWidth,
                                                               int32_t marginPx)
{
    const int64_t span = SaturatingSubtract(range.end, range.begin);
    if(span <= 0)
    {
        return std::nullopt;
    }
    // The ratio is taken in double because nanosecond counts exceed the integers a float holds
    // exactly. E.g. duration 250, span 1000 and width 800 give 200 pixels, and a margin of 4
    // leaves 192.
    const float barWidth = float(double(duration) / double(span)) * viewportWidth;
    // In int64_t the subtraction cannot overflow before the clamp to the int32_t range.
    const int64_t available = int64_t(ToInt32(barWidth)) - 2 * int64_t(marginPx);
    return int32_t(
        std::clamp<int64_t>(available, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

std::string ActivityLabelFit::Cut(std::string_view name, int32_t availableWidth, const GlyphAdvance& advance)
{
    const std::vector<CodePoint> codePoints = Decode(name);
    // A negative budget fits nothing, so the name is cut to ".".
    auto left = float(availableWidth);
    size_t count = 0;
    while(count < codePoints.size())
    {
        const float width = advance(codePoints[count].value);
        // A glyph exactly as wide as the remaining width still fits.
        if(width > left)
        {
            break;
        }
        left -= width;
        ++count;
    }
    // The name is returned unchanged only when every code point fitted.
    if(count == codePoints.size())
    {
        return std::string(name);
    }
    // The fitted text loses its last three code points to the ".", or keeps all of them when it has fewer.
    const size_t kept = count >= 3 ? count - 3 : count;
    // count < size here, so kept indexes a real code point and its offset ends the prefix on a
    // boundary. E.g. "abcdefgh" at one pixel per glyph in 5 pixels: count 5, kept 2, text "ab.".
    std::string text(name.substr(0, codePoints[kept].offset));
    text += '.';
    return text;
}

std::optional<ActivityLabelFit::Position> ActivityLabelFit::ComputePosition(int64_t start, int64_t duration,
                                                                            uint32_t depth, Timespan range,
                                                                            float viewportWidth, float viewportHeight,
                                                                            int32_t marginPx, int32_t lanePx)
{
    const int64_t span = SaturatingSubtract(range.end, range.begin);
    if(span <= 0)
    {
        return std::nullopt;
    }
    // The bar's centre relative to range.begin; half the duration is taken in float, so very long
    // durations lose precision before ToInt64.
    const int64_t centre = SaturatingAdd(ToInt64(float(duration) * 0.5f), SaturatingSubtract(start, range.begin));
    // E.g. range 0..1000, start 200, duration 100: centre 250; width 800 gives 200, plus margin 4
    // gives 204.
    const float x = float(centre) / float(span) * viewportWidth + float(marginPx);
    // E.g. height 60, lanePx 20, depth 1: 60 - 20 - 10 = 30.
    const float y = viewportHeight - float(int64_t(depth) * lanePx) - float(lanePx) * 0.5f;
    return Position{x, y};
}

} // namespace orle
