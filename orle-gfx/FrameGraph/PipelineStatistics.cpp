/*
 * Turns pipeline creation times into millisecond summaries and statistics text. CreationTimes::Add
 * accumulates nanosecond durations. Kind::Summarise converts one kind's accumulated times and
 * count into milliseconds. ToString formats the three kinds, printing times only for kinds that
 * have pipelines.
 */
#include "FrameGraph/PipelineStatistics.h"

#include "Core/ToString.h"

#include <algorithm>

namespace orle
{

namespace
{

constexpr double kMillisecondsPerNanosecond = 1e-6;

// "<min>/<avg>/<max>", each with one decimal.
void AppendTimes(String& text, const PipelineStatistics::Kind& kind)
{
    text += ToString(kind.minimumMilliseconds, 1);
    text += "/";
    text += ToString(kind.averageMilliseconds, 1);
    text += "/";
    text += ToString(kind.maximumMilliseconds, 1);
}

} // namespace

void PipelineStatistics::CreationTimes::Add(int64_t nanoseconds)
{
    // The minimum starts at the int64 maximum, so the first Add always replaces it.
    minimum = std::min(minimum, nanoseconds);
    total += nanoseconds;
    maximum = std::max(maximum, nanoseconds);
}

PipelineStatistics::Kind PipelineStatistics::Kind::Summarise(uint64_t count, const CreationTimes& times)
{
    Kind kind;
    // A count of zero returns all zeros. This avoids a division by zero and keeps the untouched
    // int64 maximum from turning into a huge millisecond value.
    if(count == 0)
    {
        return kind;
    }
    kind.count = count;
    // The conversion happens in double and narrows to float only at the end, so large nanosecond
    // totals keep their precision through the scaling.
    kind.minimumMilliseconds = float(double(times.minimum) * kMillisecondsPerNanosecond);
    // For example, a total of 4,500,000 ns over 3 pipelines gives 4.5 ms / 3 = 1.5 ms.
    kind.averageMilliseconds = float(double(times.total) * kMillisecondsPerNanosecond / double(count));
    kind.maximumMilliseconds = float(double(times.maximum) * kMillisecondsPerNanosecond);
    return kind;
}

String PipelineStatistics::ToString() const
{
    String text = "Graphic Pipeline Count: ";
    text += orle::ToString(graphics.count);
    text += "\n";
    // A kind without pipelines has all-zero times, so its times line is left out.
    if(graphics.count != 0)
    {
        text += "Graphics Create Min/Avg/Max (mS): ";
        AppendTimes(text, graphics);
        text += "\n";
    }
    text += "Compute Pipeline Count: ";
    text += orle::ToString(compute.count);
    text += "\n";
    if(compute.count != 0)
    {
        text += "\nCompute Create Min/Avg/Max (mS): ";
        AppendTimes(text, compute);
        text += "\n";
    }
    text += "RTX Pipeline Count: ";
    text += orle::ToString(rayTracing.count);
    if(rayTracing.count != 0)
    {
        text += "\nRTX Create Min/Avg/Max (mS): ";
        AppendTimes(text, rayTracing);
    }
    return text;
}

} // namespace orle
