#pragma once

struct _XDisplay;

namespace orle
{

// What identifies a native window to Vulkan on X11: the Xlib connection the window was created on and the window's
// XID. Kept free of the Xlib headers, whose macros would reach every file that includes this one. Both must stay
// valid as long as a surface made for the window exists.
struct NativeWindowHandle
{
    _XDisplay* display = nullptr;
    unsigned long window = 0;

    [[nodiscard]] bool IsValid() const { return display != nullptr && window != 0; }
};

} // namespace orle
