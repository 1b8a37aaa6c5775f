/*
 * Turns each display that the platform enumeration reports into one display output description.
 * Each description carries the type's identifier, the display's bounds and the display record
 * itself.
 */
#include "Engine/Outputs/GfxOutputTypeDisplay.h"

#include "Engine/Outputs/GfxOutputCreateInfoDisplay.h"
#include "Window/GfxDisplay.h"

namespace orle
{

std::vector<std::unique_ptr<GfxOutputCreateInfo>> GfxOutputTypeDisplay::EnumerateCreateInfos(GfxOutputTypeID ownId)
{
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos;
    for(GfxDisplay& display : EnumerateDisplays())
    {
        auto createInfo = std::make_unique<GfxOutputCreateInfoDisplay>(ownId);
        // Bounds are copied before the record is moved out, because the moved-from display may no
        // longer hold them.
        createInfo->bounds = display.bounds;
        createInfo->display = std::move(display);
        createInfos.push_back(std::move(createInfo));
    }
    return createInfos;
}

} // namespace orle
