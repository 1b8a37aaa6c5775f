/*
 * Creates and destroys the shared test context. Create makes the messenger first, so its
 * create-info can be chained into instance creation. It then opens the instance with the
 * validation layer and debug utils, attaches a lasting messenger, and optionally opens a device
 * with the engine's requirements. Any failed step adds a test failure and returns null. The
 * destructor undoes these steps in reverse. HeadlessVulkanTest keeps one context per suite in
 * s_context.
 */
#include "Support/HeadlessVulkanContext.h"

#include "Vulkan/EngineDeviceRequirements.h"

namespace orle::vulkan_test
{

// Null between suites and after a failed creation.
std::unique_ptr<HeadlessVulkanContext> HeadlessVulkanTest::s_context;

const ApplicationInfo& HeadlessVulkanContext::GetApplicationInfo()
{
    // A function-local static, built on the first call; every later call returns that same object.
    static const ApplicationInfo info{String("Vantrel"), String("VulkanTests"), Version{2, 0, 0, Version::RELEASE}};
    return info;
}

VulkanInstanceRequirements HeadlessVulkanContext::MakeInstanceRequirements(bool presentation)
{
    VulkanInstanceRequirements requirements;
    // Required, so the instance fails to open when the layer is absent, which gives the first
    // failure message in Create.
    requirements.AddRequiredLayer("VK_LAYER_KHRONOS_validation");
    requirements.AddRequiredExtension("VK_EXT_debug_utils");
    if(presentation)
    {
        requirements.AddRequiredExtension("VK_KHR_surface");
        requirements.AddRequiredExtension("VK_KHR_xlib_surface");
    }
    return requirements;
}

VulkanDeviceRequirements HeadlessVulkanContext::MakeDeviceRequirements(bool presentation)
{
    VulkanDeviceRequirements requirements;
    // The engine's own device requirements, so tests open the device the engine would open.
    AddEngineDeviceRequirements(requirements);
    if(presentation)
    {
        requirements.AddRequiredExtension("VK_KHR_swapchain");
    }
    return requirements;
}

std::unique_ptr<HeadlessVulkanContext> HeadlessVulkanContext::Create(const Options& options)
{
    // Plain new because the constructor is private and std::make_unique cannot reach it.
    std::unique_ptr<HeadlessVulkanContext> context(new HeadlessVulkanContext());
    context->m_messenger = std::make_unique<ValidationMessenger>();

    VulkanInstanceOptions instanceOptions;
    // Null makes the library use the loader's vkGetInstanceProcAddr.
    instanceOptions.getInstanceProcAddr = options.shim != nullptr ? VulkanShim::GetInstanceProcAddr() : nullptr;
    instanceOptions.createInfoNext = context->m_messenger->GetCreateInfo();
    context->m_instance =
        VulkanInstance::Create(GetApplicationInfo(), MakeInstanceRequirements(options.presentation), instanceOptions);
    if(!context->m_instance)
    {
        ADD_FAILURE() << "No Vulkan instance with the validation layer (is vulkan-validationlayers installed?)";
        return nullptr;
    }
    if(!context->m_messenger->Attach(*context->m_instance))
    {
        ADD_FAILURE() << "The validation messenger could not be created";
        return nullptr;
    }
    if(options.openDevice)
    {
        // FindDevice yields null when OpenDevice did not succeed, which is the failure checked
        // next.
        context->m_deviceId = context->m_instance->OpenDevice(MakeDeviceRequirements(options.presentation));
        context->m_device = context->m_instance->FindDevice(context->m_deviceId);
        if(context->m_device == nullptr)
        {
            ADD_FAILURE() << "No Vulkan device could be opened (is VK_ICD_FILENAMES pointing at lavapipe?)";
            return nullptr;
        }
    }
    // With openDevice false, m_device stays null, so GetDevice must not be called.
    return context;
}

HeadlessVulkanContext::~HeadlessVulkanContext()
{
    // A test may have destroyed the device itself.
    if(VulkanDevice* device = m_instance ? m_instance->FindDevice(m_deviceId) : nullptr)
    {
        (void)device->WaitIdle();
        (void)m_instance->EraseDevice(m_deviceId);
    }
    // Cleared because the device table no longer owns that device after EraseDevice.
    m_device = nullptr;
    // The messenger chained at creation still reports the instance's destruction, so it goes last.
    if(m_messenger)
    {
        // The lasting messenger is destroyed while its instance still exists, as Vulkan requires
        // of objects made from an instance.
        m_messenger->Detach();
    }
    m_instance.reset();
    m_messenger.reset();
}

void HeadlessVulkanTest::SetUpTestSuite()
{
    // A failed creation leaves null here, so every test of the suite then fails in SetUp.
    s_context = HeadlessVulkanContext::Create();
}

void HeadlessVulkanTest::TearDownTestSuite()
{
    s_context.reset();
}

void HeadlessVulkanTest::SetUp()
{
    // A fatal assertion ends the test before Device() could dereference the null context.
    ASSERT_NE(s_context, nullptr) << "the suite's Vulkan context could not be created";
}

} // namespace orle::vulkan_test
