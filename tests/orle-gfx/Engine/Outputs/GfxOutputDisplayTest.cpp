/*
 * Tests the display output on a private X server. The Vulkan context presents through a shim that
 * can report a window as minimised (0 × 0 extent, out-of-date acquisitions) and can fail single
 * acquisitions or presentations. Helpers clear acquired images on the GPU and read pixels back
 * from the screen through another X client. An output makes its window and swapchain when it is
 * created, and Acquire and Present run frames. When a swapchain goes out of date, the output drops
 * it and arms a timer, and that timer's run during the main thread's Pump makes a new swapchain.
 */
#include "Engine/Outputs/GfxOutputDisplay.h"
#include "Engine/Outputs/GfxOutputCreateInfoDisplay.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputTypeDisplay.h"
#include "Window/GfxDisplaySource.h"

#include "../../Vulkan/VulkanTestLog.h"
#include "Core/MainThread.h"
#include "Support/FakeDisplaySource.h"
#include "Support/SwapChainClearLoop.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanCommandPool.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"
#include "Vulkan/VulkanSemaphore.h"
#include "Vulkan/VulkanSubmitInfo.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orle::window_test
{
namespace
{

using vulkan_test::HasLine;
using vulkan_test::LogRecorder;
using vulkan_test::VulkanShim;

// What the surface reports while the test says the window is minimised (a minimised window has no area, so its
// current extent is 0 x 0, and its swapchain is out of date), and failures injected into single frames.
std::atomic<bool> g_minimised{false};
// Pending injected out-of-date acquisitions, one per call. These are globals because the shim's
// overrides are plain functions, and SetUp resets them for each test.
std::atomic<uint32_t> g_outOfDateAcquisitions{0};
// Pending injected out-of-date presentations, taken one per present after the real present has
// run.
std::atomic<uint32_t> g_outOfDatePresentations{0};

// The real driver fills the capabilities first; while minimised, only the current extent is
// zeroed, and the result code is still the driver's.
VKAPI_ATTR VkResult VKAPI_CALL Capabilities(VkPhysicalDevice gpu, VkSurfaceKHR surface,
                                            VkSurfaceCapabilitiesKHR* capabilities)
{
    const VkResult result = VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR>(
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")(gpu, surface, capabilities);
    if(g_minimised)
    {
        capabilities->currentExtent = VkExtent2D{0, 0};
    }
    return result;
}

// Takes one unit of a failure count; false when it was already empty.
bool TakeOne(std::atomic<uint32_t>& count)
{
    // compare_exchange_weak reloads `left` when it fails, so the loop ends either after taking one
    // or on seeing 0. A count of 1 gives true once and leaves 0; every later call gives false.
    uint32_t left = count.load();
    while(left > 0 && !count.compare_exchange_weak(left, left - 1))
    {
    }
    return left > 0;
}

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImage(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                VkSemaphore semaphore, VkFence fence, uint32_t* index)
{
    // A minimised window fails every acquisition without using up a pending failure. Otherwise one
    // injected failure is taken first, and the call reaches the driver only when none is left.
    if(g_minimised || TakeOne(g_outOfDateAcquisitions))
    {
        return VK_ERROR_OUT_OF_DATE_KHR;
    }
    return VulkanShim::Current().Next<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR")(device, swapchain, timeout,
                                                                                          semaphore, fence, index);
}

// The image is really presented, so that the driver's state stays whole; only the answer is replaced.
VKAPI_ATTR VkResult VKAPI_CALL QueuePresent(VkQueue queue, const VkPresentInfoKHR* presentInfo)
{
    // The present always reaches the driver; a pending failure only replaces the result, one frame
    // per unit.
    const VkResult result = VulkanShim::Current().Next<PFN_vkQueuePresentKHR>("vkQueuePresentKHR")(queue, presentInfo);
    return TakeOne(g_outOfDatePresentations) ? VK_ERROR_OUT_OF_DATE_KHR : result;
}

GfxDisplaySource::Device MakeMonitor(const char* name, const GfxRect& rect, float dpi, bool primary)
{
    GfxDisplaySource::Device device;
    device.name = String("\\\\.\\") + name;
    device.attachedToDesktop = true;
    device.primary = primary;
    device.monitorHandle = GfxDisplaySource::MonitorHandle{rect, rect, dpi};
    return device;
}

// Every recorded line, for failure messages.
[[nodiscard]] std::string Describe(const LogRecorder& log)
{
    std::string text;
    for(const auto& line : log.GetLines())
    {
        text += line.level + ": " + line.text + "\n";
    }
    return text;
}

// Width and height of the acquired image, in the form the size comparisons use.
[[nodiscard]] vk::Extent2D ExtentOf(const GfxOutputImage& image)
{
    return {image.image->GetExtent().width, image.image->GetExtent().height};
}

// A fixture on one private X server per suite (1280x1024) whose $DISPLAY the code under test reaches, as the
// viewer's would, with a Vulkan context that presents through a shim that can minimise windows and fail frames.
class DisplayOutputTest : public PresentationTest<DisplayOutputTest>
{
public:
    // The three overrides are installed for every test in this fixture and in its parameterised
    // subclasses.
    static void ConfigureShim(VulkanShim& shim)
    {
        shim.Override("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", reinterpret_cast<PFN_vkVoidFunction>(&Capabilities));
        shim.Override("vkAcquireNextImageKHR", reinterpret_cast<PFN_vkVoidFunction>(&AcquireNextImage));
        shim.Override("vkQueuePresentKHR", reinterpret_cast<PFN_vkVoidFunction>(&QueuePresent));
    }

    // Remembers the caller's DISPLAY, whether it is set or not, so TearDownTestSuite can restore
    // it exactly; each test then points DISPLAY at the private server.
    static void SetUpTestSuite()
    {
        PresentationTest::SetUpTestSuite();
        const char* previous = std::getenv("DISPLAY");
        s_previousDisplay = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    }

    static void TearDownTestSuite()
    {
        // Unset when it was unset before, rather than set to an empty string.
        if(s_previousDisplay)
        {
            setenv("DISPLAY", s_previousDisplay->c_str(), 1);
        }
        else
        {
            unsetenv("DISPLAY");
        }
        PresentationTest::TearDownTestSuite();
    }

protected:
    // The injected failures are process-wide, and an earlier test may have left some pending or
    // the window minimised, so they are cleared before the test body runs.
    void SetUp() override
    {
        PresentationTest::SetUp();
        if(HasFatalFailure())
        {
            return;
        }
        setenv("DISPLAY", DisplayName(), 1);
        g_minimised = false;
        g_outOfDateAcquisitions = 0;
        g_outOfDatePresentations = 0;
    }

    // Frees the command pool first. It then removes every RandR monitor and the resource database
    // this test added to the root window, so the next test sees a bare screen at the default DPI.
    void TearDown() override
    {
        m_pool.reset();
        if(m_client != nullptr)
        {
            for(const Atom monitor : m_monitors)
            {
                XRRDeleteMonitor(m_client, DefaultRootWindow(m_client), monitor);
            }
            XDeleteProperty(m_client, DefaultRootWindow(m_client), XA_RESOURCE_MANAGER);
            XSync(m_client, False);
        }
        g_minimised = false;
        PresentationTest::TearDown();
    }

    // A display description with the given bounds and every other field at its default.
    [[nodiscard]] static GfxOutputCreateInfoDisplay MakeCreateInfo(const GfxRect& bounds)
    {
        GfxOutputCreateInfoDisplay createInfo(GfxOutputTypeID{0, 1});
        createInfo.bounds = bounds;
        return createInfo;
    }

    // A created output; null after a test failure.
    [[nodiscard]] static std::unique_ptr<GfxOutputDisplay> MakeOutput(const GfxRect& bounds)
    {
        std::unique_ptr<GfxOutputDisplay> output = GfxOutputDisplay::Create(Device(), MakeCreateInfo(bounds));
        if(!output)
        {
            ADD_FAILURE() << "the output could not be created";
        }
        return output;
    }

    // Defines a RandR monitor showing the given output (None: no output); it is deleted after the test.
    void SetMonitor(const char* name, const GfxRect& rect, bool primary, RROutput output)
    {
        // Room is allocated for one output or none. mwidth and mheight are RandR's physical size
        // in millimetres. The name atom is kept for TearDown's XRRDeleteMonitor, the allocation is
        // freed right after it is set, and XSync makes the monitor visible before the code under
        // test asks for it.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(m_client, output != None ? 1 : 0);
        monitor->name = XInternAtom(m_client, name, False);
        monitor->primary = primary;
        monitor->x = rect.left;
        monitor->y = rect.top;
        monitor->width = rect.GetWidth();
        monitor->height = rect.GetHeight();
        monitor->mwidth = 265;
        monitor->mheight = 300;
        if(output != None)
        {
            monitor->outputs[0] = output;
        }
        XRRSetMonitor(m_client, DefaultRootWindow(m_client), monitor);
        m_monitors.push_back(monitor->name);
        XRRFreeMonitors(monitor);
        XSync(m_client, False);
    }

    // The output of Xvfb's one screen.
    [[nodiscard]] RROutput GetScreenOutput() const
    {
        XRRScreenResources* resources = XRRGetScreenResources(m_client, DefaultRootWindow(m_client));
        // None when the server lists no output; in that case the monitor is defined without one.
        const RROutput output = resources != nullptr && resources->noutput > 0 ? resources->outputs[0] : None;
        XRRFreeScreenResources(resources);
        return output;
    }

    [[nodiscard]] XWindowAttributes Attributes(const GfxOutputDisplay& output) const
    {
        // Queried through the test's own client, so the values are what the server holds.
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_client, output.GetWindow().GetNativeHandle().window, &attributes);
        return attributes;
    }

    // The screen's pixel as another client reads it, without alpha.
    [[nodiscard]] uint32_t ScreenPixel(int x, int y) const
    {
        // Reads the root window, so it sees whatever is shown on top at that point. Masking with
        // 0xFFFFFF drops the bits above RGB; 0xFF8000, for example, is red 255, green 128, blue 0.
        XImage* image = XGetImage(m_client, DefaultRootWindow(m_client), x, y, 1, 1, AllPlanes, ZPixmap);
        if(image == nullptr)
        {
            ADD_FAILURE() << "the screen could not be read at " << x << ", " << y;
            return 0;
        }
        const uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    // What a frame does with an acquired image: clears it to one colour and signals its output-ready semaphore,
    // leaving it in the layout presenting expects. Waits until the GPU is done. False after a test failure.
    [[nodiscard]] bool ClearImage(const GfxOutputImage& image, const VkClearColorValue& colour)
    {
        VulkanQueueFamily& family = Device().GetQueueFamily(uint32_t(image.presentFamily));
        // The pool is made on first use, on the image's present family, and kept for the rest of
        // the test; TearDown frees it.
        if(!m_pool)
        {
            m_pool = VulkanCommandPool::Create(Device(), family, CommandBufferReset::Individually);
        }
        std::unique_ptr<VulkanCommandBuffer> commandBuffer = m_pool ? VulkanCommandBuffer::Create(*m_pool) : nullptr;
        std::unique_ptr<VulkanFence> fence = VulkanFence::Create(Device());
        // Begin is only reached when both objects exist, so a missing one is reported before
        // anything is recorded.
        if(!commandBuffer || !fence || !commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
        {
            ADD_FAILURE() << "no command buffer or fence";
            return false;
        }
        window_test::RecordClear(Device().GetDispatch(), commandBuffer->GetHandle(), image.image->GetImage(),
                                 VkImageLayout(image.finalLayout), colour);
        if(!commandBuffer->End())
        {
            ADD_FAILURE() << "recording failed";
            return false;
        }
        VulkanSubmitInfo submitInfo(commandBuffer.get());
        submitInfo.AddSignalSemaphore(*image.outputReady);
        submitInfo.fence = fence.get();
        // Waiting on the fence finishes the clear before the command buffer and fence are
        // destroyed at return.
        if(!family.GetQueue(0).Submit(std::move(submitInfo)) || !fence->Wait())
        {
            ADD_FAILURE() << "the clear was not submitted or did not finish";
            return false;
        }
        return true;
    }

    // One frame of an output on its own: acquire, clear, present. False when no image was acquired.
    [[nodiscard]] bool RunFrame(GfxOutputDisplay& output, const VkClearColorValue& colour = {})
    {
        const GfxOutputImage image = output.Acquire();
        if(!image.valid)
        {
            return false;
        }
        const bool cleared = ClearImage(image, colour);
        // Present is told whether the clear succeeded, and the frame reports that same result.
        output.Present(cleared);
        return cleared;
    }

private:
    inline static std::optional<std::string> s_previousDisplay;
    std::vector<Atom> m_monitors;
    std::unique_ptr<VulkanCommandPool> m_pool;
};

TEST_F(DisplayOutputTest, TheDisplayTypeDescribesOneOutputPerMonitorPrimaryFirstWithTheDefaults)
{
    // The left half shows the screen's output; the right half has none and is the primary monitor.
    SetMonitor("LEFT", {0, 0, 640, 1024}, false, GetScreenOutput());
    SetMonitor("RIGHT", {640, 0, 1280, 1024}, true, None);
    GfxOutputManager manager(Device());
    const GfxOutputTypeID typeId = manager.RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>());

    const std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos = manager.EnumerateOutputs();

    struct Expected
    {
        const char* deviceName;
        GfxRect bounds;
    };
    const Expected expected[] = {{"RIGHT", {640, 0, 1280, 1024}}, {"LEFT", {0, 0, 640, 1024}}};
    ASSERT_EQ(createInfos.size(), std::size(expected));
    for(size_t i = 0; i < createInfos.size(); ++i)
    {
        SCOPED_TRACE(expected[i].deviceName);
        const auto* createInfo = dynamic_cast<const GfxOutputCreateInfoDisplay*>(createInfos[i].get());
        ASSERT_NE(createInfo, nullptr);
        EXPECT_EQ(createInfo->GetTypeID(), typeId);
        EXPECT_EQ(createInfo->display.deviceName, expected[i].deviceName);
        EXPECT_EQ(createInfo->display.primary, i == 0);
        EXPECT_EQ(createInfo->bounds, expected[i].bounds);
        EXPECT_EQ(createInfo->title, "Display Output");
        EXPECT_EQ(createInfo->backgroundColour, (GfxColour{0, 0, 0}));
        EXPECT_FALSE(createInfo->framed);
        EXPECT_FALSE(createInfo->alwaysOnTop);
        EXPECT_TRUE(createInfo->waitForVerticalBlank);
        EXPECT_TRUE(createInfo->tearFree);
        EXPECT_EQ(createInfo->surfaceFormats, (std::vector<vk::SurfaceFormatKHR>{{vk::Format::eA2B10G10R10UnormPack32,
                                                                                  vk::ColorSpaceKHR::eSrgbNonlinear}}));
        EXPECT_EQ(createInfo->parentWindow, 0u);
        EXPECT_TRUE(createInfo->displayName.empty());
    }
}

TEST_F(DisplayOutputTest, WithoutADisplayTheDisplayTypeDescribesNoOutput)
{
    // DISPLAY names a server that does not exist; enumeration then yields nothing rather than
    // failing.
    setenv("DISPLAY", ":4242", 1);
    GfxOutputTypeDisplay type;

    EXPECT_TRUE(type.EnumerateCreateInfos(GfxOutputTypeID{0, 1}).empty());
}

struct WindowCase
{
    const char* name;
    bool framed;
    bool alwaysOnTop;
};

class DisplayOutputWindowTest : public DisplayOutputTest, public ::testing::WithParamInterface<WindowCase>
{
};

TEST_P(DisplayOutputWindowTest, TheOutputShowsAWindowOfTheDescriptionAndYieldsImagesOfItsSize)
{
    // Bounds 100,80 to 500,380 give a 400 × 300 window placed at 100, 80, and acquired images of
    // the same extent.
    GfxOutputCreateInfoDisplay createInfo = MakeCreateInfo({100, 80, 500, 380});
    createInfo.title = "VulkanView - Timeline";
    createInfo.backgroundColour = {255, 128, 0};
    createInfo.framed = GetParam().framed;
    createInfo.alwaysOnTop = GetParam().alwaysOnTop;
    std::unique_ptr<GfxOutputDisplay> output = GfxOutputDisplay::Create(Device(), createInfo);
    ASSERT_NE(output, nullptr);
    XSync(output->GetWindow().GetDisplay(), False);

    const GfxWindowX11& window = output->GetWindow();
    EXPECT_EQ(window.IsBorderless(), !GetParam().framed);
    EXPECT_EQ(window.GetTitle(), "VulkanView - Timeline");
    EXPECT_EQ(window.GetBackgroundColour(), (GfxColour{255, 128, 0}));
    EXPECT_EQ(window.GetDpi(), 96.0f);
    const XWindowAttributes attributes = Attributes(*output);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.x, 100);
    EXPECT_EQ(attributes.y, 80);
    EXPECT_EQ(output->GetWidth(), 400);
    EXPECT_EQ(output->GetHeight(), 300);
    // Nothing was presented yet: the window shows its background.
    EXPECT_EQ(ScreenPixel(300, 200), 0xFF8000u);

    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* state = nullptr;
    // Reads up to 8 atoms of _NET_WM_STATE. An always-on-top window has exactly one,
    // _NET_WM_STATE_ABOVE, and the other cases must not match that.
    XGetWindowProperty(m_client, window.GetNativeHandle().window, XInternAtom(m_client, "_NET_WM_STATE", False), 0, 8,
                       False, XA_ATOM, &type, &format, &count, &remaining, &state);
    const Atom above = XInternAtom(m_client, "_NET_WM_STATE_ABOVE", False);
    EXPECT_EQ(count == 1 && reinterpret_cast<const long*>(state)[0] == long(above), GetParam().alwaysOnTop);
    if(state != nullptr)
    {
        XFree(state);
    }

    const GfxOutputImage image = output->Acquire();
    ASSERT_TRUE(image.valid);
    EXPECT_NE(image.outputReady, nullptr);
    // 1000001002 is the value of VK_IMAGE_LAYOUT_PRESENT_SRC_KHR.
    EXPECT_EQ(image.finalLayout, 1000001002u);
    ASSERT_NE(Device().GetGraphicsQueueFamily(), nullptr);
    EXPECT_EQ(image.presentFamily, Device().GetGraphicsQueueFamily()->GetFamilyIndex());
    // At 96 DPI the scale is 1.
    EXPECT_EQ(image.scale, 1.0f);
    EXPECT_EQ(ExtentOf(image), vk::Extent2D(400, 300));
}

// Each case's name becomes its test name, so it must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Descriptions, DisplayOutputWindowTest,
                         ::testing::Values(WindowCase{"BorderlessByDefault", false, false},
                                           WindowCase{"Framed", true, false}, WindowCase{"AlwaysOnTop", false, true}),
                         [](const ::testing::TestParamInfo<WindowCase>& testCase)
                         { return std::string(testCase.param.name); });

