/*
 * Tests how display records are built and ordered. EnumerateDisplays is fed hand-made devices
 * through FakeDisplaySource and checked field by field and for listing order.
 * SortDisplaysByOverlappingArea is checked as a stable_sort comparator over three side-by-side
 * monitors. A second group runs GfxDisplaySourceX11 against a private Xvfb server per test: the
 * fixture's own connection defines RandR monitors and root properties and waits on XSync before
 * the source opens its own connection. The last test unsets DISPLAY to check that the no-server
 * path returns nothing and logs nothing.
 */
#include "Window/GfxDisplay.h"
#include "Window/GfxDisplaySource.h"
#include "Window/GfxDisplaySourceX11.h"
#include "Window/SortDisplaysByOverlappingArea.h"

#include "../Core/FileTestSupport.h"
#include "Support/FakeDisplaySource.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orle
{

// Readable failure messages for whole records.
void PrintTo(const GfxRect& rect, std::ostream* stream)
{
    *stream << "{" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << "}";
}

// Prints every field of the record, reusing the rectangle printer for work area and bounds, so a
// failed vector comparison shows which field differs.
void PrintTo(const GfxDisplay& display, std::ostream* stream)
{
    *stream << "{primary " << display.primary << ", device \"" << display.deviceName << "\", monitor \""
            << display.monitorName << "\", adapter \"" << display.adapterName << "\", key \"" << display.adapterKey
            << "\", " << display.refreshRate << " Hz, work area ";
    PrintTo(display.workArea, stream);
    *stream << ", bounds ";
    PrintTo(display.bounds, stream);
    *stream << ", " << display.width << "x" << display.height << ", scale " << display.scale << "}";
}

namespace
{

using Device = GfxDisplaySource::Device;
using window_test::FakeDisplaySource;

// Runs the enumeration on a fake source that lives only for this call; the devices are taken by
// value and moved into it.
std::vector<GfxDisplay> Enumerate(std::vector<Device> devices)
{
    FakeDisplaySource source(std::move(devices));
    return EnumerateDisplays(source);
}

// Keeps the enumeration order, so comparing the result with an expected vector checks both which
// devices are listed and their order.
std::vector<std::string> GetDeviceNames(const std::vector<GfxDisplay>& displays)
{
    std::vector<std::string> names;
    for(const GfxDisplay& display : displays)
    {
        names.push_back(display.deviceName);
    }
    return names;
}

// For (1920, 0) this gives {1920, 0, 3840, 1080}, so rectangles made at offsets of 1920 meet edge
// to edge.
GfxRect MakeFullHdRect(int32_t left, int32_t top)
{
    return {left, top, left + 1920, top + 1080};
}

// How a device of a listing case stands on the desktop.
enum class Presence
{
    OnDesktop,
    // Sets mirroringDriver on the device.
    MirroringDriver,
    // Clears attachedToDesktop.
    NotAttached,
    // Leaves monitorHandle empty, so the device has no bounds or DPI.
    WithoutMonitorHandle,
};

// A 1920x1080 monitor with an active monitor child, named "\\.\<name>".
Device MakeDevice(const char* name, int32_t left, int32_t top, bool primary, Presence presence = Presence::OnDesktop)
{
    // Every device gets the same description, one active monitor, a 96 DPI handle whose two
    // rectangles are the same full HD rectangle, and a 1920x1080 mode at 60; the key stays at its
    // default.
    Device device;
    device.name = String("\\\\.\\").Append(name);
    device.description = "Test Adapter";
    device.attachedToDesktop = presence != Presence::NotAttached;
    device.mirroringDriver = presence == Presence::MirroringDriver;
    device.primary = primary;
    device.monitors = {{"Test Monitor", true}};
    if(presence != Presence::WithoutMonitorHandle)
    {
        device.monitorHandle =
            GfxDisplaySource::MonitorHandle{MakeFullHdRect(left, top), MakeFullHdRect(left, top), 96};
    }
    device.mode = GfxDisplaySource::DisplayMode{1920, 1080, 60};
    return device;
}

TEST(EnumerateDisplaysTest, ASingleMonitorBecomesOnePrimaryRecordWithEveryFieldFromItsDevice)
{
    Device device;
    device.name = "\\\\.\\DISPLAY1";
    device.description = "Test Adapter";
    device.key = "\\Registry\\Machine\\System\\Video\\{1}\\0000";
    device.attachedToDesktop = true;
    device.primary = true;
    device.monitors = {{"Panel 27", true}};
    // The desktop scales the monitor: the mode is larger than the monitor's desktop rectangle.
    device.monitorHandle = GfxDisplaySource::MonitorHandle{{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, 144.0f};
    // The mode, not the monitor rectangle, supplies width and height, so the record is 3840x2160
    // while its bounds stay 2560x1440.
    device.mode = GfxDisplaySource::DisplayMode{3840, 2160, 144};

    const std::vector<GfxDisplay> displays = Enumerate({device});

    GfxDisplay expected;
    expected.primary = true;
    expected.deviceName = "DISPLAY1";
    expected.monitorName = "Panel 27";
    expected.adapterName = "Test Adapter";
    expected.adapterKey = "\\Registry\\Machine\\System\\Video\\{1}\\0000";
    // Taken from the mode's 144; the next test shows that without a mode the refresh rate is 0.
    expected.refreshRate = 144;
    // The handle's second rectangle becomes the work area and its first the bounds.
    expected.workArea = {0, 0, 2560, 1400};
    expected.bounds = {0, 0, 2560, 1440};
    expected.width = 3840;
    expected.height = 2160;
    // 1.5 is the handle's 144 DPI divided by 96.
    expected.scale = 1.5f;
    EXPECT_EQ(displays, std::vector<GfxDisplay>{expected});
}

TEST(EnumerateDisplaysTest, ADeviceWithoutDisplayModeOrDpiHasZeroResolutionAndRefreshRateAndScaleOne)
{
    Device device = MakeDevice("DISPLAY1", 0, 0, true);
    // Without a mode nothing supplies width, height or refresh rate.
    device.mode.reset();
    // Only the DPI is dropped; the handle itself stays, so the device is still listed and keeps
    // its bounds.
    device.monitorHandle->effectiveDpi.reset();

    const std::vector<GfxDisplay> displays = Enumerate({device});

    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].width, 0u);
    EXPECT_EQ(displays[0].height, 0u);
    EXPECT_EQ(displays[0].refreshRate, 0u);
    EXPECT_EQ(displays[0].scale, 1.0f);
    EXPECT_EQ(displays[0].bounds, MakeFullHdRect(0, 0));
}

TEST(EnumerateDisplaysTest, TheDeviceNameKeepsWhatFollowsTheFirstPrefixAndIsEmptyWithoutOne)
{
    struct Case
    {
        const char* systemName;
        const char* expected;
    };
    const Case cases[] = {
        {"\\\\.\\DISPLAY1", "DISPLAY1"},
        {"\\\\.\\DISPLAY2\\\\.\\Second", "DISPLAY2\\\\.\\Second"},
        {"Adapter\\\\.\\DISPLAY3", "DISPLAY3"},
        {"\\\\.\\", ""},
        {"DISPLAY4", ""},
        {"\\.\\DISPLAY5", ""},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.systemName);
        // The name given here is overwritten on the next line; only the rest of the device
        // matters.
        Device device = MakeDevice("", 0, 0, true);
        device.name = testCase.systemName;

        const std::vector<GfxDisplay> displays = Enumerate({device});

        ASSERT_EQ(displays.size(), 1u);
        EXPECT_EQ(displays[0].deviceName, testCase.expected);
    }
}

