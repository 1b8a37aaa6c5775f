#pragma once

#include "Vulkan/NativeWindowHandle.h"
#include "Vulkan/VulkanFence.h"
#include "Vulkan/VulkanHpp.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanSemaphore.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orle
{

class Logger;
class VulkanDevice;

// How presentation should pace itself; together the two flags pick the present mode (see
// VulkanSwapChain::ChoosePresentMode).
struct SwapChainPresentModePreference
{
    bool waitForVerticalBlank = true;
    bool tearFree = true;
};

// What an output asks of its window's swapchains: the present-mode preference and the surface formats it prefers,
// best first (the swapchain tries B8G8R8A8Unorm with SrgbNonlinear after them).
struct SwapChainSettings
{
    SwapChainPresentModePreference presentMode;
    std::vector<vk::SurfaceFormatKHR> surfaceFormats = {
        {vk::Format::eA2B10G10R10UnormPack32, vk::ColorSpaceKHR::eSrgbNonlinear}};
};

// One native window's connection to the device: the window's surface, the VkSwapchainKHR with its images wrapped
// as VulkanImages, one output-ready semaphore per image (the frame that renders into image i signals semaphore i,
// presenting waits on it) and the fence every acquisition waits on. It is never recreated in place: when the
// window's size changes, or acquiring or presenting fails, its output destroys it and creates another.
//
// Owns the surface, the swapchain, the image wrappers (their views only: the swapchain owns the images), the
// semaphores and the fence; points to the device, which outlives it. Created on the GUI thread; acquired from and
// presented on the render thread, its output's lock keeping the two apart.
class VulkanSwapChain
{
public:
    // Creates the surface of the window, chooses the surface format (the preferred formats, best first, followed
    // by B8G8R8A8Unorm with SrgbNonlinear), the present mode and the extent, and creates the swapchain with one
    // image more than the surface's minimum. Logs into `logger` inside a "Creating swapchain" section; none after
    // a logged error, with nothing of the partial swapchain left. GUI thread only.
    [[nodiscard]] static std::unique_ptr<VulkanSwapChain> Create(Logger& logger, VulkanDevice& device,
                                                                 SwapChainPresentModePreference preference,
                                                                 std::span<const vk::SurfaceFormatKHR> preferredFormats,
                                                                 NativeWindowHandle window);

    // Waits for the device to be idle, then destroys everything it owns.
    ~VulkanSwapChain();

    VulkanSwapChain(const VulkanSwapChain&) = delete;
    VulkanSwapChain& operator=(const VulkanSwapChain&) = delete;

    // The image to render into and the semaphore the frame's last submission signals. The image is available on
    // the CPU's return (the call waits for the acquisition), so the frame needs no acquire semaphore. While an
    // image is acquired the same image is returned without asking the driver. False after a logged failure (an
    // out-of-date or suboptimal swapchain at debug level), after which the output replaces the swapchain.
    [[nodiscard]] bool AcquireNextImage(VulkanImage*& image, VulkanSemaphore*& outputReady);

    // Presents the acquired image once its semaphore is signalled, after flushing the batch of the present queue.
    // With presentNow false nothing happens and the image stays acquired for the next frame. False after a logged
    // failure.
    [[nodiscard]] bool Present(bool presentNow);

    [[nodiscard]] uint64_t GetPresentFamilyIndex() const { return m_presentFamily; }
    [[nodiscard]] const vk::Extent2D& GetExtent() const { return m_extent; }
    [[nodiscard]] const vk::SurfaceFormatKHR& GetSurfaceFormat() const { return m_surfaceFormat; }
    [[nodiscard]] vk::PresentModeKHR GetPresentMode() const { return m_presentMode; }
    [[nodiscard]] uint32_t GetImageCount() const { return uint32_t(m_images.size()); }
    [[nodiscard]] VulkanImage& GetImage(uint32_t index) const { return *m_images[index]; }
    [[nodiscard]] VkSwapchainKHR GetHandle() const { return m_swapchain; }
    [[nodiscard]] bool IsImageAcquired() const { return m_currentImage != kNoImage; }

    // The present mode the preference asks for.
    [[nodiscard]] static vk::PresentModeKHR GetDesiredPresentMode(SwapChainPresentModePreference preference);

private:
    static constexpr uint32_t kNoImage = 0xFFFFFFFF;

    VulkanSwapChain(Logger& logger, VulkanDevice& device);

    [[nodiscard]] VkResult CreateSurface(NativeWindowHandle window);
    [[nodiscard]] bool ChooseSurfaceFormat(std::span<const vk::SurfaceFormatKHR> preferredFormats);
    [[nodiscard]] bool ChoosePresentMode(SwapChainPresentModePreference preference);
    [[nodiscard]] bool CreateSwapchain();
    [[nodiscard]] bool WrapImages();
    [[nodiscard]] bool CreateSynchronization();

    Logger* m_logger;       // not owned
    VulkanDevice* m_device; // not owned
    VkSurfaceKHR m_surface = VK_NULL_HANDLE;
    vk::SurfaceCapabilitiesKHR m_capabilities;
    vk::SurfaceFormatKHR m_surfaceFormat;
    vk::Extent2D m_extent;
    uint64_t m_presentFamily = 0;
    vk::PresentModeKHR m_presentMode = vk::PresentModeKHR::eFifo;
    VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
    std::vector<std::unique_ptr<VulkanImage>> m_images;          // in the swapchain's order
    std::vector<std::unique_ptr<VulkanSemaphore>> m_outputReady; // one per image, same order
    uint32_t m_currentImage = kNoImage;
    std::unique_ptr<VulkanFence> m_acquireFence;
};

} // namespace orle
