#pragma once

#include "Draw2D/FontSource.h"

#include <cstdint>
#include <span>

namespace orle
{

// The two faces compiled into the program, so that text always has a font, whatever is installed where it runs:
// Noto Sans Regular, the 2D layer's default face, and Noto Mono Regular, the statistics overlay's. Their bytes are
// generated at build time from Debian's font packages (fonts-noto-core, fonts-noto-mono); both are under the SIL
// Open Font License 1.1, whose notice THIRD-PARTY-NOTICES.txt carries beside the programs. Neither face has a kerning
// table, so text in them is never kerned; both map U+FFFD.
//
// Static data for the life of the program; any thread.
class EmbeddedFonts
{
public:
    // Memory sources of the faces; their address identifies them in the FontManager's cache.
    [[nodiscard]] static FontSource GetSans();
    [[nodiscard]] static FontSource GetMono();

    [[nodiscard]] static std::span<const uint8_t> GetSansBytes();
    [[nodiscard]] static std::span<const uint8_t> GetMonoBytes();
};

} // namespace orle
