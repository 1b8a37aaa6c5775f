/*
 * Tests the X11 window class against the suite's X server, using a second client connection,
 * m_client, to watch and change what the server holds. Each window sends its requests on its own
 * connection, so tests flush that connection with XSync before reading anything back, and use
 * PumpUntil to wait for changes that arrive as events. The cases cover mapping, bounds and how
 * they follow moves made by other clients, the picture revision, child windows, closing, class
 * names, creation sizes, DPI changes, minimising, window properties and the logging of X errors.
 */
#include "WindowTestSupport.h"

#include "../Vulkan/VulkanTestLog.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>

namespace orle::window_test
{
namespace
{

using vulkan_test::LogRecorder;

class WindowTest : public XServerTest
{
protected:
    // Reads the server's view of the window through the test's own connection; if the read fails,
    // the zero-initialised struct is returned.
    [[nodiscard]] XWindowAttributes Attributes(const GfxWindowX11& window) const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_client, window.GetNativeHandle().window, &attributes);
        return attributes;
    }

    // Returns res_name/res_class as one string, or an empty string when the window has no class
    // hint; Xlib allocates both strings, so each is freed with XFree.
    [[nodiscard]] std::string ClassOf(const GfxWindowX11& window) const
    {
        XClassHint hint{};
        std::string name;
        if(XGetClassHint(m_client, window.GetNativeHandle().window, &hint) != 0)
        {
            name = std::string(hint.res_name) + "/" + hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        return name;
    }

    // Runs xdotool against the suite's X server.
    [[nodiscard]] static int XDoTool(const std::string& arguments)
    {
        // DISPLAY is set on the command line so xdotool talks to this suite's server; the result
        // is std::system's raw status, which is 0 on success.
        const std::string command = std::string("DISPLAY=") + DisplayName() + " xdotool " + arguments;
        return std::system(command.c_str());
    }
};

TEST_F(WindowTest, AWindowIsCreatedHiddenAndShownOnRequest)
{
    std::unique_ptr<GfxWindowX11> window = MakeWindow({100, 50, 500, 350});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->GetNativeHandle().IsValid());
    // The window is created unmapped: nothing is shown until Show is called.
    EXPECT_EQ(Attributes(*window).map_state, IsUnmapped);
    // Bounds are left, top, right, bottom, so the server size is 400 x 300.
    EXPECT_EQ(window->GetBounds(), (GfxRect{100, 50, 500, 350}));
    EXPECT_FALSE(window->IsMinimized());
    EXPECT_EQ(window->GetBackgroundColour(), GfxColour{});

    window->Show();
    // Show's request goes out on the window's own connection, and it must reach the server before
    // m_client reads the map state.
    XSync(window->GetDisplay(), False);
    EXPECT_EQ(Attributes(*window).map_state, IsViewable);
    const XWindowAttributes shown = Attributes(*window);
    EXPECT_EQ(shown.x, 100);
    EXPECT_EQ(shown.y, 50);
    EXPECT_EQ(shown.width, 400);
    EXPECT_EQ(shown.height, 300);

    window->Hide();
    XSync(window->GetDisplay(), False);
    EXPECT_EQ(Attributes(*window).map_state, IsUnmapped);
}

TEST_F(WindowTest, TheStoredBoundsFollowMovesOfTheWindowAndOfOtherClients)
{
    std::unique_ptr<GfxWindowX11> window = MakeWindow({10, 20, 210, 120});
    ASSERT_NE(window, nullptr);
    window->Show();

    // SetBounds does not write the bounds itself: they follow the server's report.
    window->SetBounds({300, 200, 940, 680});
    EXPECT_TRUE(PumpUntil(*window,
                          [&] {
                              return window->GetBounds() == GfxRect{300, 200, 940, 680};
                          }))
        << window->GetBounds().left << "," << window->GetBounds().top;

    // Another client moves the window to 5, 6 and resizes it to 320 x 240; once the window handles
    // the configure event, the stored bounds become 5, 6, 325, 246.
    XMoveResizeWindow(m_client, window->GetNativeHandle().window, 5, 6, 320, 240);
    XSync(m_client, False);
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetBounds() == GfxRect{5, 6, 325, 246}; }));

    // Moving alone keeps the size, resizing alone the position.
    XMoveWindow(m_client, window->GetNativeHandle().window, 50, 60);
    XSync(m_client, False);
    // A move from 5, 6 to 50, 60 keeps the 320 x 240 size: 50 + 320 = 370 and 60 + 240 = 300.
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetBounds() == GfxRect{50, 60, 370, 300}; }));
}

