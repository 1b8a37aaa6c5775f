#pragma once

#include "Core/String.h"
#include "Window/GfxDisplaySource.h"

#include <optional>
#include <utility>
#include <vector>

namespace orle
{

// The display devices of an X server, read through RandR 1.5: one attached device per active RandR monitor, so that
// monitors a user defined with xrandr --setmonitor appear as they are set.
//
// Per monitor: the device name is "\\.\" and the monitor's name (EnumerateDisplays keeps the name); the primary
// flag is RandR's, and the first monitor counts as primary when none is marked (bare servers such as Xvfb mark
// none); the attached monitor is the first RandR output, named as RandR names it, or none for a monitor without
// outputs; the adapter is the RandR provider that owns that output (else the first provider, else unnamed); the mode
// is the monitor's size in pixels and the rate of its output's CRTC mode (0 when the mode has no timings, as on
// Xvfb); the work area is the first desktop's _NET_WORKAREA clipped to the monitor, else the monitor's rectangle; the
// DPI is the Xft.dpi resource, the same for every monitor, absent when unset. The adapter key stays empty.
//
// Holds only the display name: every GetDevices opens a connection of its own and closes it before returning, so
// nothing is cached and monitor changes show on the next call. The source only reads from the server. While it
// runs it replaces the process's Xlib error handler, so that a failing request leaves a default instead of ending
// the process (errors of other connections go on to the previous handler, which it puts back afterwards). That
// handler is process-wide, so GetDevices runs on the main (GUI) thread only and stops the process elsewhere.
class GfxDisplaySourceX11 : public GfxDisplaySource
{
public:
    // The display named by $DISPLAY.
    GfxDisplaySourceX11() = default;
    // A named display, such as ":1".
    explicit GfxDisplaySourceX11(String displayName)
        : m_displayName(std::move(displayName))
    {
    }

    // Empty when the display cannot be opened or lacks RandR 1.5.
    [[nodiscard]] std::vector<Device> GetDevices() override;

private:
    std::optional<String> m_displayName;
};

} // namespace orle