TEST_F(DisplayOutputTest, TheWindowIsCreatedInsideTheParentWindow)
{
    // The parent is at 200, 100 on the root. The output's bounds are in root coordinates, so 300,
    // 200 lands at 100, 100 inside the parent.
    const Window parent =
        XCreateSimpleWindow(m_client, DefaultRootWindow(m_client), 200, 100, 600, 400, 0, 0, 0x404040);
    XMapWindow(m_client, parent);
    XSync(m_client, False);
    GfxOutputCreateInfoDisplay createInfo = MakeCreateInfo({300, 200, 500, 300});
    createInfo.parentWindow = parent;

    std::unique_ptr<GfxOutputDisplay> output = GfxOutputDisplay::Create(Device(), createInfo);
    ASSERT_NE(output, nullptr);
    XSync(output->GetWindow().GetDisplay(), False);

    Window root = 0;
    Window found = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    ASSERT_NE(XQueryTree(m_client, output->GetWindow().GetNativeHandle().window, &root, &found, &children, &childCount),
              0);
    if(children != nullptr)
    {
        XFree(children);
    }
    EXPECT_EQ(found, parent);
    const XWindowAttributes attributes = Attributes(*output);
    EXPECT_EQ(attributes.x, 100);
    EXPECT_EQ(attributes.y, 100);
    EXPECT_EQ(attributes.map_state, IsViewable);
    // The output goes first, while its parent window still exists.
    output.reset();
    XDestroyWindow(m_client, parent);
}

