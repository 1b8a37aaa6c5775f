/*
 * Builds a window's presentation chain in a fixed order and then runs the per-frame acquire and
 * present cycle. Create makes the X11 surface, finds a present queue family and reads the surface
 * capabilities. It then chooses the format, present mode and extent, creates the swapchain, wraps
 * its images, and makes one semaphore per image plus the acquire fence. Any failed step returns
 * nullptr, and the destructor tears down whatever exists. Per frame, AcquireNextImage stores the
 * acquired index in m_currentImage and Present clears it back to kNoImage, so a repeated acquire
 * without a present returns the image already held.
 */
#include "Vulkan/VulkanSwapChain.h"

#include "Core/Assert.h"
#include "Core/LogScope.h"
#include "Core/MainThread.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanEnumeration.h"
#include "Vulkan/VulkanInstance.h"
#include "Vulkan/VulkanPhysicalDevice.h"
#include "Vulkan/VulkanQueue.h"
#include "Vulkan/VulkanQueueFamily.h"

// After every other header: Xlib's macros (None, Bool, Status, ...) must not reach them.
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace orle
{

namespace
{

// Out-of-date and suboptimal swapchains are routine (a resize is under way) and are replaced by the output, so they
// are only worth a debug line; anything else is a warning.
[[nodiscard]] LogLevel FrameFailureLevel(VkResult result)
{
    return result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR ? LogLevel::DBUG : LogLevel::WARN;
}

} // namespace

VulkanSwapChain::VulkanSwapChain(Logger& logger, VulkanDevice& device)
    : m_logger(&logger)
    , m_device(&device)
{
}

vk::PresentModeKHR VulkanSwapChain::GetDesiredPresentMode(SwapChainPresentModePreference preference)
{
    // Both flags true give Fifo. Vertical blank without tear-free gives FifoRelaxed, which may
    // tear when a frame is late. Tear-free without vertical blank gives Mailbox, which replaces
    // the queued image. Neither flag gives Immediate.
    if(preference.waitForVerticalBlank)
    {
        return preference.tearFree ? vk::PresentModeKHR::eFifo : vk::PresentModeKHR::eFifoRelaxed;
    }
    return preference.tearFree ? vk::PresentModeKHR::eMailbox : vk::PresentModeKHR::eImmediate;
}

std::unique_ptr<VulkanSwapChain> VulkanSwapChain::Create(Logger& logger, VulkanDevice& device,
                                                         SwapChainPresentModePreference preference,
                                                         std::span<const vk::SurfaceFormatKHR> preferredFormats,
                                                         NativeWindowHandle window)
{
    Require(MainThread::GetInstance().IsMainThread(), "VulkanSwapChain::Create runs on the main thread only");
    LogScope section(logger, LogLevel::INFO, "Creating swapchain");
    // The constructor is private, so make_unique cannot reach it; the raw pointer is owned at
    // once, so every early return below runs the destructor on the partial swapchain.
    std::unique_ptr<VulkanSwapChain> swapChain(new VulkanSwapChain(logger, device));
    const VkResult surfaceResult = swapChain->CreateSurface(window);
    if(surfaceResult != VK_SUCCESS)
    {
        section.EndWithMessage(
            LogLevel::ERRR, "Failed creating Windows window surface handle, error: ", VulkanResultText(surfaceResult));
        return nullptr;
    }

    const VulkanPhysicalDevice& gpu = device.GetPhysicalDevice();
    const VulkanDispatch& dispatch = device.GetDispatch();
    // The surface must exist before this query because present support is asked per surface. A
    // family index the device did not create is rejected too, since Present later fetches the
    // queue from that family on the device.
    const std::optional<uint32_t> presentFamily = gpu.FindPresentQueueFamily(swapChain->m_surface);
    if(!presentFamily || *presentFamily >= device.GetQueueFamilyCount())
    {
        logger.Log(LogLevel::ERRR,
                   "The selected gpu does not support presenting to this window, cannot create swapchain.");
        return nullptr;
    }
    swapChain->m_presentFamily = *presentFamily;

    // vk::SurfaceCapabilitiesKHR shares the C struct's layout, so the driver fills the member
    // directly; CreateSwapchain later reads its image counts and transform from it.
    const VkResult capabilitiesResult = dispatch.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(
        gpu.GetHandle(), swapChain->m_surface, reinterpret_cast<VkSurfaceCapabilitiesKHR*>(&swapChain->m_capabilities));
    if(capabilitiesResult != VK_SUCCESS)
    {
        logger.Log(LogLevel::ERRR, "Failed querying for surface capibilities, cannot create swapchain. Error: ",
                   VulkanResultText(capabilitiesResult));
        return nullptr;
    }

    // Short-circuit: the present mode is chosen only after a format was found, and each chooser
    // logs its own failure.
    if(!swapChain->ChooseSurfaceFormat(preferredFormats) || !swapChain->ChoosePresentMode(preference))
    {
        return nullptr;
    }

    // A current width of 0xFFFFFFFF means the surface takes whatever size the swapchain has.
    const vk::SurfaceCapabilitiesKHR& capabilities = swapChain->m_capabilities;
    // With a current extent of 1920 x 1080 that size is used; when the current width is
    // 0xFFFFFFFF, the surface's minimum extent is used instead.
    swapChain->m_extent =
        capabilities.currentExtent.width == 0xFFFFFFFF ? capabilities.minImageExtent : capabilities.currentExtent;
    // Vulkan does not allow a swapchain image with a zero side, so creation stops before the
    // driver is asked.
    if(swapChain->m_extent.width == 0 || swapChain->m_extent.height == 0)
    {
        logger.Log(LogLevel::ERRR, "Swapchain creation failed. Cannot create swapchain at ", swapChain->m_extent.width,
                   " x ", swapChain->m_extent.height);
        return nullptr;
    }

    // Images are wrapped before synchronization is created, because one semaphore is made per
    // wrapped image.
    if(!swapChain->CreateSwapchain() || !swapChain->WrapImages() || !swapChain->CreateSynchronization())
    {
        return nullptr;
    }
    section.EndWithMessage(LogLevel::INFO, "Successfully created swapchain");
    return swapChain;
}

VkResult VulkanSwapChain::CreateSurface(NativeWindowHandle window)
{
    if(!window.IsValid())
    {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    // The X11 entry point exists only when the instance enabled the Xlib surface extension.
    const VulkanInstance& instance = m_device->GetPhysicalDevice().GetInstance();
    const auto createXlibSurface = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        instance.GetDispatch().vkGetInstanceProcAddr(instance.GetHandle(), "vkCreateXlibSurfaceKHR"));
    if(createXlibSurface == nullptr)
    {
        return VK_ERROR_EXTENSION_NOT_PRESENT;
    }
    const VkXlibSurfaceCreateInfoKHR createInfo{
        .sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR, .dpy = window.display, .window = window.window};
    // On failure the handle is reset, so the destructor does not destroy a surface that was never
    // made.
    const VkResult result = createXlibSurface(instance.GetHandle(), &createInfo, nullptr, &m_surface);
    if(result != VK_SUCCESS)
    {
        m_surface = VK_NULL_HANDLE;
    }
    return result;
}

bool VulkanSwapChain::ChooseSurfaceFormat(std::span<const vk::SurfaceFormatKHR> preferredFormats)
{
    LogScope section(*m_logger, LogLevel::INFO, "Choosing swapchain surface format");
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    const VkPhysicalDevice gpu = m_device->GetPhysicalDevice().GetHandle();
    std::vector<vk::SurfaceFormatKHR> supported;
    const VkResult result =
        EnumerateVulkanList(supported,
                            [&](uint32_t* count, vk::SurfaceFormatKHR* data)
                            {
                                return dispatch.vkGetPhysicalDeviceSurfaceFormatsKHR(
                                    gpu, m_surface, count, reinterpret_cast<VkSurfaceFormatKHR*>(data));
                            });
    if(result != VK_SUCCESS)
    {
        m_logger->Log(LogLevel::ERRR, "Failed querying for supported surface formats, cannot create swapchain. Error: ",
                      VulkanResultText(result));
        return false;
    }
    if(supported.empty())
    {
        m_logger->Log(LogLevel::ERRR, "No supported surface format found.");
        return false;
    }

    std::vector<vk::SurfaceFormatKHR> preferences(preferredFormats.begin(), preferredFormats.end());
    // The fallback is appended last, so it is tried only after every caller format; with an empty
    // span it is the only preference.
    preferences.emplace_back(vk::Format::eB8G8R8A8Unorm, vk::ColorSpaceKHR::eSrgbNonlinear);

    // A single Undefined entry means the surface accepts any format, so the first preference is
    // taken as it stands.
    if(supported.size() == 1 && supported[0].format == vk::Format::eUndefined)
    {
        m_surfaceFormat = preferences.front();
        section.EndWithMessage(LogLevel::INFO, "GPU has no preference, selecting preferred format.");
        return true;
    }
    // The outer loop walks the preferences, so preference order beats the driver's order. For
    // example, preferences {A2B10G10R10, B8G8R8A8} against supported {B8G8R8A8, A2B10G10R10}
    // choose A2B10G10R10.
    for(const vk::SurfaceFormatKHR& preference : preferences)
    {
        for(const vk::SurfaceFormatKHR& format : supported)
        {
            if(format.format == preference.format && format.colorSpace == preference.colorSpace)
            {
                m_surfaceFormat = preference;
                section.EndWithMessage(LogLevel::INFO, "Using preferred format ", vk::to_string(m_surfaceFormat.format),
                                       " and colorspace ", vk::to_string(m_surfaceFormat.colorSpace), ".");
                return true;
            }
        }
    }
    // When no preference matches, the driver's first format is used with its own color space, and
    // the section ends at warning level.
    m_surfaceFormat = supported.front();
    section.EndWithMessage(LogLevel::WARN, "Preferred format not supported, using format ",
                           vk::to_string(m_surfaceFormat.format), " and colorspace ",
                           vk::to_string(m_surfaceFormat.colorSpace), ".");
    return true;
}

bool VulkanSwapChain::ChoosePresentMode(SwapChainPresentModePreference preference)
{
    LogScope section(*m_logger, LogLevel::INFO, "Choosing swapchain present mode");
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    const VkPhysicalDevice gpu = m_device->GetPhysicalDevice().GetHandle();
    std::vector<vk::PresentModeKHR> supported;
    const VkResult result =
        EnumerateVulkanList(supported,
                            [&](uint32_t* count, vk::PresentModeKHR* data)
                            {
                                return dispatch.vkGetPhysicalDeviceSurfacePresentModesKHR(
                                    gpu, m_surface, count, reinterpret_cast<VkPresentModeKHR*>(data));
                            });
    if(result != VK_SUCCESS)
    {
        m_logger->Log(LogLevel::ERRR,
                      "Failed querying for supported surface present modes, cannot create swapchain. Error: ",
                      VulkanResultText(result));
        return false;
    }

    const vk::PresentModeKHR desired = GetDesiredPresentMode(preference);
    if(supported.empty())
    {
        m_logger->Log(LogLevel::ERRR, "Failed creating swapchain, we require at least one supported present mode.");
        return false;
    }
    // Only an exact match of the desired mode is taken; the other listed modes are not ranked.
    if(std::find(supported.begin(), supported.end(), desired) != supported.end())
    {
        m_presentMode = desired;
        section.EndWithMessage(LogLevel::INFO, "Desired present mode is available, using ", vk::to_string(desired));
        return true;
    }
    // Every surface supports Fifo; a driver that lists modes without it breaks the rules, and creating the
    // swapchain then reports what the driver thinks of it.
    m_presentMode = vk::PresentModeKHR::eFifo;
    section.EndWithMessage(LogLevel::WARN, "Preferred present mode (", vk::to_string(desired),
                           ") is not available, falling back to ", "Fifo");
    return true;
}

bool VulkanSwapChain::CreateSwapchain()
{
    // A maxImageCount of 0 means there is no upper limit. For example, min 2 with max 0 gives 3
    // images, and min 3 with max 3 gives 3.
    uint32_t imageCount = m_capabilities.minImageCount + 1;
    if(m_capabilities.maxImageCount != 0 && imageCount > m_capabilities.maxImageCount)
    {
        imageCount = m_capabilities.maxImageCount;
    }
    // The images can be rendered to and written by transfer commands. The surface's current
    // transform is kept as the pre-transform, and oldSwapchain is null because a swapchain is
    // never recreated in place.
    const VkSwapchainCreateInfoKHR createInfo{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = m_surface,
        .minImageCount = imageCount,
        .imageFormat = VkFormat(m_surfaceFormat.format),
        .imageColorSpace = VkColorSpaceKHR(m_surfaceFormat.colorSpace),
        .imageExtent = m_extent,
        .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .preTransform = VkSurfaceTransformFlagBitsKHR(m_capabilities.currentTransform),
        .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
        .presentMode = VkPresentModeKHR(m_presentMode),
        .clipped = VK_TRUE,
        .oldSwapchain = VK_NULL_HANDLE,
    };
    const VkResult result =
        m_device->GetDispatch().vkCreateSwapchainKHR(m_device->GetHandle(), &createInfo, nullptr, &m_swapchain);
    if(result != VK_SUCCESS)
    {
        // Resetting the handle lets the destructor skip a swapchain that was never created.
        m_swapchain = VK_NULL_HANDLE;
        m_logger->Log(LogLevel::ERRR, "Swapchain creation failed. Error: ", VulkanResultText(result));
        return false;
    }
    return true;
}

bool VulkanSwapChain::WrapImages()
{
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    std::vector<VkImage> images;
    const VkResult result = EnumerateVulkanList(
        images, [&](uint32_t* count, VkImage* data)
        { return dispatch.vkGetSwapchainImagesKHR(m_device->GetHandle(), m_swapchain, count, data); });
    if(result != VK_SUCCESS)
    {
        m_logger->Log(LogLevel::ERRR, "Failed retreiving swapchain images.");
        return false;
    }
    // The wrappers take the swapchain's image handles in its order, so the index
    // vkAcquireNextImageKHR returns selects m_images at the same position.
    m_images.resize(images.size());
    ImageFormat format;
    format.type = ImageType::Type2D;
    format.width = m_extent.width;
    format.height = m_extent.height;
    format.depth = 0;
    format.format = m_surfaceFormat.format;
    format.layers = 0;
    format.mipMapped = false;
    for(size_t i = 0; i < images.size(); ++i)
    {
        auto image = std::make_unique<VulkanImage>(*m_device, format, uint32_t(VK_SAMPLE_COUNT_1_BIT), images[i]);
        // When a view fails, the later entries stay null; Create then discards the whole object.
        if(!image->CreateViews())
        {
            m_logger->Log(LogLevel::ERRR, "Failed creating swap chain image wrapper.");
            return false;
        }
        m_images[i] = std::move(image);
    }
    return true;
}

bool VulkanSwapChain::CreateSynchronization()
{
    bool created = true;
    // The semaphores are sized after WrapImages, so every image index Present uses has a
    // semaphore. Each one is attempted even after a failure, and the flag records whether all
    // succeeded.
    m_outputReady.resize(m_images.size());
    for(std::unique_ptr<VulkanSemaphore>& semaphore : m_outputReady)
    {
        semaphore = VulkanSemaphore::Create(*m_device);
        created = created && semaphore != nullptr;
    }
    m_acquireFence = VulkanFence::Create(*m_device);
    if(!created || !m_acquireFence)
    {
        m_logger->Log(LogLevel::ERRR, "Failed creating frame synchronization primitives.");
        return false;
    }
    return true;
}

VulkanSwapChain::~VulkanSwapChain()
{
    (void)m_device->WaitIdle();
    // Waiting idle first keeps in-flight work from using what is destroyed next. The wrappers go
    // before the swapchain that owns their images, and the swapchain before the surface it was
    // made from; each handle is checked because a failed Create leaves later ones null.
    m_acquireFence.reset();
    m_outputReady.clear();
    m_images.clear();
    const VulkanDispatch& dispatch = m_device->GetDispatch();
    if(m_swapchain != VK_NULL_HANDLE)
    {
        dispatch.vkDestroySwapchainKHR(m_device->GetHandle(), m_swapchain, nullptr);
    }
    if(m_surface != VK_NULL_HANDLE)
    {
        const VulkanInstance& instance = m_device->GetPhysicalDevice().GetInstance();
        dispatch.vkDestroySurfaceKHR(instance.GetHandle(), m_surface, nullptr);
    }
}

bool VulkanSwapChain::AcquireNextImage(VulkanImage*& image, VulkanSemaphore*& outputReady)
{
    // The driver is asked only when no image is held; an image kept from an earlier call, for
    // instance after Present(false), is returned again.
    if(m_currentImage == kNoImage)
    {
        (void)m_acquireFence->Reset();
        uint32_t index = kNoImage;
        const VkResult result = m_device->GetDispatch().vkAcquireNextImageKHR(
            m_device->GetHandle(), m_swapchain, UINT64_MAX, VK_NULL_HANDLE, m_acquireFence->GetHandle(), &index);
        if(result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR)
        {
            // The index is only meaningful when an image was acquired: after any other result none counts as
            // acquired, and the next call asks the driver again.
            m_currentImage = index;
            (void)m_acquireFence->Wait();
        }
        // VK_SUBOPTIMAL_KHR returns false, yet its image stays in m_currentImage, so a later call
        // on this swapchain returns that image without asking the driver.
        if(result != VK_SUCCESS)
        {
            m_logger->Log(FrameFailureLevel(result),
                          "Failed acquiring swapchain image, error: ", VulkanResultText(result), ".");
            return false;
        }
    }
    image = m_images[m_currentImage].get();
    outputReady = m_outputReady[m_currentImage].get();
    return true;
}

bool VulkanSwapChain::Present(bool presentNow)
{
    // m_currentImage stays set, so the next AcquireNextImage returns the same image.
    if(!presentNow)
    {
        return true;
    }
    // The callers present only what they acquired; without an image there is nothing to show.
    if(m_currentImage == kNoImage)
    {
        return false;
    }
    // The frame that rendered into image i signalled semaphore i, and presentation waits on it on
    // the GPU.
    const VkSemaphore waitSemaphore = m_outputReady[m_currentImage]->GetHandle();
    const VkPresentInfoKHR presentInfo{
        .sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
        .waitSemaphoreCount = 1,
        .pWaitSemaphores = &waitSemaphore,
        .swapchainCount = 1,
        .pSwapchains = &m_swapchain,
        .pImageIndices = &m_currentImage,
    };
    VulkanQueue& queue = m_device->GetQueueFamily(uint32_t(m_presentFamily)).GetQueue(0);
    VkResult result = VK_SUCCESS;
    {
        // Under the queue's lock, the flush submits the batched work, including the submission
        // that signals the semaphore, before the present that waits on it. The lock also keeps
        // other threads from submitting between the two.
        std::lock_guard<RecursiveLock> lock(queue.GetLock());
        (void)queue.Flush();
        result = m_device->GetDispatch().vkQueuePresentKHR(queue.GetHandle(), &presentInfo);
    }
    // The image is cleared whatever the result, so the next acquire always asks the driver.
    m_currentImage = kNoImage;
    if(result != VK_SUCCESS)
    {
        m_logger->Log(FrameFailureLevel(result), "Failed presenting swapchain image, error: ", VulkanResultText(result),
                      ".");
        return false;
    }
    return true;
}

} // namespace orle