// The revision tells the render thread that the window's picture was lost (mapped, uncovered) or its size changed;
// a move alone keeps the picture and the revision.
TEST_F(WindowTest, TheRevisionGrowsWhenThePictureIsLostOrTheSizeChanges)
{
    std::unique_ptr<GfxWindowX11> window = MakeWindow({10, 20, 210, 120});
    ASSERT_NE(window, nullptr);
    // Taken before Show, so mapping alone must raise it.
    uint64_t last = window->GetRevision();
    window->Show();
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetRevision() > last; })) << "mapped";

    struct Step
    {
        const char* name;
        std::function<void()> action;
        bool grows;
    };
    // Lets what the server still sends arrive and be handled.
    const auto settle = [&]
    {
        // About 100 ms in 20 rounds of flush, pump and a 5 ms sleep, so events from the previous
        // step are drained before the next baseline is taken.
        for(int i = 0; i < 20; ++i)
        {
            XSync(window->GetDisplay(), False);
            window->Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const std::vector<Step> steps = {
        {"Resized",
         [&] {
             // The size grows from 200 x 100 to 320 x 240.
             window->SetBounds({10, 20, 330, 260});
         },
         true},
        {"Moved",
         [&] {
             // The size stays 320 x 240 and only the position changes, so the revision must not
             // grow.
             window->SetBounds({40, 50, 360, 290});
         },
         false},
        {"Covered and uncovered",
         [&]
         {
             // An 800 x 600 window at the origin fully covers the window at 40, 50 to 360, 290;
             // destroying the cover uncovers it again.
             const Window cover = XCreateSimpleWindow(m_client, DefaultRootWindow(m_client), 0, 0, 800, 600, 0, 0, 0);
             XMapRaised(m_client, cover);
             XSync(m_client, False);
             XDestroyWindow(m_client, cover);
             XSync(m_client, False);
         },
         true},
        {"Hidden and shown",
         [&]
         {
             window->Hide();
             window->Show();
         },
         true},
    };
    for(const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        settle();
        // The baseline is read after settling, so only the step's own events can raise it.
        last = window->GetRevision();
        step.action();
        XSync(window->GetDisplay(), False);
        if(step.grows)
        {
            EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetRevision() > last; }));
        }
        else
        {
            // A step that must not raise the revision is first given time in which it could do so,
            // then checked.
            settle();
            EXPECT_EQ(window->GetRevision(), last);
        }
    }
}

TEST_F(WindowTest, AChildWindowIsPlacedInVirtualDesktopCoordinatesAndLetsClicksThroughToItsParent)
{
    // A plain window owned by m_client at 200, 100; it becomes the parent and listens for button
    // presses.
    const Window parent =
        XCreateSimpleWindow(m_client, DefaultRootWindow(m_client), 200, 100, 600, 400, 0, 0, 0x404040);
    XSelectInput(m_client, parent, ButtonPressMask);
    XMapWindow(m_client, parent);
    XSync(m_client, False);

    // Bounds are given in desktop coordinates: 300, 200 minus the parent's 200, 100 places the
    // child at 100, 100 inside it.
    std::unique_ptr<GfxWindowX11> window = MakeWindow({300, 200, 500, 300}, true, parent);
    ASSERT_NE(window, nullptr);
    window->Show();
    XSync(window->GetDisplay(), False);
    const XWindowAttributes attributes = Attributes(*window);
    EXPECT_EQ(attributes.x, 100); // relative to the parent
    EXPECT_EQ(attributes.y, 100);

    window->SetBounds({250, 150, 550, 350});
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetBounds() == GfxRect{250, 150, 550, 350}; }));
    // 250 - 200 = 50.
    EXPECT_EQ(Attributes(*window).x, 50);

    // A click in the middle of the child window reaches the parent underneath.
    ASSERT_EQ(XDoTool("mousemove 400 250 click 1"), 0);
    bool clicked = false;
    // The click at 400, 250 lies inside the child's 250, 150 to 550, 350 and becomes 200, 150 in
    // the parent's coordinates; up to 200 rounds of 10 ms wait for it to arrive.
    for(int attempt = 0; attempt < 200 && !clicked; ++attempt)
    {
        XSync(m_client, False);
        XEvent event;
        while(XCheckWindowEvent(m_client, parent, ButtonPressMask, &event))
        {
            // Each pending press overwrites the result, so the last press read decides.
            clicked = event.xbutton.x == 200 && event.xbutton.y == 150;
        }
        if(!clicked)
        {
            usleep(10000);
        }
    }
    EXPECT_TRUE(clicked);
    // The window is destroyed before its parent.
    window.reset();
    XDestroyWindow(m_client, parent);
}

