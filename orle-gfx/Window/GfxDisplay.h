#pragma once

#include "Core/String.h"
#include "Window/GfxRect.h"

#include <cstdint>
#include <vector>

namespace orle
{

class GfxDisplaySource;

// One monitor of the desktop, as the display outputs list them: one output per record, and a new window takes the
// scale of the record it overlaps most. A plain value: it owns its texts and shares nothing, so any thread may copy
// it, although the records are made on the GUI thread.
struct GfxDisplay
{
    // The desktop's primary monitor; exactly one record of a list carries it when the desktop names one.
    bool primary = false;
    // The display device's name without its "\\.\" prefix ("DISPLAY1"; on X11 the RandR monitor's name, "DP-1").
    String deviceName;
    // The first active monitor of the device ("Default Monitor" when the device reports none).
    String monitorName;
    // The graphics adapter driving the device; empty when the system does not tell.
    String adapterName;
    // Where the system keeps the adapter's settings; empty on X11, which has no such key.
    String adapterKey;
    // In hertz; 0 when the display mode does not tell.
    uint32_t refreshRate = 0;
    // The monitor's rectangle without the panels and task bars docked on it.
    GfxRect workArea;
    GfxRect bounds;
    // The display mode's size in pixels, which differs from the bounds where the desktop scales the monitor.
    uint32_t width = 0;
    uint32_t height = 0;
    // The monitor's effective DPI divided by 96.
    float scale = 1.0f;

    bool operator==(const GfxDisplay&) const = default;
};

// The monitors the source reports, primary first, then from left to right and, at one left edge, from top to bottom.
// Display devices that are not part of the desktop (detached, mirroring drivers) or that have no monitor on the
// desktop are left out. The order of records that agree on primary, left and top is not defined. Logs nothing.
[[nodiscard]] std::vector<GfxDisplay> EnumerateDisplays(GfxDisplaySource& source);

// The monitors of the X display named by $DISPLAY, asked afresh over a connection of its own on every call; empty when
// there is no display or it lacks RandR 1.5. Called on the GUI thread (see GfxDisplaySourceX11).
[[nodiscard]] std::vector<GfxDisplay> EnumerateDisplays();

} // namespace orle
