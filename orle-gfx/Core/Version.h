#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// A product version: major.minor.micro and how far it is released. Part of the application's identity; its text
// form is shown in the log and the about box.
struct Version
{
    enum ReleaseType : int32_t
    {
        ALPHA = 0,
        BETA = 1,
        RELEASE = 2,
    };

    uint8_t major = 0;
    uint8_t minor = 0;
    uint16_t micro = 0;
    ReleaseType releaseType = RELEASE;

    // "major.minor.micro" in decimal, followed by "-alpha" or "-beta" for those release types.
    [[nodiscard]] String ToString() const;
};

} // namespace orle
