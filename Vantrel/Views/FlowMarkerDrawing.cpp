/*
 * Draws the timeline's two overlays into the pass viewport: the flow curves as one instanced draw,
 * and the markers as vertical lines with triangles, plus text tooltips for markers near the
 * pointer. Draw first checks that the pass has area and the visible span has length, then calls
 * DrawFlows and, for markers, DrawMarkers before DrawMarkerTooltips, so the tooltip boxes are
 * drawn after the marker lines. Only DrawFlows changes object state: it rebuilds m_flows, which
 * GetFlows then reports. Marker and flow records come block by block from the snapshot's reader; a
 * marker's time is relative to its block's span start.
 */
#include "Views/FlowMarkerDrawing.h"

#include "Data/Store/DataBlock.h"
#include "Data/Store/SessionRecords.h"
#include "Draw2D/Canvas2D.h"
#include "Draw2D/TextLayout.h"
#include "Draw2D/TextMesh.h"
#include "Engine/TransientAllocator.h"
#include "Engine/VertexHandle.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "FrameGraph/VertexStream.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"
#include "Views/Programs/FlowPushConstants.h"
#include "Views/Programs/FlowVertexStreams.h"
#include "Views/Rows/MarkerLayout.h"
#include "Views/Rows/TimeToX.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SpecializationConstants.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"
#include "Vulkan/VulkanPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace orle
{

namespace
{

// Each of red, green and blue of the flows is the primary colour's byte divided by this.
constexpr float kFlowDarkening = 1.25f;

// The text of a marker: up to its first NUL, at most the record's 64 bytes.
std::string_view MarkerText(const MarkerRecord& marker)
{
    // std::find is bounded by the array, so text with no NUL yields all of its bytes, and the view
    // never reads past the record.
    const char* end = std::find(std::begin(marker.text), std::end(marker.text), '\0');
    return {marker.text, size_t(end - marker.text)};
}

// A marker's tooltip while it is laid out: its text's mesh and where the mesh's anchor (top centre) lies.
struct Tooltip
{
    // Held as a unique_ptr so each mesh lives from the layout pass until the separate text pass at
    // the end of DrawMarkerTooltips.
    std::unique_ptr<TextMesh> mesh;
    float x = 0.0f;
    float y = 0.0f;
};

} // namespace

FlowMarkerDrawing::FlowMarkerDrawing()
{
    // Reserving once here lets DrawFlows clear and refill the list each frame without reallocating
    // until more than kFlowRoom flows show.
    m_flows.reserve(kFlowRoom);
}

void FlowMarkerDrawing::Draw(PassProcessorGfx& processor, const StateSnapshot& snapshot,
                             const VertexHandle& curveVertices, std::array<float, 2> pointer)
{
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    // The list is cleared on this early exit so that GetFlows does not report flows from an
    // earlier frame.
    if(pass.x1 <= pass.x0 || pass.y1 <= pass.y0 || snapshot.visibleSpan.end <= snapshot.visibleSpan.begin)
    {
        // No pixels to draw into, or no time to place anything by: nothing of either overlay shows.
        m_flows.clear();
        return;
    }
    if(snapshot.timeline->flowsVisible)
    {
        DrawFlows(processor, snapshot, curveVertices);
    }
    if(snapshot.timeline->markersVisible)
    {
        DrawMarkers(processor, snapshot);
        DrawMarkerTooltips(processor, snapshot, pointer);
    }
}

std::array<float, 3> FlowMarkerDrawing::MakeFlowColour(uint32_t primary)
{
    // Example: byte 200 becomes 200 / 1.25 = 160, truncated, then 160 / 255 ≈ 0.627; byte 255
    // gives 204, so 0.8.
    const auto darken = [](uint32_t byte)
    {
        return float(uint32_t(float(byte & 0xFFu) / kFlowDarkening)) / 255.0f;
    };
    return {darken(primary >> 16), darken(primary >> 8), darken(primary)};
}

void FlowMarkerDrawing::DrawFlows(PassProcessorGfx& processor, const StateSnapshot& snapshot,
                                  const VertexHandle& curveVertices)
{
    const std::array<float, 3> colour = MakeFlowColour(StateTheme::GetPrimaryColour());
    // Cleared before any early return below, so the list always reflects this frame's flows even
    // when nothing is drawn.
    m_flows.clear();
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    const float width = float(pass.x1 - pass.x0);
    const float height = float(pass.y1 - pass.y0);
    const MetricsState& metrics = *snapshot.session->metrics;
    const int32_t timebarHeight = StateTheme::GetTimebarHeight();
    const int32_t activityHeight = StateTheme::GetActivityHeight();
    for(const DataBlock& block : snapshot.reader.GetBlocks())
    {
        for(const FlowRecord& flow : block.GetFlows())
        {
            const std::optional<float> sourceY = FlowInstance::RowCentreY(
                metrics, flow.sourceChannel, flow.sourceDepth, timebarHeight, activityHeight, snapshot.pixelScale);
            const std::optional<float> targetY = FlowInstance::RowCentreY(
                metrics, flow.targetChannel, flow.targetDepth, timebarHeight, activityHeight, snapshot.pixelScale);
            const std::optional<FlowInstance> instance =
                FlowInstance::Make(flow, snapshot.visibleSpan, width, sourceY, targetY, *snapshot.timelineSelection);
            if(instance)
            {
                m_flows.push_back(*instance);
            }
        }
    }
    // Without instances or a curve buffer there is nothing to draw, but the rebuilt list is kept
    // for GetFlows.
    if(m_flows.empty() || !curveVertices.IsValid())
    {
        return;
    }

    const std::span<const FlowInstance> flows(m_flows);
    // Per-frame memory that holds the instance stream, so each frame copies the flows in again.
    const SoftAllocation instances = processor.GetTransientAllocator().AllocateSoftBuffer(flows.size_bytes());
    if(!instances.IsValid() || instances.address == nullptr)
    {
        return;
    }
    // FlowInstance records are copied byte for byte, so their layout must match the second stream
    // format from MakeFlowVertexStreamFormats.
    std::memcpy(instances.address, flows.data(), flows.size_bytes());

    RenderState state;
    state.primitiveTopology = PrimitiveTopology::LINE_STRIP;
    const std::array<VertexStreamFormat, 2> formats = MakeFlowVertexStreamFormats();
    // The pipeline has to be bound before the push constants, because their layout is taken from
    // GetBoundPipeline.
    if(!processor.SetupPipeline(kFlowsProgram, SpecializationConstants{}, formats, state))
    {
        return;
    }
    // Stream 0 carries the shared curve parameters per vertex; stream 1 carries one FlowInstance
    // per instance.
    const std::array<VertexStream, 2> streams = {VertexStream{curveVertices}, VertexStream{instances}};
    if(!processor.BindVertexBuffers(streams))
    {
        return;
    }
    const FlowPushConstants constants = FlowPushConstants::Make(width, height, colour);
    VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
    const auto& dispatch = commandBuffer.GetDevice().GetDispatch();
    dispatch.vkCmdPushConstants(commandBuffer.GetHandle(), processor.GetBoundPipeline()->GetLayout(),
                                VK_SHADER_STAGE_ALL, 0, sizeof(constants), &constants);
    // Each instance draws kFlowCurveVertexCount vertices as a line strip, so every flow is one
    // curve.
    dispatch.vkCmdDraw(commandBuffer.GetHandle(), kFlowCurveVertexCount, uint32_t(m_flows.size()), 0, 0);
}

void FlowMarkerDrawing::DrawMarkers(PassProcessorGfx& processor, const StateSnapshot& snapshot)
{
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    const float width = float(pass.x1 - pass.x0);
    const float height = float(pass.y1 - pass.y0);
    const float scale = snapshot.pixelScale;
    const float timebarHeight = float(StateTheme::GetTimebarHeight());
    const float barPx = timebarHeight * scale;
    Canvas2D canvas(processor);
    canvas.color = StateTheme::ToRGBA(StateTheme::GetPrimaryColour(), 1.0f);
    for(const DataBlock& block : snapshot.reader.GetBlocks())
    {
        for(const MarkerRecord& marker : block.GetMarkers())
        {
            // A marker's time is relative to its block's span start, so the block's begin is added
            // to get the absolute time.
            const std::optional<float> mapped =
                TimeToX(block.GetSpan().begin + marker.time, snapshot.visibleSpan, width);
            if(!mapped)
            {
                return; // an empty visible span maps no time
            }
            // Rounding puts the vertical line on a whole pixel column.
            const float x = std::round(*mapped);
            const Canvas2D::Segment line{{x, barPx}, {x, height}};
            canvas.DrawLines(std::span(&line, 1));
            // The triangle hangs from the bottom of the time bar at barPx; the timebar height and
            // scale are passed so MarkerLayout can size it.
            const std::array<MarkerLayout::Point, 3> corners =
                MarkerLayout::ComputeTriangle(x, barPx, timebarHeight, scale);
            const std::array<Point2D, 3> triangle = {Point2D{corners[0].x, corners[0].y},
                                                     Point2D{corners[1].x, corners[1].y},
                                                     Point2D{corners[2].x, corners[2].y}};
            const Canvas2D::Polygon polygon(triangle);
            canvas.FillPolygons(std::span(&polygon, 1));
        }
    }
}

void FlowMarkerDrawing::DrawMarkerTooltips(PassProcessorGfx& processor, const StateSnapshot& snapshot,
                                           std::array<float, 2> pointer)
{
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    const float width = float(pass.x1 - pass.x0);
    const float scale = snapshot.pixelScale;
    const float barPx = float(StateTheme::GetTimebarHeight()) * scale;
    // No window means the pointer is not where tooltips apply, so neither the font nor any text
    // layout is set up.
    const std::optional<Timespan> window =
        MarkerLayout::ComputeTooltipWindow(pointer[0], pointer[1], barPx, width, snapshot.visibleSpan);
    if(!window)
    {
        return;
    }
    Canvas2D canvas(processor);
    if(!canvas.SetFontSize(int32_t(int64_t(scale * kTooltipFontSize))))
    {
        return; // no font manager: markers without tooltips
    }
    FontManager::FontEntry* font = canvas.ResolveFont();
    if(font == nullptr || !font->provider || !font->atlas)
    {
        return;
    }

    const float margin = float(StateTheme::GetMarkerTooltipMargin()) * scale;
    std::vector<Tooltip> tooltips;
    // Tooltips stack downward from kTooltipTop logical pixels below the time bar, in the reader's
    // block and marker order.
    float y = barPx + kTooltipTop * scale;
    for(const DataBlock& block : snapshot.reader.GetBlocks())
    {
        for(const MarkerRecord& marker : block.GetMarkers())
        {
            const int64_t time = block.GetSpan().begin + marker.time;
            // The window is half-open, so a marker exactly at window->end is left out.
            if(time < window->begin || time >= window->end)
            {
                continue;
            }
            TextLayout layout(*font->atlas, font->provider->GetMetrics());
            (void)layout.AddText(MarkerText(marker), TextAnchor::TopCenter, TextJustify::Left);
            // A layout that yields no mesh or an empty box is skipped, and y does not advance for
            // it.
            std::unique_ptr<TextMesh> mesh = layout.BuildMesh(processor);
            if(!mesh || mesh->GetBox().IsEmpty())
            {
                continue; // no text to show, no room taken
            }
            const TextBox& box = mesh->GetBox();
            const float x = TimeToX(time, snapshot.visibleSpan, width).value_or(0.0f);
            tooltips.push_back(Tooltip{std::move(mesh), x, y});
            // Example: with scale 1, a margin of 4, a text height of 14 and kTooltipGap 8, the
            // next tooltip starts 4 + 4 + 14 + 8 = 30 pixels lower.
            y += 2.0f * margin + float(box.y1 - box.y0) + kTooltipGap * scale;
        }
    }

    // All boxes and connectors are filled in this loop before any text is drawn in the next, so no
    // box is drawn over an earlier tooltip's text.
    canvas.color = StateTheme::ToRGBA(StateTheme::GetLayerColour(9), 1.0f);
    for(const Tooltip& tooltip : tooltips)
    {
        const TextBox& box = tooltip.mesh->GetBox();
        const float centreX = float(box.x0 + box.x1) * 0.5f + tooltip.x;
        const float centreY = float(box.y0 + box.y1) * 0.5f + tooltip.y;
        const float halfWidth = std::max(0.0f, float(box.x1 - box.x0) + 2.0f * margin) * 0.5f;
        const float halfHeight = std::max(0.0f, float(box.y1 - box.y0) + 2.0f * margin) * 0.5f;
        const Canvas2D::Rectangle background{centreX - halfWidth, centreY - halfHeight, centreX + halfWidth,
                                             centreY + halfHeight};
        canvas.FillRectangles(std::span(&background, 1));
        // The connector is a triangle from the box's anchor edge up to the marker's point on the
        // time bar, its half width chosen from the box width and the drop below the bar.
        const float half = MarkerLayout::ComputeConnectorHalfWidth(2.0f * halfWidth, tooltip.y, barPx);
        const std::array<Point2D, 3> connector = {Point2D{tooltip.x - half, tooltip.y}, Point2D{tooltip.x, barPx},
                                                  Point2D{tooltip.x + half, tooltip.y}};
        const Canvas2D::Polygon polygon(connector);
        canvas.FillPolygons(std::span(&polygon, 1));
    }
    const std::array<float, 4> textColour = StateTheme::ToRGBA(StateTheme::GetPrimaryColour(), 1.0f);
    for(const Tooltip& tooltip : tooltips)
    {
        // Meshes with no glyphs are skipped, since only their background has anything to show.
        if(tooltip.mesh->GetGlyphCount() != 0)
        {
            (void)tooltip.mesh->Draw(processor, textColour, int32_t(tooltip.x), int32_t(tooltip.y), 0.0f);
        }
    }
}

} // namespace orle
