/*
 * Turns the devices a GfxDisplaySource reports into sorted GfxDisplay records. Each device on the
 * desktop that has a monitor handle yields one record, filled from the device, its first active
 * monitor, its display mode, and the monitor's rectangles and DPI. The list is then ordered by
 * IsListedBefore. The parameterless overload runs the same path over a freshly made X11 source.
 */
#include "Window/GfxDisplay.h"

#include "Window/GfxDisplaySource.h"
#include "Window/GfxDisplaySourceX11.h"

#include <algorithm>
#include <string_view>

namespace orle
{

namespace
{

// The prefix of display device names ("\\.\DISPLAY1").
constexpr std::string_view kDevicePrefix = "\\\\.\\";

// What follows the first "\\.\" of a device name; empty when it has none.
String GetShortDeviceName(const String& name)
{
    // The prefix may sit anywhere in the name: "\\.\DISPLAY1" gives "DISPLAY1", "ab\\.\X" gives
    // "X", and a name without it gives an empty string.
    const size_t prefix = name.find(kDevicePrefix);
    if(prefix == std::string::npos)
    {
        return String();
    }
    return String(name.substr(prefix + kDevicePrefix.size()));
}

String GetMonitorName(const GfxDisplaySource::Device& device)
{
    for(const GfxDisplaySource::Monitor& monitor : device.monitors)
    {
        if(monitor.active)
        {
            return monitor.description;
        }
    }
    return String("Default Monitor");
}

// Primary first, then by left edge, then by top edge.
bool IsListedBefore(const GfxDisplay& a, const GfxDisplay& b)
{
    if(a.primary != b.primary)
    {
        return a.primary;
    }
    if(a.bounds.left != b.bounds.left)
    {
        return a.bounds.left < b.bounds.left;
    }
    return a.bounds.top < b.bounds.top;
}

} // namespace

std::vector<GfxDisplay> EnumerateDisplays(GfxDisplaySource& source)
{
    std::vector<GfxDisplay> displays;
    for(const GfxDisplaySource::Device& device : source.GetDevices())
    {
        // A skipped device leaves no record, so the list can be shorter than the device list, or
        // empty.
        if(!device.attachedToDesktop || device.mirroringDriver || !device.monitorHandle)
        {
            continue;
        }
        const GfxDisplaySource::MonitorHandle& monitor = *device.monitorHandle;
        // A missing mode falls back to a default DisplayMode, so the refresh rate and size fields
        // are still filled.
        const GfxDisplaySource::DisplayMode mode = device.mode.value_or(GfxDisplaySource::DisplayMode());

        GfxDisplay& display = displays.emplace_back();
        display.primary = device.primary;
        display.deviceName = GetShortDeviceName(device.name);
        display.monitorName = GetMonitorName(device);
        display.adapterName = device.description;
        display.adapterKey = device.key;
        display.refreshRate = mode.frequency;
        display.workArea = monitor.workRect;
        display.bounds = monitor.monitorRect;
        display.width = mode.width;
        display.height = mode.height;
        // An unknown DPI counts as 96 and gives scale 1.0; an effective DPI of 144 gives 1.5.
        display.scale = monitor.effectiveDpi.value_or(96.0f) / 96.0f;
    }
    std::sort(displays.begin(), displays.end(), IsListedBefore);
    return displays;
}

std::vector<GfxDisplay> EnumerateDisplays()
{
    GfxDisplaySourceX11 source;
    return EnumerateDisplays(source);
}

} // namespace orle
