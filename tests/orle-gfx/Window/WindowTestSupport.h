#pragma once

#include "Support/HeadlessVulkanContext.h"
#include "Support/XvfbServer.h"

#include "Core/MainThread.h"
#include "Window/GfxWindowX11.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace orle::window_test
{

// Handles the window's events until the condition holds, for at most five seconds; X delivers the server's answers
// to another client's requests a little later. True when the condition came to hold.
inline bool PumpUntil(GfxWindowX11& window, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while(true)
    {
        XSync(window.GetDisplay(), False);
        window.Pump();
        if(condition())
        {
            return true;
        }
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A fixture whose tests share one private X server per suite (1280x1024), and a connection of the test's own, as
// another client of the server would have.
class XServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The thread that runs the tests is the GUI thread of the windows and swapchains they create.
        (void)MainThread::GetInstance();
        s_server = XvfbServer::Start(1280, 1024);
    }

    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        m_client = XOpenDisplay(DisplayName());
        ASSERT_NE(m_client, nullptr);
    }

    void TearDown() override
    {
        if(m_client != nullptr)
        {
            XCloseDisplay(m_client);
        }
    }

    [[nodiscard]] static const char* DisplayName() { return s_server->GetDisplayName().c_str(); }

    // Saves the whole screen as screenshots/<name> next to the test binary, kept for review, and checks it as
    // another client reads it: `colour` (0xRRGGBB) at the centre and the inner corners of `rect`, the black root
    // above-left of it and to its right. Call after the frames are finished and the window's requests are synced.
    void ExpectScreenShowsRectangle(const char* screenshotName, const GfxRect& rect, uint32_t colour)
    {
        XSync(m_client, False);
        const std::string command = std::string("mkdir -p screenshots && import -display ") + DisplayName() +
                                    " -window root screenshots/" + screenshotName;
        EXPECT_EQ(std::system(command.c_str()), 0);

        const int width = DisplayWidth(m_client, DefaultScreen(m_client));
        const int height = DisplayHeight(m_client, DefaultScreen(m_client));
        XImage* screen = XGetImage(m_client, DefaultRootWindow(m_client), 0, 0, unsigned(width), unsigned(height),
                                   AllPlanes, ZPixmap);
        ASSERT_NE(screen, nullptr);
        const auto pixel = [screen](int x, int y)
        {
            return uint32_t(XGetPixel(screen, x, y)) & 0xFFFFFF;
        };
        const int centreX = (rect.left + rect.right) / 2;
        const int centreY = (rect.top + rect.bottom) / 2;
        EXPECT_EQ(pixel(centreX, centreY), colour);
        EXPECT_EQ(pixel(rect.left + 1, rect.top + 1), colour);
        EXPECT_EQ(pixel(rect.right - 2, rect.bottom - 2), colour);
        EXPECT_EQ(pixel(rect.left / 2, rect.top / 2), 0x000000u);
        EXPECT_EQ(pixel(rect.right + 50, centreY), 0x000000u);
        XDestroyImage(screen);
    }

    // A created window; null after a test failure.
    [[nodiscard]] static std::unique_ptr<GfxWindowX11> MakeWindow(const GfxRect& bounds, bool borderless = true,
                                                                  unsigned long parent = 0)
    {
        auto window = std::make_unique<GfxWindowX11>(bounds, String("Test window"), borderless, 96.0f);
        if(!window->Create(parent, DisplayName()))
        {
            ADD_FAILURE() << "the window could not be created";
            return nullptr;
        }
        return window;
    }

    Display* m_client = nullptr;

private:
    inline static std::unique_ptr<XvfbServer> s_server;
};

// An X server and a Vulkan context that can present, opened through a shim the derived fixture prepares in its
// static ConfigureShim.
template <typename Derived>
class PresentationTest : public XServerTest
{
protected:
    static void SetUpTestSuite()
    {
        XServerTest::SetUpTestSuite();
        s_shim = std::make_unique<vulkan_test::VulkanShim>();
        Derived::ConfigureShim(*s_shim);
        s_context = vulkan_test::HeadlessVulkanContext::Create({s_shim.get(), true, true});
    }

    static void TearDownTestSuite()
    {
        s_context.reset();
        s_shim.reset();
        XServerTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        XServerTest::SetUp();
        ASSERT_NE(s_context, nullptr) << "the suite's Vulkan context could not be created";
    }

    [[nodiscard]] static VulkanDevice& Device() { return s_context->GetDevice(); }
    [[nodiscard]] static vulkan_test::VulkanShim& Shim() { return *s_shim; }

private:
    inline static std::unique_ptr<vulkan_test::VulkanShim> s_shim;
    inline static std::unique_ptr<vulkan_test::HeadlessVulkanContext> s_context;
};

} // namespace orle::window_test
