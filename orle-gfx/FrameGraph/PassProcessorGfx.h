#pragma once

#include "Engine/ResourceHandles.h"
#include "Engine/SoftAllocation.h"
#include "Engine/VertexHandle.h"
#include "FrameGraph/PassProcessor.h"
#include "FrameGraph/VertexStream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orle
{

class VulkanFramebuffer;
class VulkanRenderPass;
struct RenderPassLayout;
struct RenderState;
struct SpecializationConstants;
struct VertexStreamFormat;

// The recording context of a graphics pass's Render, inside the Vulkan render pass of the pass's attachments: a
// PassProcessor with the render-pass state (the active render pass and its render area), the scale of the output the
// pass reaches (its pixels per inch / 96; the 2D layer scales its font sizes by it) and the viewport rectangle, which
// starts as the whole framebuffer. The render task begins and ends the render pass through it.
//
// A draw goes through it in one order: SetupPipeline (the pipeline of the program, vertex streams, state and
// constants in this render pass, from the pipeline manager's cache), BindUniforms when the program has descriptor
// sets, the vertex buffers, then the caller's own push constants (vkCmdPushConstants on the bound pipeline's layout,
// all stages, offset 0) and draw command on the command buffer. Each step returns false after logging an error, and
// the caller then skips the draw; the pass and the frame go on. Every handle a recorded command uses (the program,
// vertex buffers, streaming pages, and through BindUniforms images and buffers) is added to the pass's referenced
// handles. The viewport changes only through a ViewportScope.
//
// Threads and lifetime as PassProcessor.
class PassProcessorGfx final : public PassProcessor
{
public:
    // An integer rectangle {x0, y0, x1, y1}; viewports are recorded as x0, y0, x1 - x0, y1 - y0 with depths 0 to 1.
    struct Rectangle
    {
        int32_t x0 = 0;
        int32_t y0 = 0;
        int32_t x1 = 0;
        int32_t y1 = 0;

        bool operator==(const Rectangle&) const = default;
    };

    // What ClearAttachments records for a render pass of some layout: one entry per colour attachment and one for
    // the depth-stencil attachment, or, when the request does not fit the render pass, no entry and the message that
    // says why.
    struct ClearPlan
    {
        std::vector<VkClearAttachment> attachments;
        const char* error = nullptr;
    };

    PassProcessorGfx(TransientAllocator& transientAllocator, VulkanCommandBuffer& commandBuffer,
                     const EngineServices& services, const std::vector<ImageHandle>& inputImages,
                     const std::vector<StorageImageHandle>& inputStorageImages, ReferencedHandles& referencedHandles,
                     float outputScale, const Rectangle& viewport);

    // Binds the graphics pipeline of the program (looked up in the shader manager), the constants, the vertex
    // streams in binding order and the state for the active render pass's layout, which the pipeline manager keeps
    // or creates, lists the program in the referenced handles and records the scissor (the render area) and the
    // viewport, which are dynamic state. Every call starts from no bound program and pipeline; a failure leaves no
    // pipeline bound and logs one error: outside the render pass ("Failed setting up RenderPass's pipeline, no
    // render pass is active."), a program the shader manager does not hold ("Failed setting up RenderPass's
    // pipeline, shader was not found in the ShaderManager.") or no pipeline from the pipeline manager ("Failed
    // setting up RenderPass's pipeline, it could not be found or created by the PipelineManager.").
    [[nodiscard]] bool SetupPipeline(const ProgramHandle& program, const SpecializationConstants& constants,
                                     std::span<const VertexStreamFormat> streams, const RenderState& state);
    // The same for the program of that name (ShaderManager::GetProgram, which loads it on first request).
    [[nodiscard]] bool SetupPipeline(std::string_view programName, const SpecializationConstants& constants,
                                     std::span<const VertexStreamFormat> streams, const RenderState& state);
    // SetupPipeline with no specialization constants and one vertex stream.
    [[nodiscard]] bool SetupPipelineSingleStream(const ProgramHandle& program, const VertexStreamFormat& stream,
                                                 const RenderState& state);
    [[nodiscard]] bool SetupPipelineSingleStream(std::string_view programName, const VertexStreamFormat& stream,
                                                 const RenderState& state);

    // Binds stream i as vertex binding i at its binding offset (VertexStream::GetBindingOffset), after flushing each
    // streaming range, and lists every vertex buffer and streaming page in the referenced handles. No stream records
    // nothing. False, with nothing recorded, after "Failed binding hardware vertex buffer, buffer was not found in
    // the BufferManager." or "Failed binding streaming vertex buffer, buffer was not found in the BufferManager."
    [[nodiscard]] bool BindVertexBuffers(std::span<const VertexStream> streams);
    // One stream as binding 0, without extra offset.
    [[nodiscard]] bool BindHardwareVertexBuffer(const VertexHandle& buffer);
    [[nodiscard]] bool BindStreamingVertexBuffer(const SoftAllocation& allocation);

    // Clears the rectangle (0, 0, width, height) of layer 0 of the active render pass's attachments: every colour
    // attachment to the colour, and the depth and stencil values into the depth-stencil attachment, each when given.
    // Records nothing and returns false after PlanClearAttachments's message when the request does not fit.
    [[nodiscard]] bool ClearAttachments(uint32_t width, uint32_t height,
                                        const std::optional<std::array<float, 4>>& colour,
                                        const std::optional<float>& depth, const std::optional<uint32_t>& stencil);

    // What ClearAttachments records in a render pass of the layout (none: outside a render pass). Colour entries take
    // their aspect from their attachment's format (depth for D16 and D32, depth and stencil for the three combined
    // formats, colour otherwise); the depth-stencil entry follows them, at the colour-attachment count. Nothing at
    // all is cleared when any part of the request does not fit: outside a render pass ("Cannot clear attachments
    // outside of an active RenderPass."), colour without colour attachments ("Cannot clear color inside a RenderPass
    // that doesn't output color."), depth or stencil without a depth-stencil attachment ("Cannot clear
    // depth/stencil inside a RenderPass that doesn't use a depthstencil buffer.") and stencil on a depth-only
    // attachment ("Cannot clear stencil inside a RenderPass with a depth only buffer."). Pure.
    [[nodiscard]] static ClearPlan PlanClearAttachments(const RenderPassLayout* layout,
                                                        const std::optional<std::array<float, 4>>& colour,
                                                        const std::optional<float>& depth,
                                                        const std::optional<uint32_t>& stencil);

    // Records vkCmdBeginRenderPass2 (inline contents) over the whole framebuffer and makes the render pass the active
    // one; for the render task only.
    void BeginRenderPass(const VulkanRenderPass& renderPass, const VulkanFramebuffer& framebuffer,
                         std::span<const vk::ClearValue> colourClearValues,
                         const std::optional<vk::ClearValue>& depthStencilClearValue);
    // Records vkCmdEndRenderPass2 and leaves no render pass active; for the render task only.
    void EndRenderPass();

    // The clear values of a render pass's attachments in the render pass's attachment order: the colour values cut
    // or padded with zeros to the colour view count, the same again for the resolve attachments of a multisampled
    // pass, then the depth-stencil value (given, else depth 1 and stencil 0), twice when multisampled. Pure.
    [[nodiscard]] static std::vector<vk::ClearValue>
    MakeClearValues(std::span<const vk::ClearValue> colourClearValues,
                    const std::optional<vk::ClearValue>& depthStencilClearValue, uint32_t colourViewCount,
                    uint32_t sampleCount, bool hasDepthStencil);

    // The viewport recorded for a rectangle: x0, y0, x1 - x0, y1 - y0, depths 0 to 1. Pure.
    [[nodiscard]] static VkViewport MakeViewport(const Rectangle& rectangle);

    // Null outside the render pass.
    [[nodiscard]] const VulkanRenderPass* GetActiveRenderPass() const { return m_activeRenderPass; }
    [[nodiscard]] bool IsRenderPassActive() const { return m_activeRenderPass != nullptr; }
    // Offset and extent of the active (or last) render pass; zero before BeginRenderPass.
    [[nodiscard]] const VkRect2D& GetRenderArea() const { return m_renderArea; }
    [[nodiscard]] float GetOutputScale() const { return m_outputScale; }
    [[nodiscard]] const Rectangle& GetViewport() const { return m_viewport; }

private:
    friend class ViewportScope;

    // Makes the rectangle the viewport and records it when a program is bound (before the first set-up, the set-up
    // records the viewport itself).
    void ChangeViewport(const Rectangle& rectangle);
    void RecordViewport() const;

    const VulkanRenderPass* m_activeRenderPass = nullptr; // not owned; kept by the pipeline manager
    VkRect2D m_renderArea{};
    float m_outputScale;
    Rectangle m_viewport;
};

} // namespace orle
