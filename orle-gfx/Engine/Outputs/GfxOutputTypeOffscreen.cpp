/*
 * Offers one offscreen output description per enumeration, built from the type's identifier and
 * the image manager given at construction.
 */
#include "Engine/Outputs/GfxOutputTypeOffscreen.h"

#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"

namespace orle
{

GfxOutputTypeOffscreen::GfxOutputTypeOffscreen(ImageManager& images)
    : m_images(&images)
{
}

std::vector<std::unique_ptr<GfxOutputCreateInfo>> GfxOutputTypeOffscreen::EnumerateCreateInfos(GfxOutputTypeID ownId)
{
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos;
    // A new description on each call, so changes a caller makes to one never carry over to the
    // next enumeration.
    createInfos.push_back(std::make_unique<GfxOutputCreateInfoOffscreen>(ownId, *m_images));
    return createInfos;
}

} // namespace orle
