#pragma once

#include <cstdint>

namespace orle
{

// The engine-drawn view a session shows; the numbers are those the panels and the application compare against.
enum class ViewKind : int32_t
{
    Timeline = 0,
    HotPath = 1,
};

} // namespace orle
