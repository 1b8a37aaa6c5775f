#pragma once

#include "Engine/EngineFrameGraph.h"
#include "Engine/FrameData.h"
#include "Engine/TransientAllocator.h"

#include <memory>

namespace orle
{

class BufferManager;
class GarbageBinList;
class RenderPassSource;
class VulkanDevice;

// One of the engine's three frames in flight: the transient allocator whose objects the frame uses, the frame data
// and the frame graph. The engine uses the contexts in turn and reuses one only after its previous frame's fence
// has signalled (the graph's WaitForCompletion). Owns the three; points to the device. Render thread only, apart
// from construction and destruction by the engine.
class FrameContext
{
public:
    FrameContext(VulkanDevice& device, BufferManager& buffers, RenderPassSource& renderPasses, GarbageBinList& bins);
    // Destroys the frame graph first, then the frame data, then the transient allocator.
    ~FrameContext();

    FrameContext(const FrameContext&) = delete;
    FrameContext& operator=(const FrameContext&) = delete;

    // The graph is made after the context, because the graph's factory is given the context.
    void SetFrameGraph(std::unique_ptr<EngineFrameGraph> frameGraph) { m_frameGraph = std::move(frameGraph); }

    // Empties the frame data and stores the transient allocator's pointer in it again.
    void ResetFrameData();

    [[nodiscard]] VulkanDevice& GetDevice() const { return *m_device; }
    [[nodiscard]] TransientAllocator& GetTransientAllocator() { return m_transientAllocator; }
    [[nodiscard]] FrameData& GetFrameData() { return m_frameData; }
    // Null until SetFrameGraph.
    [[nodiscard]] EngineFrameGraph* GetFrameGraph() const { return m_frameGraph.get(); }

private:
    VulkanDevice* m_device; // not owned
    TransientAllocator m_transientAllocator;
    FrameData m_frameData;
    std::unique_ptr<EngineFrameGraph> m_frameGraph;
};

} // namespace orle
