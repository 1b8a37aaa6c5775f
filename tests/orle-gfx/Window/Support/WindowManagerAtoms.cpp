/*
 * Creates the listed window manager atoms on the named display through a short-lived connection;
 * returns false if the display cannot be opened or any interning returns None.
 */
#include "Support/WindowManagerAtoms.h"

#include <X11/Xlib.h>

namespace orle::window_test
{

bool InternWindowManagerAtoms(const std::string& displayName)
{
    ::Display* display = XOpenDisplay(displayName.c_str());
    if(display == nullptr)
    {
        return false;
    }
    bool interned = true;
    for(const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
    {
        // XInternAtom runs before the && so that one failed atom does not skip the atoms after it.
        interned = XInternAtom(display, name, False) != None && interned;
    }
    XCloseDisplay(display);
    return interned;
}

} // namespace orle::window_test