struct ScaleCase
{
    const char* name;
    GfxRect bounds;
    bool listMonitors;
    float dpi;
};

class DisplayOutputScaleTest : public DisplayOutputTest, public ::testing::WithParamInterface<ScaleCase>
{
};

TEST_P(DisplayOutputScaleTest, TheWindowTakesTheDpiOfTheMonitorHoldingTheLargerPartOfItsBounds)
{
    // A 96 DPI monitor on the left and the primary 144 DPI monitor on the right.
    std::vector<GfxDisplaySource::Device> monitors;
    if(GetParam().listMonitors)
    {
        monitors = {MakeMonitor("LEFT", {0, 0, 640, 1024}, 96.0f, false),
                    MakeMonitor("RIGHT", {640, 0, 1280, 1024}, 144.0f, true)};
    }
    // Monitors come from a fake source rather than from the X server, so two DPIs can be set side
    // by side.
    FakeDisplaySource displays(std::move(monitors));

    std::unique_ptr<GfxOutputDisplay> output =
        GfxOutputDisplay::Create(Device(), MakeCreateInfo(GetParam().bounds), displays);

    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetWindow().GetDpi(), GetParam().dpi);
    const GfxOutputImage image = output->Acquire();
    ASSERT_TRUE(image.valid);
    // The scale is DPI / 96, so 144 gives 1.5.
    EXPECT_EQ(image.scale, GetParam().dpi / 96.0f);
}

