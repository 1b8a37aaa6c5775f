#pragma once

#include "Engine/FrameGraphImageID.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>

namespace orle
{

class RenderPass;
class VulkanImage;
class VulkanSemaphore;

// What the engine's frame step and the render strategy need of a frame context's frame graph. The engine sits below
// the frame-graph layer, so it reaches the graph through this interface; the frame-graph layer implements it and the
// application hands the engine a factory for it (EngineComponentFactories). Passes are types of that layer too: here
// they are only named, and a pass whose ownership moves to the graph travels with the function that deletes it,
// which the caller's side (where the pass's type is complete) supplies. Used by the render thread only.
class EngineFrameGraph
{
public:
    // Deletes a pass the graph adopted; made where the pass's type is complete (FrameGraphBuilder::AddPass).
    using PassDeleter = void (*)(RenderPass* pass);

    virtual ~EngineFrameGraph() = default;

    // Registers an image owned outside the graph that this frame renders into: the graph leaves it in
    // `finalLayout`, hands it to `presentFamily` and signals `outputReady` (may be null) once it is ready. The
    // empty identifier after a logged refusal.
    [[nodiscard]] virtual FrameGraphImageID RegisterExternalOutput(const VulkanImage& image,
                                                                   VulkanSemaphore* outputReady,
                                                                   vk::ImageLayout finalLayout, uint64_t presentFamily,
                                                                   float scale) = 0;
    // Records a pass for this frame and runs its set-up; the caller keeps the pass, which must live until the
    // frame's WaitForCompletion. The identifier of the pass's first output attachment, or the empty identifier when
    // it declared none.
    virtual FrameGraphImageID AddPass(RenderPass& pass) = 0;
    // The same for a pass the graph takes over: it deletes the pass with `deleter` at the frame's WaitForCompletion
    // (or when it is destroyed). `pass` is not null.
    virtual FrameGraphImageID AdoptPass(RenderPass* pass, PassDeleter deleter) = 0;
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
