/*
 * Renders one draw of a shader-manager program into an offscreen RGBA8 target and reads the texels
 * back for tests. Render checks the draw against the program and builds a pipeline through
 * CreatePipeline. It then creates the target, framebuffer and read-back buffer, and turns each
 * set-0 binding and then each vertex block into an Upload, so upload i serves binding i. After
 * writing one descriptor per declared binding, it records a single command buffer: staging copies,
 * an upload barrier, the cleared render pass with the draw, a transition of the target to transfer
 * source, the copy into the read-back buffer and a host-read barrier. Once that has run, the
 * read-back memory is invalidated and copied into a RenderedImage; every per-render object is
 * freed when Render returns.
 */
#include "OffscreenRenderer.h"

#include "Engine/ImageManager.h"
#include "Shaders/ShaderManager.h"
#include "Shaders/ShaderProgram.h"
#include "Vulkan/ImageFormat.h"
#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDescriptorPool.h"
#include "Vulkan/VulkanDescriptorSet.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanFramebuffer.h"
#include "Vulkan/VulkanGraphicsPipelineBuilder.h"
#include "Vulkan/VulkanHardwareBuffer.h"
#include "Vulkan/VulkanImage.h"
#include "Vulkan/VulkanPipeline.h"
#include "Vulkan/VulkanRenderPass.h"
#include "Vulkan/VulkanSampler.h"
#include "Vulkan/VulkanShaderModule.h"
#include "Vulkan/VulkanStagingBuffer.h"