// MostlyOnTheRightMonitor has 240 pixels on the left (400 to 640) against 360 on the right, so it
// gets 144. MostlyOnTheLeftMonitor has 540 against 160, so it gets 96. With no monitor listed, the
// DPI is 96.
INSTANTIATE_TEST_SUITE_P(Monitors, DisplayOutputScaleTest,
                         ::testing::Values(ScaleCase{"MostlyOnTheRightMonitor", {400, 100, 1000, 500}, true, 144.0f},
                                           ScaleCase{"MostlyOnTheLeftMonitor", {100, 100, 800, 500}, true, 96.0f},
                                           // Equal parts, and no part at all, leave the primary monitor first.
                                           ScaleCase{"HalfOnEachMonitor", {440, 100, 840, 500}, true, 144.0f},
                                           ScaleCase{"OffEveryMonitor", {1400, 100, 1500, 200}, true, 144.0f},
                                           ScaleCase{"NoMonitorListed", {100, 100, 500, 400}, false, 96.0f}),
                         [](const ::testing::TestParamInfo<ScaleCase>& testCase)
                         { return std::string(testCase.param.name); });

TEST_F(DisplayOutputTest, TheMonitorsOfTheXDisplayGiveTheWindowItsDpi)
{
    // The X server's monitors all take the Xft.dpi resource, so they cannot differ in DPI; the choice between
    // monitors of different DPI is shown with listed monitors above.
    const std::string resources = "Xft.dpi:\t144\n";
    // The root window's RESOURCE_MANAGER property carries the Xft.dpi resource, which TearDown
    // deletes again.
    XChangeProperty(m_client, DefaultRootWindow(m_client), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(m_client, False);

    std::unique_ptr<GfxOutputDisplay> output = MakeOutput({100, 100, 500, 400});

    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetWindow().GetDpi(), 144.0f);
    // 144 / 96 gives the scale of 1.5.
    EXPECT_EQ(output->Acquire().scale, 1.5f);
}

