#pragma once

#include "Core/String.h"
#include "Engine/Outputs/GfxOutputCreateInfo.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanSwapChain.h"
#include "Window/GfxDisplay.h"
#include "Window/GfxRect.h"
#include "Window/GfxWindow.h"

#include <memory>
#include <vector>

namespace orle
{

// A display output that could be made now: a window over one monitor with a swapchain of its own. The display
// type fills one per monitor with the defaults below; the GUI's panels then set the title, bounds, parent window,
// colour and present-mode preference before calling Create. A plain value of the GUI thread; the output keeps a
// copy of the description it was made from.
class GfxOutputCreateInfoDisplay final : public GfxOutputCreateInfo
{
public:
    explicit GfxOutputCreateInfoDisplay(GfxOutputTypeID typeId);
    GfxOutputCreateInfoDisplay(const GfxOutputCreateInfoDisplay&) = default;
    GfxOutputCreateInfoDisplay& operator=(const GfxOutputCreateInfoDisplay&) = default;
    ~GfxOutputCreateInfoDisplay() override;

    // GfxOutputDisplay::Create with this description: null when the window or its swapchain could not be made.
    // GUI thread.
    [[nodiscard]] std::unique_ptr<GfxOutput> Create(VulkanDevice& device) override;

    // The present-mode preference and surface formats, as the window's swapchains take them.
    [[nodiscard]] SwapChainSettings GetSwapChainSettings() const;

    // The monitor the description was made for; only informational, as the window takes the scale of the monitor
    // its bounds overlap most.
    GfxDisplay display;
    String title = "Display Output";
    // The client area in virtual-desktop pixels.
    GfxRect bounds;
    GfxColour backgroundColour;
    // A window with the window manager's frame; otherwise a borderless one.
    bool framed = false;
    bool alwaysOnTop = false;
    // The present-mode preference and the preferred surface formats (best first) start as the swapchain's own
    // defaults: Fifo, and A2B10G10R10 with sRGB non-linear.
    bool waitForVerticalBlank = SwapChainPresentModePreference().waitForVerticalBlank;
    bool tearFree = SwapChainPresentModePreference().tearFree;
    std::vector<vk::SurfaceFormatKHR> surfaceFormats = SwapChainSettings().surfaceFormats;
    // The X window the output window is created in (the GUI passes its own, so the output sits inside it); 0 for
    // the root window.
    unsigned long parentWindow = 0;
    // The X display the window is opened on, and whose monitors decide its scale; empty for $DISPLAY.
    String displayName;
};

} // namespace orle