TEST(EnumerateDisplaysTest, TheMonitorNameIsTheFirstActiveMonitorOrDefaultMonitor)
{
    struct Case
    {
        const char* description;
        std::vector<GfxDisplaySource::Monitor> monitors;
        const char* expected;
    };
    // Inactive monitors are skipped even when listed first, and among active ones the first wins;
    // with none active the name falls back to Default Monitor.
    const Case cases[] = {
        {"no monitor", {}, "Default Monitor"},
        {"an inactive monitor", {{"Asleep", false}}, "Default Monitor"},
        {"an inactive, then an active monitor", {{"Asleep", false}, {"Awake", true}}, "Awake"},
        {"two active monitors", {{"First", true}, {"Second", true}}, "First"},
    };
    for(const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.description);
        Device device = MakeDevice("DISPLAY1", 0, 0, true);
        device.monitors = testCase.monitors;

        const std::vector<GfxDisplay> displays = Enumerate({device});

        ASSERT_EQ(displays.size(), 1u);
        EXPECT_EQ(displays[0].monitorName, testCase.expected);
    }
}

// The name of a table case, for the name of its test.
template <typename Case>
std::string GetCaseName(const testing::TestParamInfo<Case>& info)
{
    // gtest appends this to the test name, so each case name must be a distinct identifier of
    // letters, digits and underscores.
    return info.param.name;
}

