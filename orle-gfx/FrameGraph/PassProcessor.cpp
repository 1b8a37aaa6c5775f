#include "FrameGraph/PassProcessor.h"

namespace orle
{

PassProcessor::PassProcessor(TransientAllocator& transientAllocator, VulkanCommandBuffer& commandBuffer,
                             const EngineServices& services, const std::vector<ImageHandle>& inputImages,
                             const std::vector<StorageImageHandle>& inputStorageImages,
                             ReferencedHandles& referencedHandles)
    : m_transientAllocator(&transientAllocator)
    , m_commandBuffer(&commandBuffer)
    , m_services(services)
    , m_inputImages(&inputImages)
    , m_inputStorageImages(&inputStorageImages)
    , m_referencedHandles(&referencedHandles)
    , m_pendingBarrier(MakeEmptyBarrier())
{
}

VkMemoryBarrier2 PassProcessor::MakeEmptyBarrier()
{
    return VkMemoryBarrier2{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                            .pNext = nullptr,
                            .srcStageMask = 0,
                            .srcAccessMask = 0,
                            .dstStageMask = 0,
                            .dstAccessMask = 0};
}

void PassProcessor::RequestBarrier(VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                   VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess)
{
    m_pendingBarrier.srcStageMask |= srcStages;
    m_pendingBarrier.srcAccessMask |= srcAccess;
    m_pendingBarrier.dstStageMask |= dstStages;
    m_pendingBarrier.dstAccessMask |= dstAccess;
}

bool PassProcessor::HasPendingBarrier() const
{
    const VkMemoryBarrier2 empty = MakeEmptyBarrier();
    return m_pendingBarrier.sType != empty.sType || m_pendingBarrier.pNext != empty.pNext ||
           m_pendingBarrier.srcStageMask != empty.srcStageMask ||
           m_pendingBarrier.srcAccessMask != empty.srcAccessMask ||
           m_pendingBarrier.dstStageMask != empty.dstStageMask || m_pendingBarrier.dstAccessMask != empty.dstAccessMask;
}

} // namespace orle
