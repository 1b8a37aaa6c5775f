#pragma once

#include <cstdint>

namespace orle
{

// A span of the session's time axis, in signed nanoseconds.
struct Timespan
{
    int64_t begin = 0;
    int64_t end = 0;

    bool operator==(const Timespan& other) const = default;
};

} // namespace orle
