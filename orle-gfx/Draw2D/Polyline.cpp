#include "Draw2D/Polyline.h"

#include "Core/Logger.h"
#include "Draw2D/PushConstants2D.h"
#include "Engine/BufferManager.h"
#include "Engine/ReferencedHandles.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/UniformBindings.h"
#include "Vulkan/RenderPassLayout.h"
#include "Vulkan/VertexStreamFormat.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanRenderPass.h"
#include "Vulkan/VulkanSoftwareBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace orle
{

namespace
{

constexpr const char* kProgram = "ORLE_WIDE_LINES";

// The one stream the program reads: the quads' corners, two f32 each.
const VertexStreamFormat& GetQuadStream()
{
    static const VertexStreamFormat stream{false, {{0, VertexAttributeType::FLOAT2, 8}}, 8};
    return stream;
}

[[nodiscard]] bool IsUsable(const SoftAllocation& allocation)
{
    return allocation.IsValid() && allocation.address != nullptr;
}

// True when the active render pass has a combined depth-stencil attachment, whose stencil aspect the stencil path
// clears and tests (the formats whose stencil the processor's ClearAttachments clears).
[[nodiscard]] bool HasStencilAttachment(const PassProcessorGfx& processor)
{
    const VulkanRenderPass* renderPass = processor.GetActiveRenderPass();
    if(renderPass == nullptr || !renderPass->GetLayout().depthStencilAttachment)
    {
        return false;
    }
    switch(renderPass->GetLayout().depthStencilAttachment->format)
    {
        case vk::Format::eD16UnormS8Uint:
        case vk::Format::eD24UnormS8Uint:
        case vk::Format::eD32SfloatS8Uint:
            return true;
        default:
            return false;
    }
}

// A range of streaming memory for `size` bytes of 32-bit indices. The streaming allocator aligns ranges only to the
// device's non-coherent atom size, which may be smaller than the 4 bytes an index buffer's offset needs, so the
// range is taken 3 bytes longer and its start moved up to the next multiple of 4.
[[nodiscard]] SoftAllocation AllocateIndices(TransientAllocator& allocator, uint64_t size)
{
    SoftAllocation allocation = allocator.AllocateSoftBuffer(size + 3);
    if(!IsUsable(allocation))
    {
        return allocation;
    }
    const uint64_t shift = (4 - allocation.offset % 4) % 4;
    allocation.offset += shift;
    allocation.address = static_cast<uint8_t*>(allocation.address) + shift;
    allocation.size = size;
    return allocation;
}

// Binds the index range as the draw's 32-bit index buffer after flushing it, and keeps its page referenced for the
// frame. False after an error when the buffer manager does not hold its buffer or the flush fails.
[[nodiscard]] bool BindIndexBuffer(PassProcessorGfx& processor, const SoftAllocation& indices)
{
    BufferManager* bufferManager = processor.GetServices().bufferManager;
    VulkanSoftwareBuffer* buffer =
        bufferManager != nullptr ? bufferManager->GetSoftwareBuffer(indices.handle) : nullptr;
    if(buffer == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR,
                                  "Failed binding streaming index buffer, buffer was not found in the BufferManager.");
        return false;
    }
    // A failed flush was logged by the buffer; the draw would read stale indices.
    if(!buffer->Flush(indices.offset, indices.size))
    {
        return false;
    }
    processor.GetReferencedHandles().AddSoftHandle(indices.handle);
    VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
    commandBuffer.GetDevice().GetDispatch().vkCmdBindIndexBuffer(commandBuffer.GetHandle(), buffer->GetBuffer(),
                                                                 indices.offset, VK_INDEX_TYPE_UINT32);
    return true;
}

// The point at `index` of a strip of `pointCount` points, where indices before the first and after the last one
// continue around the ring of a closed strip (whose last point repeats its first, so the ring has one point less).
[[nodiscard]] size_t WrapPointIndex(int64_t index, size_t pointCount)
{
    if(index >= 0 && index < int64_t(pointCount))
    {
        return size_t(index);
    }
    const int64_t ring = int64_t(pointCount) - 1;
    return size_t(((index % ring) + ring) % ring);
}

} // namespace

