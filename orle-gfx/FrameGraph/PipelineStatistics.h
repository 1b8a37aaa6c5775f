#pragma once

#include "Core/String.h"

#include <cstdint>
#include <limits>

namespace orle
{

// What the pipeline manager reports for the engine's statistics text: for graphics, compute and ray-tracing
// pipelines, how many it keeps and how long their creation took. A plain value made by
// PipelineManager::GetStatistics; no owner, no thread affinity.
struct PipelineStatistics
{
    // The creation times of one kind of pipeline as the manager accumulates them, in nanoseconds of the process
    // clock. The minimum starts at the largest value so that the first creation sets it.
    struct CreationTimes
    {
        int64_t minimum = std::numeric_limits<int64_t>::max();
        int64_t total = 0;
        int64_t maximum = 0;

        void Add(int64_t nanoseconds);
    };

    // One kind of pipeline: its count and its creation times in milliseconds; all 0 when there is none.
    struct Kind
    {
        uint64_t count = 0;
        float minimumMilliseconds = 0.0f;
        float averageMilliseconds = 0.0f;
        float maximumMilliseconds = 0.0f;

        // The count and the times converted to milliseconds, the average over the count; all 0 for a count of 0.
        [[nodiscard]] static Kind Summarise(uint64_t count, const CreationTimes& times);
    };

    Kind graphics;
    Kind compute;
    Kind rayTracing;

    // One line per count, followed by the line of creation times of each kind that has pipelines, times with one
    // decimal:
    //
    //   Graphic Pipeline Count: 3
    //   Graphics Create Min/Avg/Max (mS): 0.4/1.5/2.6
    //   Compute Pipeline Count: 0
    //   RTX Pipeline Count: 0                          <- no line feed after the last line
    //
    // The compute times line starts with a line feed of its own, so it follows an empty line when it is there.
    [[nodiscard]] String ToString() const;
};

} // namespace orle
