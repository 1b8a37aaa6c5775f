#pragma once

#include "Engine/Outputs/GfxOutputType.h"

#include <memory>
#include <vector>

namespace orle
{

// The kind of output that shows the engine's frames in windows on the user's monitors. The application registers
// it with the output manager at start-up. Holds nothing: every enumeration asks the X display named by $DISPLAY
// afresh, so monitors plugged in or rearranged show up at once. GUI thread only.
class GfxOutputTypeDisplay final : public GfxOutputType
{
public:
    GfxOutputTypeDisplay() = default;

    // One GfxOutputCreateInfoDisplay per monitor, primary first, each with the defaults and its monitor's display
    // record and bounds; empty without a display.
    [[nodiscard]] std::vector<std::unique_ptr<GfxOutputCreateInfo>>
    EnumerateCreateInfos(GfxOutputTypeID ownId) override;
};

} // namespace orle
