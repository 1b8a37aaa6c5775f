#pragma once

#include "Window/GfxWindow.h"

#include <atomic>
#include <cstdint>

struct _XDisplay;
union _XEvent;

namespace orle
{

// The output window on X11: an InputOutput window of the default visual, created unmapped as a child of a parent
// window (the GUI's own, so that it sits over a panel) or of the root window.
//
// Each window has its own Xlib connection, opened after XInitThreads because the Vulkan driver presents through it
// from the render thread. The GUI thread calls Pump to handle the window's events: moves and resizes update the
// stored bounds (kept in virtual-desktop coordinates, that is the root window's), the iconic state sets and clears
// minimized, the window manager's close request destroys the native window. X errors are logged instead of ending
// the process.
//
// X has no zero-sized windows: a zero width or height is made 1 on the server while the stored bounds keep 0.
// With a parent the window takes no input (an empty input shape), so clicks reach the parent underneath.
//
// The server destroys the window with its parent; the DestroyNotify that reports it makes the window forget its
// handle, and destruction reads the events still queued first, so that it never destroys a window that is gone.
//
// Owns its connection and native window; any swapchain made from it must be destroyed first. GUI thread only.
class GfxWindowX11 : public GfxWindow
{
public:
    GfxWindowX11(const GfxRect& bounds, String title, bool borderless, float dpi);
    ~GfxWindowX11() override;

    // Opens the connection to `displayName` (null: $DISPLAY) and creates the native window, hidden, with a black
    // background, as a child of `parent` (0: the root window). True when a native window exists afterwards.
    [[nodiscard]] bool Create(unsigned long parent, const char* displayName = nullptr);

    [[nodiscard]] std::unique_ptr<VulkanSwapChain> CreateSwapChain(Logger& logger, VulkanDevice& device,
                                                                   const SwapChainSettings& settings) override;
    void Show() override;
    void Hide() override;
    void SetTitle(const String& title) override;
    void SetBorderless(bool borderless) override;
    void SetBounds(const GfxRect& bounds) override;
    void SetAlwaysOnTop(bool alwaysOnTop) override;
    void SetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue) override;
    [[nodiscard]] NativeWindowHandle GetNativeHandle() const override;

    // Handles every event that has arrived for the window. GUI thread, from its event loop.
    void Pump();
    // Waits until the server has handled every request of the window's connection, so that the events they caused
    // (the configuration after a move) are there for the next Pump.
    void Sync();

    // Hides the window and moves it out of its parent to the root window, where it keeps its place on the screen.
    // X destroys a window's children with it: an output about to be deleted detaches its window first, so that the
    // parent (the GUI's window) may close before the deletion. Nothing for a window without parent.
    void DetachFromParent();

    // The window moved to a monitor of another DPI: it takes the suggested rectangle and the new DPI (the low 16
    // bits of `dpi`), so its output's scale becomes dpi / 96.
    void OnDpiChanged(uint32_t dpi, const GfxRect& suggested);

    // "orleWindowClass" followed by the milliseconds since boot of the first call; the same for every window of the
    // process, set as the windows' WM_CLASS.
    [[nodiscard]] static const String& GetWindowClassName();

    // A number that changes whenever the window's content was lost or its size changed: every expose, map and
    // resize the window's events reported. Any thread (the render thread compares it between frames).
    [[nodiscard]] uint64_t GetRevision() const { return m_revision.load(); }

    [[nodiscard]] _XDisplay* GetDisplay() const { return m_display; }
    // The file descriptor of the window's connection, which becomes readable when events arrive, for the GUI's event
    // loop to wait on; -1 without a connection.
    [[nodiscard]] int GetConnectionNumber() const;
    [[nodiscard]] unsigned long GetParent() const { return m_parent; }

private:
    void HandleEvent(const _XEvent& event);
    void UpdatePosition();
    void UpdateSize();
    void UpdateMinimized();
    void DestroyNativeWindow();
    // Moves and resizes the native window to a rectangle in virtual-desktop coordinates.
    void PlaceWindow(const GfxRect& bounds);
    void ApplyBorderHints();
    [[nodiscard]] unsigned long InternAtom(const char* name) const;

    _XDisplay* m_display = nullptr; // owned
    unsigned long m_window = 0;     // owned; 0 before creation and after the native window was destroyed
    unsigned long m_parent = 0;     // the parent given to Create, or the root window
    bool m_hasParent = false;
    bool m_mapped = false;
    bool m_alwaysOnTop = false;
    // The last size asked of the server had a zero width or height, which the server holds as 1.
    bool m_zeroWidth = false;
    bool m_zeroHeight = false;
    std::atomic<uint64_t> m_revision{0};
};

} // namespace orle
