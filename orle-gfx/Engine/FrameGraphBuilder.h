#pragma once

#include "Engine/EngineFrameGraph.h"
#include "Engine/FrameGraphImageID.h"

#include <memory>
#include <type_traits>

namespace orle
{

class RenderPass;
class TransientAllocator;

// What the render strategy builds a frame with: the frame context's transient allocator and frame graph, made on
// the stack by the engine's frame step for one frame. Points to both; owns nothing.
class FrameGraphBuilder
{
public:
    FrameGraphBuilder(TransientAllocator& transientAllocator, EngineFrameGraph& frameGraph)
        : m_transientAllocator(&transientAllocator)
        , m_frameGraph(&frameGraph)
    {
    }

    // Hands the pass to the frame graph, which owns it from now on and deletes it at the end of the frame, and
    // records it for this frame (EngineFrameGraph::AdoptPass). An empty pointer logs "Failed adding render pass to
    // FrameGraph because the pass is nonexistant." and returns the empty identifier. A template, because the pass
    // types live in the layer above the engine: the caller's side knows the complete type and makes the deleter.
    template <typename Pass>
    FrameGraphImageID AddPass(std::unique_ptr<Pass> pass)
    {
        static_assert(std::is_base_of_v<RenderPass, Pass>, "only render passes are added to a frame graph");
        if(!pass)
        {
            LogMissingPass();
            return {};
        }
        Pass* owned = pass.release();
        return m_frameGraph->AdoptPass(owned, [](RenderPass* adopted) { delete static_cast<Pass*>(adopted); });
    }

    // Records a pass the caller keeps (EngineFrameGraph::AddPass).
    FrameGraphImageID AddPass(RenderPass& pass) { return m_frameGraph->AddPass(pass); }

    [[nodiscard]] TransientAllocator& GetTransientAllocator() const { return *m_transientAllocator; }
    [[nodiscard]] EngineFrameGraph& GetFrameGraph() const { return *m_frameGraph; }

private:
    static void LogMissingPass();

    TransientAllocator* m_transientAllocator; // not owned
    EngineFrameGraph* m_frameGraph;           // not owned
};

} // namespace orle
