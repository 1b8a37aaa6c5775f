/*
 * Opens a connection on DISPLAY, interns the window manager's atoms with creation allowed, and
 * keeps that connection open until the object is destroyed.
 */
#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace orle
{

std::unique_ptr<WindowManagerAtoms> WindowManagerAtoms::Intern()
{
    ::Display* display = XOpenDisplay(nullptr);
    if(display == nullptr)
    {
        std::fprintf(stderr, "orle::WindowManagerAtoms::Intern: cannot open the display\n");
        return nullptr;
    }
    for(const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
    {
        XInternAtom(display, name, False);
    }
    // Waits until the server has created every atom before the object is handed out.
    XSync(display, False);
    return std::unique_ptr<WindowManagerAtoms>(new WindowManagerAtoms(display));
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    XCloseDisplay(static_cast<::Display*>(m_display));
}

} // namespace orle
