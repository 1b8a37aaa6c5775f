/*
 * Builds the Vulkan engine used by the GUI tools and decides from the environment whether
 * validation is wanted. CreateToolEngine requires the instance and device extensions for
 * presenting to X windows and plugs in the shader manager, pipeline manager and frame graph
 * factories. When a messenger is given, it is chained into instance creation and attached once the
 * engine exists.
 */
#include "ToolEngine.h"

#include "Core/ApplicationInfo.h"
#include "Engine/EngineComponentFactories.h"
#include "Engine/GraphicsEngine.h"
#include "FrameGraph/FrameGraph.h"
#include "FrameGraph/PipelineManager.h"
#include "Shaders/ShaderManager.h"
#include "Support/ValidationMessenger.h"
#include "Vulkan/VulkanInstance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orle
{

bool IsToolValidationRequested()
{
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    const char* flag = std::getenv("ORLE_VULKAN_VALIDATION");
    // The layer name may appear anywhere in the list; the flag must be exactly "1", so any other
    // value leaves validation off.
    return (layers != nullptr && std::strstr(layers, "VK_LAYER_KHRONOS_validation") != nullptr) ||
           (flag != nullptr && std::strcmp(flag, "1") == 0);
}

std::unique_ptr<GraphicsEngine> CreateToolEngine(const char* product, vulkan_test::ValidationMessenger* validation)
{
    VulkanInstanceRequirements instanceRequirements;
    if(validation != nullptr)
    {
        // The layer and the debug utils extension are asked for only when a messenger is given.
        instanceRequirements.AddRequiredLayer("VK_LAYER_KHRONOS_validation");
        instanceRequirements.AddRequiredExtension("VK_EXT_debug_utils");
    }
    // The surface extensions are required whether or not validation is on, since the tools present
    // to Xlib windows.
    instanceRequirements.AddRequiredExtension("VK_KHR_surface");
    instanceRequirements.AddRequiredExtension("VK_KHR_xlib_surface");
    VulkanDeviceRequirements deviceRequirements;
    deviceRequirements.AddRequiredExtension("VK_KHR_swapchain");

    EngineComponentFactories factories;
    factories.createShaderManager = &ShaderManager::CreateForEngine;
    factories.createPipelineManager = &PipelineManager::CreateForEngine;
    factories.createFrameGraph = &FrameGraph::CreateForEngine;

    VulkanInstanceOptions instanceOptions;
    if(validation != nullptr)
    {
        // Chained into instance creation, so that messages from creating the instance itself reach
        // the messenger before Attach runs.
        instanceOptions.createInfoNext = validation->GetCreateInfo();
        // Detached just before the instance goes, so that the devices' destruction is checked too.
        instanceOptions.beforeDestroy = [validation](const VulkanInstance&)
        {
            validation->Detach();
        };
    }

    const ApplicationInfo application{String("orlend"), String(product), Version{2, 0, 0, Version::RELEASE}};
    std::unique_ptr<GraphicsEngine> engine =
        GraphicsEngine::Create(application, std::move(instanceRequirements), std::move(deviceRequirements),
                               std::move(factories), instanceOptions);
    // A failed attach is logged, but the engine is still returned and runs without the messenger's
    // reports.
    if(engine != nullptr && validation != nullptr && !validation->Attach(*engine->GetInstance()))
    {
        std::fprintf(stderr, "%s: the validation messenger could not be attached\n", product);
    }
    return engine;
}

} // namespace orle