void Polyline::Draw(PassProcessorGfx& processor, float lineWidth, const Colour& colour, BlendMode2D blendMode,
                    float feather)
{
    const size_t pointCount = points.size();
    if(pointCount < 2)
    {
        return;
    }
    const PassProcessorGfx::Rectangle viewport = processor.GetViewport();
    if(viewport.x1 <= viewport.x0 || viewport.y1 <= viewport.y0)
    {
        return;
    }
    transform = MakeTransform(viewport);

    // A strip too long for one point strip is only recognised as a loop when it is split; a short one is shaded
    // against all of its points anyway.
    const bool closed = pointCount > kMaxStripPoints && points.front() == points.back();
    const std::vector<Chunk> chunks = SplitStrip(points, lineWidth, closed);
    const uint64_t segmentCount = pointCount - 1;

    TransientAllocator& allocator = processor.GetTransientAllocator();
    std::vector<SoftAllocation> strips;
    strips.reserve(chunks.size());
    for(const Chunk& chunk : chunks)
    {
        strips.push_back(allocator.AllocateStorageData(chunk.GetStripBytes()));
        if(!IsUsable(strips.back()))
        {
            return;
        }
        WritePointStrip(points, chunk, strips.back().address);
    }
    const SoftAllocation vertices = allocator.AllocateSoftBuffer(kVertexBytesPerSegment * segmentCount);
    const SoftAllocation indices = AllocateIndices(allocator, kIndexBytesPerSegment * segmentCount);
    if(!IsUsable(vertices) || !IsUsable(indices))
    {
        return;
    }
    BuildSegmentQuads(points, lineWidth, vertices.address, indices.address);

    const RenderState state = MakeRenderState(colour, blendMode, feather, pointCount);
    if(state.stencilTestEnabled && HasStencilAttachment(processor))
    {
        const VkExtent2D extent = processor.GetRenderArea().extent;
        (void)processor.ClearAttachments(extent.width, extent.height, std::nullopt, std::nullopt, 0u);
    }
    if(!processor.SetupPipelineSingleStream(kProgram, GetQuadStream(), state))
    {
        return;
    }

    const PushConstants constants = MakePushConstants(transform, viewport, lineWidth, colour, blendMode, feather);
    VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
    const VulkanDispatch& dispatch = commandBuffer.GetDevice().GetDispatch();
    for(size_t index = 0; index < chunks.size(); ++index)
    {
        UniformBindings bindings;
        bindings.At(0, 0).SetStreamedStorage(strips[index]);
        if(!processor.BindUniforms(bindings))
        {
            return;
        }
        if(index == 0)
        {
            if(!processor.BindStreamingVertexBuffer(vertices) || !BindIndexBuffer(processor, indices))
            {
                return;
            }
            PushConstants2D(processor, &constants, sizeof(constants));
        }
        const Chunk& chunk = chunks[index];
        dispatch.vkCmdDrawIndexed(commandBuffer.GetHandle(), kIndicesPerSegment * chunk.segmentCount, 1,
                                  kIndicesPerSegment * chunk.firstSegment, 0, 0);
    }
}

void Polyline::DrawClosed(PassProcessorGfx& processor, float lineWidth, const Colour& colour, BlendMode2D blendMode,
                          float feather)
{
    if(points.size() < 2)
    {
        return;
    }
    points.push_back(points.front());
    Draw(processor, lineWidth, colour, blendMode, feather);
    points.pop_back();
}

