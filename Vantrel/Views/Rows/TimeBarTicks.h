#pragma once

#include "Data/Store/Timespan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orle
{

// Where the timeline's time bar puts its ticks and what their labels read. The step follows the zoom: the major
// step is the smallest power of ten from 1 µs to 1e11 ns that is more than the time 100 logical pixels show, and
// fifths, then tenths of it fade in once a major step is more than 300, then 800 pixels wide, so labelled ticks stay
// more than 60 logical pixels apart. Labels read the tick's time in the unit of the step, wrapped every 1,000 units
// ("234.5 S" at 1,234.5 s). Stateless; used on the render thread.
class TimeBarTicks
{
public:
    struct Tick
    {
        int64_t time = 0;
        // Left edge of the tick's one-pixel column, from the bar's left edge; may lie outside the bar.
        int32_t x = 0;
        // 1 on major steps, the fade of the fifths or of the tenths elsewhere.
        float alpha = 0.0f;
        std::string label;

        bool operator==(const Tick&) const = default;
    };

    // The ticks of a bar barWidth pixels wide that shows the span visible, from the first multiple of the step after
    // its end leftwards while they lie after its start. span and logicalWidth (the timeline state's span and the
    // session's timeline width) choose the step; visible places the ticks (TimeToX, truncated). None when any of the
    // three is empty, and none when the step would put more ticks on the bar than it has pixels, which only a
    // visible span far wider than span can ask for.
    [[nodiscard]] static std::vector<Tick> Compute(int64_t span, int32_t logicalWidth, Timespan visible,
                                                   float barWidth);

    // The major step in ns for span shown over logicalWidth; 0 when either is not positive.
    [[nodiscard]] static int64_t FindMajorStep(int64_t span, int32_t logicalWidth);

    // The label of a tick at time when ticks are step apart: microseconds below a step of 100 µs, milliseconds
    // below 100 ms, seconds otherwise, with one decimal.
    [[nodiscard]] static std::string FormatLabel(int64_t time, int64_t step);
};

} // namespace orle