// Which devices are listed, and in which order. The devices are 1920x1080 monitors at the given corners.
struct ListingCase
{
    const char* name;
    std::vector<Device> devices;
    // Device names after enumeration, in the expected order.
    std::vector<std::string> expected;

    // Names the case in test listings instead of a byte dump.
    friend void PrintTo(const ListingCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

// In the stacked case UPPER and LOWER tie at left 1920, so their tops decide: UPPER at 0 before
// LOWER at 1080. FAR_LEFT at -1920 comes first among the non-primary devices whatever its top of
// 540.
const ListingCase kListingCases[] = {
    {"NoDeviceGivesAnEmptyList", {}, {}},
    {
        "ThreeMonitorsLeftToRightWithTheMiddleOnePrimaryAreListedMiddleLeftRight",
        {MakeDevice("LEFT", 0, 0, false), MakeDevice("MIDDLE", 1920, 0, true), MakeDevice("RIGHT", 3840, 0, false)},
        {"MIDDLE", "LEFT", "RIGHT"},
    },
    {
        "NonPrimaryMonitorsStackedAtOneLeftEdgeAreListedUpperFirst",
        {MakeDevice("LOWER", 1920, 1080, false), MakeDevice("PRIMARY", 0, 0, true), MakeDevice("UPPER", 1920, 0, false),
         MakeDevice("FAR_LEFT", -1920, 540, false)},
        {"PRIMARY", "FAR_LEFT", "UPPER", "LOWER"},
    },
    {
        "WithoutAPrimaryDeviceTheMonitorsAreListedLeftToRight",
        {MakeDevice("RIGHT", 1920, 0, false), MakeDevice("LEFT", 0, 0, false)},
        {"LEFT", "RIGHT"},
    },
    {
        "MirroringDriversAndDevicesNotAttachedToTheDesktopAreLeftOut",
        {MakeDevice("MIRROR", -1920, 0, false, Presence::MirroringDriver), MakeDevice("PRIMARY", 0, 0, true),
         MakeDevice("DETACHED", -3840, 0, false, Presence::NotAttached)},
        {"PRIMARY"},
    },
    {
        "ADeviceWithoutMonitorHandleIsLeftOut",
        {MakeDevice("PRIMARY", 0, 0, true), MakeDevice("HANDLELESS", -1920, 0, false, Presence::WithoutMonitorHandle)},
        {"PRIMARY"},
    },
};

// Empty fixture; gtest needs a named class to parameterise over ListingCase.
class EnumerateDisplaysListingTest : public testing::TestWithParam<ListingCase>
{
};

TEST_P(EnumerateDisplaysListingTest, ListsTheDesktopMonitorsPrimaryFirstThenByLeftAndTop)
{
    // Only names are compared, so the table checks which devices are kept and their order, not the
    // other fields.
    EXPECT_EQ(GetDeviceNames(Enumerate(GetParam().devices)), GetParam().expected);
}

// Each table row becomes its own test, named through GetCaseName from its name field.
INSTANTIATE_TEST_SUITE_P(Cases, EnumerateDisplaysListingTest, testing::ValuesIn(kListingCases),
                         GetCaseName<ListingCase>);

// Where a window rectangle lands among three 1920x1080 monitors in a row, listed as enumeration lists them: the
// primary middle one at 0..1920, then the left one, then the right one.
struct OverlapCase
{
    const char* name;
    GfxRect window;
    std::vector<std::string> expected;

    // Names the case in test listings instead of a byte dump.
    friend void PrintTo(const OverlapCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

// With the middle monitor at 0..1920, the left at -1920..0 and the right at 1920..3840, the third
// case overlaps the left by 500 and the middle by 300 columns, so LEFT moves ahead of the primary.
// The fourth gives 400 to each, and only the stable sort keeps MIDDLE first.
const OverlapCase kOverlapCases[] = {
    {"ARectangleOnOneMonitorPutsThatMonitorFirst", {2000, 100, 2800, 700}, {"RIGHT", "MIDDLE", "LEFT"}},
    // 400 pixels wide on the middle monitor, 600 on the right one.
    {"ARectangleStraddlingTwoMonitorsPutsFirstTheOneWithTheLargerPart",
     {1520, 100, 2520, 700},
     {"RIGHT", "MIDDLE", "LEFT"}},
    {"ARectangleMostlyOnTheLeftMonitorPutsItBeforeThePrimaryOne", {-500, 100, 300, 700}, {"LEFT", "MIDDLE", "RIGHT"}},
    {"ARectangleSplitEquallyKeepsTheEarlierListedMonitorFirst", {1520, 100, 2320, 700}, {"MIDDLE", "RIGHT", "LEFT"}},
    // Off to the upper left, where both overlap spans are negative.
    {"ARectangleDiagonallyOffEveryMonitorKeepsTheEnumerationOrder",
     {-2500, -900, -2100, -100},
     {"MIDDLE", "LEFT", "RIGHT"}},
    {"ARectangleBelowEveryMonitorKeepsTheEnumerationOrder", {-1000, 1200, 3000, 1500}, {"MIDDLE", "LEFT", "RIGHT"}},
    {"ARectangleCoveringEveryMonitorKeepsTheEnumerationOrder", {-4000, -100, 4000, 1200}, {"MIDDLE", "LEFT", "RIGHT"}},
};

class SortDisplaysByOverlappingAreaTest : public testing::TestWithParam<OverlapCase>
{
};

TEST_P(SortDisplaysByOverlappingAreaTest, PutsFirstTheDisplaySharingMostOfTheRectangle)
{
    std::vector<GfxDisplay> displays(3);
    displays[0].deviceName = "MIDDLE";
    displays[0].primary = true;
    displays[0].bounds = MakeFullHdRect(0, 0);
    displays[1].deviceName = "LEFT";
    displays[1].bounds = MakeFullHdRect(-1920, 0);
    displays[2].deviceName = "RIGHT";
    displays[2].bounds = MakeFullHdRect(1920, 0);
    const GfxRect window = GetParam().window;

    // stable_sort keeps displays with equal overlap in their listed order, which the tie and
    // no-overlap cases need. In the diagonal case the left monitor's spans are -2100 - (-1920) =
    // -180 and -100 - 0 = -100. Multiplied, they would give a positive 18000, so the expected
    // order requires such spans to count as no overlap.
    std::stable_sort(displays.begin(), displays.end(), SortDisplaysByOverlappingArea(window));

    EXPECT_EQ(GetDeviceNames(displays), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SortDisplaysByOverlappingAreaTest, testing::ValuesIn(kOverlapCases),
                         GetCaseName<OverlapCase>);

// ---- The X source on a private Xvfb ----

struct CloseTestDisplay
{
    // Used as the unique_ptr deleter, which is never called for a null pointer, so a failed
    // XOpenDisplay is not closed.
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Sets an environment variable, or removes it for a null value, until it goes.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* name, const char* value)
        : m_name(name)
    {
        // The old value is copied into a string before Set runs, because a later setenv may
        // invalidate the pointer getenv returned.
        if(const char* previous = std::getenv(name))
        {
            m_previous = previous;
        }
        Set(value);
    }

    // Restores the saved value, or removes the variable when it was unset at construction.
    ~ScopedEnvironmentVariable() { Set(m_previous ? m_previous->c_str() : nullptr); }

    // Copying is deleted so that only one object restores the variable.
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void Set(const char* value) const
    {
        if(value != nullptr)
        {
            // The third argument 1 overwrites an existing value.
            setenv(m_name.c_str(), value, 1);
        }
        else
        {
            unsetenv(m_name.c_str());
        }
    }

    std::string m_name;
    std::optional<std::string> m_previous;
};

// Each test gets its own server, so that the monitors and root properties one test sets never reach another. The
// test's own connection sets them up; the source under test opens connections of its own.
class DisplaysOnXvfbTest : public testing::Test
{
protected:
    // False after a test failure that says why.
    [[nodiscard]] bool StartServer(uint32_t width, uint32_t height)
    {
        m_server = window_test::XvfbServer::Start(width, height);
        // No further failure is added for a missing server.
        if(!m_server)
        {
            return false;
        }
        m_connection.reset(XOpenDisplay(m_server->GetDisplayName().c_str()));
        if(!m_connection)
        {
            ADD_FAILURE() << "cannot connect to " << m_server->GetDisplayName();
            return false;
        }
        return true;
    }

    // Each call builds a fresh source on the server's display name, so it sees everything the
    // fixture has synced before.
    [[nodiscard]] std::vector<GfxDisplay> Enumerate() const
    {
        GfxDisplaySourceX11 source(m_server->GetDisplayName());
        return EnumerateDisplays(source);
    }

    [[nodiscard]] Window GetRoot() const { return DefaultRootWindow(m_connection.get()); }

    // The output of Xvfb's one screen.
    [[nodiscard]] RROutput GetScreenOutput() const
    {
        // Picks the first output, or None when the resources cannot be read or list no outputs.
        XRRScreenResources* resources = XRRGetScreenResources(m_connection.get(), GetRoot());
        const RROutput output = resources != nullptr && resources->noutput > 0 ? resources->outputs[0] : None;
        XRRFreeScreenResources(resources);
        return output;
    }

    // Defines a RandR monitor showing the given output, or no output for None.
    void SetMonitor(const char* name, const GfxRect& rect, bool primary, RROutput output) const
    {
        // Room for one output is allocated only when there is one to record; None gives a monitor
        // with no outputs, as the RIGHT monitor in SetTwoMonitors has.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(m_connection.get(), output != None ? 1 : 0);
        // RandR names monitors by atom, so the name is interned; False means the atom is created
        // if it does not yet exist.
        monitor->name = XInternAtom(m_connection.get(), name, False);
        monitor->primary = primary;
        monitor->automatic = False;
        monitor->x = rect.left;
        monitor->y = rect.top;
        monitor->width = rect.GetWidth();
        monitor->height = rect.GetHeight();
        // 24-inch panels; the source reads no physical size.
        monitor->mwidth = 530;
        monitor->mheight = 300;
        if(output != None)
        {
            monitor->outputs[0] = output;
        }
        XRRSetMonitor(m_connection.get(), GetRoot(), monitor);
        XRRFreeMonitors(monitor);
        // XSync flushes the request and waits until the server has handled it, so a source
        // connecting afterwards sees the monitor.
        XSync(m_connection.get(), False);
    }

    // The left 1920x1080 half shows the screen's output; the right half has no output and is the primary monitor.
    void SetTwoMonitors() const
    {
        // Together the two monitors cover the whole 3840x1080 screen that these tests start.
        SetMonitor("LEFT", MakeFullHdRect(0, 0), false, GetScreenOutput());
        SetMonitor("RIGHT", MakeFullHdRect(1920, 0), true, None);
    }

    void SetRootProperty(const char* name, Atom type, int format, const void* data, int itemCount) const
    {
        // PropModeReplace overwrites any earlier value; itemCount counts items of the given
        // format, bytes for 8 and longs for 32.
        XChangeProperty(m_connection.get(), GetRoot(), XInternAtom(m_connection.get(), name, False), type, format,
                        PropModeReplace, static_cast<const unsigned char*>(data), itemCount);
        XSync(m_connection.get(), False);
    }

    std::unique_ptr<window_test::XvfbServer> m_server;
    std::unique_ptr<Display, CloseTestDisplay> m_connection;
};

// The record the X source is expected to give a monitor: work area equal to bounds, and resolution
// equal to its size. Fields not set here keep their defaults.
GfxDisplay MakeXDisplay(bool primary, const char* name, const char* monitorName, const GfxRect& bounds)
{
    GfxDisplay display;
    display.primary = primary;
    display.deviceName = name;
    display.monitorName = monitorName;
    display.workArea = bounds;
    display.bounds = bounds;
    display.width = uint32_t(bounds.GetWidth());
    display.height = uint32_t(bounds.GetHeight());
    return display;
}

TEST_F(DisplaysOnXvfbTest, TwoRandRMonitorsAreListedPrimaryFirstWithTheirNamesBoundsAndResolution)
{
    ASSERT_TRUE(StartServer(3840, 1080));
    SetTwoMonitors();

    // Xvfb has no RandR provider (no adapter name) and modes without timings (refresh rate 0).
    const std::vector<GfxDisplay> expected = {
        MakeXDisplay(true, "RIGHT", "Default Monitor", MakeFullHdRect(1920, 0)),
        MakeXDisplay(false, "LEFT", "screen", MakeFullHdRect(0, 0)),
    };
    // RIGHT comes first as the primary even though it was defined second. It has no output, and
    // its expected monitor name is Default Monitor, while LEFT's is screen.
    EXPECT_EQ(Enumerate(), expected);
}

TEST_F(DisplaysOnXvfbTest, ABareServerListsItsOneMonitorAsPrimaryThoughRandRMarksNone)
{
    ASSERT_TRUE(StartServer(1280, 720));

    // With no monitors defined, the whole 1280x720 screen is one record, named screen as both
    // device and monitor, and it is expected to be primary.
    const std::vector<GfxDisplay> expected = {MakeXDisplay(true, "screen", "screen", {0, 0, 1280, 720})};
    EXPECT_EQ(Enumerate(), expected);
}

TEST_F(DisplaysOnXvfbTest, TheXftDpiResourceSetsTheScaleOfEveryMonitor)
{
    ASSERT_TRUE(StartServer(3840, 1080));
    SetTwoMonitors();
    // 144 divided by 96 gives the expected scale of 1.5 on both monitors; the antialias line
    // before it shows the value is found among other resources.
    const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
    // Format 8 makes itemCount a byte count, here the string's length without a terminator.
    SetRootProperty("RESOURCE_MANAGER", XA_STRING, 8, resources.data(), int(resources.size()));

    const std::vector<GfxDisplay> displays = Enumerate();

    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].scale, 1.5f);
    EXPECT_EQ(displays[1].scale, 1.5f);
}

TEST_F(DisplaysOnXvfbTest, TheWorkAreaOfTheWindowManagerIsClippedToEachMonitor)
{
    ASSERT_TRUE(StartServer(3840, 1080));
    SetTwoMonitors();
    // A panel of 40 pixels along the bottom of the whole desktop, and one of 30 pixels at the left edge.
    const long workArea[4] = {30, 0, 3810, 1040};
    // _NET_WORKAREA holds x, y, width and height, so this covers 30..3840 by 0..1040. Clipped to
    // RIGHT at 1920..3840 it gives {1920, 0, 3840, 1040}, and clipped to LEFT at 0..1920 it gives
    // {30, 0, 1920, 1040}.
    SetRootProperty("_NET_WORKAREA", XA_CARDINAL, 32, workArea, 4);

    const std::vector<GfxDisplay> displays = Enumerate();

    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].deviceName, "RIGHT");
    EXPECT_EQ(displays[0].workArea, (GfxRect{1920, 0, 3840, 1040}));
    EXPECT_EQ(displays[1].deviceName, "LEFT");
    EXPECT_EQ(displays[1].workArea, (GfxRect{30, 0, 1920, 1040}));
}