struct BoundsChangeCase
{
    const char* name;
    GfxRect bounds;
    bool replaced;
};

class DisplayOutputBoundsTest : public DisplayOutputTest, public ::testing::WithParamInterface<BoundsChangeCase>
{
};

// Move and SameRectangle keep the first swapchain. Any size change, even one pixel in width,
// creates the second swapchain during SetBounds itself and leaves no retry timer armed.
TEST_P(DisplayOutputBoundsTest, AMoveKeepsTheSwapchainAndASizeChangeBetweenFramesReplacesItAtOnce)
{
    std::unique_ptr<GfxOutputDisplay> output = MakeOutput({100, 100, 500, 400});
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(RunFrame(*output));
    const GfxRect& bounds = GetParam().bounds;

    output->SetBounds(bounds);

    EXPECT_TRUE(output->HasSwapChain());
    EXPECT_EQ(output->GetCreatedSwapChainCount(), GetParam().replaced ? 2u : 1u);
    EXPECT_EQ(output->GetTimerId(), 0u);
    // The window reports the new bounds only after its events are pumped; after that, the next
    // image has the new size.
    EXPECT_TRUE(PumpUntil(output->GetWindow(), [&] { return output->GetWindow().GetBounds() == bounds; }));
    const GfxOutputImage image = output->Acquire();
    ASSERT_TRUE(image.valid);
    EXPECT_EQ(ExtentOf(image), vk::Extent2D(uint32_t(bounds.GetWidth()), uint32_t(bounds.GetHeight())));
    EXPECT_EQ(output->GetWidth(), bounds.GetWidth());
    EXPECT_EQ(output->GetHeight(), bounds.GetHeight());
}

INSTANTIATE_TEST_SUITE_P(Changes, DisplayOutputBoundsTest,
                         ::testing::Values(BoundsChangeCase{"Move", {300, 250, 700, 550}, false},
                                           BoundsChangeCase{"SameRectangle", {100, 100, 500, 400}, false},
                                           BoundsChangeCase{"Resize", {100, 100, 740, 580}, true},
                                           BoundsChangeCase{"MoveAndResize", {20, 30, 320, 230}, true},
                                           BoundsChangeCase{"WidthOnly", {100, 100, 501, 400}, true}),
                         [](const ::testing::TestParamInfo<BoundsChangeCase>& testCase)
                         { return std::string(testCase.param.name); });

TEST_F(DisplayOutputTest, AResizeWhileAFrameHoldsAnImageKeepsTheSwapchainUntilItIsOutOfDate)
{
    std::unique_ptr<GfxOutputDisplay> output = MakeOutput({100, 100, 500, 400});
    ASSERT_NE(output, nullptr);
    // The image stays held because nothing is presented before the resize.
    const GfxOutputImage held = output->Acquire();
    ASSERT_TRUE(held.valid);

    // While an image is held, SetBounds does not replace the swapchain.
    output->SetBounds({100, 100, 740, 580});

    // The frame goes on with the image it holds, of the old size.
    EXPECT_EQ(output->GetCreatedSwapChainCount(), 1u);
    const GfxOutputImage again = output->Acquire();
    ASSERT_TRUE(again.valid);
    EXPECT_EQ(again.image, held.image);
    EXPECT_EQ(ExtentOf(again), vk::Extent2D(400, 300));
    ASSERT_TRUE(ClearImage(again, {}));
    output->Present(true);
    EXPECT_TRUE(output->HasSwapChain());

    // The driver reports the old swapchain out of date: the output drops it and the retry makes one of the new size.
    g_outOfDateAcquisitions = 1;
    EXPECT_FALSE(output->Acquire().valid);
    EXPECT_FALSE(output->HasSwapChain());
    EXPECT_NE(output->GetTimerId(), 0u);
    // Pump runs the armed timer, which makes a swapchain of 640 × 480 (740 − 100 by 580 − 100) and
    // clears the timer.
    MainThread::GetInstance().Pump();
    EXPECT_TRUE(output->HasSwapChain());
    EXPECT_EQ(output->GetTimerId(), 0u);
    const GfxOutputImage resized = output->Acquire();
    ASSERT_TRUE(resized.valid);
    EXPECT_EQ(ExtentOf(resized), vk::Extent2D(640, 480));
}

