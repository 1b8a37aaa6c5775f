/*
 * Tests swapchain creation, acquisition and presentation on a real window through the Vulkan shim.
 * Five surface and swapchain entry points are routed to free functions that either forward to the
 * next implementation or answer from g_overrides. The same functions record the last creation
 * request and count acquisitions in globals that SetUp resets. Parameterised suites supply made-up
 * surfaces whose swapchain creation is recorded and then refused, so each case can check which
 * format, colour space, present mode and image count were requested, and which log line explained
 * the choice. Other tests run a clear loop into the window and check what happens to an acquired
 * image after it is kept or after acquisition fails.
 */
#include "Support/SwapChainClearLoop.h"
#include "WindowTestSupport.h"

#include "../Vulkan/VulkanTestLog.h"
#include "Vulkan/VulkanDevice.h"

#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace orle::window_test
{
namespace
{

using vulkan_test::FindLine;
using vulkan_test::HasLine;
using vulkan_test::LogRecorder;
using vulkan_test::VulkanShim;

// What the surface is said to support while a test changes it; unset fields keep the driver's answer.
struct SurfaceOverrides
{
    // Replaces the whole list of formats the surface reports; a list that is set but empty means
    // the surface offers no format.
    std::optional<std::vector<VkSurfaceFormatKHR>> formats;
    // Same for present modes: an empty list is a surface without any mode.
    std::optional<std::vector<VkPresentModeKHR>> presentModes;
    // The image-count limits and the extent are patched into the driver's capabilities one field
    // at a time, and a maximum of 0 is passed on as given.
    std::optional<uint32_t> minImageCount;
    std::optional<uint32_t> maxImageCount;
    std::optional<VkExtent2D> currentExtent;
    // Swapchain creation is recorded and refused (ErrorInitializationFailed) instead of reaching the driver, for
    // surfaces the driver does not really have.
    bool refuseSwapchain = false;
    // The next acquisition fails with this result and writes a stray index.
    VkResult acquireFailure = VK_SUCCESS;
};

// Shared by the shim functions and the tests; SetUp resets it, and a test sets it before the call
// it wants to steer.
SurfaceOverrides g_overrides;
// The last create info handed to vkCreateSwapchainKHR, kept even when creation is refused; empty
// means creation was never attempted.
std::optional<VkSwapchainCreateInfoKHR> g_swapchainRequest;
// Counts every call into the acquire hook, including the failures it makes up, so a test can tell
// whether the swapchain asked the driver.
std::atomic<uint32_t> g_acquireCalls{0};

// Answers a Vulkan two-call enumeration from a fixed list: with null data it reports the size,
// otherwise it copies at most *count items. For example, a list of 4 with *count 2 copies 2 items,
// sets *count to 2 and returns VK_INCOMPLETE.
template <typename T>
VkResult AnswerList(const std::vector<T>& list, uint32_t* count, T* data)
{
    if(data == nullptr)
    {
        *count = uint32_t(list.size());
        return VK_SUCCESS;
    }
    const uint32_t written = std::min(*count, uint32_t(list.size()));
    std::copy_n(list.begin(), written, data);
    *count = written;
    return written < list.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

// Without a format override the query goes unchanged to the next implementation behind the shim.
VKAPI_ATTR VkResult VKAPI_CALL SurfaceFormats(VkPhysicalDevice gpu, VkSurfaceKHR surface, uint32_t* count,
                                              VkSurfaceFormatKHR* data)
{
    if(g_overrides.formats)
    {
        return AnswerList(*g_overrides.formats, count, data);
    }
    return VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceSurfaceFormatsKHR>("vkGetPhysicalDeviceSurfaceFormatsKHR")(
        gpu, surface, count, data);
}

VKAPI_ATTR VkResult VKAPI_CALL PresentModes(VkPhysicalDevice gpu, VkSurfaceKHR surface, uint32_t* count,
                                            VkPresentModeKHR* data)
{
    if(g_overrides.presentModes)
    {
        return AnswerList(*g_overrides.presentModes, count, data);
    }
    return VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceSurfacePresentModesKHR>(
        "vkGetPhysicalDeviceSurfacePresentModesKHR")(gpu, surface, count, data);
}

VKAPI_ATTR VkResult VKAPI_CALL Capabilities(VkPhysicalDevice gpu, VkSurfaceKHR surface,
                                            VkSurfaceCapabilitiesKHR* capabilities)
{
    // The driver is asked first so that fields without an override keep its answer; its result is
    // returned even when an override replaced the data.
    const VkResult result = VulkanShim::Current().Next<PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR>(
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR")(gpu, surface, capabilities);
    capabilities->minImageCount = g_overrides.minImageCount.value_or(capabilities->minImageCount);
    capabilities->maxImageCount = g_overrides.maxImageCount.value_or(capabilities->maxImageCount);
    capabilities->currentExtent = g_overrides.currentExtent.value_or(capabilities->currentExtent);
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* createInfo,
                                               const VkAllocationCallbacks* allocator, VkSwapchainKHR* swapchain)
{
    // Recorded before the refusal, so refused requests can still be checked field by field.
    g_swapchainRequest = *createInfo;
    if(g_overrides.refuseSwapchain)
    {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    return VulkanShim::Current().Next<PFN_vkCreateSwapchainKHR>("vkCreateSwapchainKHR")(device, createInfo, allocator,
                                                                                        swapchain);
}

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImage(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                VkSemaphore semaphore, VkFence fence, uint32_t* index)
{
    ++g_acquireCalls;
    // The failure happens only once: it is cleared before returning, so the next acquisition
    // reaches the driver again. The index written here only shows that a failing call's index is
    // ignored.
    if(g_overrides.acquireFailure != VK_SUCCESS)
    {
        const VkResult failure = g_overrides.acquireFailure;
        g_overrides.acquireFailure = VK_SUCCESS;
        *index = 77;
        return failure;
    }
    return VulkanShim::Current().Next<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR")(device, swapchain, timeout,
                                                                                          semaphore, fence, index);
}

class SwapChainTest : public PresentationTest<SwapChainTest>
{
public:
    // Routes the five surface and swapchain calls to the functions above; all other calls keep
    // going to the driver.
    static void ConfigureShim(VulkanShim& shim)
    {
        shim.Override("vkGetPhysicalDeviceSurfaceFormatsKHR", reinterpret_cast<PFN_vkVoidFunction>(&SurfaceFormats));
        shim.Override("vkGetPhysicalDeviceSurfacePresentModesKHR", reinterpret_cast<PFN_vkVoidFunction>(&PresentModes));
        shim.Override("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", reinterpret_cast<PFN_vkVoidFunction>(&Capabilities));
        shim.Override("vkCreateSwapchainKHR", reinterpret_cast<PFN_vkVoidFunction>(&CreateSwapchain));
        shim.Override("vkAcquireNextImageKHR", reinterpret_cast<PFN_vkVoidFunction>(&AcquireNextImage));
    }

protected:
    void SetUp() override
    {
        PresentationTest::SetUp();
        // Reset after the base setup and before the window exists, so no earlier test's overrides
        // or counters leak into creation.
        g_overrides = {};
        g_swapchainRequest.reset();
        g_acquireCalls = 0;
        // GfxRect is left, top, right, bottom: an 800 x 600 area at 100, 100, which is the extent
        // the swapchain tests expect.
        m_window = MakeWindow({100, 100, 900, 700});
        ASSERT_NE(m_window, nullptr);
        m_window->Show();
        ASSERT_TRUE(PumpUntil(*m_window, [] { return true; }));
    }

    void TearDown() override
    {
        m_window.reset();
        PresentationTest::TearDown();
    }

    [[nodiscard]] std::unique_ptr<VulkanSwapChain> CreateSwapChain(const SwapChainSettings& settings = {})
    {
        // Returns null when creation fails; default settings leave the swapchain to its own format
        // and present-mode preferences.
        return m_window->CreateSwapChain(Logger::GetInstance(), Device(), settings);
    }

    std::unique_ptr<GfxWindowX11> m_window;
};

TEST_F(SwapChainTest, AWindowGetsASwapchainInTheFallbackFormatWithOneImageMoreThanTheMinimum)
{
    // Recording starts before creation so that the whole sequence of selection lines is captured.
    LogRecorder log;
    std::unique_ptr<VulkanSwapChain> swapChain = CreateSwapChain();
    ASSERT_NE(swapChain, nullptr);

    // The default preference (A2B10G10R10) is not offered by the software GPU: the appended fallback is taken.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"INFO", "Creating swapchain"},
        {"INFO", "Choosing swapchain surface format"},
        {"INFO", "Using preferred format B8G8R8A8Unorm and colorspace SrgbNonlinear."},
        {"INFO", "Choosing swapchain present mode"},
        {"INFO", "Desired present mode is available, using Fifo"},
        {"INFO", "Successfully created swapchain"},
    };
    // Each line's position must be greater than the one before it, so the lines must appear in
    // exactly this order.
    int previous = -1;
    for(const auto& [level, text] : expected)
    {
        const int position = FindLine(log, level, text);
        EXPECT_GT(position, previous) << text;
        previous = position;
    }
    EXPECT_EQ(swapChain->GetSurfaceFormat().format, vk::Format::eB8G8R8A8Unorm);
    EXPECT_EQ(swapChain->GetExtent(), vk::Extent2D(800, 600));
    // Per the test's name, this is one image more than the surface's minimum; the recorded request
    // below asks for the same count.
    EXPECT_EQ(swapChain->GetImageCount(), 4u);
    ASSERT_TRUE(g_swapchainRequest.has_value());
    EXPECT_EQ(g_swapchainRequest->minImageCount, 4u);
    // Colour attachment for rendering, and transfer destination for clears such as the clear
    // loop's.
    EXPECT_EQ(g_swapchainRequest->imageUsage,
              VkImageUsageFlags(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT));
    EXPECT_EQ(g_swapchainRequest->oldSwapchain, VK_NULL_HANDLE);
    // Every image must report IsWrapped, have a full view, and have the window's 800 x 600 extent
    // with a depth of 1.
    for(uint32_t i = 0; i < swapChain->GetImageCount(); ++i)
    {
        const VulkanImage& image = swapChain->GetImage(i);
        EXPECT_TRUE(image.IsWrapped());
        EXPECT_NE(image.GetFullView(), VK_NULL_HANDLE);
        EXPECT_EQ(image.GetExtent(), vk::Extent3D(800, 600, 1));
    }
}

TEST_F(SwapChainTest, ClearedFramesArePresentedIntoTheWindow)
{
    std::unique_ptr<VulkanSwapChain> swapChain = CreateSwapChain();
    ASSERT_NE(swapChain, nullptr);
    std::unique_ptr<SwapChainClearLoop> loop =
        SwapChainClearLoop::Create(Device(), *swapChain, VkClearColorValue{{0.0f, 0.5f, 1.0f, 1.0f}});
    ASSERT_NE(loop, nullptr);
    // 100 frames is more than the 4 images, so every command buffer is submitted again after its
    // fence has been waited on.
    for(int frame = 0; frame < 100; ++frame)
    {
        ASSERT_TRUE(loop->RunFrame()) << "frame " << frame;
    }
    // Waits for the GPU so that the last present has finished before the screen is read.
    ASSERT_TRUE(Device().WaitIdle());
    // The clear colour 0.0, 0.5, 1.0 becomes 0x00, 0x80, 0xFF in 8 bits per channel, so the
    // window's rectangle must show 0x0080FF.
    ExpectScreenShowsRectangle("SwapChainClear.png", GfxRect{100, 100, 900, 700}, 0x0080FFu);
}

TEST_F(SwapChainTest, AnImageThatWasNotPresentedIsReturnedAgainWithoutAskingTheDriver)
{
    std::unique_ptr<VulkanSwapChain> swapChain = CreateSwapChain();
    ASSERT_NE(swapChain, nullptr);
    VulkanImage* first = nullptr;
    VulkanSemaphore* firstSemaphore = nullptr;
    ASSERT_TRUE(swapChain->AcquireNextImage(first, firstSemaphore));
    EXPECT_EQ(g_acquireCalls, 1u);
    // Present(false) succeeds but keeps the image acquired, which is the state the second
    // acquisition must reuse.
    EXPECT_TRUE(swapChain->Present(false));
    EXPECT_TRUE(swapChain->IsImageAcquired());

    VulkanImage* second = nullptr;
    VulkanSemaphore* secondSemaphore = nullptr;
    ASSERT_TRUE(swapChain->AcquireNextImage(second, secondSemaphore));
    EXPECT_EQ(second, first);
    EXPECT_EQ(secondSemaphore, firstSemaphore);
    // Still one driver call: the kept image and its semaphore came back without calling
    // vkAcquireNextImageKHR.
    EXPECT_EQ(g_acquireCalls, 1u);
}

TEST_F(SwapChainTest, AFailedAcquisitionLeavesNoImageAcquired)
{
    std::unique_ptr<VulkanSwapChain> swapChain = CreateSwapChain();
    ASSERT_NE(swapChain, nullptr);
    LogRecorder log;
    // Set after creation, so only the acquisition below fails and nothing done during creation is
    // affected.
    g_overrides.acquireFailure = VK_ERROR_SURFACE_LOST_KHR;
    VulkanImage* image = nullptr;
    VulkanSemaphore* semaphore = nullptr;
    EXPECT_FALSE(swapChain->AcquireNextImage(image, semaphore));
    EXPECT_FALSE(swapChain->IsImageAcquired());
    EXPECT_TRUE(HasLine(log, "WARN", "Failed acquiring swapchain image, error: ErrorSurfaceLostKHR."));

    // The stray index the driver wrote is not used: the next call asks the driver again.
    ASSERT_TRUE(swapChain->AcquireNextImage(image, semaphore));
    // Two calls, the failed one and a fresh one, so the swapchain kept no index from the failure.
    EXPECT_EQ(g_acquireCalls, 2u);
    EXPECT_NE(image, nullptr);
}

// One made-up surface, the settings passed to creation, and the request fields and log line
// expected from them.
struct FallbackCase
{
    const char* name;
    SurfaceOverrides surface;
    SwapChainSettings settings;
    // Expected request; the driver does not have such a surface, so creation is refused after it is recorded.
    VkFormat format;
    VkColorSpaceKHR colorSpace;
    VkPresentModeKHR presentMode;
    uint32_t imageCount;
    const char* level;
    const char* line;
};

// Builds settings with the given format preferences. The present mode is the pair
// waitForVerticalBlank and tearFree, which the cases map to Fifo (both), FifoRelaxed (vertical
// blank only), Mailbox (tear-free only) and Immediate (neither).
SwapChainSettings Preferring(std::vector<vk::SurfaceFormatKHR> formats, bool waitForVerticalBlank = true,
                             bool tearFree = true)
{
    SwapChainSettings settings;
    settings.surfaceFormats = std::move(formats);
    settings.presentMode = {waitForVerticalBlank, tearFree};
    return settings;
}

// A surface the driver does not have: the given formats and modes, optional image limits, and
// creation refused after the request is recorded.
SurfaceOverrides Surface(std::vector<VkSurfaceFormatKHR> formats, std::vector<VkPresentModeKHR> modes,
                         std::optional<uint32_t> minImages = {}, std::optional<uint32_t> maxImages = {})
{
    SurfaceOverrides overrides;
    overrides.formats = std::move(formats);
    overrides.presentModes = std::move(modes);
    overrides.minImageCount = minImages;
    overrides.maxImageCount = maxImages;
    overrides.refuseSwapchain = true;
    return overrides;
}

class SwapChainFallbackTest : public SwapChainTest, public ::testing::WithParamInterface<FallbackCase>
{
};

// Creation always returns null here; the checks are on the recorded request and the log.
TEST_P(SwapChainFallbackTest, TheRequestFollowsWhatTheSurfaceOffers)
{
    const FallbackCase& c = GetParam();
    g_overrides = c.surface;
    LogRecorder log;
    EXPECT_EQ(CreateSwapChain(c.settings), nullptr);
    ASSERT_TRUE(g_swapchainRequest.has_value());
    EXPECT_EQ(g_swapchainRequest->imageFormat, c.format);
    EXPECT_EQ(g_swapchainRequest->imageColorSpace, c.colorSpace);
    EXPECT_EQ(g_swapchainRequest->presentMode, c.presentMode);
    EXPECT_EQ(g_swapchainRequest->minImageCount, c.imageCount);
    EXPECT_TRUE(HasLine(log, c.level, c.line)) << c.line;
    EXPECT_TRUE(HasLine(log, "ERRR", "Swapchain creation failed. Error: ErrorInitializationFailed"));
}

constexpr VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
constexpr VkColorSpaceKHR kP3 = VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT;
const std::vector<VkPresentModeKHR> kAllModes = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                                 VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};

// A lone UNDEFINED format means the GPU has no preference, so the first preferred pair is used. An
// empty preference list leaves only the appended B8G8R8A8 sRGB pair, even though R8G8B8A8 is
// offered first. With default preferences and only P3 pairs offered, the first offered pair is
// taken with a warning. A minimum of 2 plus one gives 3, which a maximum of 2 cuts to 2 and a
// maximum of 0 leaves at 3.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, SwapChainFallbackTest,
    ::testing::Values(
        FallbackCase{"NoPreferenceTakesTheFirstPreferred", Surface({{VK_FORMAT_UNDEFINED, kSrgb}}, kAllModes),
                     Preferring({{vk::Format::eR16G16B16A16Sfloat, vk::ColorSpaceKHR::eExtendedSrgbLinearEXT}}),
                     VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT, VK_PRESENT_MODE_FIFO_KHR,
                     4, "INFO", "GPU has no preference, selecting preferred format."},
        FallbackCase{"AnEmptyListFallsBackToTheAppendedFormat",
                     Surface({{VK_FORMAT_R8G8B8A8_UNORM, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}}, kAllModes),
                     Preferring({}), VK_FORMAT_B8G8R8A8_UNORM, kSrgb, VK_PRESENT_MODE_FIFO_KHR, 4, "INFO",
                     "Using preferred format B8G8R8A8Unorm and colorspace SrgbNonlinear."},
        FallbackCase{
            "APreferenceOnlyCountsWithItsColourSpace",
            Surface({{VK_FORMAT_R8G8B8A8_UNORM, kP3}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, kP3}}, kAllModes),
            SwapChainSettings{}, VK_FORMAT_R8G8B8A8_UNORM, kP3, VK_PRESENT_MODE_FIFO_KHR, 4, "WARN",
            "Preferred format not supported, using format R8G8B8A8Unorm and colorspace DisplayP3NonlinearEXT."},
        FallbackCase{"VerticalBlankWithoutTearFreeFallsBackToFifo",
                     Surface({{VK_FORMAT_B8G8R8A8_UNORM, kSrgb}}, {VK_PRESENT_MODE_FIFO_KHR}),
                     Preferring({}, true, false), VK_FORMAT_B8G8R8A8_UNORM, kSrgb, VK_PRESENT_MODE_FIFO_KHR, 4, "WARN",
                     "Preferred present mode (FifoRelaxed) is not available, falling back to Fifo"},
        FallbackCase{"NeitherFlagAsksForImmediate", Surface({{VK_FORMAT_B8G8R8A8_UNORM, kSrgb}}, kAllModes),
                     Preferring({}, false, false), VK_FORMAT_B8G8R8A8_UNORM, kSrgb, VK_PRESENT_MODE_IMMEDIATE_KHR, 4,
                     "INFO", "Desired present mode is available, using Immediate"},
        FallbackCase{"TearFreeWithoutVerticalBlankAsksForMailbox",
                     Surface({{VK_FORMAT_B8G8R8A8_UNORM, kSrgb}}, kAllModes), Preferring({}, false, true),
                     VK_FORMAT_B8G8R8A8_UNORM, kSrgb, VK_PRESENT_MODE_MAILBOX_KHR, 4, "INFO",
                     "Desired present mode is available, using Mailbox"},
        FallbackCase{"AMaximumOfTwoCapsTheImageCount", Surface({{VK_FORMAT_B8G8R8A8_UNORM, kSrgb}}, kAllModes, 2, 2),
                     Preferring({}), VK_FORMAT_B8G8R8A8_UNORM, kSrgb, VK_PRESENT_MODE_FIFO_KHR, 2, "INFO",
                     "Desired present mode is available, using Fifo"},
        FallbackCase{"AMaximumOfZeroMeansNoMaximum", Surface({{VK_FORMAT_B8G8R8A8_UNORM, kSrgb}}, kAllModes, 2, 0),
                     Preferring({}), VK_FORMAT_B8G8R8A8_UNORM, kSrgb, VK_PRESENT_MODE_FIFO_KHR, 3, "INFO",
                     "Desired present mode is available, using Fifo"}),
    [](const ::testing::TestParamInfo<FallbackCase>& testCase) { return std::string(testCase.param.name); });

