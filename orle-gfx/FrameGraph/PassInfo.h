#pragma once

#include "Core/String.h"
#include "Engine/FrameGraphImageID.h"
#include "Engine/Handle.h"
#include "Engine/ReferencedHandles.h"
#include "Vulkan/VulkanHpp.h"

#include <cstdint>
#include <vector>

namespace orle
{

// The record of one pass in one frame, as the frame graph keeps it from the pass's AddPass to the frame's
// WaitForCompletion: what the pass declared (its output attachments), what its recording referenced (handles kept
// alive until the frame's fence has signalled), the scale of the output it reaches and how long its set-up took.
// The graph's records are the two kinds PassInfoGfx and PassInfoCompute.
//
// Owns the handle copies and the lists. Records are moved, never copied: a move hands over every list and the
// referenced handles and leaves the source empty. Filled on the render thread during the pass's set-up; the pass's
// render task adds referenced handles while it records (on the thread the task processor chose) and nothing else
// touches the record meanwhile.
class PassInfo
{
public:
    // One declared target of a pass: the image, the pipeline stages at which the pass writes it
    // (VkPipelineStageFlags2, e.g. colour attachment output 0x400 or late fragment tests 0x200) and the layout the
    // image is in while the pass runs.
    struct OutputAttachment
    {
        FrameGraphImageID image;
        VkPipelineStageFlags2 stageMask = 0;
        vk::ImageLayout layout = vk::ImageLayout::eUndefined;
    };

    PassInfo() = default;
    virtual ~PassInfo() = default;

    PassInfo(PassInfo&&) noexcept = default;
    PassInfo& operator=(PassInfo&&) noexcept = default;
    PassInfo(const PassInfo&) = delete;
    PassInfo& operator=(const PassInfo&) = delete;

    // Copied into the pass's timing record; nothing sets it yet.
    String label;
    ReferencedHandles referencedHandles;
    // In declaration order.
    std::vector<OutputAttachment> outputAttachments;
    // Set by FrameGraph::Compile to the scale of the external output the pass renders into (a display's pixels per
    // inch / 96); 1 when it reaches none.
    float scale = 1.0f;
    // Nanoseconds the pass's Setup took.
    uint64_t setupTime = 0;
    // Semaphores of the engine's SyncManager the pass's submission waits for (at the top of the pipe) and signals,
    // by identifier; nothing in the frame graph appends to them.
    std::vector<Handle> waitSemaphores;
    std::vector<Handle> signalSemaphores;
};

} // namespace orle