Matrix3x3 Polyline::MakeTransform(const PassProcessorGfx::Rectangle& viewport)
{
    const float width = float(viewport.x1 - viewport.x0);
    const float height = float(viewport.y1 - viewport.y0);
    const Matrix3x3 translation({1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f - width / 2.0f, 0.5f - height / 2.0f, 1.0f});
    const Matrix3x3 scale({2.0f / width, 0.0f, 0.0f, 0.0f, 2.0f / height, 0.0f, 0.0f, 0.0f, 1.0f});
    return translation.Multiply(scale);
}

Polyline::PushConstants Polyline::MakePushConstants(const Matrix3x3& transform,
                                                    const PassProcessorGfx::Rectangle& viewport, float lineWidth,
                                                    const Colour& colour, BlendMode2D blendMode, float feather)
{
    const auto m = [&transform](size_t row, size_t column)
    {
        return transform.At(row, column);
    };
    PushConstants constants;
    constants.transform = {m(0, 0), m(0, 1), 0.0f, m(0, 2), m(1, 0), m(1, 1), 0.0f, m(1, 2),
                           0.0f,    0.0f,    1.0f, 0.0f,    m(2, 0), m(2, 1), 0.0f, m(2, 2)};
    constants.colour = colour;
    if(blendMode == BlendMode2D::Alpha || blendMode == BlendMode2D::Additive)
    {
        for(size_t channel = 0; channel < 3; ++channel)
        {
            constants.colour[channel] *= colour[3];
        }
    }
    constants.viewportOffset = {float(viewport.x0), float(viewport.y0)};
    constants.halfLineWidth = lineWidth * 0.5f;
    constants.feather = feather;
    constants.sharpCorners = 0;
    return constants;
}

RenderState Polyline::MakeRenderState(const Colour& colour, BlendMode2D blendMode, float feather, size_t pointCount)
{
    RenderState state;
    state.primitiveTopology = PrimitiveTopology::TRIANGLE_LIST;
    if(colour[3] < 1.0f || feather != 0.0f)
    {
        switch(blendMode)
        {
            case BlendMode2D::None:
                break;
            case BlendMode2D::Alpha:
                state.blendEnabled = true;
                state.sourceColorFactor = state.sourceAlphaFactor = BlendFactor::ONE;
                state.targetColorFactor = state.targetAlphaFactor = BlendFactor::THEIR_ALPHA_INVERSE;
                break;
            case BlendMode2D::Additive:
                state.blendEnabled = true;
                state.sourceColorFactor = state.sourceAlphaFactor = BlendFactor::ONE;
                state.targetColorFactor = state.targetAlphaFactor = BlendFactor::ONE;
                break;
            case BlendMode2D::Multiply:
                state.blendEnabled = true;
                state.sourceColorFactor = state.sourceAlphaFactor = BlendFactor::ZERO;
                state.targetColorFactor = state.targetAlphaFactor = BlendFactor::THEIR_COLOR;
                break;
        }
    }
    if(pointCount >= 3)
    {
        state.stencilTestEnabled = true;
        state.stencilTestFunc = StencilTestFunc::EQUAL;
        state.stencilReference = 0;
        state.stencilCompareMask = 0xFFFFFFFFu;
        state.stencilWriteMask = 0xFFFFFFFFu;
        state.stencilFailOp = StencilOp::KEEP;
        state.stencilPassOp = StencilOp::INCREMENT_AND_CLAMP;
        state.stencilDepthFailOp = StencilOp::KEEP;
    }
    return state;
}

