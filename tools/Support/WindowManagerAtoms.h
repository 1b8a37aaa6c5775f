#pragma once

#include <memory>

namespace orle
{

// A connection to the X server that has interned the window manager's atoms and stays open while the tool runs.
// JUCE takes those atoms only when they exist and sets its window properties with them unchecked; on a bare server
// without a window manager (Xvfb under xvfb-run) the first such property is refused with BadAtom and Xlib's default
// handler ends the process. Keeping this connection open also keeps a server started without -noreset from
// resetting, and so forgetting the atoms, between the connections. Made and dropped on the main thread.
class WindowManagerAtoms
{
public:
    // Null when the display named by DISPLAY cannot be opened.
    [[nodiscard]] static std::unique_ptr<WindowManagerAtoms> Intern();
    ~WindowManagerAtoms();

    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

private:
    explicit WindowManagerAtoms(void* display)
        : m_display(display)
    {
    }

    void* m_display; // the Xlib Display, kept opaque so Xlib's macros stay out of the JUCE code
};

} // namespace orle
