#pragma once

#include <cstdint>

namespace orle
{

// Log levels are bit flags, so that a logger's mask can enable any set of them. A level passed to a log call is
// normally exactly one flag; any other value is kept as it is and written without a tag.
enum class LogLevel : uint8_t
{
    INFO = 1,
    WARN = 2,
    ERRR = 4,
    DBUG = 8,
};

} // namespace orle
