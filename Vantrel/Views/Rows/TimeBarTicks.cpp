#include "Views/Rows/TimeBarTicks.h"

#include "Data/Store/SessionRecords.h"
#include "Views/Rows/TimeToX.h"

#include <algorithm>
#include <cstdio>

namespace orle
{

namespace
{

constexpr int64_t kSmallestMajorStep = 1'000;          // 1 µs
constexpr int64_t kLargestMajorStep = 100'000'000'000; // 100 s
constexpr int64_t kMicrosecondStepLimit = 100'000;
constexpr int64_t kMillisecondStepLimit = 100'000'000;
// Tick columns far outside the bar are kept there, so that their conversion to integers stays defined.
constexpr float kFarColumn = 1'073'741'824.0f; // 2^30

// The remainder of value by divisor (> 0) in [0, divisor), also for negative values.
int64_t FloorModulo(int64_t value, int64_t divisor)
{
    const int64_t remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

} // namespace

int64_t TimeBarTicks::FindMajorStep(int64_t span, int32_t logicalWidth)
{
    if(span <= 0 || logicalWidth <= 0)
    {
        return 0;
    }
    // The time 100 logical pixels show; far below the range of 64 bits, since the span is at most 2^63 ns.
    const auto per100 = int64_t(float(span) / (float(logicalWidth) / 100.0f));
    int64_t step = kSmallestMajorStep;
    while(per100 >= step && step < kLargestMajorStep)
    {
        step *= 10;
    }
    return step;
}

std::vector<TimeBarTicks::Tick> TimeBarTicks::Compute(int64_t span, int32_t logicalWidth, Timespan visible,
                                                      float barWidth)
{
    const int64_t major = FindMajorStep(span, logicalWidth);
    if(major == 0 || visible.end <= visible.begin || !(barWidth > 0.0f))
    {
        return {};
    }
    // Logical pixels per major step, whole.
    const float perMajor = float(logicalWidth) / float(double(span) / double(major));
    const float pixels = float(int32_t(std::min(perMajor, kFarColumn)));
    const float fifths = std::clamp((pixels - 300.0f) / 100.0f, 0.0f, 1.0f);
    const float tenths = std::clamp((pixels - 800.0f) / 200.0f, 0.0f, 1.0f);
    const int64_t step = tenths > 0.0f ? major / 10 : (fifths > 0.0f ? major / 5 : major);

    // The first multiple of the step strictly after the end, then every step back while after the start.
    const int64_t first = SaturatingAdd(SaturatingSubtract(visible.end, FloorModulo(visible.end, step)), step);
    const uint64_t distance = uint64_t(SaturatingSubtract(first, visible.begin));
    const uint64_t count = (distance + uint64_t(step) - 1) / uint64_t(step);
    if(double(count) > double(barWidth) + 2.0)
    {
        return {};
    }

    std::vector<Tick> ticks;
    ticks.reserve(size_t(count));
    for(uint64_t index = 0; index < count; ++index)
    {
        Tick tick;
        tick.time = first - int64_t(index) * step;
        const float x = TimeToX(tick.time, visible, barWidth).value_or(0.0f);
        tick.x = int32_t(std::clamp(x, -kFarColumn, kFarColumn));
        tick.alpha = tick.time % major == 0 ? 1.0f : (tick.time % (major / 5) == 0 ? fifths : tenths);
        tick.label = FormatLabel(tick.time, step);
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

std::string TimeBarTicks::FormatLabel(int64_t time, int64_t step)
{
    float value = 0.0f;
    const char* unit = nullptr;
    if(step < kMicrosecondStepLimit)
    {
        value = float(time % 1'000'000) * 0.001f;
        unit = " uS";
    }
    else if(step < kMillisecondStepLimit)
    {
        value = float(time % 1'000'000'000) * 1e-6f;
        unit = " mS";
    }
    else
    {
        value = float(time % 1'000'000'000'000) * 1e-9f;
        unit = " S";
    }
    char text[64];
    (void)std::snprintf(text, sizeof(text), "%.1f%s", double(value), unit);
    return text;
}

} // namespace orle
