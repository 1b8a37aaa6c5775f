#include "Window/GfxDisplaySourceX11.h"

#include "Core/Assert.h"
#include "Core/MainThread.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <type_traits>

namespace orle
{

namespace
{

// Owners of what Xlib and libXrandr hand out, each freed by its own function.
struct CloseDisplay
{
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct FreeMonitors
{
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};
struct FreeScreenResources
{
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct FreeProviderResources
{
    void operator()(XRRProviderResources* resources) const { XRRFreeProviderResources(resources); }
};
struct FreeProviderInfo
{
    void operator()(XRRProviderInfo* info) const { XRRFreeProviderInfo(info); }
};
struct FreeOutputInfo
{
    void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct FreeCrtcInfo
{
    void operator()(XRRCrtcInfo* info) const { XRRFreeCrtcInfo(info); }
};
struct FreeXMemory
{
    void operator()(void* memory) const { XFree(memory); }
};
struct DestroyDatabase
{
    void operator()(XrmDatabase database) const { XrmDestroyDatabase(database); }
};

using DisplayConnection = std::unique_ptr<Display, CloseDisplay>;
using MonitorList = std::unique_ptr<XRRMonitorInfo, FreeMonitors>;
using ScreenResources = std::unique_ptr<XRRScreenResources, FreeScreenResources>;
using ProviderResources = std::unique_ptr<XRRProviderResources, FreeProviderResources>;
using ProviderInfo = std::unique_ptr<XRRProviderInfo, FreeProviderInfo>;
using OutputInfo = std::unique_ptr<XRROutputInfo, FreeOutputInfo>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, FreeCrtcInfo>;
using XText = std::unique_ptr<char, FreeXMemory>;
using XData = std::unique_ptr<unsigned char, FreeXMemory>;
using ResourceDatabase = std::unique_ptr<std::remove_pointer_t<XrmDatabase>, DestroyDatabase>;

// Xlib's default error handler prints the error and ends the process, and replies that fail (an output or CRTC
// removed between two requests, a server without some RandR part) reach it. While a trap stands, errors of its
// connection are dropped: the failed call returns null or an error status, and the source falls back to its
// default. Errors of other connections go on to the handler that was installed before. The handler is one
// process-wide function pointer, hence the static state; only the main thread sets traps.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display)
        : m_display(display)
    {
        s_display = display;
        s_previousHandler = XSetErrorHandler(&ErrorTrap::Handle);
    }

    ~ErrorTrap()
    {
        // Errors of requests still in flight arrive during the round trip, while the trap still catches them.
        XSync(m_display, False);
        XSetErrorHandler(s_previousHandler);
        s_previousHandler = nullptr;
        s_display = nullptr;
    }

    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    static int Handle(Display* display, XErrorEvent* error)
    {
        if(display == s_display || s_previousHandler == nullptr)
        {
            return 0;
        }
        return s_previousHandler(display, error);
    }