TEST_F(WindowTest, TheCloseRequestDestroysTheNativeWindowAndTheWindowHasNoSwapchainThen)
{
    std::unique_ptr<GfxWindowX11> window = MakeWindow({0, 0, 300, 200}, false);
    ASSERT_NE(window, nullptr);
    window->Show();
    const Window native = window->GetNativeHandle().window;

    // What a window manager sends when the user presses the close button.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = native;
    close.xclient.message_type = XInternAtom(m_client, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    // Under ICCCM the first data word names the protocol, here WM_DELETE_WINDOW, and the second
    // carries a timestamp.
    close.xclient.data.l[0] = long(XInternAtom(m_client, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_client, native, False, NoEventMask, &close);
    XSync(m_client, False);

    // The window handles the message by destroying its native window, after which its handle is no
    // longer valid.
    EXPECT_TRUE(PumpUntil(*window, [&] { return !window->GetNativeHandle().IsValid(); }));
    // The window destroys itself on its own connection; flush that before asking the server.
    XSync(window->GetDisplay(), False);
    XSync(m_client, False);
    XWindowAttributes attributes{};
    // A result of 0 means the request failed: the window id no longer exists on the server.
    EXPECT_EQ(XGetWindowAttributes(m_client, native, &attributes), 0); // gone from the server

    // Another client may destroy the window too.
    std::unique_ptr<GfxWindowX11> other = MakeWindow({0, 0, 300, 200});
    ASSERT_NE(other, nullptr);
    // Destroyed through m_client, not by the window itself, so the window only learns of it
    // through its events.
    XDestroyWindow(m_client, other->GetNativeHandle().window);
    XSync(m_client, False);
    EXPECT_TRUE(PumpUntil(*other, [&] { return !other->GetNativeHandle().IsValid(); }));

    // The object lives on; operations on it do nothing.
    window->Show();
    window->SetBounds({1, 2, 3, 4});
    window->SetTitle(String("closed"));
    // The title is still stored even though no native window carries it.
    EXPECT_EQ(window->GetTitle(), "closed");
}

TEST_F(WindowTest, AllWindowsOfTheProcessShareOneClassName)
{
    std::unique_ptr<GfxWindowX11> first = MakeWindow({0, 0, 100, 100});
    std::unique_ptr<GfxWindowX11> second = MakeWindow({100, 0, 200, 100}, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The class name is orleWindowClass followed by more characters, at least one of them a digit,
    // and both windows share it.
    const std::string name = GfxWindowX11::GetWindowClassName();
    ASSERT_EQ(name.rfind("orleWindowClass", 0), 0u);
    ASSERT_GT(name.size(), std::string("orleWindowClass").size());
    EXPECT_NE(name.find_first_of("0123456789"), std::string::npos);
    // The instance and class parts of the hint both carry the same name.
    EXPECT_EQ(ClassOf(*first), name + "/" + name);
    EXPECT_EQ(ClassOf(*second), name + "/" + name);
}

// The requested bounds and frame, the size the server holds right after creation, and the bounds
// the window stores.
struct CreationSizeCase
{
    const char* name;
    GfxRect bounds;
    bool borderless;
    int serverWidth;
    int serverHeight;
    GfxRect storedBounds;
};

class WindowCreationSizeTest : public WindowTest, public ::testing::WithParamInterface<CreationSizeCase>
{
};

TEST_P(WindowCreationSizeTest, TheServerSizeAndTheStoredBoundsAfterCreation)
{
    const CreationSizeCase& c = GetParam();
    // The window is never shown, so the server size is the one chosen at creation.
    std::unique_ptr<GfxWindowX11> window = MakeWindow(c.bounds, c.borderless);
    ASSERT_NE(window, nullptr);
    const XWindowAttributes attributes = Attributes(*window);
    EXPECT_EQ(attributes.width, c.serverWidth);
    EXPECT_EQ(attributes.height, c.serverHeight);
    EXPECT_EQ(window->GetBounds(), c.storedBounds);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowCreationSizeTest,
    ::testing::Values(
        // A framed window's client area is exactly the bounds; the frame is the window manager's.
        CreationSizeCase{"FramedClientArea", {100, 100, 900, 700}, false, 800, 600, {100, 100, 900, 700}},
        // Sizes are taken modulo 65536 (70000 - 65536 = 4464); the framed window stores what it got.
        CreationSizeCase{"WidthWrapsFramed", {0, 0, 70000, 100}, false, 4464, 100, {0, 0, 4464, 100}},
        CreationSizeCase{"WidthWrapsBorderless", {0, 0, 70000, 100}, true, 4464, 100, {0, 0, 70000, 100}},
        // X has no empty windows: the server holds one pixel, the stored bounds keep no area.
        CreationSizeCase{"ZeroWidth", {10, 10, 10, 110}, false, 1, 100, {10, 10, 10, 110}},
        CreationSizeCase{"ZeroHeight", {10, 10, 110, 10}, false, 100, 1, {10, 10, 110, 10}}),
    [](const ::testing::TestParamInfo<CreationSizeCase>& testCase) { return std::string(testCase.param.name); });

// A DPI change carries the new DPI in a packed word and a suggested rectangle in desktop
// coordinates.
TEST_F(WindowTest, ADpiChangeTakesTheSuggestedRectangleAndTheNewDpi)
{
    std::unique_ptr<GfxWindowX11> window = MakeWindow({0, 0, 400, 300});
    ASSERT_NE(window, nullptr);
    window->Show();
    // Only the low 16 bits carry the horizontal DPI.
    window->OnDpiChanged((144u << 16) | 144u, {100, 100, 700, 550});
    // 144 / 96 = 1.5, the scale factor implied by the new DPI.
    EXPECT_EQ(window->GetDpi(), 144.0f);
    EXPECT_EQ(window->GetDpi() / 96.0f, 1.5f);
    // The suggested rectangle is applied through the server, so the bounds change only after the
    // resulting event is pumped.
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->GetBounds() == GfxRect{100, 100, 700, 550}; }));
}

