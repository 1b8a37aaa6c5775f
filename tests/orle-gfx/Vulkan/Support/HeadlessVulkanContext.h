#pragma once

#include "Core/ApplicationInfo.h"
#include "Support/ValidationMessenger.h"
#include "Support/VulkanShim.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanInstance.h"

#include <gtest/gtest.h>

#include <memory>

namespace orle::vulkan_test
{

// The instance and device every graphics test works on: Mesa's software GPU (the test environment points the loader
// at it), no display, the Khronos validation layer and debug utils required, and the engine's own device
// requirements, so tests open what the engine will open. Validation errors fail the running test.
class HeadlessVulkanContext
{
public:
    struct Options
    {
        // Hand the library this shim's vkGetInstanceProcAddr (null: the loader's).
        VulkanShim* shim = nullptr;
        bool openDevice = true;
        // Enable what presenting to X11 windows needs: the surface extensions of the instance and the swapchain
        // extension of the device.
        bool presentation = false;
    };

    // Null after a test failure that says why.
    [[nodiscard]] static std::unique_ptr<HeadlessVulkanContext> Create(const Options& options);
    [[nodiscard]] static std::unique_ptr<HeadlessVulkanContext> Create() { return Create(Options{}); }
    ~HeadlessVulkanContext();

    [[nodiscard]] static const ApplicationInfo& GetApplicationInfo();
    [[nodiscard]] static VulkanInstanceRequirements MakeInstanceRequirements(bool presentation = false);
    [[nodiscard]] static VulkanDeviceRequirements MakeDeviceRequirements(bool presentation = false);

    [[nodiscard]] VulkanInstance& GetInstance() const { return *m_instance; }
    [[nodiscard]] VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] VulkanDeviceID GetDeviceID() const { return m_deviceId; }
    [[nodiscard]] const VulkanDispatch& GetDispatch() const { return m_instance->GetDispatch(); }
    [[nodiscard]] ValidationMessenger& GetMessenger() const { return *m_messenger; }

private:
    HeadlessVulkanContext() = default;

    std::unique_ptr<ValidationMessenger> m_messenger;
    std::unique_ptr<VulkanInstance> m_instance;
    VulkanDeviceID m_deviceId;
    VulkanDevice* m_device = nullptr; // owned by the instance's device table
};

// A fixture whose tests share one context per test suite (opening an instance with validation costs a few hundred
// milliseconds).
class HeadlessVulkanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    [[nodiscard]] static HeadlessVulkanContext& Context() { return *s_context; }
    [[nodiscard]] static VulkanDevice& Device() { return s_context->GetDevice(); }
    [[nodiscard]] static const VulkanDispatch& Dispatch() { return s_context->GetDispatch(); }

private:
    static std::unique_ptr<HeadlessVulkanContext> s_context;
};

// A fixture whose tests share one shim and one context opened through it per test suite. The derived fixture
// prepares the shim in its static ConfigureShim (overrides, extra queues) before the context is created, and calls
// this SetUp first from its own.
template <typename Derived>
class ShimmedVulkanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_shim = std::make_unique<VulkanShim>();
        Derived::ConfigureShim(*s_shim);
        s_context = HeadlessVulkanContext::Create({s_shim.get(), true});
    }

    static void TearDownTestSuite()
    {
        s_context.reset();
        s_shim.reset();
    }

    void SetUp() override { ASSERT_NE(s_context, nullptr) << "the suite's Vulkan context could not be created"; }

    [[nodiscard]] static HeadlessVulkanContext& Context() { return *s_context; }
    [[nodiscard]] static VulkanDevice& Device() { return s_context->GetDevice(); }
    [[nodiscard]] static VulkanShim& Shim() { return *s_shim; }
    [[nodiscard]] static bool HasContext() { return s_context != nullptr; }

private:
    inline static std::unique_ptr<VulkanShim> s_shim;
    inline static std::unique_ptr<HeadlessVulkanContext> s_context;
};

} // namespace orle::vulkan_test