    Display* m_display; // not owned
    static inline Display* s_display = nullptr;
    static inline XErrorHandler s_previousHandler = nullptr;
};

// RandR monitors arrived in version 1.5.
bool HasMonitorsExtension(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if(!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor))
    {
        return false;
    }
    return major > 1 || (major == 1 && minor >= 5);
}

String GetAtomName(Display* display, Atom atom)
{
    if(atom == None)
    {
        return String();
    }
    const XText name(XGetAtomName(display, atom));
    return String::FromUTF8(name.get());
}

// A RandR provider (a GPU, in practice) and the outputs it drives.
struct Provider
{
    String name;
    std::vector<RROutput> outputs;
};

std::vector<Provider> ReadProviders(Display* display, Window root, XRRScreenResources* resources)
{
    std::vector<Provider> providers;
    if(resources == nullptr)
    {
        return providers;
    }
    const ProviderResources providerResources(XRRGetProviderResources(display, root));
    if(!providerResources)
    {
        return providers;
    }
    for(int i = 0; i < providerResources->nproviders; ++i)
    {
        const ProviderInfo info(XRRGetProviderInfo(display, resources, providerResources->providers[i]));
        if(!info)
        {
            continue;
        }
        Provider& provider = providers.emplace_back();
        provider.name = String(std::string_view(info->name, size_t(std::max(info->nameLen, 0))));
        provider.outputs.assign(info->outputs, info->outputs + std::max(info->noutputs, 0));
    }
    return providers;
}

// The provider that drives the output, else the first one (a monitor without outputs still sits on a GPU, and most
// machines have one).
String GetAdapterName(const std::vector<Provider>& providers, RROutput output)
{
    for(const Provider& provider : providers)
    {
        if(std::find(provider.outputs.begin(), provider.outputs.end(), output) != provider.outputs.end())
        {
            return provider.name;
        }
    }
    return providers.empty() ? String() : providers.front().name;
}

// The vertical refresh rate of the CRTC the output shows, rounded to hertz; 0 when the output has no CRTC or the
// mode carries no timings. Double-scan modes draw each line twice and interlaced modes show half the lines per
// field, as xrandr counts them.
uint32_t GetRefreshRate(Display* display, XRRScreenResources* resources, const XRROutputInfo& output)
{
    if(output.crtc == None)
    {
        return 0;
    }
    const CrtcInfo crtc(XRRGetCrtcInfo(display, resources, output.crtc));
    if(!crtc || crtc->mode == None)
    {
        return 0;
    }
    for(int i = 0; i < resources->nmode; ++i)
    {
        const XRRModeInfo& mode = resources->modes[i];
        if(mode.id != crtc->mode)
        {
            continue;
        }
        double verticalTotal = double(mode.vTotal);
        if((mode.modeFlags & RR_DoubleScan) != 0)
        {
            verticalTotal *= 2.0;
        }
        if((mode.modeFlags & RR_Interlace) != 0)
        {
            verticalTotal /= 2.0;
        }
        if(mode.hTotal == 0 || verticalTotal <= 0.0)
        {
            return 0;
        }
        return uint32_t(std::lround(double(mode.dotClock) / (double(mode.hTotal) * verticalTotal)));
    }
    return 0;
}

// The work area of the first desktop that the window manager publishes on the root window; absent without one.
std::optional<GfxRect> ReadWorkArea(Display* display, Window root)
{
    // Only an existing atom is looked up: interning a new one would write to the server.
    const Atom workAreaAtom = XInternAtom(display, "_NET_WORKAREA", True);
    if(workAreaAtom == None)
    {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long itemCount = 0;
    unsigned long bytesAfter = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, root, workAreaAtom, 0, 4, False, XA_CARDINAL, &type, &format,
                                          &itemCount, &bytesAfter, &data);
    const XData owner(data);
    if(status != Success || type != XA_CARDINAL || format != 32 || itemCount < 4 || data == nullptr)
    {
        return std::nullopt;
    }
    // Xlib returns 32-bit items as longs.
    const long* values = reinterpret_cast<const long*>(data);
    GfxRect area;
    area.left = int32_t(values[0]);
    area.top = int32_t(values[1]);
    area.right = int32_t(values[0] + values[2]);
    area.bottom = int32_t(values[1] + values[3]);
    return area;
}

// The part of the work area on the monitor; the monitor itself when they do not meet.
GfxRect ClipWorkArea(const GfxRect& workArea, const GfxRect& bounds)
{
    GfxRect clipped;
    clipped.left = std::max(workArea.left, bounds.left);
    clipped.top = std::max(workArea.top, bounds.top);
    clipped.right = std::min(workArea.right, bounds.right);
    clipped.bottom = std::min(workArea.bottom, bounds.bottom);
    if(clipped.right <= clipped.left || clipped.bottom <= clipped.top)
    {
        return bounds;
    }
    return clipped;
}

// The Xft.dpi resource of the RESOURCE_MANAGER property as the connection read it when it opened; absent when unset
// or not a positive number.
std::optional<float> ReadXftDpi(Display* display)
{
    const char* resources = XResourceManagerString(display);
    if(resources == nullptr)
    {
        return std::nullopt;
    }
    XrmInitialize();
    const ResourceDatabase database(XrmGetStringDatabase(resources));
    if(!database)
    {
        return std::nullopt;
    }
    char* type = nullptr;
    XrmValue value{};
    if(!XrmGetResource(database.get(), "Xft.dpi", "Xft.Dpi", &type, &value) || value.addr == nullptr)
    {
        return std::nullopt;
    }
    // The value is NUL-terminated text; atof semantics skip leading blanks.
    const double dpi = String::FromUTF8(value.addr).ToDouble();
    if(!(dpi > 0.0))
    {
        return std::nullopt;
    }
    return float(dpi);
}

} // namespace

std::vector<GfxDisplaySource::Device> GfxDisplaySourceX11::GetDevices()
{
    // The error trap swaps the process-wide Xlib error handler.
    Require(MainThread::GetInstance().IsMainThread(),
            "orle::GfxDisplaySourceX11::GetDevices runs on the main thread only");
    std::vector<Device> devices;
    const DisplayConnection display(XOpenDisplay(m_displayName ? m_displayName->c_str() : nullptr));
    if(!display)
    {
        return devices;
    }
    const ErrorTrap trap(display.get());
    if(!HasMonitorsExtension(display.get()))
    {
        return devices;
    }
    const Window root = DefaultRootWindow(display.get());
    int monitorCount = 0;
    const MonitorList monitors(XRRGetMonitors(display.get(), root, True, &monitorCount));
    if(!monitors || monitorCount <= 0)
    {
        return devices;
    }
    // The current configuration only: XRRGetScreenResources would make the server probe its outputs again.
    const ScreenResources resources(XRRGetScreenResourcesCurrent(display.get(), root));
    const std::vector<Provider> providers = ReadProviders(display.get(), root, resources.get());
    const std::optional<GfxRect> workArea = ReadWorkArea(display.get(), root);
    const std::optional<float> dpi = ReadXftDpi(display.get());

    const XRRMonitorInfo* monitorsBegin = monitors.get();
    const bool anyPrimary = std::any_of(monitorsBegin, monitorsBegin + monitorCount,
                                        [](const XRRMonitorInfo& monitor) { return monitor.primary != 0; });
    for(int i = 0; i < monitorCount; ++i)
    {
        const XRRMonitorInfo& monitor = monitors.get()[i];
        Device& device = devices.emplace_back();
        device.name = String("\\\\.\\").Append(GetAtomName(display.get(), monitor.name));
        device.attachedToDesktop = true;
        device.primary = anyPrimary ? monitor.primary != 0 : i == 0;

        const RROutput firstOutput = monitor.noutput > 0 ? monitor.outputs[0] : None;
        device.description = GetAdapterName(providers, firstOutput);
        OutputInfo output;
        if(resources && firstOutput != None)
        {
            output.reset(XRRGetOutputInfo(display.get(), resources.get(), firstOutput));
        }
        if(output)
        {
            device.monitors.push_back(
                {String(std::string_view(output->name, size_t(std::max(output->nameLen, 0)))), true});
        }

        DisplayMode mode;
        mode.width = uint32_t(std::max(monitor.width, 0));
        mode.height = uint32_t(std::max(monitor.height, 0));
        mode.frequency = output ? GetRefreshRate(display.get(), resources.get(), *output) : 0;
        device.mode = mode;

        MonitorHandle handle;
        handle.monitorRect = {monitor.x, monitor.y, monitor.x + int32_t(mode.width), monitor.y + int32_t(mode.height)};
        handle.workRect = workArea ? ClipWorkArea(*workArea, handle.monitorRect) : handle.monitorRect;
        handle.effectiveDpi = dpi;
        device.monitorHandle = handle;
    }
    return devices;
}

} // namespace orle
