/*
 * Builds a frame context's transient allocator and puts that allocator's pointer into the frame
 * data, which every reset restores.
 */
#include "Engine/FrameContext.h"

namespace orle
{

FrameContext::FrameContext(VulkanDevice& device, BufferManager& buffers, RenderPassSource& renderPasses,
                           GarbageBinList& bins)
    : m_device(&device)
    , m_transientAllocator(device, buffers, renderPasses, bins)
{
    // The frame data holds the pointer from the start.
    ResetFrameData();
}

FrameContext::~FrameContext()
{
    m_frameGraph.reset();
}

void FrameContext::ResetFrameData()
{
    m_frameData.Clear();
    // Clear removed it too.
    TransientAllocator* allocator = &m_transientAllocator;
    (void)m_frameData.Set(allocator);
}

} // namespace orle