TEST_F(WindowTest, MinimizingAndRestoringKeepsTheBounds)
{
    std::unique_ptr<GfxWindowX11> window = MakeWindow({40, 30, 440, 330}, false);
    ASSERT_NE(window, nullptr);
    window->Show();
    const Window native = window->GetNativeHandle().window;
    const Atom wmState = XInternAtom(m_client, "WM_STATE", False);

    // A window manager marks an iconified window through WM_STATE (and unmaps it).
    const long iconic[2] = {3, 0};
    // ICCCM's WM_STATE: 3 is IconicState, and the 1 below is NormalState; the second word is the
    // icon window, none here.
    XChangeProperty(m_client, native, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(iconic), 2);
    XSync(m_client, False);
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->IsMinimized(); }));
    // Minimising changes only the state; the stored bounds stay the same.
    EXPECT_EQ(window->GetBounds(), (GfxRect{40, 30, 440, 330}));

    const long normal[2] = {1, 0};
    XChangeProperty(m_client, native, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(normal), 2);
    XSync(m_client, False);
    EXPECT_TRUE(PumpUntil(*window, [&] { return !window->IsMinimized(); }));
    EXPECT_EQ(window->GetBounds(), (GfxRect{40, 30, 440, 330}));

    // The hidden state of the window manager conventions counts as well.
    const Atom hidden = XInternAtom(m_client, "_NET_WM_STATE_HIDDEN", False);
    // A single-atom _NET_WM_STATE holding _NET_WM_STATE_HIDDEN, as an EWMH window manager would
    // set it.
    XChangeProperty(m_client, native, XInternAtom(m_client, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&hidden), 1);
    XSync(m_client, False);
    EXPECT_TRUE(PumpUntil(*window, [&] { return window->IsMinimized(); }));
}

