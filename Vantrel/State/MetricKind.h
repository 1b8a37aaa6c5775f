#pragma once

#include <cstdint>

namespace orle
{

// What a row of the metric list draws: one activity channel, or the lines of one or more counters.
enum class MetricKind : int32_t
{
    ActivityChannel = 0,
    Counters = 1,
};

} // namespace orle
