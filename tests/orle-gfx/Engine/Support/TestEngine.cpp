/*
 * Builds a GraphicsEngine the way a test asked. It picks instance and device extensions and fills
 * the factories with the doubles, then lets the options adjust them. It routes Vulkan through the
 * shim when one is given. With validation, it chains a messenger into the instance's creation,
 * attaches it afterwards and detaches it just before the instance is destroyed.
 */
#include "Support/TestEngine.h"

#include "Support/EngineDoubles.h"
#include "Support/HeadlessVulkanContext.h"

namespace orle::engine_test
{

std::unique_ptr<TestEngine> TestEngine::Create(const TestEngineOptions& options)
{
    std::unique_ptr<TestEngine> test(new TestEngine());
    // Made first, because the double factories keep a reference to it for as long as the engine
    // lives.
    test->m_control = std::make_unique<ClearingFrameGraphControl>();

    VulkanInstanceRequirements instanceRequirements;
    if(options.validation)
    {
        // With validation, the headless context's requirements are used, given the presentation
        // flag. Only without validation are the two surface extensions added here.
        instanceRequirements = vulkan_test::HeadlessVulkanContext::MakeInstanceRequirements(options.presentation);
    }
    else if(options.presentation)
    {
        instanceRequirements.AddRequiredExtension("VK_KHR_surface");
        instanceRequirements.AddRequiredExtension("VK_KHR_xlib_surface");
    }
    VulkanDeviceRequirements deviceRequirements;
    if(options.presentation)
    {
        deviceRequirements.AddRequiredExtension("VK_KHR_swapchain");
    }
    if(options.addDeviceRequirements)
    {
        options.addDeviceRequirements(deviceRequirements);
    }
    // The options see the double factories after they are filled, so a test may replace any of
    // them before the engine is created.
    EngineComponentFactories factories = MakeDoubleFactories(*test->m_control);
    if(options.adjustFactories)
    {
        options.adjustFactories(factories);
    }

    VulkanInstanceOptions instanceOptions;
    if(options.shim != nullptr)
    {
        instanceOptions.getInstanceProcAddr = vulkan_test::VulkanShim::GetInstanceProcAddr();
    }
    if(options.validation)
    {
        test->m_messenger = std::make_unique<vulkan_test::ValidationMessenger>();
        instanceOptions.createInfoNext = test->m_messenger->GetCreateInfo();
        // Attached after creation, the messenger goes just before the instance, so the managers' and the device's
        // destruction are checked too.
        vulkan_test::ValidationMessenger* messenger = test->m_messenger.get();
        instanceOptions.beforeDestroy = [messenger](const VulkanInstance&)
        {
            messenger->Detach();
        };
    }

    test->m_engine = GraphicsEngine::Create(vulkan_test::HeadlessVulkanContext::GetApplicationInfo(),
                                            std::move(instanceRequirements), std::move(deviceRequirements),
                                            std::move(factories), instanceOptions);
    // A failed attach is a test failure but keeps the engine; a failed engine creation skips the
    // attach, and the TestEngine is still returned.
    if(test->m_engine && test->m_messenger && !test->m_messenger->Attach(*test->m_engine->GetInstance()))
    {
        ADD_FAILURE() << "The validation messenger could not be attached to the engine's instance";
    }
    return test;
}

TestEngine::~TestEngine()
{
    DestroyEngine();
}

void TestEngine::DestroyEngine()
{
    m_engine.reset();
}

} // namespace orle::engine_test
