/*
 * Makes an offscreen output from this description; the image manager the description points to
 * supplies its image, so that manager must outlive the description.
 */
#include "Engine/Outputs/GfxOutputCreateInfoOffscreen.h"

#include "Engine/Outputs/GfxOutputOffscreen.h"

namespace orle
{

GfxOutputCreateInfoOffscreen::GfxOutputCreateInfoOffscreen(GfxOutputTypeID typeId, ImageManager& images)
    : GfxOutputCreateInfo(typeId)
    , m_images(&images)
{
}

std::unique_ptr<GfxOutput> GfxOutputCreateInfoOffscreen::Create(VulkanDevice& device)
{
    return GfxOutputOffscreen::Create(device, *m_images, *this);
}

} // namespace orle
