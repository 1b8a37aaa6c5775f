#pragma once

#include "Core/WaitableEvent.h"
#include "Engine/GfxTask.h"
#include "Engine/ResourceHandles.h"
#include "FrameGraph/EngineServices.h"
#include "FrameGraph/PassRecord.h"
#include "Vulkan/VulkanFramebuffer.h"
#include "Vulkan/VulkanHpp.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orle
{

class FrameData;
class PassProcessor;
class TransientAllocator;
class VulkanCommandBuffer;
class VulkanQueryPool;

// The unit of work that records one pass of one frame into its own primary command buffer: the image barriers the
// frame graph computed for the pass, then (graphics) PreRender, the Vulkan render pass of the pass's attachments
// with Render inside it, and PostRender, optionally bracketed by GPU timestamps and CPU times. The frame graph makes
// and fills one task per pass; the render task queue runs it through the task processor and submits it in pass
// order.
//
// A task completes exactly once, after its command buffer has been ended, by setting its completion event; only
// then is Succeeded meaningful. It fails (and is never submitted) when it gets no command buffer, when beginning or
// ending the command buffer fails, or when no Vulkan render pass or framebuffer can be made for a graphics pass's
// attachments. A graphics pass without attachments (possible with culling off) records nothing of the pass.
//
// Owns its pending barriers, the input image lists, the framebuffer description and its event; points to the pass
// record, the transient allocator, the frame data, the graph's CPU-time pair and query pool (not owned), which
// outlive it. Filled on the render thread, run on the thread the processor chooses, then read and destroyed on the
// render thread after its event is set: the event's lock orders the run's writes before those reads.
class RenderTask final : public GfxTask
{
public:
    // The clear values of a graphics pass's attachments in declaration order: attachments in colour-attachment
    // layout add theirs (zero without an entry) to the colour list, any other attachment makes its value the
    // depth-stencil value (the last such attachment wins).
    struct ClearValues
    {
        std::vector<vk::ClearValue> colour;
        std::optional<vk::ClearValue> depthStencil;
    };

    RenderTask(const EngineServices& services, FrameGraphPassRecord& pass, TransientAllocator& transientAllocator,
               FrameData& frameData);

    RenderTask(const RenderTask&) = delete;
    RenderTask& operator=(const RenderTask&) = delete;

    // Records the task (see the class comment) and sets the completion event.
    void Run() override;

    // What the frame graph fills before handing the task over.
    [[nodiscard]] std::vector<VkImageMemoryBarrier2>& GetPendingImageBarriers() { return m_pendingImageBarriers; }
    void SetFramebuffer(const FramebufferLayout& framebuffer) { m_framebuffer = framebuffer; }
    // Timestamps around the recording: CPU times (nanoseconds since the process time base) into `cpuTimes`, GPU
    // timestamps into queries firstQuery and firstQuery + 1 of `queryPool` (none: CPU times only).
    void EnableTimestamps(std::span<uint64_t, 2> cpuTimes, VulkanQueryPool* queryPool, uint32_t firstQuery);

    [[nodiscard]] bool IsFinished() { return m_completed.IsSet(); }
    // Blocks until Run has completed the task.
    void WaitUntilFinished() { (void)m_completed.Wait(); }
    // Meaningful once finished.
    [[nodiscard]] bool Succeeded() const { return m_succeeded; }
    // Null before Run and when none could be allocated.
    [[nodiscard]] VulkanCommandBuffer* GetCommandBuffer() const { return m_commandBuffer; }
    [[nodiscard]] FrameGraphPassRecord& GetPass() const { return *m_pass; }
    [[nodiscard]] const FramebufferLayout& GetFramebuffer() const { return m_framebuffer; }

    [[nodiscard]] static ClearValues CollectClearValues(const PassInfoGfx& pass);

private:
    // Records what comes between the two timestamps; false when the task must fail.
    [[nodiscard]] bool RecordGraphics(PassInfoGfx& pass);
    void RecordCompute(PassInfoCompute& pass);
    void RecordPendingImageBarriers();
    // Records the pre-render processor's barrier when the pass asked for one, and resets it.
    void RecordRequestedBarrier(PassProcessor& processor);
    void WriteTimestamp(uint32_t queryOffset);
    void Complete(bool succeeded);

    EngineServices m_services;
    FrameGraphPassRecord* m_pass;             // not owned
    TransientAllocator* m_transientAllocator; // not owned
    FrameData* m_frameData;                   // not owned
    WaitableEvent m_completed{EventReset::Manual};
    bool m_succeeded = false;
    std::vector<VkImageMemoryBarrier2> m_pendingImageBarriers;
    // Frame-graph images the pass reads; passes declare only outputs yet, so both stay empty.
    std::vector<ImageHandle> m_inputImages;
    std::vector<StorageImageHandle> m_inputStorageImages;
    FramebufferLayout m_framebuffer;
    std::span<uint64_t, 2> m_cpuTimes{static_cast<uint64_t*>(nullptr), 2}; // not owned; the graph's pair
    VulkanQueryPool* m_queryPool = nullptr;                                // not owned
    uint32_t m_firstQuery = 0;
    bool m_timestamps = false;
    VulkanCommandBuffer* m_commandBuffer = nullptr; // not owned; the transient allocator's
};

} // namespace orle