#include "../Vulkan/DeviceObjectsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orle::shaders_test
{

namespace
{

// What one binding of set 0 or one vertex stream was given on the GPU: an image with its sampler or a buffer, and
// the host-visible copy of its contents that the command buffer uploads from.
struct Upload
{
    // The source of the copy that RecordUpload records; every Upload made by the helpers below has
    // one.
    std::unique_ptr<VulkanStagingBuffer> staging;
    // Set only for texture uploads; RecordUpload and RecordUploadBarriers take the image path
    // exactly when this is non-null.
    std::unique_ptr<VulkanImage> image;
    const VulkanSampler* sampler = nullptr; // the image manager's
    // The destination of storage-buffer and vertex uploads, which differ only in the usage flags
    // given at creation; null for textures.
    std::unique_ptr<VulkanHardwareBuffer> buffer;
};

// A host-visible buffer holding the bytes, flushed for the GPU; null after a reported failure.
std::unique_ptr<VulkanStagingBuffer> MakeStaging(const VulkanDevice& device, std::span<const uint8_t> bytes)
{
    // Sized to the data exactly, so the buffer copy in RecordUpload, which uses the staging size,
    // fills its destination with nothing left over.
    auto staging = VulkanStagingBuffer::Create(device, bytes.size(), VulkanStagingBuffer::Mode::Upload);
    if(!staging)
    {
        // ADD_FAILURE records a non-fatal failure, so the test goes on; the caller only passes the
        // null result up.
        ADD_FAILURE() << "no staging buffer of " << bytes.size() << " bytes";
        return nullptr;
    }
    std::memcpy(staging->GetMappedData(), bytes.data(), bytes.size());
    // Flushing the whole mapping makes the host writes visible to the device even when the memory
    // is not host-coherent.
    if(!staging->Flush(0, VK_WHOLE_SIZE))
    {
        ADD_FAILURE() << "the staging buffer could not be flushed";
        return nullptr;
    }
    return staging;
}

// Builds a 2D image from the texture's size and format and checks that the texels fill it exactly
// before creating anything. For a 4 x 2 R8G8B8A8 texture, at 4 bytes per texel, 32 bytes are
// expected; 31 or 33 bytes are refused.
std::optional<Upload> MakeTextureUpload(const VulkanDevice& device, const ImageManager& images,
                                        const TextureData& texture)
{
    const ImageFormat format{ImageType::Type2D, texture.width, texture.height, 1, texture.format, 1, false};
    if(format.GetMemorySize(false, false) != texture.texels.size())
    {
        ADD_FAILURE() << "the texels do not fill a " << format.ToString() << " image";
        return std::nullopt;
    }
    Upload upload;
    // Sampled for the shader, transfer destination for the copy from the staging buffer.
    upload.image = VulkanImage::Create(device, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, format,
                                       VK_SAMPLE_COUNT_1_BIT);
    // Borrowed from the image manager, which keeps ownership; the descriptor write later takes its
    // handle.
    upload.sampler = images.GetSampler(texture.sampler);
    upload.staging = MakeStaging(device, texture.texels);
    // One check for all three parts, so any failure gives a single message; parts already made are
    // freed with the local Upload.
    if(!upload.image || upload.sampler == nullptr || !upload.staging)
    {
        ADD_FAILURE() << "the " << format.ToString() << " texture could not be made";
        return std::nullopt;
    }
    return upload;
}

// A device buffer with the caller's usage and the byte count of the data, paired with a staging
// copy of those bytes.
std::optional<Upload> MakeBufferUpload(const VulkanDevice& device, VkBufferUsageFlags usage,
                                       std::span<const uint8_t> bytes)
{
    Upload upload;
    upload.buffer = VulkanHardwareBuffer::Create(device, usage, bytes.size());
    upload.staging = MakeStaging(device, bytes);
    if(!upload.buffer || !upload.staging)
    {
        ADD_FAILURE() << "a buffer of " << bytes.size() << " bytes could not be made";
        return std::nullopt;
    }
    return upload;
}

// Expects an Upload from the helpers above: staging always set, and either an image or a buffer.
void RecordUpload(VulkanCommandBuffer& commandBuffer, const Upload& upload)
{
    if(upload.image)
    {
        // The copy needs the image in the transfer-destination layout; RecordUploadBarriers later
        // moves it from that layout to shader-read-only.
        commandBuffer.TransitionToTransferDst(*upload.image);
        commandBuffer.CopyBufferToImage(upload.staging->GetBuffer(), *upload.image, 0, 0, 0, 0);
        return;
    }
    // Offset 0 to offset 0 over the whole staging size, which equals the device buffer's size by
    // construction.
    const VkBufferCopy region{0, 0, upload.staging->GetSize()};
    commandBuffer.GetDevice().GetDispatch().vkCmdCopyBuffer(commandBuffer.GetHandle(), upload.staging->GetBuffer(),
                                                            upload.buffer->GetBuffer(), 1, &region);
}

// Covers the colour aspect of mip 0 and layer 0 only, with no queue-family transfer, which fits
// the single-level, single-layer images made here.
VkImageMemoryBarrier2 MakeColorImageBarrier(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                            VkPipelineStageFlags2 srcStages, VkAccessFlags2 srcAccess,
                                            VkPipelineStageFlags2 dstStages, VkAccessFlags2 dstAccess)
{
    return VkImageMemoryBarrier2{
        .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
        .srcStageMask = srcStages,
        .srcAccessMask = srcAccess,
        .dstStageMask = dstStages,
        .dstAccessMask = dstAccess,
        .oldLayout = oldLayout,
        .newLayout = newLayout,
        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
        .image = image,
        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
    };
}

// Records one synchronization-2 dependency with no buffer barriers and no dependency flags; either
// span may be empty.
void RecordBarriers(VulkanCommandBuffer& commandBuffer, std::span<const VkMemoryBarrier2> memoryBarriers,
                    std::span<const VkImageMemoryBarrier2> imageBarriers)
{
    const VkDependencyInfo dependency{
        .sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
        .memoryBarrierCount = uint32_t(memoryBarriers.size()),
        .pMemoryBarriers = memoryBarriers.data(),
        .imageMemoryBarrierCount = uint32_t(imageBarriers.size()),
        .pImageMemoryBarriers = imageBarriers.data(),
    };
    commandBuffer.GetDevice().GetDispatch().vkCmdPipelineBarrier2KHR(commandBuffer.GetHandle(), &dependency);
}

// The uploads done, before the draw: buffers are read as vertices and by shaders, images are sampled.
void RecordUploadBarriers(VulkanCommandBuffer& commandBuffer, std::span<const Upload> uploads)
{
    // Either stage may read a storage buffer or sample a texture, so both wait for the transfers.
    constexpr VkPipelineStageFlags2 kShaderStages =
        VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    // One global memory barrier covers every buffer upload at once, storage and vertex alike, so
    // no per-buffer barriers are needed; it is recorded even when no buffer was uploaded.
    const VkMemoryBarrier2 buffersWritten{
        .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
        .srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
        .srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
        .dstStageMask = VK_PIPELINE_STAGE_2_VERTEX_ATTRIBUTE_INPUT_BIT | kShaderStages,
        .dstAccessMask = VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT,
    };
    // One layout transition per texture; buffer uploads add nothing here.
    std::vector<VkImageMemoryBarrier2> imageBarriers;
    for(const Upload& upload : uploads)
    {
        if(upload.image)
        {
            imageBarriers.push_back(MakeColorImageBarrier(
                upload.image->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, kShaderStages, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT));
        }
    }
    RecordBarriers(commandBuffer, std::span(&buffersWritten, 1), imageBarriers);
}

} // namespace

// Rows are unpadded with 4 bytes per texel. For width 8, texel (3, 2) starts at (2 * 8 + 3) * 4 =
// 76 and spans bytes 76 to 79. Widening y to size_t before the multiply keeps large targets from
// overflowing 32 bits.
std::array<uint8_t, 4> RenderedImage::At(uint32_t x, uint32_t y) const
{
    const size_t offset = (size_t(y) * width + x) * 4;
    return {texels[offset], texels[offset + 1], texels[offset + 2], texels[offset + 3]};
}

OffscreenRenderer::OffscreenRenderer(const VulkanDevice& device, ShaderManager& manager)
    : m_device(&device)
    , m_manager(&manager)
{
    // The target stays a colour attachment after the pass; the read-back moves it on with a barrier of its own.
    RenderPassLayout layout;
    // The clear load op is what lets Render pass a clear colour at the start of the pass.
    layout.colorAttachments.push_back(
        {kTargetFormat, vk::ImageLayout::eColorAttachmentOptimal, vk::AttachmentLoadOp::eClear});
    m_renderPass = VulkanRenderPass::Create(device, layout);
    // EXPECT rather than ASSERT, so the renderer is still built; IsValid then reports false and
    // Render refuses to draw.
    EXPECT_NE(m_renderPass, nullptr) << "the render pass of the offscreen target could not be made";
}

OffscreenRenderer::~OffscreenRenderer() = default;

// Feeds the builder the program's stages and layouts in the order the program gives them, so set
// index n in the shaders is element n of the set layouts.
std::unique_ptr<VulkanPipeline> OffscreenRenderer::CreatePipeline(const ShaderProgram& program,
                                                                  std::span<const VertexStreamFormat> streams,
                                                                  const RenderState& state,
                                                                  const SpecializationConstants& constants) const
{
    VulkanGraphicsPipelineBuilder builder(*m_device);
    builder.SetSpecializationConstants(constants);
    for(const ModuleHandle& handle : program.GetModules())
    {
        // The program holds only handles; the module objects are looked up in the shader manager.
        const VulkanShaderModule* module = m_manager->FindModule(handle);
        if(module == nullptr)
        {
            ADD_FAILURE() << "a module of the program is not in the shader manager";
            return nullptr;
        }
        // The builder's own failure is passed on without a second message.
        if(!builder.SetShader(module->GetStage(), module->GetHandle()))
        {
            return nullptr;
        }
    }
    for(const ShaderProgram::SetLayout& setLayout : program.GetSetLayouts())
    {
        builder.GetDescriptorSetLayouts().push_back(setLayout.layout);
    }
    // Replaces the builder's list as a whole with the program's ranges.
    builder.GetPushConstantRanges() = program.GetPushConstantRanges();
    // Stream i becomes vertex binding i, which Render relies on when it binds one buffer per
    // stream starting at binding 0.
    for(const VertexStreamFormat& stream : streams)
    {
        builder.AddVertexStream(stream);
    }
    builder.SetRenderState(state, 1);
    return builder.Create(*m_renderPass, nullptr);
}

// The checks come before any GPU object is made, and all objects live in locals so an early return
// frees them.
std::optional<RenderedImage> OffscreenRenderer::Render(const OffscreenDraw& draw, uint32_t width, uint32_t height,
                                                       const std::array<float, 4>& clearColor)
{
    // The constructor has already reported why the render pass is missing.
    if(!IsValid())
    {
        return std::nullopt;
    }
    // The handle keeps the program (and through it its modules) alive until the GPU is done with the draw.
    const ProgramHandle programHandle = m_manager->GetProgram(draw.program);
    const ShaderProgram* program = m_manager->FindProgram(programHandle);
    if(program == nullptr)
    {
        ADD_FAILURE() << "the program " << draw.program << " did not load";
        return std::nullopt;
    }
    // Only set 0 can be filled from the draw; stream i takes vertex block i, so the two lists must
    // have equal length.
    if(program->GetSetLayouts().size() > 1 || draw.streams.size() != draw.vertexData.size())
    {
        ADD_FAILURE() << "the draw gives one block of vertices per stream and resources for set 0 only";
        return std::nullopt;
    }
    const std::vector<VkPushConstantRange>& pushRanges = program->GetPushConstantRanges();
    // Push constants are written from offset 0 into the first range only. With a 16-byte range, 20
    // bytes are refused and 16 pass; an empty block always passes, even for a program without
    // ranges.
    if(!draw.pushConstants.empty() && (pushRanges.empty() || draw.pushConstants.size() > pushRanges[0].size))
    {
        ADD_FAILURE() << draw.pushConstants.size() << " push-constant bytes do not fit the program's range";
        return std::nullopt;
    }
    std::unique_ptr<VulkanPipeline> pipeline = CreatePipeline(*program, draw.streams, draw.renderState, draw.constants);
    if(!pipeline)
    {
        ADD_FAILURE() << "no pipeline for " << draw.program;
        return std::nullopt;
    }

    const ImageFormat targetFormat{ImageType::Type2D, width, height, 1, kTargetFormat, 1, false};
    // Colour attachment for the pass, transfer source for the read-back copy.
    auto target = VulkanImage::Create(*m_device, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                      targetFormat, VK_SAMPLE_COUNT_1_BIT);
    if(!target)
    {
        ADD_FAILURE() << "no " << targetFormat.ToString() << " target";
        return std::nullopt;
    }
    // One colour view of the whole target, on the same attachment layout the render pass was made
    // with.
    FramebufferLayout framebufferLayout;
    framebufferLayout.width = width;
    framebufferLayout.height = height;
    framebufferLayout.layers = 1;
    framebufferLayout.renderPassLayout = m_renderPass->GetLayout();
    framebufferLayout.colorViews[0] = target->GetFullView();
    framebufferLayout.colorViewCount = 1;
    auto framebuffer = VulkanFramebuffer::Create(*m_device, *m_renderPass, framebufferLayout);
    // Four bytes per texel, since kTargetFormat is R8G8B8A8; computed in 64 bits, so 64 x 32 gives
    // 8192 without overflow for any width and height.
    const uint64_t targetBytes = uint64_t(width) * height * 4;
    auto readBack = VulkanStagingBuffer::Create(*m_device, targetBytes, VulkanStagingBuffer::Mode::ReadBack);
    if(!framebuffer || !readBack)
    {
        ADD_FAILURE() << "no framebuffer or read-back buffer for the target";
        return std::nullopt;
    }

    // The bindings of set 0 in binding order, then the vertex streams.
    std::vector<Upload> uploads;
    // Bindings come first and in draw order, so uploads[i] holds the data of binding i; the
    // descriptor writes below rely on that index.
    for(const BindingData& binding : draw.bindings)
    {
        std::optional<Upload> upload =
            std::holds_alternative<TextureData>(binding)
                ? MakeTextureUpload(*m_device, m_manager->GetImageManager(), std::get<TextureData>(binding))
                : MakeBufferUpload(*m_device, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                   std::get<StorageBufferData>(binding).bytes);
        // The helper has already reported the failure.
        if(!upload)
        {
            return std::nullopt;
        }
        uploads.push_back(std::move(*upload));
    }
    // Parallel to draw.streams: entry i is bound at vertex binding i.
    std::vector<VkBuffer> vertexBuffers;
    for(const std::vector<uint8_t>& vertices : draw.vertexData)
    {
        std::optional<Upload> upload = MakeBufferUpload(*m_device, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vertices);
        if(!upload)
        {
            return std::nullopt;
        }
        // The handle is taken before the move; the buffer object itself moves into uploads and
        // stays alive, so the handle stays valid.
        vertexBuffers.push_back(upload->buffer->GetBuffer());
        uploads.push_back(std::move(*upload));
    }

    // One descriptor of the draw's data per binding the program declares in set 0.
    std::unique_ptr<VulkanDescriptorPool> descriptorPool;
    std::unique_ptr<VulkanDescriptorSet> descriptorSet;
    // A program without set layouts gets no pool or set, and the draw binds none.
    if(!program->GetSetLayouts().empty())
    {
        const ShaderProgram::SetLayout& setLayout = program->GetSetLayouts()[0];
        // The pool is sized by the layout's descriptor counts, which is room for one set of it.
        descriptorPool =
            VulkanDescriptorPool::Create(*m_device, setLayout.descriptorCounts, DescriptorSetFree::WithPool);
        descriptorSet = descriptorPool ? descriptorPool->AllocateDescriptorSet(setLayout.GetAllocationInfo()) : nullptr;
        if(!descriptorSet)
        {
            ADD_FAILURE() << "no descriptor set for " << draw.program;
            return std::nullopt;
        }
        const ShaderProgram::BindingList& bindings = program->GetBindings()[0];
        // The counts must match; together with the range check below, each declared binding number
        // then points at one entry of the draw.
        if(bindings.size() != draw.bindings.size())
        {
            ADD_FAILURE() << draw.program << " declares " << bindings.size() << " bindings, the draw fills "
                          << draw.bindings.size();
            return std::nullopt;
        }
        // Sized before the loop so the pointers stored in the writes never move before
        // vkUpdateDescriptorSets reads them.
        std::vector<VkDescriptorImageInfo> imageInfos(bindings.size());
        std::vector<VkDescriptorBufferInfo> bufferInfos(bindings.size());
        std::vector<VkWriteDescriptorSet> writes;
        for(size_t index = 0; index < bindings.size(); ++index)
        {
            const VkDescriptorSetLayoutBinding& binding = bindings[index];
            // Binding numbers need not be contiguous: a program declaring bindings 0 and 2 with a
            // two-entry draw passes the count check but fails here at binding 2.
            if(binding.binding >= draw.bindings.size())
            {
                ADD_FAILURE() << "the draw fills no binding " << binding.binding << " of " << draw.program;
                return std::nullopt;
            }
            const Upload& upload = uploads[binding.binding];
            VkWriteDescriptorSet write{
                .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                .dstSet = descriptorSet->GetHandle(),
                .dstBinding = binding.binding,
                .dstArrayElement = 0,
                .descriptorCount = 1,
                .descriptorType = binding.descriptorType,
            };
            // The descriptor type must match the kind of data: a texture fills only a combined
            // image sampler, storage-buffer data only a storage buffer.
            if(binding.descriptorType == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER && upload.image)
            {
                // The layout named here is the one the upload barrier moves the image into.
                imageInfos[index] = {upload.sampler->GetSampler(), upload.image->GetFullView(),
                                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
                write.pImageInfo = &imageInfos[index];
            }
            else if(binding.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER && upload.buffer)
            {
                bufferInfos[index] = {upload.buffer->GetBuffer(), 0, VK_WHOLE_SIZE};
                write.pBufferInfo = &bufferInfos[index];
            }
            else
            {
                ADD_FAILURE() << "binding " << binding.binding << " of " << draw.program << " wants descriptor type "
                              << binding.descriptorType << ", which the draw's data there cannot fill";
                return std::nullopt;
            }
            writes.push_back(write);
        }
        // All writes go in one call, with no descriptor copies.
        m_device->GetDispatch().vkUpdateDescriptorSets(m_device->GetHandle(), uint32_t(writes.size()), writes.data(), 0,
                                                       nullptr);
    }

    // The lambda captures the locals by reference; they stay alive until Render returns, after the
    // commands have run.
    const bool ran = vulkan_test::RunCommands(
        *m_device,
        [&](VulkanCommandBuffer& commandBuffer)
        {
            const VulkanDispatch& dispatch = m_device->GetDispatch();
            const VkCommandBuffer handle = commandBuffer.GetHandle();
            // Every copy is recorded before the single barrier that makes its results visible to
            // the draw.
            for(const Upload& upload : uploads)
            {
                RecordUpload(commandBuffer, upload);
            }
            RecordUploadBarriers(commandBuffer, uploads);

            VkClearValue clearValue{};
            // The four floats of the clear colour are copied as they are.
            std::memcpy(clearValue.color.float32, clearColor.data(), sizeof(clearValue.color.float32));
            const VkRenderPassBeginInfo beginInfo{
                .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
                .renderPass = m_renderPass->GetHandle(),
                .framebuffer = framebuffer->GetHandle(),
                .renderArea = {{0, 0}, {width, height}},
                .clearValueCount = 1,
                .pClearValues = &clearValue,
            };
            dispatch.vkCmdBeginRenderPass(handle, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
            // Viewport and scissor both cover the whole target, matching the render area.
            const VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
            const VkRect2D scissor{{0, 0}, {width, height}};
            dispatch.vkCmdSetViewport(handle, 0, 1, &viewport);
            dispatch.vkCmdSetScissor(handle, 0, 1, &scissor);
            dispatch.vkCmdBindPipeline(handle, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetHandle());
            if(descriptorSet)
            {
                const VkDescriptorSet set = descriptorSet->GetHandle();
                dispatch.vkCmdBindDescriptorSets(handle, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1,
                                                 &set, 0, nullptr);
            }
            if(!vertexBuffers.empty())
            {
                // All streams start at offset 0 of their buffer and are bound from binding 0 in
                // stream order.
                const std::vector<VkDeviceSize> offsets(vertexBuffers.size(), 0);
                dispatch.vkCmdBindVertexBuffers(handle, 0, uint32_t(vertexBuffers.size()), vertexBuffers.data(),
                                                offsets.data());
            }
            if(!draw.pushConstants.empty())
            {
                // Uses the first range's stage flags at offset 0, the range the size check above
                // was made against.
                dispatch.vkCmdPushConstants(handle, pipeline->GetLayout(), pushRanges[0].stageFlags, 0,
                                            uint32_t(draw.pushConstants.size()), draw.pushConstants.data());
            }
            // The first vertex and first instance are always 0.
            dispatch.vkCmdDraw(handle, draw.vertexCount, draw.instanceCount, 0, 0);
            dispatch.vkCmdEndRenderPass(handle);

            // The pass leaves the target in the colour-attachment layout; this waits for the
            // colour writes and moves it to transfer source for the copy.
            const VkImageMemoryBarrier2 drawn = MakeColorImageBarrier(
                target->GetImage(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
            RecordBarriers(commandBuffer, {}, std::span(&drawn, 1));
            const VkBufferImageCopy region = VulkanCommandBuffer::MakeCopyRegion(*target, 0, 0, 0, 0);
            dispatch.vkCmdCopyImageToBuffer(handle, target->GetImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                            readBack->GetBuffer(), 1, &region);
            // Makes the copy's writes available to host reads of the mapped read-back buffer.
            const VkMemoryBarrier2 copied{
                .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                .srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                .srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT,
            };
            RecordBarriers(commandBuffer, std::span(&copied, 1), {});
        });
    // Invalidation makes the device's writes visible to the host even when the memory is not
    // host-coherent.
    if(!ran || !readBack->Invalidate(0, VK_WHOLE_SIZE))
    {
        ADD_FAILURE() << "the draw of " << draw.program << " did not run";
        return std::nullopt;
    }
    RenderedImage image{width, height, {}};
    const auto* texels = static_cast<const uint8_t*>(readBack->GetMappedData());
    // Exactly width x height x 4 bytes, rows from the top with no padding, as RenderedImage
    // expects.
    image.texels.assign(texels, texels + targetBytes);
    return image;
}

} // namespace orle::shaders_test
