#include "Engine/Outputs/GfxOutputDisplay.h"

#include "Core/Assert.h"
#include "Core/MainThread.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanSwapChain.h"
#include "Window/GfxDisplay.h"
#include "Window/GfxDisplaySource.h"
#include "Window/GfxDisplaySourceX11.h"
#include "Window/SortDisplaysByOverlappingArea.h"

#include <algorithm>
#include <vector>

namespace orle
{

namespace
{

// The DPI of a display at scale 1.
constexpr float kDefaultDpi = 96.0f;

void RequireGuiThread(const char* what)
{
    Require(MainThread::GetInstance().IsMainThread(), what);
}

// The scale of the monitor that shares the largest area with the bounds; of the first listed (the primary) among
// equals. A display listing no monitor (a server without RandR, a headless session) is taken to be at scale 1 rather
// than refused, so that the output still works there.
float FindScale(GfxDisplaySource& displays, const GfxRect& bounds)
{
    std::vector<GfxDisplay> monitors = EnumerateDisplays(displays);
    if(monitors.empty())
    {
        return 1.0f;
    }
    std::stable_sort(monitors.begin(), monitors.end(), SortDisplaysByOverlappingArea(bounds));
    return monitors.front().scale;
}

} // namespace

GfxOutputDisplay::GfxOutputDisplay(VulkanDevice& device, const GfxOutputCreateInfoDisplay& settings)
    : m_device(&device)
    , m_settings(settings)
{
}

std::unique_ptr<GfxOutputDisplay> GfxOutputDisplay::Create(VulkanDevice& device,
                                                           const GfxOutputCreateInfoDisplay& createInfo)
{
    if(createInfo.displayName.empty())
    {
        GfxDisplaySourceX11 displays;
        return Create(device, createInfo, displays);
    }
    GfxDisplaySourceX11 displays(createInfo.displayName);
    return Create(device, createInfo, displays);
}

std::unique_ptr<GfxOutputDisplay>
GfxOutputDisplay::Create(VulkanDevice& device, const GfxOutputCreateInfoDisplay& createInfo, GfxDisplaySource& displays)
{
    RequireGuiThread("orle::GfxOutputDisplay::Create must run on the GUI thread.");
    std::unique_ptr<GfxOutputDisplay> output(new GfxOutputDisplay(device, createInfo));
    const GfxOutputCreateInfoDisplay& settings = output->m_settings;

    const float dpi = FindScale(displays, settings.bounds) * kDefaultDpi;
    auto window = std::make_unique<GfxWindowX11>(settings.bounds, settings.title, !settings.framed, dpi);
    if(!window->Create(settings.parentWindow, settings.displayName.empty() ? nullptr : settings.displayName.c_str()))
    {
        return nullptr;
    }
    output->m_window = std::move(window);
    output->m_window->SetBackgroundColour(settings.backgroundColour.red, settings.backgroundColour.green,
                                          settings.backgroundColour.blue);
    output->m_window->SetAlwaysOnTop(settings.alwaysOnTop);

    // Nobody else knows the output yet; the lock is taken because CreateSwapChain expects it.
    ScopedRecursiveLock guard(&output->m_lock);
    if(!output->CreateSwapChain(Logger::GetInstance()))
    {
        return nullptr;
    }
    output->m_window->Show();
    return output;
}

GfxOutputDisplay::~GfxOutputDisplay()
{
    RequireGuiThread("orle::GfxOutputDisplay::~GfxOutputDisplay must run on the GUI thread.");
    ScopedRecursiveLock guard(&m_lock);
    StopTimer();
    // The swapchain goes before the window whose surface it presents to.
    m_swapChain.reset();
    m_window.reset();
}

GfxOutputImage GfxOutputDisplay::Acquire()
{
    ScopedRecursiveLock guard(&m_lock);
    GfxOutputImage acquired;
    if(!m_swapChain)
    {
        return acquired;
    }
    VulkanImage* image = nullptr;
    if(!m_swapChain->AcquireNextImage(image, acquired.outputReady))
    {
        DropSwapChain();
        return GfxOutputImage();
    }
    acquired.image = image;
    acquired.finalLayout = uint64_t(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    acquired.presentFamily = m_swapChain->GetPresentFamilyIndex();
    acquired.scale = m_window->GetDpi() / kDefaultDpi;
    acquired.valid = true;
    return acquired;
}

void GfxOutputDisplay::Present(bool frameRendered)
{
    ScopedRecursiveLock guard(&m_lock);
    // Without a swapchain Acquire yielded nothing, so there is nothing to present.
    if(m_swapChain && !m_swapChain->Present(frameRendered))
    {
        DropSwapChain();
    }
}

uint16_t GfxOutputDisplay::GetWidth() const
{
    const GfxRect& bounds = m_window->GetBounds();
    return uint16_t(uint32_t(bounds.right) - uint32_t(bounds.left));
}

uint16_t GfxOutputDisplay::GetHeight() const
{
    const GfxRect& bounds = m_window->GetBounds();
    return uint16_t(uint32_t(bounds.bottom) - uint32_t(bounds.top));
}

void GfxOutputDisplay::SetBounds(const GfxRect& bounds)
{
    RequireGuiThread("orle::GfxOutputDisplay::SetBounds must run on the GUI thread.");
    ScopedRecursiveLock guard(&m_lock);
    const GfxRect previous = m_window->GetBounds();
    m_window->SetBounds(bounds);
    if(bounds.GetWidth() == previous.GetWidth() && bounds.GetHeight() == previous.GetHeight())
    {
        return;
    }
    // A frame is rendering into an image of the swapchain: it must be able to present it. The swapchain is
    // replaced when it is reported out of date, or at the next size change.
    if(m_swapChain && m_swapChain->IsImageAcquired())
    {
        return;
    }
    (void)m_device->WaitIdle();
    m_swapChain.reset();
    if(CreateSwapChain(m_silentLogger))
    {
        StopTimer();
    }
    else
    {
        RestartRetryTimer();
    }
}

void GfxOutputDisplay::Retire()
{
    RequireGuiThread("orle::GfxOutputDisplay::Retire must run on the GUI thread.");
    // The frame still running may present into the window: an unmapped window takes the image and shows nothing.
    m_window->DetachFromParent();
}

bool GfxOutputDisplay::HasSwapChain()
{
    ScopedRecursiveLock guard(&m_lock);
    return m_swapChain != nullptr;
}

uint64_t GfxOutputDisplay::GetCreatedSwapChainCount()
{
    return m_createdSwapChains.load();
}

uint64_t GfxOutputDisplay::GetRevision() const
{
    return m_window->GetRevision() + m_createdSwapChains.load();
}

void GfxOutputDisplay::OnTimer()
{
    RequireGuiThread("orle::GfxOutputDisplay::OnTimer must run on the GUI thread.");
    ScopedRecursiveLock guard(&m_lock);
    if(m_swapChain || CreateSwapChain(m_silentLogger))
    {
        StopTimer();
    }
}

bool GfxOutputDisplay::CreateSwapChain(Logger& logger)
{
    m_swapChain = m_window->CreateSwapChain(logger, *m_device, m_settings.GetSwapChainSettings());
    if(!m_swapChain)
    {
        return false;
    }
    ++m_createdSwapChains;
    return true;
}

void GfxOutputDisplay::DropSwapChain()
{
    // No submitted work may still use the images when the swapchain goes.
    (void)m_device->WaitIdle();
    m_swapChain.reset();
    RestartRetryTimer();
}

void GfxOutputDisplay::RestartRetryTimer()
{
    // The timer runs only while there is no swapchain, and only a swapchain can fail on the render thread, so
    // there the timer is never registered and stopping it takes no lock of the timer manager: the main thread may
    // hold that lock while its OnTimer waits for this output's lock.
    if(!StartTimer(0))
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::GfxOutputDisplay::RestartRetryTimer"),
                                  "the retry timer could not be started; the output stays without a swapchain.");
    }
}

} // namespace orle
