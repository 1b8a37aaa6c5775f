#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// A snapshot of what the image manager holds, for the engine's statistics text. Hot images are the sampled and
// storage images that handles refer to; wrapper images are the hot ones that wrap an image owned elsewhere; cold
// images wait in the reuse lists. Multisample images are counted nowhere. Byte counts are the packed sizes of the
// images' formats with their whole mip chains. A plain value with no owner and no thread affinity.
struct ImageStatistics
{
    uint64_t hotCount = 0;
    uint64_t hotBytes = 0;
    uint64_t wrapperCount = 0;
    uint64_t wrapperBytes = 0;
    uint64_t coldCount = 0;
    uint64_t coldBytes = 0;

    // Six lines without a final line break, the sizes in megabytes with one decimal:
    //
    //   Num Hot Images: 2
    //   Hot Image Memory (MB): 5.0
    //   Num Wrapper Images: 0
    //   Wrapper Image Memory (MB): 0.0
    //   Num Cold Images: 1
    //   Cold Image Memory (MB): 0.3
    [[nodiscard]] String ToString() const;
};

} // namespace orle