// A surface on which creation must stop before any request reaches vkCreateSwapchainKHR, and the
// one error line expected.
struct CreationFailureCase
{
    const char* name;
    SurfaceOverrides surface;
    const char* line;
};

class SwapChainCreationFailureTest : public SwapChainTest, public ::testing::WithParamInterface<CreationFailureCase>
{
};

TEST_P(SwapChainCreationFailureTest, CreationFailsWithOneErrorAndNoSwapchain)
{
    g_overrides = GetParam().surface;
    LogRecorder log;
    EXPECT_EQ(CreateSwapChain(), nullptr);
    EXPECT_TRUE(HasLine(log, "ERRR", GetParam().line)) << GetParam().line;
    // No request was recorded: each of these failures is caught before swapchain creation is
    // attempted.
    EXPECT_FALSE(g_swapchainRequest.has_value());
    EXPECT_FALSE(HasLine(log, "INFO", "Successfully created swapchain"));
}

// Only the current extent is overridden, to 0 x 0; formats and modes stay the driver's, and the
// hook does not refuse creation.
SurfaceOverrides MinimisedSurface()
{
    SurfaceOverrides overrides;
    overrides.currentExtent = VkExtent2D{0, 0};
    return overrides;
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, SwapChainCreationFailureTest,
    ::testing::Values(
        CreationFailureCase{"AMinimisedWindowHasNoArea", MinimisedSurface(),
                            "Swapchain creation failed. Cannot create swapchain at 0 x 0"},
        CreationFailureCase{"NoFormat", Surface({}, {VK_PRESENT_MODE_FIFO_KHR}), "No supported surface format found."},
        CreationFailureCase{"NoPresentMode", Surface({{VK_FORMAT_B8G8R8A8_UNORM, kSrgb}}, {}),
                            "Failed creating swapchain, we require at least one supported present mode."}),
    [](const ::testing::TestParamInfo<CreationFailureCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(SwapChainTest, AWindowWithoutANativeWindowHasNoSwapchainOrSurface)
{
    // A window object that was constructed but never given a native window, so there is nothing to
    // build a surface on.
    GfxWindowX11 uncreated({0, 0, 100, 100}, String("never created"), true, 96.0f);
    EXPECT_EQ(uncreated.CreateSwapChain(Logger::GetInstance(), Device(), {}), nullptr);

    LogRecorder log;
    // An empty NativeWindowHandle already fails at surface creation, which logs the error checked
    // below.
    EXPECT_EQ(VulkanSwapChain::Create(Logger::GetInstance(), Device(), {}, {}, NativeWindowHandle{}), nullptr);
    EXPECT_TRUE(
        HasLine(log, "ERRR", "Failed creating Windows window surface handle, error: ErrorInitializationFailed"));
    EXPECT_FALSE(g_swapchainRequest.has_value());
}

} // namespace
} // namespace orle::window_test
