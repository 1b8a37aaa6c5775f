#pragma once

#include "Core/String.h"
#include "Vulkan/NativeWindowHandle.h"
#include "Vulkan/VulkanSwapChain.h"
#include "Window/GfxRect.h"

#include <cstdint>
#include <memory>

namespace orle
{

class Logger;
class VulkanDevice;

// The colour a window shows where nothing has been rendered yet.
struct GfxColour
{
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    bool operator==(const GfxColour&) const = default;
};

// A window an output renders into, as the engine sees it whatever the platform: its client area in virtual-desktop
// pixels, title, border, DPI and background colour, and the operations the output needs. The platform class keeps
// the stored bounds in step with the native window and creates the swapchain for its native handle. Used on the GUI
// thread only; the render thread touches only the swapchain made from it.
class GfxWindow
{
public:
    // A window without a native window yet; not minimized, black. `dpi` is the scale of the display the window
    // is placed on times 96.
    GfxWindow(const GfxRect& bounds, String title, bool borderless, float dpi);
    virtual ~GfxWindow();

    GfxWindow(const GfxWindow&) = delete;
    GfxWindow& operator=(const GfxWindow&) = delete;

    // A swapchain for the native window, or null without one (never created, or destroyed since) and after a
    // logged failure. The swapchain must go before the window does.
    [[nodiscard]] virtual std::unique_ptr<VulkanSwapChain> CreateSwapChain(Logger& logger, VulkanDevice& device,
                                                                           const SwapChainSettings& settings) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void SetTitle(const String& title);
    virtual void SetBorderless(bool borderless);
    // Moves and resizes the native window; the stored bounds follow once the window system reports the change.
    virtual void SetBounds(const GfxRect& bounds) = 0;
    virtual void SetAlwaysOnTop(bool alwaysOnTop) = 0;
    virtual void SetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue);
    // An invalid handle without a native window.
    [[nodiscard]] virtual NativeWindowHandle GetNativeHandle() const = 0;

    [[nodiscard]] const GfxRect& GetBounds() const { return m_bounds; }
    [[nodiscard]] const String& GetTitle() const { return m_title; }
    [[nodiscard]] bool IsBorderless() const { return m_borderless; }
    [[nodiscard]] bool IsMinimized() const { return m_minimized; }
    [[nodiscard]] float GetDpi() const { return m_dpi; }
    [[nodiscard]] const GfxColour& GetBackgroundColour() const { return m_backgroundColour; }

protected:
    GfxRect m_bounds;
    String m_title;
    bool m_borderless;
    bool m_minimized = false;
    float m_dpi;
    GfxColour m_backgroundColour;
};

} // namespace orle
