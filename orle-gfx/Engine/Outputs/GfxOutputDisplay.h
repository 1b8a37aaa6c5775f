#pragma once

#include "Core/Logger.h"
#include "Core/ObserverTimer.h"
#include "Core/RecursiveLock.h"
#include "Engine/Outputs/GfxOutput.h"
#include "Engine/Outputs/GfxOutputCreateInfoDisplay.h"
#include "Engine/Outputs/GfxOutputImage.h"
#include "Window/GfxRect.h"
#include "Window/GfxWindowX11.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace orle
{

class GfxDisplaySource;
class VulkanDevice;
class VulkanSwapChain;

// A window on one of the user's monitors with a Vulkan swapchain for it: the output the GUI's Vulkan panels render
// into. The render thread acquires and presents it through the output manager; the GUI thread creates it, moves it
// (SetBounds, through the manager's VisitOutput), shows and hides its window and pumps the window's events.
//
// It survives the loss of its swapchain: when acquiring or presenting fails (the window was minimised, resized or
// lost its surface), it waits for the device to go idle, drops the swapchain and starts its retry timer, an
// ObserverTimer of interval 0 on the main thread's timer manager, so that every pump of the main thread (twice a
// second) tries to make a new one until one comes out; meanwhile Acquire yields no image. The timer runs exactly
// while there is no swapchain. Re-creations after creation are silent: they log into a logger with no level
// enabled, so that a drag that resizes the window at every step writes nothing.
//
// On X11 the window's stored bounds, which SetBounds compares against and GetWidth and GetHeight report, follow the
// server's reports: they change once the GUI thread pumped the window's events (GetWindow().Pump()), also after
// another client (the window manager, the user) resized the window.
//
// Owns its copy of the description, the window, the swapchain, the lock and the silent logger; points to the device,
// which outlives it. The lock keeps the GUI thread's replacement of the swapchain apart from the render thread's use
// of it; either side may wait for the device to go idle while holding it. Create, SetBounds, the timer callback and
// the destructor run on the GUI thread (the main thread of MainThread) and stop the process elsewhere, a programming
// error; Acquire and Present run on the render thread; GetWidth and GetHeight on any thread (they read the window's
// bounds, which only the GUI thread writes).
class GfxOutputDisplay final : public GfxOutput, public ObserverTimer
{
public:
    // The window is placed with the bounds of the description and takes the DPI of the monitor of the X display
    // that shares the largest area with them (scale 1 when the display lists no monitor); it is shown once it has
    // a swapchain. Null when the window or its swapchain could not be made (both log why).
    [[nodiscard]] static std::unique_ptr<GfxOutputDisplay> Create(VulkanDevice& device,
                                                                  const GfxOutputCreateInfoDisplay& createInfo);
    // As above, with the monitors of `displays` deciding the window's DPI.
    [[nodiscard]] static std::unique_ptr<GfxOutputDisplay>
    Create(VulkanDevice& device, const GfxOutputCreateInfoDisplay& createInfo, GfxDisplaySource& displays);

    // Stops the retry timer, then destroys the swapchain (which waits for the device to go idle) and the window.
    ~GfxOutputDisplay() override;

    // The swapchain's next image, to be left in VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, with the window's DPI / 96 as the
    // scale; not valid while there is no swapchain or after the acquisition failed.
    [[nodiscard]] GfxOutputImage Acquire() override;
    // Presents the acquired image when frameRendered is set; otherwise it stays acquired for the next frame.
    void Present(bool frameRendered) override;
    // The window's client size, wrapped to 16 bits.
    [[nodiscard]] uint16_t GetWidth() const override;
    [[nodiscard]] uint16_t GetHeight() const override;
    // Changes with every expose, map and size change of the window and every new swapchain.
    [[nodiscard]] uint64_t GetRevision() const override;

    // The manager deferred the output's deletion: the window is hidden and moved out of its parent window to the
    // root window, so that it still exists when the output is deleted, even if the parent window was destroyed
    // meanwhile (X destroys a window's children with it). GUI thread.
    void Retire() override;

    // Moves and resizes the window. A move keeps the swapchain; a size change replaces it at once, unless a frame
    // has an image of it acquired: that swapchain is kept until acquiring or presenting reports it out of date, or
    // until the next size change.
    void SetBounds(const GfxRect& bounds);

    // The window, for showing, hiding and pumping its events. GUI thread.
    [[nodiscard]] GfxWindowX11& GetWindow() { return *m_window; }
    [[nodiscard]] const GfxWindowX11& GetWindow() const { return *m_window; }

    // The description the output was made from.
    [[nodiscard]] const GfxOutputCreateInfoDisplay& GetSettings() const { return m_settings; }

    // True while the output has a swapchain (and the retry timer does not run).
    [[nodiscard]] bool HasSwapChain();
    // How many swapchains the output has made since its creation; a new value means the swapchain was replaced.
    [[nodiscard]] uint64_t GetCreatedSwapChainCount();

    // The retry step: tries to make a swapchain and stops the timer once one came out. GUI thread, from the main
    // thread's timer manager.
    void OnTimer() override;

private:
    GfxOutputDisplay(VulkanDevice& device, const GfxOutputCreateInfoDisplay& settings);

    // Lock held: makes a swapchain for the window, logging into `logger`. False when none came out.
    [[nodiscard]] bool CreateSwapChain(Logger& logger);
    // Lock held: waits for the device to go idle, destroys the swapchain and (re)starts the retry timer.
    void DropSwapChain();
    // Lock held: stops the retry timer if it runs and starts it again.
    void RestartRetryTimer();

    VulkanDevice* m_device; // not owned
    const GfxOutputCreateInfoDisplay m_settings;
    std::unique_ptr<GfxWindowX11> m_window;
    // Guards m_swapChain, m_createdSwapChains and the retry timer's registration.
    RecursiveLock m_lock{"GfxOutputDisplay::SwapChain"};
    // Has no level enabled and no writer. A swapchain keeps the logger it was made with for its own later
    // messages, so the logger of the silent re-creations lives as long as the output.
    Logger m_silentLogger;
    std::unique_ptr<VulkanSwapChain> m_swapChain;
    std::atomic<uint64_t> m_createdSwapChains{0};
};

} // namespace orle
