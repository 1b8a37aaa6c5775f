/*
 * Turns the display description into an output and into the settings its window's swapchains are
 * made with.
 */
#include "Engine/Outputs/GfxOutputCreateInfoDisplay.h"

#include "Engine/Outputs/GfxOutputDisplay.h"

namespace orle
{

GfxOutputCreateInfoDisplay::GfxOutputCreateInfoDisplay(GfxOutputTypeID typeId)
    : GfxOutputCreateInfo(typeId)
{
}

GfxOutputCreateInfoDisplay::~GfxOutputCreateInfoDisplay() = default;

std::unique_ptr<GfxOutput> GfxOutputCreateInfoDisplay::Create(VulkanDevice& device)
{
    return GfxOutputDisplay::Create(device, *this);
}

SwapChainSettings GfxOutputCreateInfoDisplay::GetSwapChainSettings() const
{
    SwapChainSettings settings;
    // The two flags form one preference; the surface formats keep their best-first order.
    settings.presentMode = {waitForVerticalBlank, tearFree};
    settings.surfaceFormats = surfaceFormats;
    return settings;
}

} // namespace orle