std::vector<Polyline::Chunk> Polyline::SplitStrip(std::span<const Point2D> points, float lineWidth, bool closed)
{
    std::vector<Chunk> chunks;
    const size_t pointCount = points.size();
    if(pointCount < 2)
    {
        return chunks;
    }
    const uint32_t segments = uint32_t(pointCount - 1);
    if(pointCount <= kMaxStripPoints)
    {
        chunks.push_back({0, segments, 0, uint32_t(pointCount)});
        return chunks;
    }

    // A fragment of a chunk's end cap lies within sqrt 2 half widths of the end point and is shaded by the segments
    // within one half width of it; the extra pixel covers the offset of pixel centres.
    const float reach = std::fabs(lineWidth) * 0.5f * (1.0f + std::numbers::sqrt2_v<float>)+1.0f;
    const float reachSquared = reach * reach;
    // The points that follow `end` in `direction` (+1 or -1) within reach of it, and the first one beyond.
    const auto countNeighbours = [&](uint32_t end, int64_t direction)
    {
        const Point2D& origin = points[end];
        uint32_t count = 0;
        int64_t index = end;
        while(count < kMaxNeighbours)
        {
            index += direction;
            if(!closed && (index < 0 || index >= int64_t(pointCount)))
            {
                break;
            }
            ++count;
            const Point2D& point = points[WrapPointIndex(index, pointCount)];
            const float dx = point.x - origin.x;
            const float dy = point.y - origin.y;
            if(dx * dx + dy * dy > reachSquared)
            {
                break;
            }
        }
        return count;
    };

    // Each chunk leaves room for the most neighbours it can have after its segments.
    const uint32_t room = uint32_t(kMaxStripPoints) - 1 - kMaxNeighbours;
    for(uint32_t first = 0; first < segments;)
    {
        const uint32_t before = (first == 0 && !closed) ? 0 : countNeighbours(first, -1);
        const uint32_t count = std::min(segments - first, room - before);
        const uint32_t end = first + count;
        const uint32_t after = (end == segments && !closed) ? 0 : countNeighbours(end, 1);
        chunks.push_back({first, count, int64_t(first) - before, before + count + 1 + after});
        first = end;
    }
    return chunks;
}

void Polyline::WritePointStrip(std::span<const Point2D> points, const Chunk& chunk, void* destination)
{
    const std::array<uint32_t, 4> header{chunk.pointCount, 0, 0, 0};
    auto* bytes = static_cast<uint8_t*>(destination);
    std::memcpy(bytes, header.data(), sizeof(header));
    bytes += sizeof(header);
    for(uint32_t offset = 0; offset < chunk.pointCount; ++offset)
    {
        const Point2D& point = points[WrapPointIndex(chunk.firstPoint + offset, points.size())];
        const std::array<float, 2> pair{point.x, point.y};
        std::memcpy(bytes, pair.data(), sizeof(pair));
        bytes += sizeof(pair);
    }
}

void Polyline::BuildSegmentQuads(std::span<const Point2D> points, float lineWidth, void* vertices, void* indices)
{
    auto* vertexBytes = static_cast<uint8_t*>(vertices);
    auto* indexBytes = static_cast<uint8_t*>(indices);
    const float halfWidth = lineWidth * 0.5f;
    for(size_t segment = 0; segment + 1 < points.size(); ++segment)
    {
        const Point2D& p = points[segment];
        const Point2D& q = points[segment + 1];
        float dx = q.x - p.x;
        float dy = q.y - p.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if(length > 0.0f)
        {
            dx /= length;
            dy /= length;
        }
        else
        {
            dx = 0.0f;
            dy = 0.0f;
        }
        const float tx = dx * halfWidth;
        const float ty = dy * halfWidth;
        const float mx = -dy * halfWidth;
        const float my = dx * halfWidth;
        const std::array<float, 8> corners{p.x - tx + mx, p.y - ty + my, p.x - tx - mx, p.y - ty - my,
                                           q.x + tx + mx, q.y + ty + my, q.x + tx - mx, q.y + ty - my};
        std::memcpy(vertexBytes + segment * kVertexBytesPerSegment, corners.data(), sizeof(corners));
        const uint32_t b = uint32_t(4 * segment);
        const std::array<uint32_t, 6> triangles{b, b + 2, b + 1, b + 1, b + 2, b + 3};
        std::memcpy(indexBytes + segment * kIndexBytesPerSegment, triangles.data(), sizeof(triangles));
    }
}

} // namespace orle
