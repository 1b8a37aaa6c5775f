/*
 * Draws a flame graph from a hot path tree into one row. DrawActivities writes instances for every
 * descendant of the root into this frame's streaming memory and issues one instanced activity
 * draw, using uniforms from MakeUniforms. DrawLabels chooses the bars wide enough for a name
 * through FindLabels and AppendLabels, then draws each with the activity rows' label helper. Both
 * return early on an empty window, a viewport without area, or a root index past the node list,
 * which leaves the row blank. The object holds only the tree pointer, root index and window, and
 * reads the tree without changing it.
 */
#include "Views/HotPath/HotPathRowDrawing.h"

#include "Data/Store/ActivityInstance.h"
#include "Data/Store/HotPath.h"
#include "Draw2D/Canvas2D.h"
#include "FrameGraph/UniformBindings.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"
#include "Views/ActivityRowDrawing.h"
#include "Views/Programs/ActivityUniforms.h"
#include "Views/Programs/ActivityVertexStreamFormat.h"
#include "Views/Rows/ActivityLabelFit.h"
#include "Views/Rows/TimeToX.h"
#include "Vulkan/RenderState.h"

#include <limits>
#include <optional>
#include <span>

namespace orle
{

namespace
{

// A rectangle with zero or negative width or height has no pixels to draw into.
bool HasArea(const PassProcessorGfx::Rectangle& rectangle)
{
    return rectangle.x1 > rectangle.x0 && rectangle.y1 > rectangle.y0;
}

} // namespace

HotPathRowDrawing::HotPathRowDrawing(const HotPath& hotPath, uint64_t root, Timespan window)
    : m_hotPath(&hotPath)
    , m_root(root)
    , m_window(window)
{
}

SoftAllocation HotPathRowDrawing::MakeUniforms(PassProcessorGfx& processor, float scale, const StateSnapshot& snapshot,
                                               const PassProcessorGfx::Rectangle& viewport) const
{
    std::optional<StateSnapshot::Rect> marker;
    // A zero or negative scale would make the logical width below meaningless, so the marker is
    // then left unset.
    if(scale > 0.0f)
    {
        marker = snapshot.GetHotPathSelectionMarker(TruncateToPixels(float(viewport.x1 - viewport.x0) / scale));
    }
    return MakeActivityUniforms(processor, scale, m_window, marker, viewport);
}

void HotPathRowDrawing::DrawActivities(PassProcessorGfx& processor, const StateSnapshot& snapshot) const
{
    const PassProcessorGfx::Rectangle viewport = processor.GetViewport();
    if(m_window.end <= m_window.begin || !HasArea(viewport) || m_root >= m_hotPath->GetNodes().size())
    {
        return; // nothing maps to the row
    }
    const uint64_t count = m_hotPath->CountDescendants(m_hotPath->GetNode(m_root));
    // The byte size count * sizeof(ActivityInstance) must fit in 32 bits, so a larger tree draws
    // nothing rather than overflowing.
    if(count == 0 || count > std::numeric_limits<uint32_t>::max() / sizeof(ActivityInstance))
    {
        return;
    }
    if(!processor.SetupPipelineSingleStream(kActivityChannelsProgram, MakeActivityVertexStreamFormat(), RenderState{}))
    {
        return;
    }
    const SoftAllocation buffer =
        processor.GetTransientAllocator().AllocateSoftBuffer(count * sizeof(ActivityInstance));
    if(!buffer.IsValid() || buffer.address == nullptr)
    {
        return;
    }
    const std::span<ActivityInstance> instances(static_cast<ActivityInstance*>(buffer.address), count);
    // AppendNodeInstances returns the unused tail of the span, so the instance count is the span
    // size minus that tail.
    const size_t written = instances.size() - m_hotPath->AppendNodeInstances(m_root, 0, 0, instances).size();

    const SoftAllocation uniforms = MakeUniforms(processor, snapshot.pixelScale, snapshot, viewport);
    if(written == 0 || !uniforms.IsValid() || uniforms.address == nullptr)
    {
        return;
    }
    UniformBindings bindings;
    bindings.At(0, 0).SetStreamedUniforms(uniforms);
    if(processor.BindUniforms(bindings) && processor.BindStreamingVertexBuffer(buffer))
    {
        DrawActivityInstances(processor, uint32_t(written));
    }
}

void HotPathRowDrawing::DrawLabels(PassProcessorGfx& processor, const StateSnapshot& snapshot) const
{
    const PassProcessorGfx::Rectangle viewport = processor.GetViewport();
    if(m_window.end <= m_window.begin || !HasArea(viewport) || m_root >= m_hotPath->GetNodes().size())
    {
        return;
    }
    const float scale = snapshot.pixelScale;
    Canvas2D canvas(processor);
    FontManager::FontEntry* font = SetUpActivityLabelCanvas(processor, canvas, scale);
    if(font == nullptr)
    {
        return;
    }
    const int32_t marginPx = TruncateToPixels(float(StateTheme::GetActivityLabelMargin()) * scale);
    const int32_t lanePx = TruncateToPixels(float(StateTheme::GetActivityHeight()) * scale);
    const std::optional<int64_t> minimum =
        ActivityLabelFit::MinimumLabelledDuration(float(font->provider->GetMetrics().maxAdvance), marginPx,
                                                  float(viewport.x1 - viewport.x0), m_window.end - m_window.begin);
    if(!minimum.has_value() || lanePx <= 0)
    {
        return;
    }
    // Only the lanes that reach into the row: deeper names would be clipped whole.
    const auto laneCount = uint32_t((int64_t(viewport.y1 - viewport.y0) + lanePx - 1) / lanePx);
    // Example: a 50-pixel-high viewport with 20-pixel lanes gives (50 + 19) / 20 = 3 lanes, so a
    // partly visible top lane still counts.
    for(const Label& label : FindLabels(*minimum, laneCount))
    {
        DrawActivityLabel(canvas, snapshot, viewport, m_window, *font, m_hotPath->GetNode(label.node).text, label.start,
                          label.duration, label.depth);
    }
}

std::vector<HotPathRowDrawing::Label> HotPathRowDrawing::FindLabels(int64_t minimumDuration, uint32_t laneCount) const
{
    std::vector<Label> labels;
    if(m_window.end > m_window.begin && m_root < m_hotPath->GetNodes().size())
    {
        AppendLabels(m_root, 0, 0, minimumDuration, laneCount, labels);
    }
    return labels;
}

void HotPathRowDrawing::AppendLabels(uint64_t node, uint32_t depth, int64_t start, int64_t minimumDuration,
                                     uint32_t laneCount, std::vector<Label>& labels) const
{
    // Lanes at or past laneCount lie above the row's top, so their names would be clipped.
    if(depth >= laneCount)
    {
        return;
    }
    for(const uint64_t child : m_hotPath->GetNode(node).children)
    {
        const int64_t time = m_hotPath->GetNode(child).time;
        // Each child starts at its parent's start plus the times of the siblings before it.
        // Example: with children of 30 and 70 under a start of 0, the second child spans 30 to
        // 100.
        if(ActivityLabelFit::IsLabelled(start, time, m_window, minimumDuration))
        {
            labels.push_back({child, depth, start, time});
            // The recursion runs only under a labelled child, because a shorter bar has no longer
            // descendants, and a bar outside the window holds its whole subtree.
            AppendLabels(child, depth + 1, start, minimumDuration, laneCount, labels);
        }
        // The offset advances whether or not this child got a label, so later siblings keep their
        // true positions.
        start += time;
    }
}

} // namespace orle
