#pragma once

#include "Core/String.h"
#include "Window/GfxRect.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orle
{

// Where EnumerateDisplays learns about the monitors: the raw display-device records of the windowing system, before
// any selection, naming or ordering. Keeping those rules out of the sources lets them run unchanged on every system
// and on the fakes of the tests; a source only translates what its system reports into these records.
//
// The records follow the model of a desktop made of display devices (one per output of an adapter), each with the
// monitors attached to it and, when the device is part of the desktop, a monitor handle found by the device's name
// that gives the monitor's rectangles and DPI. A source of a system without some of these facts leaves them at the
// documented defaults.
//
// Implementations say which thread may call them; EnumerateDisplays calls GetDevices once per enumeration.
class GfxDisplaySource
{
public:
    // A monitor attached to a display device.
    struct Monitor
    {
        String description;
        // Only an active monitor names its device's display.
        bool active = false;
    };

    // The display device's current display mode.
    struct DisplayMode
    {
        uint32_t width = 0;
        uint32_t height = 0;
        // In hertz; 0 when unknown.
        uint32_t frequency = 0;
    };

    // What the desktop reports about the monitor registered under a device's name.
    struct MonitorHandle
    {
        // The monitor's rectangle and its work area, in virtual-desktop pixels.
        GfxRect monitorRect;
        GfxRect workRect;
        // The effective horizontal DPI; absent when the system does not tell, which counts as 96.
        std::optional<float> effectiveDpi;
    };

    struct Device
    {
        // The device's system name; the display record keeps what follows its first "\\.\" (four characters).
        String name;
        // The adapter's name and the key of its settings (empty when the system has none).
        String description;
        String key;
        // State flags: part of the desktop, a mirroring pseudo-device, the desktop's primary device.
        bool attachedToDesktop = false;
        bool mirroringDriver = false;
        bool primary = false;
        // The attached monitors in the system's order.
        std::vector<Monitor> monitors;
        // Absent when the desktop has no monitor under the device's name: such a device is not listed.
        std::optional<MonitorHandle> monitorHandle;
        // Absent when no mode could be read: the record's resolution and refresh rate are then zero.
        std::optional<DisplayMode> mode;
    };

    virtual ~GfxDisplaySource() = default;

    // Every display device of the system in its own order, asked afresh; empty when the system cannot be reached.
    [[nodiscard]] virtual std::vector<Device> GetDevices() = 0;
};

} // namespace orle
