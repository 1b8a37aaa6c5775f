/*
 * Records a graphics pass's commands into the task's command buffer: beginning and ending a render
 * pass with its clear values, setting up a pipeline through the shader and pipeline managers,
 * binding vertex buffers, clearing attachments and setting the viewport. BeginRenderPass stores
 * the active render pass and its render area. SetupPipeline needs that render pass, uses the area
 * as the scissor, and stores the bound program and pipeline that BindUniforms and ChangeViewport
 * read. EndRenderPass clears the active render pass. Each buffer or program a recorded command
 * uses is added to the pass record's referenced handles.
 */
#include "FrameGraph/PassProcessorGfx.h"

#include "Core/Logger.h"
#include "Engine/BufferManager.h"
#include "Engine/ReferencedHandles.h"
#include "FrameGraph/GraphicsPipelineKey.h"
#include "FrameGraph/PipelineManager.h"
#include "Shaders/ShaderManager.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFramebuffer.h"
#include "Vulkan/VulkanPipeline.h"
#include "Vulkan/VulkanRenderPass.h"

#include <variant>

namespace orle
{

namespace
{

// Every failure in this file is logged once at error level, then the caller returns false.
void LogError(const char* text)
{
    Logger::GetInstance().Log(LogLevel::ERRR, text);
}

// Up to this many streams are bound without a heap allocation.
constexpr size_t kInlineStreams = 8;

// The aspect a clear of an attachment of the format writes.
[[nodiscard]] VkImageAspectFlags GetClearAspect(vk::Format format)
{
    // Plain depth formats clear only depth, and the three combined formats clear depth and
    // stencil; every other format is treated as colour.
    switch(format)
    {
        case vk::Format::eD16Unorm:
        case vk::Format::eD32Sfloat:
            return VK_IMAGE_ASPECT_DEPTH_BIT;
        case vk::Format::eD16UnormS8Uint:
        case vk::Format::eD24UnormS8Uint:
        case vk::Format::eD32SfloatS8Uint:
            return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
        default:
            return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

[[nodiscard]] bool HasStencil(vk::Format format)
{
    // Stencil is present only when the format's clear aspect has it, that is, for the three
    // combined depth-stencil formats.
    return (GetClearAspect(format) & VK_IMAGE_ASPECT_STENCIL_BIT) != 0;
}

} // namespace

PassProcessorGfx::PassProcessorGfx(TransientAllocator& transientAllocator, VulkanCommandBuffer& commandBuffer,
                                   const EngineServices& services, const std::vector<ImageHandle>& inputImages,
                                   const std::vector<StorageImageHandle>& inputStorageImages,
                                   ReferencedHandles& referencedHandles, float outputScale, const Rectangle& viewport)
    : PassProcessor(transientAllocator, commandBuffer, services, inputImages, inputStorageImages, referencedHandles)
    , m_outputScale(outputScale)
    , m_viewport(viewport)
{
}

std::vector<vk::ClearValue>
PassProcessorGfx::MakeClearValues(std::span<const vk::ClearValue> colourClearValues,
                                  const std::optional<vk::ClearValue>& depthStencilClearValue, uint32_t colourViewCount,
                                  uint32_t sampleCount, bool hasDepthStencil)
{
    // A multisampled pass takes a second copy of every value. For example, 2 colour views at 4
    // samples with depth-stencil give [c0, c1, c0, c1, d, d], six values.
    const bool multisampled = sampleCount != VK_SAMPLE_COUNT_1_BIT;
    std::vector<vk::ClearValue> values;
    // Reserves the largest possible size: two values per colour view plus two depth-stencil
    // values.
    values.reserve(size_t(colourViewCount) * 2 + 2);
    const auto appendColours = [&]
    {
        for(uint32_t index = 0; index < colourViewCount; ++index)
        {
            // A colour view with no given value gets a value-initialised (all-zero) clear value;
            // given values past colourViewCount are ignored.
            values.push_back(index < colourClearValues.size() ? colourClearValues[index] : vk::ClearValue{});
        }
    };
    appendColours();
    if(multisampled)
    {
        appendColours();
    }
    if(hasDepthStencil)
    {
        // Without a given value, depth clears to 1.0 and stencil to 0.
        const vk::ClearValue depth =
            depthStencilClearValue.value_or(vk::ClearValue(vk::ClearDepthStencilValue(1.0f, 0)));
        values.push_back(depth);
        if(multisampled)
        {
            values.push_back(depth);
        }
    }
    return values;
}

void PassProcessorGfx::BeginRenderPass(const VulkanRenderPass& renderPass, const VulkanFramebuffer& framebuffer,
                                       std::span<const vk::ClearValue> colourClearValues,
                                       const std::optional<vk::ClearValue>& depthStencilClearValue)
{
    const FramebufferLayout& layout = framebuffer.GetLayout();
    // The render area always covers the whole framebuffer; SetupPipeline later uses it as the
    // scissor.
    m_renderArea = VkRect2D{{0, 0}, {layout.width, layout.height}};
    // The depth-stencil values are added only when the framebuffer has a depth-stencil view.
    const std::vector<vk::ClearValue> clearValues =
        MakeClearValues(colourClearValues, depthStencilClearValue, layout.colorViewCount,
                        renderPass.GetLayout().numMultiSamples, layout.depthStencilView != VK_NULL_HANDLE);

    const VkRenderPassBeginInfo beginInfo{
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .renderPass = renderPass.GetHandle(),
        .framebuffer = framebuffer.GetHandle(),
        .renderArea = m_renderArea,
        .clearValueCount = uint32_t(clearValues.size()),
        .pClearValues = reinterpret_cast<const VkClearValue*>(clearValues.data()),
    };
    const VkSubpassBeginInfo subpassInfo{.sType = VK_STRUCTURE_TYPE_SUBPASS_BEGIN_INFO,
                                         .contents = VK_SUBPASS_CONTENTS_INLINE};
    const VulkanDevice& device = m_commandBuffer->GetDevice();
    device.GetDispatch().vkCmdBeginRenderPass2(m_commandBuffer->GetHandle(), &beginInfo, &subpassInfo);
    // Stored after the begin is recorded; SetupPipeline and ClearAttachments refuse to work while
    // this is null.
    m_activeRenderPass = &renderPass;
}

bool PassProcessorGfx::SetupPipeline(const ProgramHandle& program, const SpecializationConstants& constants,
                                     std::span<const VertexStreamFormat> streams, const RenderState& state)
{
    // Cleared first so that any failure below leaves no program or pipeline bound, which
    // BindUniforms and ChangeViewport then see.
    m_boundProgram = nullptr;
    m_boundPipeline = nullptr;
    if(m_activeRenderPass == nullptr)
    {
        // Pipelines are made for the layout of the render pass they draw in; outside one there is nothing to make
        // them for, and no draw could use them.
        LogError("Failed setting up RenderPass's pipeline, no render pass is active.");
        return false;
    }
    // A missing shader manager is treated like a program that is not found.
    m_boundProgram = m_services.shaderManager != nullptr ? m_services.shaderManager->FindProgram(program) : nullptr;
    if(m_boundProgram == nullptr)
    {
        LogError("Failed setting up RenderPass's pipeline, shader was not found in the ShaderManager.");
        return false;
    }
    if(m_services.pipelineManager != nullptr)
    {
        // The key includes the render pass layout, so the same program, constants, streams and
        // state give a separate pipeline for each render pass layout.
        const GraphicsPipelineKey key(m_activeRenderPass->GetLayout(), program, constants, streams, state);
        m_boundPipeline = m_services.pipelineManager->CreateGraphicsPipeline(key);
    }
    if(m_boundPipeline == nullptr)
    {
        LogError("Failed setting up RenderPass's pipeline, it could not be found or created by the PipelineManager.");
        return false;
    }
    // The program is referenced only once the set-up has succeeded, just before commands that use
    // it are recorded.
    m_referencedHandles->AddProgram(program);

    const VulkanDispatch& dispatch = m_commandBuffer->GetDevice().GetDispatch();
    const VkCommandBuffer commandBuffer = m_commandBuffer->GetHandle();
    dispatch.vkCmdBindPipeline(commandBuffer, m_boundPipeline->GetBindPoint(), m_boundPipeline->GetHandle());
    // The scissor and viewport are recorded again after every pipeline bind, using the whole
    // render area and the stored viewport.
    dispatch.vkCmdSetScissor(commandBuffer, 0, 1, &m_renderArea);
    RecordViewport();
    return true;
}

bool PassProcessorGfx::SetupPipeline(std::string_view programName, const SpecializationConstants& constants,
                                     std::span<const VertexStreamFormat> streams, const RenderState& state)
{
    // With no shader manager, a default handle goes to the handle overload, whose lookup decides
    // whether this fails.
    const ProgramHandle program =
        m_services.shaderManager != nullptr ? m_services.shaderManager->GetProgram(programName) : ProgramHandle();
    return SetupPipeline(program, constants, streams, state);
}

bool PassProcessorGfx::SetupPipelineSingleStream(const ProgramHandle& program, const VertexStreamFormat& stream,
                                                 const RenderState& state)
{
    // The single-stream overloads use default specialization constants and a one-element span over
    // the caller's stream.
    return SetupPipeline(program, SpecializationConstants(), {&stream, 1}, state);
}

bool PassProcessorGfx::SetupPipelineSingleStream(std::string_view programName, const VertexStreamFormat& stream,
                                                 const RenderState& state)
{
    return SetupPipeline(programName, SpecializationConstants(), {&stream, 1}, state);
}

bool PassProcessorGfx::BindVertexBuffers(std::span<const VertexStream> streams)
{
    // An empty span records nothing and counts as success.
    if(streams.empty())
    {
        return true;
    }
    // Up to kInlineStreams buffers and offsets are held on the stack; more streams switch both
    // pointers to vectors sized to the stream count.
    std::array<VkBuffer, kInlineStreams> inlineBuffers{};
    std::array<VkDeviceSize, kInlineStreams> inlineOffsets{};
    std::vector<VkBuffer> heapBuffers;
    std::vector<VkDeviceSize> heapOffsets;
    VkBuffer* buffers = inlineBuffers.data();
    VkDeviceSize* offsets = inlineOffsets.data();
    if(streams.size() > kInlineStreams)
    {
        heapBuffers.resize(streams.size());
        heapOffsets.resize(streams.size());
        buffers = heapBuffers.data();
        offsets = heapOffsets.data();
    }

    BufferManager* bufferManager = m_services.bufferManager;
    for(size_t index = 0; index < streams.size(); ++index)
    {
        const VertexStream& stream = streams[index];
        offsets[index] = stream.GetBindingOffset();
        // The source holds either a hardware vertex handle or a soft allocation; each kind is
        // looked up in its own way in the buffer manager.
        if(const VertexHandle* hardware = std::get_if<VertexHandle>(&stream.source))
        {
            const VulkanHardwareBuffer* buffer =
                bufferManager != nullptr ? bufferManager->GetVertexBuffer(*hardware) : nullptr;
            if(buffer == nullptr)
            {
                LogError("Failed binding hardware vertex buffer, buffer was not found in the BufferManager.");
                // Returning here records no bind, but handles of earlier streams stay in the
                // referenced handles.
                return false;
            }
            buffers[index] = buffer->GetBuffer();
            m_referencedHandles->AddVertexBuffer(*hardware);
            continue;
        }
        // Any source that is not a VertexHandle is taken as a SoftAllocation here.
        const SoftAllocation& allocation = std::get<SoftAllocation>(stream.source);
        VulkanSoftwareBuffer* buffer =
            bufferManager != nullptr ? bufferManager->GetSoftwareBuffer(allocation.handle) : nullptr;
        if(buffer == nullptr)
        {
            LogError("Failed binding streaming vertex buffer, buffer was not found in the BufferManager.");
            return false;
        }
        // The GPU must see what the CPU wrote into the range; a flush the driver failed was logged by the buffer,
        // and the draw would read stale vertices, so it is skipped.
        if(!buffer->Flush(allocation.offset, allocation.size))
        {
            return false;
        }
        buffers[index] = buffer->GetBuffer();
        // The soft allocation's handle, not the buffer, is referenced, so the allocation outlives
        // the frame's GPU work.
        m_referencedHandles->AddSoftHandle(allocation.handle);
    }

    // All streams are bound in one call starting at binding 0, so stream i goes to vertex binding
    // i.
    m_commandBuffer->GetDevice().GetDispatch().vkCmdBindVertexBuffers(m_commandBuffer->GetHandle(), 0,
                                                                      uint32_t(streams.size()), buffers, offsets);
    return true;
}

bool PassProcessorGfx::BindHardwareVertexBuffer(const VertexHandle& buffer)
{
    const VertexStream stream{buffer, 0};
    return BindVertexBuffers({&stream, 1});
}

bool PassProcessorGfx::BindStreamingVertexBuffer(const SoftAllocation& allocation)
{
    const VertexStream stream{allocation, 0};
    return BindVertexBuffers({&stream, 1});
}

PassProcessorGfx::ClearPlan PassProcessorGfx::PlanClearAttachments(const RenderPassLayout* layout,
                                                                   const std::optional<std::array<float, 4>>& colour,
                                                                   const std::optional<float>& depth,
                                                                   const std::optional<uint32_t>& stencil)
{
    ClearPlan plan;
    // A null layout means no render pass is active.
    if(layout == nullptr)
    {
        plan.error = "Cannot clear attachments outside of an active RenderPass.";
        return plan;
    }
    // Every check runs before any attachment is planned, so a plan with an error carries no
    // attachments.
    if(colour.has_value() && layout->colorAttachments.empty())
    {
        plan.error = "Cannot clear color inside a RenderPass that doesn't output color.";
        return plan;
    }
    if(depth.has_value() || stencil.has_value())
    {
        if(!layout->depthStencilAttachment.has_value())
        {
            plan.error = "Cannot clear depth/stencil inside a RenderPass that doesn't use a depthstencil buffer.";
            return plan;
        }
        // Stencil can only be cleared when the depth-stencil attachment uses one of the combined
        // formats.
        if(stencil.has_value() && !HasStencil(layout->depthStencilAttachment->format))
        {
            plan.error = "Cannot clear stencil inside a RenderPass with a depth only buffer.";
            return plan;
        }
    }

    const uint32_t colourCount = uint32_t(layout->colorAttachments.size());
    if(colour.has_value())
    {
        VkClearValue value{};
        value.color.float32[0] = (*colour)[0];
        value.color.float32[1] = (*colour)[1];
        value.color.float32[2] = (*colour)[2];
        value.color.float32[3] = (*colour)[3];
        // One colour value is applied to every colour attachment, with the attachment index as the
        // colorAttachment field.
        for(uint32_t index = 0; index < colourCount; ++index)
        {
            plan.attachments.push_back(
                VkClearAttachment{GetClearAspect(layout->colorAttachments[index].format), index, value});
        }
    }
    if(depth.has_value() || stencil.has_value())
    {
        VkClearValue value{};
        // The aspect mask selects which half is written, so the 0 defaults for an absent depth or
        // stencil are never applied. For example, depth 1.0 alone gives aspect DEPTH with value
        // {1.0, 0}.
        value.depthStencil = VkClearDepthStencilValue{depth.value_or(0.0f), stencil.value_or(0)};
        const VkImageAspectFlags aspect = (depth.has_value() ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) |
                                          (stencil.has_value() ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
        // Vulkan ignores colorAttachment for a depth or stencil aspect, so colourCount here has no
        // effect on the clear.
        plan.attachments.push_back(VkClearAttachment{aspect, colourCount, value});
    }
    return plan;
}

bool PassProcessorGfx::ClearAttachments(uint32_t width, uint32_t height,
                                        const std::optional<std::array<float, 4>>& colour,
                                        const std::optional<float>& depth, const std::optional<uint32_t>& stencil)
{
    const ClearPlan plan = PlanClearAttachments(
        m_activeRenderPass != nullptr ? &m_activeRenderPass->GetLayout() : nullptr, colour, depth, stencil);
    if(plan.error != nullptr)
    {
        LogError(plan.error);
        return false;
    }
    // This happens when colour, depth and stencil are all absent.
    if(plan.attachments.empty())
    {
        // Nothing was asked for; Vulkan refuses a clear of no attachment.
        return true;
    }
    // The rectangle starts at the origin with the caller's size and covers layer 0 only; it is not
    // limited to the render area.
    const VkClearRect rectangle{VkRect2D{{0, 0}, {width, height}}, 0, 1};
    m_commandBuffer->GetDevice().GetDispatch().vkCmdClearAttachments(
        m_commandBuffer->GetHandle(), uint32_t(plan.attachments.size()), plan.attachments.data(), 1, &rectangle);
    return true;
}

VkViewport PassProcessorGfx::MakeViewport(const Rectangle& rectangle)
{
    // Converts corner coordinates into origin and size. For example, (10,20)-(110,70) gives x 10,
    // y 20, width 100, height 50, with depth range 0 to 1.
    return VkViewport{float(rectangle.x0),
                      float(rectangle.y0),
                      float(rectangle.x1 - rectangle.x0),
                      float(rectangle.y1 - rectangle.y0),
                      0.0f,
                      1.0f};
}

void PassProcessorGfx::ChangeViewport(const Rectangle& rectangle)
{
    m_viewport = rectangle;
    // Without a bound program the viewport is only stored; the next successful SetupPipeline
    // records it.
    if(m_boundProgram != nullptr)
    {
        RecordViewport();
    }
}

void PassProcessorGfx::RecordViewport() const
{
    const VkViewport viewport = MakeViewport(m_viewport);
    m_commandBuffer->GetDevice().GetDispatch().vkCmdSetViewport(m_commandBuffer->GetHandle(), 0, 1, &viewport);
}

void PassProcessorGfx::EndRenderPass()
{
    // Cleared before the end is recorded, so later pipeline set-ups and clears fail until the next
    // BeginRenderPass.
    m_activeRenderPass = nullptr;
    const VkSubpassEndInfo endInfo{.sType = VK_STRUCTURE_TYPE_SUBPASS_END_INFO};
    const VulkanDevice& device = m_commandBuffer->GetDevice();
    device.GetDispatch().vkCmdEndRenderPass2(m_commandBuffer->GetHandle(), &endInfo);
}

} // namespace orle
