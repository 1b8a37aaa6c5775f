/*
 * Records one frame-graph pass into a freshly allocated command buffer. Run takes the start CPU
 * time, then allocates and begins the buffer. It writes GPU timestamp 0 and flushes the barriers
 * the frame graph queued. It then records either the graphics pass hooks around a Vulkan render
 * pass, or nothing for compute. Finally it writes timestamp 1, ends the buffer and takes the end
 * CPU time. Every path through Run ends in exactly one Complete call, which stores the result and
 * only then sets the completion event that the queue waits on.
 */
#include "FrameGraph/RenderTask.h"

#include "Core/Logger.h"
#include "Core/ProcessTimeBase.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/PassProcessorCompute.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "FrameGraph/PipelineManager.h"
#include "FrameGraph/RenderPass.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanQueryPool.h"

namespace orle
{

RenderTask::RenderTask(const EngineServices& services, FrameGraphPassRecord& pass,
                       TransientAllocator& transientAllocator, FrameData& frameData)
    : m_services(services)
    , m_pass(&pass)
    , m_transientAllocator(&transientAllocator)
    , m_frameData(&frameData)
{
}

// Must be called before Run. Run reads m_timestamps both when it starts and when it finishes.
void RenderTask::EnableTimestamps(std::span<uint64_t, 2> cpuTimes, VulkanQueryPool* queryPool, uint32_t firstQuery)
{
    m_cpuTimes = cpuTimes;
    m_queryPool = queryPool;
    m_firstQuery = firstQuery;
    m_timestamps = true;
}

// For example, suppose the attachments are colour A with a red entry, colour B with no entry, and
// depth D with an entry. The result is colour = [red, zero] and depthStencil = D's value. Any
// layout other than eColorAttachmentOptimal is treated as depth-stencil.
RenderTask::ClearValues RenderTask::CollectClearValues(const PassInfoGfx& pass)
{
    ClearValues values;
    for(const PassInfo::OutputAttachment& attachment : pass.outputAttachments)
    {
        const auto found = pass.clearValues.find(attachment.image);
        const vk::ClearValue value = found != pass.clearValues.end() ? found->second : vk::ClearValue{};
        if(attachment.layout == vk::ImageLayout::eColorAttachmentOptimal)
        {
            values.colour.push_back(value);
        }
        else
        {
            values.depthStencil = value;
        }
    }
    return values;
}

void RenderTask::Run()
{
    if(m_timestamps)
    {
        // The start time is taken before the allocation, so allocation time is part of the
        // measured CPU time.
        m_cpuTimes[0] = uint64_t(ProcessTimeBase::NowNanoseconds());
    }
    m_commandBuffer = m_transientAllocator->AllocateGraphicsCommandBuffer();
    // On this failure and the Begin failure, no GPU timestamp is written and m_cpuTimes[1] keeps
    // its old value.
    if(m_commandBuffer == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating graphics command buffer.");
        Complete(false);
        return;
    }
    // A command buffer that did not begin (or end) would be submitted in an invalid state; the task fails instead,
    // after the command buffer logged why.
    if(!m_commandBuffer->Begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT))
    {
        Complete(false);
        return;
    }
    // Timestamp 0 is written before the image barriers, so the GPU interval includes them.
    WriteTimestamp(0);
    RecordPendingImageBarriers();
    bool recorded = true;
    // A pass record that holds a PassInfoGfx goes through the graphics path, and any other record
    // is read as compute.
    if(PassInfoGfx* graphics = std::get_if<PassInfoGfx>(m_pass))
    {
        recorded = RecordGraphics(*graphics);
    }
    else
    {
        RecordCompute(std::get<PassInfoCompute>(*m_pass));
    }
    WriteTimestamp(1);
    // End runs even when RecordGraphics failed. The task still fails through `recorded`, so a
    // recording or ending failure alone is enough to fail it.
    const bool ended = m_commandBuffer->End();
    if(m_timestamps)
    {
        m_cpuTimes[1] = uint64_t(ProcessTimeBase::NowNanoseconds());
    }
    Complete(recorded && ended);
}

void RenderTask::Complete(bool succeeded)
{
    m_succeeded = succeeded;
    // m_succeeded is written before the event is set, so a thread woken by the event reads the
    // final result.
    m_completed.Set();
}

void RenderTask::WriteTimestamp(uint32_t queryOffset)
{
    // With timestamps enabled but no query pool, only the CPU times are taken.
    if(!m_timestamps || m_queryPool == nullptr)
    {
        return;
    }
    const VulkanDevice& device = m_commandBuffer->GetDevice();
    // For example, with firstQuery 6 the start and end timestamps land in queries 6 and 7.
    device.GetDispatch().vkCmdWriteTimestamp2KHR(m_commandBuffer->GetHandle(), VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                                 m_queryPool->GetHandle(), m_firstQuery + queryOffset);
}