struct FrameFailureCase
{
    const char* name;
    uint32_t acquisitions;
    uint32_t presentations;
};

class DisplayOutputFrameFailureTest : public DisplayOutputTest, public ::testing::WithParamInterface<FrameFailureCase>
{
};

// One out-of-date result, at either acquire or present, drops the swapchain and arms the timer,
// and Acquire yields nothing until Pump runs it. The recovery logs no line and makes the second
// swapchain.
TEST_P(DisplayOutputFrameFailureTest, TheOutputDropsItsSwapchainAndTheNextPumpMakesANewOneSilently)
{
    std::unique_ptr<GfxOutputDisplay> output = MakeOutput({100, 100, 500, 400});
    ASSERT_NE(output, nullptr);
    g_outOfDateAcquisitions = GetParam().acquisitions;
    g_outOfDatePresentations = GetParam().presentations;

    (void)RunFrame(*output);

    EXPECT_FALSE(output->HasSwapChain());
    EXPECT_NE(output->GetTimerId(), 0u);
    EXPECT_FALSE(output->Acquire().valid);
    LogRecorder log;
    MainThread::GetInstance().Pump();
    EXPECT_TRUE(output->HasSwapChain());
    EXPECT_EQ(output->GetCreatedSwapChainCount(), 2u);
    EXPECT_EQ(output->GetTimerId(), 0u);
    EXPECT_TRUE(log.GetLines().empty()) << Describe(log);
    EXPECT_TRUE(RunFrame(*output));
}

INSTANTIATE_TEST_SUITE_P(Frames, DisplayOutputFrameFailureTest,
                         ::testing::Values(FrameFailureCase{"AcquisitionOutOfDate", 1, 0},
                                           FrameFailureCase{"PresentationOutOfDate", 0, 1}),
                         [](const ::testing::TestParamInfo<FrameFailureCase>& testCase)
                         { return std::string(testCase.param.name); });

TEST_F(DisplayOutputTest, AMinimisedOutputIsLeftOutOfFramesUntilItIsRestored)
{
    GfxOutputManager manager(Device());
    GfxOutputCreateInfoDisplay createInfo = MakeCreateInfo({100, 100, 500, 400});
    const GfxOutputID id = manager.CreateOutput(createInfo);
    ASSERT_TRUE(id.IsValid());
    GfxOutputDisplay* output = nullptr;
    // Visitor that picks the managed output out as its concrete type, so the test can query its
    // swapchain and timer.
    struct Find : GfxOutputManagerVisitor
    {
        GfxOutputDisplay*& found;
        explicit Find(GfxOutputDisplay*& target)
            : found(target)
        {
        }
        void Apply(GfxOutput& visited) override { found = dynamic_cast<GfxOutputDisplay*>(&visited); }
    } find(output);
    manager.VisitOutput(id, find);
    ASSERT_NE(output, nullptr);

    LogRecorder log;
    g_minimised = true;
    // The minimised output is left out of the acquired set rather than failing the frame.
    GfxOutputManager::AcquiredOutputs acquired = manager.AcquireOutputs();
    EXPECT_TRUE(acquired.ids.empty());
    manager.PresentOutputs(acquired, false);
    // Neither the retries nor a resize can make a swapchain for a window without area, and none of them logs.
    log.Clear();
    MainThread::GetInstance().Pump();
    output->SetBounds({100, 100, 600, 500});
    MainThread::GetInstance().Pump();
    EXPECT_FALSE(output->HasSwapChain());
    EXPECT_NE(output->GetTimerId(), 0u);
    EXPECT_TRUE(manager.AcquireOutputs().ids.empty());
    manager.PresentOutputs({}, false);
    EXPECT_EQ(manager.GetOutputCount(), 1u);
    EXPECT_TRUE(log.GetLines().empty()) << Describe(log);

    g_minimised = false;
    // Once the surface reports an area again, this Pump's retry makes a 500 × 400 swapchain from
    // the bounds set while minimised.
    MainThread::GetInstance().Pump();
    acquired = manager.AcquireOutputs();
    ASSERT_EQ(acquired.ids.size(), 1u);
    EXPECT_EQ(acquired.ids[0], id);
    EXPECT_EQ(ExtentOf(acquired.images[0]), vk::Extent2D(500, 400));
    manager.PresentOutputs(acquired, false);
    EXPECT_EQ(output->GetTimerId(), 0u);
    EXPECT_TRUE(log.GetLines().empty()) << Describe(log);
}

TEST_F(DisplayOutputTest, ASuccessfulResizeStopsTheRetries)
{
    std::unique_ptr<GfxOutputDisplay> output = MakeOutput({100, 100, 500, 400});
    ASSERT_NE(output, nullptr);
    // The minimised acquisition fails, and that arms the retry timer.
    g_minimised = true;
    EXPECT_FALSE(output->Acquire().valid);
    EXPECT_NE(output->GetTimerId(), 0u);

    g_minimised = false;
    // A SetBounds that can make a swapchain does so at once and clears the timer armed while
    // minimised.
    output->SetBounds({100, 100, 600, 500});

    EXPECT_TRUE(output->HasSwapChain());
    EXPECT_EQ(output->GetTimerId(), 0u);
    EXPECT_TRUE(RunFrame(*output));
}