TEST_F(DisplaysOnXvfbTest, EnumerateDisplaysWithoutArgumentsReadsTheDisplayNamedByTheEnvironment)
{
    ASSERT_TRUE(StartServer(3840, 1080));
    SetTwoMonitors();
    // Points DISPLAY at the private server for this test only; the old value returns when display
    // goes out of scope.
    const ScopedEnvironmentVariable display("DISPLAY", m_server->GetDisplayName().c_str());

    // The no-argument overload must find the same two monitors, with the primary RIGHT first.
    EXPECT_EQ(GetDeviceNames(EnumerateDisplays()), (std::vector<std::string>{"RIGHT", "LEFT"}));
}

TEST_F(DisplaysOnXvfbTest, EnumerationPutsBackTheErrorHandlerItFound)
{
    ASSERT_TRUE(StartServer(1280, 720));
    // A captureless lambda converts to the XErrorHandler function pointer, so it can be compared
    // with what XSetErrorHandler returns.
    const XErrorHandler testHandler = [](Display*, XErrorEvent*)
    {
        return 0;
    };
    const XErrorHandler previous = XSetErrorHandler(testHandler);

    const std::vector<GfxDisplay> displays = Enumerate();

    // XSetErrorHandler returns the handler it replaces, so getting testHandler back shows that
    // enumeration left it in place. The same call also restores the handler that was there before
    // the test.
    EXPECT_EQ(XSetErrorHandler(previous), testHandler);
    EXPECT_EQ(displays.size(), 1u);
}

TEST(DisplaysWithoutXTest, WithoutADisplayTheListIsEmptyAndNothingIsLogged)
{
    // The recorder's lines are checked at the end to be empty.
    files_test::LogRecorder recorder;
    // Unset, so that no connection is attempted at all.
    const ScopedEnvironmentVariable display("DISPLAY", nullptr);

    // Without DISPLAY the no-argument overload returns no records.
    EXPECT_TRUE(EnumerateDisplays().empty());
    EXPECT_TRUE(recorder.GetLines().empty());
}

} // namespace

} // namespace orle
