#pragma once

namespace orle
{

class EngineFrameGraph;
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

    [[nodiscard]] TransientAllocator& GetTransientAllocator() const { return *m_transientAllocator; }
    [[nodiscard]] EngineFrameGraph& GetFrameGraph() const { return *m_frameGraph; }

private:
    TransientAllocator* m_transientAllocator; // not owned
    EngineFrameGraph* m_frameGraph;           // not owned
};

} // namespace orle
