#include "Window/GfxWindowX11.h"

#include "Core/Logger.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <time.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace orle
{

namespace
{

// Property values of the window manager conventions the window speaks.
constexpr long kWmStateIconic = 3;
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
constexpr unsigned long kMotifHintsDecorations = 1UL << 1;

// Xlib ends the process on an X error unless a handler says otherwise; a failed request of one window must not take
// the profiler down, so it is logged and the caller carries on.
int LogXError(Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    Logger::GetInstance().Log(LogLevel::ERRR, "X error: ", static_cast<const char*>(text), " (request ",
                              uint32_t(error->request_code), ".", uint32_t(error->minor_code), ", resource ",
                              uint64_t(error->resourceid), ")");
    return 0;
}

// Xlib must be made thread-safe before the first connection is opened, and the error handler is the process's.
void PrepareXlib()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       XInitThreads();
                       XSetErrorHandler(&LogXError);
                   });
}

[[nodiscard]] uint64_t MillisecondsSinceBoot()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// The pixel value of a colour in a TrueColor visual, built from the visual's channel masks.
[[nodiscard]] unsigned long ColourPixel(const Visual* visual, const GfxColour& colour)
{
    const auto channel = [](unsigned long mask, uint8_t value)
    {
        if(mask == 0)
        {
            return 0UL;
        }
        unsigned long shift = 0;
        while(((mask >> shift) & 1) == 0)
        {
            ++shift;
        }
        const unsigned long bits = mask >> shift;
        return ((static_cast<unsigned long>(value) * bits + 127) / 255) << shift;
    };
    return channel(visual->red_mask, colour.red) | channel(visual->green_mask, colour.green) |
           channel(visual->blue_mask, colour.blue);
}

// X carries sizes as 16 bits; the server holds a zero size as 1.
[[nodiscard]] unsigned int ServerSize(int64_t size)
{
    return unsigned(std::clamp<int64_t>(size, 1, 65535));
}

} // namespace

const String& GfxWindowX11::GetWindowClassName()
{
    static const String name("orleWindowClass" + std::to_string(MillisecondsSinceBoot()));
    return name;
}

GfxWindowX11::GfxWindowX11(const GfxRect& bounds, String title, bool borderless, float dpi)
    : GfxWindow(bounds, std::move(title), borderless, dpi)
{
}

GfxWindowX11::~GfxWindowX11()
{
    if(m_window != 0)
    {
        // The parent may have taken the window with it; a DestroyNotify already sent says so.
        Sync();
        Pump();
    }
    DestroyNativeWindow();
    if(m_display != nullptr)
    {
        XCloseDisplay(m_display);
    }
}