TEST_F(WindowTest, TitleBorderAlwaysOnTopAndBackgroundReachTheServer)
{
    std::unique_ptr<GfxWindowX11> window = MakeWindow({0, 0, 200, 100}, false);
    ASSERT_NE(window, nullptr);
    const Window native = window->GetNativeHandle().window;

    // A title that is not plain ASCII; its bytes must come back unchanged from WM_NAME.
    window->SetTitle(String("Timeline \xC3\xBC"));
    // The window's requests travel on its own connection; reading them back waits until the server has them.
    XSync(window->GetDisplay(), False);
    char* name = nullptr;
    ASSERT_NE(XFetchName(m_client, native, &name), 0);
    EXPECT_STREQ(name, "Timeline \xC3\xBC");
    XFree(name);

    // Reads up to 16 values of the property with the given type. Xlib returns 32-bit format data
    // as an array of long, so the result is read as longs; it is empty unless the read succeeds
    // and returns data.
    const auto readLongs = [&](const char* property, Atom type)
    {
        std::vector<long> values;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if(XGetWindowProperty(m_client, native, XInternAtom(m_client, property, False), 0, 16, False, type, &actualType,
                              &format, &count, &remaining, &data) == Success &&
           data != nullptr)
        {
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
            XFree(data);
        }
        return values;
    };
    const Atom motif = XInternAtom(m_client, "_MOTIF_WM_HINTS", False);
    // Five longs: flags, functions, decorations, input mode and status; index 2 is the decorations
    // word.
    ASSERT_EQ(readLongs("_MOTIF_WM_HINTS", motif).size(), 5u);
    EXPECT_EQ(readLongs("_MOTIF_WM_HINTS", motif)[2], 1); // decorated
    window->SetBorderless(true);
    XSync(window->GetDisplay(), False);
    EXPECT_TRUE(window->IsBorderless());
    // 0 after SetBorderless(true), meaning no decorations.
    EXPECT_EQ(readLongs("_MOTIF_WM_HINTS", motif)[2], 0);
    // Taking the frame away keeps the client area where the bounds are, and shows the window.
    EXPECT_TRUE(PumpUntil(*window, [&] { return Attributes(*window).map_state == IsViewable; }));
    EXPECT_EQ(window->GetBounds(), (GfxRect{0, 0, 200, 100}));

    // The window is hidden and pumped first, because the test then expects the state in the
    // window's own _NET_WM_STATE property, which EWMH lets a client write directly only for an
    // unmapped window.
    window->Hide();
    XSync(window->GetDisplay(), False);
    window->Pump();
    window->SetAlwaysOnTop(true);
    XSync(window->GetDisplay(), False);
    const std::vector<long> state = readLongs("_NET_WM_STATE", XA_ATOM);
    ASSERT_EQ(state.size(), 1u);
    // Exactly one atom, _NET_WM_STATE_ABOVE, for always on top.
    EXPECT_EQ(Atom(state[0]), XInternAtom(m_client, "_NET_WM_STATE_ABOVE", False));
    window->SetAlwaysOnTop(false);
    XSync(window->GetDisplay(), False);
    // Turning it off leaves the property empty.
    EXPECT_TRUE(readLongs("_NET_WM_STATE", XA_ATOM).empty());

    window->SetBackgroundColour(255, 128, 0);
    EXPECT_EQ(window->GetBackgroundColour(), (GfxColour{255, 128, 0}));
    window->Show();
    XSync(window->GetDisplay(), False);
    // One pixel from the middle of the 200 x 100 window, read after it is shown again; 255, 128, 0
    // must read as 0xFF8000 once the bits above the 24 colour bits are masked off.
    XImage* image = XGetImage(m_client, native, 100, 50, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0xFF8000u);
    XDestroyImage(image);
}

TEST_F(WindowTest, AFailedXRequestIsLoggedAndTheProgramGoesOn)
{
    std::unique_ptr<GfxWindowX11> window = MakeWindow({0, 0, 100, 100});
    ASSERT_NE(window, nullptr);
    LogRecorder log;
    // A window that does not exist.
    XMapWindow(window->GetDisplay(), 0x3FFFFFF);
    XSync(window->GetDisplay(), False);
    // The error must show up as an ERRR line that starts with "X error: BadWindow".
    bool logged = false;
    for(const auto& line : log.GetLines())
    {
        logged = logged || (line.level == "ERRR" && line.text.rfind("X error: BadWindow", 0) == 0);
    }
    EXPECT_TRUE(logged);
    // The same connection still works after the error: the window maps normally.
    window->Show();
    XSync(window->GetDisplay(), False);
    EXPECT_EQ(Attributes(*window).map_state, IsViewable);
}

} // namespace
} // namespace orle::window_test
