#pragma once

#include <functional>
#include <memory>

namespace orle
{

class EngineFrameGraph;
class EnginePipelineManager;
class EngineShaderManager;
class FrameContext;
class GfxTaskProcessor;
class GraphicsEngine;
class ImageManager;
class VulkanDevice;

// How the engine makes the parts that live in the layers above it: the shader manager (given the device, the
// engine, with which it registers as a garbage bin, and the image manager, whose samplers it uses), the pipeline
// manager (given the device, the shader manager and the engine's task processor) and one frame graph per frame
// context (given the device, the context, the engine, whose managers it uses, and the task processor). The
// application fills them with the real layers; tests fill them with doubles. A factory that returns null fails the
// engine's creation.
struct EngineComponentFactories
{
    std::function<std::unique_ptr<EngineShaderManager>(VulkanDevice&, GraphicsEngine&, ImageManager&)>
        createShaderManager;
    std::function<std::unique_ptr<EnginePipelineManager>(VulkanDevice&, EngineShaderManager&, GfxTaskProcessor&)>
        createPipelineManager;
    std::function<std::unique_ptr<EngineFrameGraph>(VulkanDevice&, FrameContext&, GraphicsEngine&, GfxTaskProcessor&)>
        createFrameGraph;
};

} // namespace orle