bool GfxWindowX11::Create(unsigned long parent, const char* displayName)
{
    const String& className = GetWindowClassName();
    if(m_display == nullptr)
    {
        PrepareXlib();
        m_display = XOpenDisplay(displayName);
        if(m_display == nullptr)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "Cannot open the X display '",
                                      displayName != nullptr ? displayName : "", "' for an output window.");
            return false;
        }
    }
    const Window root = DefaultRootWindow(m_display);
    m_hasParent = parent != 0;
    m_parent = m_hasParent ? parent : root;

    // Sizes wrap at 16 bits as the protocol carries them.
    const uint16_t width = uint16_t(m_bounds.right - m_bounds.left);
    const uint16_t height = uint16_t(m_bounds.bottom - m_bounds.top);
    m_zeroWidth = width == 0;
    m_zeroHeight = height == 0;
    int x = m_bounds.left;
    int y = m_bounds.top;
    if(m_hasParent)
    {
        Window child = 0;
        XTranslateCoordinates(m_display, root, m_parent, m_bounds.left, m_bounds.top, &x, &y, &child);
    }

    // The default visual, not the parent's: a parent of a 32-bit visual with alpha (JUCE gives one to windows that
    // are not opaque) would make the surface composite with alpha only, which the swapchain does not ask for. A
    // visual other than the parent's needs its own colormap and border pixel.
    const int screen = DefaultScreen(m_display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(m_display, screen);
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(m_display, screen);
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask | ExposureMask;
    m_window = XCreateWindow(m_display, m_parent, x, y, ServerSize(width), ServerSize(height), 0,
                             DefaultDepth(m_display, screen), InputOutput, DefaultVisual(m_display, screen),
                             CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    if(m_window == 0)
    {
        return false;
    }

    // The window manager's close button arrives as a WM_DELETE_WINDOW message instead of ending the connection.
    Atom deleteWindow = Atom(InternAtom("WM_DELETE_WINDOW"));
    XSetWMProtocols(m_display, m_window, &deleteWindow, 1);
    std::string classText = className;
    XClassHint classHint{classText.data(), classText.data()};
    XSetClassHint(m_display, m_window, &classHint);
    const String title = m_title;
    SetTitle(title);
    ApplyBorderHints();
    if(m_hasParent)
    {
        XShapeCombineRectangles(m_display, m_window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    SetBackgroundColour(0, 0, 0);
    if(!m_borderless)
    {
        UpdateSize();
    }
    // Creation waits for the server, so that the window exists for every other client (the Vulkan driver's
    // included) once Create returns.
    XSync(m_display, False);
    return true;
}

std::unique_ptr<VulkanSwapChain> GfxWindowX11::CreateSwapChain(Logger& logger, VulkanDevice& device,
                                                               const SwapChainSettings& settings)
{
    if(m_window == 0)
    {
        return nullptr;
    }
    return VulkanSwapChain::Create(logger, device, settings.presentMode, settings.surfaceFormats, GetNativeHandle());
}

void GfxWindowX11::Show()
{
    if(m_window != 0)
    {
        XMapWindow(m_display, m_window);
        XFlush(m_display);
        m_mapped = true;
    }
}

void GfxWindowX11::Hide()
{
    if(m_window != 0)
    {
        XUnmapWindow(m_display, m_window);
        XFlush(m_display);
        m_mapped = false;
    }
}

void GfxWindowX11::SetTitle(const String& title)
{
    GfxWindow::SetTitle(title);
    if(m_window == 0)
    {
        return;
    }
    XStoreName(m_display, m_window, m_title.c_str());
    XChangeProperty(m_display, m_window, Atom(InternAtom("_NET_WM_NAME")), Atom(InternAtom("UTF8_STRING")), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(m_title.data()), int(m_title.size()));
    XFlush(m_display);
}

void GfxWindowX11::SetBorderless(bool borderless)
{
    GfxWindow::SetBorderless(borderless);
    if(m_window == 0)
    {
        return;
    }
    ApplyBorderHints();
    // The X window is the client area, so the stored bounds stay where they are whatever frame the window manager
    // adds or takes away; the window is shown, as a change of frame shows it elsewhere.
    PlaceWindow(m_bounds);
    Show();
}

void GfxWindowX11::SetBounds(const GfxRect& bounds)
{
    if(m_window != 0)
    {
        PlaceWindow(bounds);
    }
}

void GfxWindowX11::SetAlwaysOnTop(bool alwaysOnTop)
{
    m_alwaysOnTop = alwaysOnTop;
    if(m_window == 0)
    {
        return;
    }
    const Atom state = Atom(InternAtom("_NET_WM_STATE"));
    const Atom above = Atom(InternAtom("_NET_WM_STATE_ABOVE"));
    if(m_mapped)
    {
        // A mapped window asks the window manager, which owns the state from then on.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = state;
        event.xclient.format = 32;
        event.xclient.data.l[0] = alwaysOnTop ? kNetWmStateAdd : kNetWmStateRemove;
        event.xclient.data.l[1] = long(above);
        event.xclient.data.l[3] = 1; // from a normal application
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    }
    else if(alwaysOnTop)
    {
        // An unmapped window states it; the window manager reads it when the window is mapped.
        XChangeProperty(m_display, m_window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
    }
    else
    {
        XDeleteProperty(m_display, m_window, state);
    }
    XFlush(m_display);
}

void GfxWindowX11::SetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue)
{
    GfxWindow::SetBackgroundColour(red, green, blue);
    if(m_window == 0)
    {
        return;
    }
    XSetWindowBackground(m_display, m_window,
                         ColourPixel(DefaultVisual(m_display, DefaultScreen(m_display)), m_backgroundColour));
    XClearWindow(m_display, m_window);
    XFlush(m_display);
}

NativeWindowHandle GfxWindowX11::GetNativeHandle() const
{
    if(m_window == 0)
    {
        return {};
    }
    return {m_display, m_window};
}

void GfxWindowX11::Pump()
{
    if(m_display == nullptr)
    {
        return;
    }
    while(XPending(m_display) > 0)
    {
        XEvent event;
        XNextEvent(m_display, &event);
        HandleEvent(event);
    }
}

void GfxWindowX11::Sync()
{
    if(m_display != nullptr)
    {
        XSync(m_display, False);
    }
}

void GfxWindowX11::DetachFromParent()
{
    if(m_window == 0 || !m_hasParent)
    {
        return;
    }
    const Window root = DefaultRootWindow(m_display);
    XUnmapWindow(m_display, m_window);
    XReparentWindow(m_display, m_window, root, m_bounds.left, m_bounds.top);
    m_parent = root;
    m_hasParent = false;
    m_mapped = false;
    // The parent belongs to another connection, which may destroy it right after this returns: the server must
    // have moved the window out before.
    XSync(m_display, False);
}

int GfxWindowX11::GetConnectionNumber() const
{
    return m_display != nullptr ? ConnectionNumber(m_display) : -1;
}

void GfxWindowX11::OnDpiChanged(uint32_t dpi, const GfxRect& suggested)
{
    if(m_window != 0)
    {
        PlaceWindow(suggested);
    }
    const float newDpi = float(dpi & 0xFFFF);
    if(newDpi != m_dpi)
    {
        m_dpi = newDpi;
    }
}

void GfxWindowX11::HandleEvent(const XEvent& event)
{
    if(m_window == 0 || event.xany.window != m_window)
    {
        return;
    }
    switch(event.type)
    {
        case ConfigureNotify:
            if(!m_minimized)
            {
                const GfxRect before = m_bounds;
                UpdatePosition();
                UpdateSize();
                if(m_bounds.GetWidth() != before.GetWidth() || m_bounds.GetHeight() != before.GetHeight())
                {
                    m_revision.fetch_add(1);
                }
            }
            break;
        case Expose:
            // The server filled the uncovered area with the background; the last count of a series asks once.
            if(event.xexpose.count == 0)
            {
                m_revision.fetch_add(1);
            }
            break;
        case DestroyNotify:
            m_window = 0;
            break;
        case MapNotify:
            m_mapped = true;
            m_revision.fetch_add(1);
            break;
        case UnmapNotify:
            m_mapped = false;
            break;
        case PropertyNotify:
            if(event.xproperty.atom == Atom(InternAtom("WM_STATE")) ||
               event.xproperty.atom == Atom(InternAtom("_NET_WM_STATE")))
            {
                UpdateMinimized();
            }
            break;
        case ClientMessage:
            if(event.xclient.message_type == Atom(InternAtom("WM_PROTOCOLS")) &&
               Atom(event.xclient.data.l[0]) == Atom(InternAtom("WM_DELETE_WINDOW")))
            {
                DestroyNativeWindow();
            }
            break;
        default:
            break;
    }
}

void GfxWindowX11::UpdatePosition()
{
    // The client area's origin in the root window's coordinates, which are the virtual desktop's.
    int x = 0;
    int y = 0;
    Window child = 0;
    if(!XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child))
    {
        return;
    }
    if(x != m_bounds.left || y != m_bounds.top)
    {
        const int32_t width = m_bounds.GetWidth();
        const int32_t height = m_bounds.GetHeight();
        m_bounds = {x, y, x + width, y + height};
    }
}

void GfxWindowX11::UpdateSize()
{
    XWindowAttributes attributes{};
    if(!XGetWindowAttributes(m_display, m_window, &attributes))
    {
        return;
    }
    // A window asked to be zero wide or high is one pixel on the server; to its output it still has no area.
    const int32_t width = m_zeroWidth && attributes.width == 1 ? 0 : std::clamp(attributes.width, 0, 65535);
    const int32_t height = m_zeroHeight && attributes.height == 1 ? 0 : std::clamp(attributes.height, 0, 65535);
    if(width != m_bounds.GetWidth() || height != m_bounds.GetHeight())
    {
        m_bounds.right = m_bounds.left + width;
        m_bounds.bottom = m_bounds.top + height;
    }
}

void GfxWindowX11::UpdateMinimized()
{
    bool iconic = false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom wmState = Atom(InternAtom("WM_STATE"));
    if(XGetWindowProperty(m_display, m_window, wmState, 0, 2, False, wmState, &type, &format, &count, &remaining,
                          &data) == Success &&
       data != nullptr)
    {
        iconic = format == 32 && count >= 1 && reinterpret_cast<const long*>(data)[0] == kWmStateIconic;
        XFree(data);
        data = nullptr;
    }
    if(XGetWindowProperty(m_display, m_window, Atom(InternAtom("_NET_WM_STATE")), 0, 64, False, XA_ATOM, &type, &format,
                          &count, &remaining, &data) == Success &&
       data != nullptr)
    {
        const Atom hidden = Atom(InternAtom("_NET_WM_STATE_HIDDEN"));
        const long* atoms = reinterpret_cast<const long*>(data);
        iconic = iconic || (format == 32 && std::find(atoms, atoms + count, long(hidden)) != atoms + count);
        XFree(data);
    }
    if(iconic)
    {
        m_minimized = true;
    }
    else if(m_minimized)
    {
        // Restoring brings the window back where it was; the next configuration says if it moved meanwhile.
        m_minimized = false;
    }
}

void GfxWindowX11::DestroyNativeWindow()
{
    if(m_window != 0)
    {
        XDestroyWindow(m_display, m_window);
        XFlush(m_display);
        m_window = 0;
        m_mapped = false;
    }
}

void GfxWindowX11::PlaceWindow(const GfxRect& bounds)
{
    const int64_t width = int64_t(bounds.right) - bounds.left;
    const int64_t height = int64_t(bounds.bottom) - bounds.top;
    m_zeroWidth = width <= 0;
    m_zeroHeight = height <= 0;
    int x = bounds.left;
    int y = bounds.top;
    if(m_hasParent)
    {
        Window child = 0;
        XTranslateCoordinates(m_display, DefaultRootWindow(m_display), m_parent, bounds.left, bounds.top, &x, &y,
                              &child);
    }
    XMoveResizeWindow(m_display, m_window, x, y, ServerSize(width), ServerSize(height));
    XFlush(m_display);
}

void GfxWindowX11::ApplyBorderHints()
{
    // The Motif hints every window manager reads: flags, functions, decorations, input mode, status.
    const long hints[5] = {long(kMotifHintsDecorations), 0, m_borderless ? 0 : 1, 0, 0};
    const Atom atom = Atom(InternAtom("_MOTIF_WM_HINTS"));
    XChangeProperty(m_display, m_window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints),
                    5);
}

unsigned long GfxWindowX11::InternAtom(const char* name) const
{
    return XInternAtom(m_display, name, False);
}

} // namespace orle
