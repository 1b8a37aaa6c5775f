#pragma once

#include "Engine/FrameGraphImageID.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>

namespace orle
{

class VulkanImage;
class VulkanSemaphore;

// What the engine's frame step needs of a frame context's frame graph. The engine sits below the frame-graph layer,
// so it reaches the graph through this interface; the frame-graph layer implements it and the application hands the
// engine a factory for it (EngineComponentFactories). Used by the render thread only.
class EngineFrameGraph
{
public:
    virtual ~EngineFrameGraph() = default;

    // Registers an image owned outside the graph that this frame renders into: the graph leaves it in
    // `finalLayout`, hands it to `presentFamily` and signals `outputReady` (may be null) once it is ready. The
    // empty identifier after a logged refusal.
    [[nodiscard]] virtual FrameGraphImageID RegisterExternalOutput(const VulkanImage& image,
                                                                   VulkanSemaphore* outputReady,
                                                                   vk::ImageLayout finalLayout, uint64_t presentFamily,
                                                                   float scale) = 0;
    // Prepares the frame's passes and outputs; false after a logged failure (the frame is then not executed).
    [[nodiscard]] virtual bool Compile() = 0;
    // Records and submits the compiled frame; its last submission signals the frame's fence.
    [[nodiscard]] virtual bool Execute() = 0;
    // Waits without a time limit for the fence of the frame last executed with this graph (nothing when there is
    // none), then releases what that frame referenced, so the frame context can be reused.
    virtual void WaitForCompletion() = 0;

protected:
    EngineFrameGraph() = default;
    EngineFrameGraph(const EngineFrameGraph&) = default;
    EngineFrameGraph& operator=(const EngineFrameGraph&) = default;
};

} // namespace orle