void RenderTask::RecordPendingImageBarriers()
{
    if(m_pendingImageBarriers.empty())
    {
        return;
    }
    // Only image memory barriers are recorded here. The frame graph supplies their stages and
    // access masks inside each VkImageMemoryBarrier2.
    const VkDependencyInfo dependency{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .dependencyFlags = 0,
        .imageMemoryBarrierCount = uint32_t(m_pendingImageBarriers.size()),
        .pImageMemoryBarriers = m_pendingImageBarriers.data(),
    };
    m_commandBuffer->GetDevice().GetDispatch().vkCmdPipelineBarrier2KHR(m_commandBuffer->GetHandle(), &dependency);
    m_pendingImageBarriers.clear();
}

void RenderTask::RecordRequestedBarrier(PassProcessor& processor)
{
    if(!processor.HasPendingBarrier())
    {
        return;
    }
    // The pass asked for this global memory barrier during PreRender. It is recorded before the
    // render pass begins, where a pipeline barrier needs no subpass self-dependency.
    const VkMemoryBarrier2& barrier = processor.GetPendingBarrier();
    const VkDependencyInfo dependency{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .memoryBarrierCount = 1,
        .pMemoryBarriers = &barrier,
    };
    m_commandBuffer->GetDevice().GetDispatch().vkCmdPipelineBarrier2KHR(m_commandBuffer->GetHandle(), &dependency);
    processor.ResetPendingBarrier();
}

bool RenderTask::RecordGraphics(PassInfoGfx& pass)
{
    RenderPass& renderPass = *pass.pass;
    // Returning true lets the task succeed and be submitted with just its barriers and timestamps.
    if(pass.outputAttachments.empty())
    {
        // Only an unculled pass reaches this: with no attachment there is no framebuffer to render into.
        Logger::GetInstance().Log(LogLevel::WARN, "Skipped render pass '", renderPass.GetName(),
                                  "', it declares no output attachment.");
        return true;
    }

    // A missing pipeline manager means no render pass can be made. The framebuffer is only
    // attempted once a render pass exists.
    const VulkanRenderPass* vulkanRenderPass =
        m_services.pipelineManager != nullptr
            ? m_services.pipelineManager->GetOrCreateRenderPass(m_framebuffer.renderPassLayout)
            : nullptr;
    const VulkanFramebuffer* framebuffer =
        vulkanRenderPass != nullptr ? m_transientAllocator->CreateFramebuffer(m_framebuffer) : nullptr;
    if(vulkanRenderPass == nullptr || framebuffer == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed recording render pass '", renderPass.GetName(),
                                  "', no Vulkan render pass or framebuffer could be made for its attachments.");
        return false;
    }

    const ClearValues clearValues = CollectClearValues(pass);
    // Both processors share the allocator, command buffer and input lists. The plain processor
    // serves PreRender and PostRender outside the render pass, and processorGfx serves Render
    // inside it.
    PassProcessor processor(*m_transientAllocator, *m_commandBuffer, m_services, m_inputImages, m_inputStorageImages,
                            pass.referencedHandles);
    // The viewport starts at the origin and covers the whole framebuffer.
    const PassProcessorGfx::Rectangle viewport{0, 0, int32_t(m_framebuffer.width), int32_t(m_framebuffer.height)};
    PassProcessorGfx processorGfx(*m_transientAllocator, *m_commandBuffer, m_services, m_inputImages,
                                  m_inputStorageImages, pass.referencedHandles, pass.scale, viewport);

    renderPass.PreRender(processor, *m_frameData);
    // This has to run between PreRender and BeginRenderPass, so the requested barrier orders
    // PreRender's work before the render pass's.
    RecordRequestedBarrier(processor);
    processorGfx.BeginRenderPass(*vulkanRenderPass, *framebuffer, clearValues.colour, clearValues.depthStencil);
    renderPass.Render(processorGfx, *m_frameData);
    processorGfx.EndRenderPass();
    // A barrier asked for here has nothing after it in this command buffer to order; it is not recorded.
    renderPass.PostRender(processor, *m_frameData);
    return true;
}

void RenderTask::RecordCompute(PassInfoCompute& /*pass*/)
{
    // A compute record names no RenderPass whose hooks could run (the frame graph makes no compute records yet);
    // its task records only its barriers and timestamps.
}

} // namespace orle