TEST_F(DisplayOutputTest, TheSizeFollowsAResizeByAnotherClientOnceTheWindowsEventsArePumped)
{
    GfxOutputCreateInfoDisplay createInfo = MakeCreateInfo({100, 100, 500, 400});
    createInfo.framed = true;
    std::unique_ptr<GfxOutputDisplay> output = GfxOutputDisplay::Create(Device(), createInfo);
    ASSERT_NE(output, nullptr);

    // Another client's resize reaches the output only through the window's events, so PumpUntil
    // keeps pumping until the width shows it.
    XResizeWindow(m_client, output->GetWindow().GetNativeHandle().window, 333, 222);
    XSync(m_client, False);

    EXPECT_TRUE(PumpUntil(output->GetWindow(), [&] { return output->GetWidth() == 333; }));
    EXPECT_EQ(output->GetHeight(), 222);
}

struct CreationFailureCase
{
    const char* name;
    const char* displayName;
    unsigned long parentWindow;
    const char* level;
    const char* line;
};

class DisplayOutputCreationFailureTest : public DisplayOutputTest,
                                         public ::testing::WithParamInterface<CreationFailureCase>
{
};

TEST_P(DisplayOutputCreationFailureTest, AnOutputWhoseWindowOrSwapchainCannotBeMadeIsNotRegistered)
{
    GfxOutputManager manager(Device());
    GfxOutputCreateInfoDisplay createInfo = MakeCreateInfo({100, 100, 500, 400});
    createInfo.displayName = GetParam().displayName;
    createInfo.parentWindow = GetParam().parentWindow;
    LogRecorder log;

    // Either failure makes CreateOutput return an empty ID. The manager keeps no output, and no
    // swapchain success is logged.
    EXPECT_EQ(manager.CreateOutput(createInfo), GfxOutputID());

    EXPECT_EQ(manager.GetOutputCount(), 0u);
    EXPECT_TRUE(HasLine(log, GetParam().level, GetParam().line)) << Describe(log);
    EXPECT_FALSE(HasLine(log, "INFO", "Successfully created swapchain"));
}

// 0x1FFFFFFF is 536870911, the resource number in the logged X error.
INSTANTIATE_TEST_SUITE_P(
    Windows, DisplayOutputCreationFailureTest,
    ::testing::Values(CreationFailureCase{"NoSuchDisplay", ":4242", 0, "ERRR",
                                          "Cannot open the X display ':4242' for an output window."},
                      // Xlib hands out the window's id before the server refuses it, so the window layer only
                      // logs the error, and the swapchain is what cannot be made.
                      CreationFailureCase{"NoSuchParentWindow", "", 0x1FFFFFFF, "ERRR",
                                          "X error: BadWindow (invalid Window parameter) (request 1.0, resource "
                                          "536870911)"}),
    [](const ::testing::TestParamInfo<CreationFailureCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(DisplayOutputTest, FramesClearedThroughTheOutputManagerAppearInTheWindow)
{
    GfxOutputManager manager(Device());
    GfxOutputCreateInfoDisplay createInfo = MakeCreateInfo({100, 100, 500, 400});
    const GfxOutputID id = manager.CreateOutput(createInfo);
    ASSERT_TRUE(id.IsValid());

    // Eight frames through the manager's acquire and present; the clear colour 0, 0.5, 1 reads
    // back as 0x0080FF.
    for(int frame = 0; frame < 8; ++frame)
    {
        GfxOutputManager::AcquiredOutputs acquired = manager.AcquireOutputs();
        ASSERT_EQ(acquired.ids.size(), 1u) << "frame " << frame;
        const bool cleared = ClearImage(acquired.images[0], VkClearColorValue{{0.0f, 0.5f, 1.0f, 1.0f}});
        manager.PresentOutputs(acquired, cleared);
        ASSERT_TRUE(cleared);
    }
    // WaitIdle and XSync let the last presentation reach the screen before it is read back.
    ASSERT_TRUE(Device().WaitIdle());
    XSync(m_client, False);

    // The clear colour inside the window, the black root outside.
    EXPECT_EQ(ScreenPixel(300, 250), 0x0080FFu);
    // The window spans 100 to 499 and 100 to 399 inclusive, and columns 99 and 500 lie just
    // outside it.
    EXPECT_EQ(ScreenPixel(100, 100), 0x0080FFu);
    EXPECT_EQ(ScreenPixel(499, 399), 0x0080FFu);
    EXPECT_EQ(ScreenPixel(99, 250), 0x000000u);
    EXPECT_EQ(ScreenPixel(500, 250), 0x000000u);
    EXPECT_TRUE(manager.DestroyOutput(id));
}

// The X errors the window layer logged, one a line.
[[nodiscard]] std::string XErrors(const LogRecorder& log)
{
    std::string errors;
    for(const auto& line : log.GetLines())
    {
        // rfind starting at 0 can only match at position 0, so this keeps just the lines that
        // begin with X error.
        if(line.text.rfind("X error", 0) == 0)
        {
            errors += line.text + "\n";
        }
    }
    return errors;
}

struct ParentClosedCase
{
    const char* name;
    // Whether the output was retired (its deletion deferred) before the parent window was destroyed.
    bool retired;
};

class DisplayOutputParentClosedTest : public DisplayOutputTest, public ::testing::WithParamInterface<ParentClosedCase>
{
};

TEST_P(DisplayOutputParentClosedTest, AnOutputWhoseParentWindowClosedIsDeletedWithoutErrors)
{
    // A parent of a 32-bit visual with alpha, as JUCE gives to windows that are not opaque: the output window takes
    // the default visual all the same, so that its swapchain composites opaquely.
    XVisualInfo visualInfo{};
    ASSERT_NE(XMatchVisualInfo(m_client, DefaultScreen(m_client), 32, TrueColor, &visualInfo), 0);
    XSetWindowAttributes attributes{};
    // A window of another depth than its parent needs its own colormap and a border pixel, or the
    // server refuses it.
    attributes.colormap = XCreateColormap(m_client, DefaultRootWindow(m_client), visualInfo.visual, AllocNone);
    const Window parent = XCreateWindow(m_client, DefaultRootWindow(m_client), 200, 100, 600, 400, 0, 32, InputOutput,
                                        visualInfo.visual, CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XMapWindow(m_client, parent);
    XSync(m_client, False);
    GfxOutputCreateInfoDisplay createInfo = MakeCreateInfo({300, 200, 500, 300});
    createInfo.parentWindow = parent;
    std::unique_ptr<GfxOutputDisplay> output = GfxOutputDisplay::Create(Device(), createInfo);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(RunFrame(*output, VkClearColorValue{{1.0f, 0.0f, 0.0f, 1.0f}}));
    const Window window = output->GetWindow().GetNativeHandle().window;
    LogRecorder log;

    // Retiring first is the case in which the output window outlives its parent.
    if(GetParam().retired)
    {
        output->Retire();
    }
    XDestroyWindow(m_client, parent);
    XSync(m_client, False);
    XFreeColormap(m_client, attributes.colormap);

    // A retired window lives on, hidden, in the root window; the other went with its parent.
    Window root = 0;
    Window found = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    const Status exists = XQueryTree(m_client, window, &root, &found, &children, &childCount);
    if(children != nullptr)
    {
        XFree(children);
    }
    EXPECT_EQ(exists != 0, GetParam().retired);
    if(GetParam().retired)
    {
        EXPECT_EQ(found, DefaultRootWindow(m_client));
        XWindowAttributes retired{};
        XGetWindowAttributes(m_client, window, &retired);
        EXPECT_EQ(retired.map_state, IsUnmapped);
    }
    // Only lines logged while the output is destroyed are checked: destroying it must raise no X
    // error in either case.
    log.Clear();
    output.reset();
    XSync(m_client, False);

    EXPECT_EQ(XErrors(log), "");
}

INSTANTIATE_TEST_SUITE_P(Moments, DisplayOutputParentClosedTest,
                         ::testing::Values(ParentClosedCase{"RetiredBefore", true},
                                           ParentClosedCase{"NotRetired", false}),
                         [](const ::testing::TestParamInfo<ParentClosedCase>& testCase)
                         { return std::string(testCase.param.name); });

struct WrongThreadCase
{
    const char* name;
    // Gets the output by reference, so the Destruction case can reset it from the other thread.
    std::function<void(std::unique_ptr<GfxOutputDisplay>&, VulkanDevice&)> call;
    const char* message;
};

class DisplayOutputThreadTest : public DisplayOutputTest, public ::testing::WithParamInterface<WrongThreadCase>
{
};

TEST_P(DisplayOutputThreadTest, AGuiThreadOperationOnAnotherThreadStopsTheProcess)
{
    // Run again from the start rather than forked: a fork of a process whose driver threads may hold locks can hang
    // the child. The child reuses this suite's X server.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<GfxOutputDisplay> output = MakeOutput({100, 100, 300, 200});
    ASSERT_NE(output, nullptr);
    // The operation runs on a new thread that is joined at once. The process must die with a
    // message naming the method that was called off the GUI thread.
    const auto onAnotherThread = [&]
    {
        std::thread([&] { GetParam().call(output, Device()); }).join();
    };
    EXPECT_DEATH(onAnotherThread(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DisplayOutputThreadTest,
    ::testing::Values(
        WrongThreadCase{"Create",
                        [](std::unique_ptr<GfxOutputDisplay>&, VulkanDevice& device) {
                            (void)GfxOutputDisplay::Create(device, GfxOutputCreateInfoDisplay(GfxOutputTypeID{0, 1}));
                        },
                        "orle::GfxOutputDisplay::Create must run on the GUI thread."},
        WrongThreadCase{"SetBounds",
                        [](std::unique_ptr<GfxOutputDisplay>& output, VulkanDevice&) {
                            output->SetBounds({0, 0, 10, 10});
                        },
                        "orle::GfxOutputDisplay::SetBounds must run on the GUI thread."},
        WrongThreadCase{"OnTimer", [](std::unique_ptr<GfxOutputDisplay>& output, VulkanDevice&) { output->OnTimer(); },
                        "orle::GfxOutputDisplay::OnTimer must run on the GUI thread."},
        WrongThreadCase{"Retire", [](std::unique_ptr<GfxOutputDisplay>& output, VulkanDevice&) { output->Retire(); },
                        "orle::GfxOutputDisplay::Retire must run on the GUI thread."},
        WrongThreadCase{"Destruction", [](std::unique_ptr<GfxOutputDisplay>& output, VulkanDevice&) { output.reset(); },
                        "orle::GfxOutputDisplay::~GfxOutputDisplay must run on the GUI thread."}),
    [](const ::testing::TestParamInfo<WrongThreadCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace orle::window_test
