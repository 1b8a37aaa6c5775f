/*
 * Draws the timeline's activity rows with the ActivityChannels program. DrawTimelineActivityRows
 * walks the session's metric rows from the scroll offset and narrows the viewport to each activity
 * row it can see. For each such row it draws the bars, then the labels, then a one-pixel separator
 * under the row. The bars come from each data block's own instance buffer or, when merging is
 * chosen or pays, from ActivityBarMerge's selection copied into a streaming buffer. Running
 * activities follow in a streaming buffer of their own, stretched to the reader's latest time. All
 * bar draws of a row share one uniform block, made and bound before the first draw. Labels are
 * placed and cut to fit with ActivityLabelFit, which measures glyph advances while the atlas lock
 * is held.
 */
#include "Views/ActivityRowDrawing.h"
#include "Views/ActivityBarMerge.h"
#include "Views/Rows/TimeToX.h"

#include "Core/FlightRecorder.h"
#include "Core/RecursiveLock.h"
#include "Data/Store/ActivityInstance.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/SessionRecords.h"
#include "Draw2D/Canvas2D.h"
#include "Draw2D/GlyphAtlas.h"
#include "Draw2D/GlyphProvider.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "FrameGraph/UniformBindings.h"
#include "FrameGraph/ViewportScope.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"
#include "Views/Programs/ActivityUniforms.h"
#include "Views/Programs/ActivityVertexStreamFormat.h"
#include "Views/Rows/ActivityLabelFit.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace orle
{

namespace
{

// The activity labels' face style.
constexpr std::string_view kLabelStyle = "Regular";

bool HasArea(const PassProcessorGfx::Rectangle& rectangle)
{
    // Both comparisons are strict, so a zero-width, zero-height or inverted rectangle counts as
    // empty.
    return rectangle.x1 > rectangle.x0 && rectangle.y1 > rectangle.y0;
}

// The lane height in pixels at the snapshot's scale.
int32_t GetLanePixels(const StateSnapshot& snapshot)
{
    // Both the merge's lane count and the label positions use this value, so they match the lane
    // height MakeActivityUniforms derives the same way from the same scale.
    return TruncateToPixels(float(StateTheme::GetActivityHeight()) * snapshot.pixelScale);
}

// The colour integer (red in the low byte) of a running activity: its own for a named one, its declaration's for a
// recurring one, and 0 when the table lacks the declaration.
uint32_t GetRunningColour(const RunningActivity& activity, const ProfilerDataReader& reader)
{
    // A named activity already carries its colour packed. A recurring one looks up the red, green
    // and blue of its declaration and packs them the same way.
    if(activity.kind == RunningActivity::Named)
    {
        return uint32_t(activity.colour);
    }
    const LiveRecurringActivityRecord* declaration = reader.FindRecurringActivity(activity.indexOrNameOffset);
    if(declaration == nullptr)
    {
        return 0;
    }
    // Example: red 0x10, green 0x20 and blue 0x30 pack to 0x302010, which the caller unpacks with
    // shifts of 0, 8 and 16.
    return uint32_t(declaration->red) | (uint32_t(declaration->green) << 8) | (uint32_t(declaration->blue) << 16);
}

// The merged bars of a row: runs of them from one streaming buffer, and between them the blocks drawn whole.
void DrawMergedActivities(uint16_t channelId, PassProcessorGfx& processor, const StateSnapshot& snapshot,
                          const std::function<bool()>& bindUniforms)
{
    const PassProcessorGfx::Rectangle viewport = processor.GetViewport();
    // A fresh merge is made for each row and frame, and selection refers into it, so the selection
    // lives only as long as this call.
    ActivityBarMerge merge;
    const ActivityBarMerge::Selection& selection =
        merge.Select(snapshot.reader, channelId, snapshot.visibleSpan, viewport.x1 - viewport.x0,
                     viewport.y1 - viewport.y0, GetLanePixels(snapshot));
    // Instance counts and first indices go to the draw call as uint32_t, so a longer list is not
    // drawn at all.
    if(selection.instances.size() > std::numeric_limits<uint32_t>::max())
    {
        return;
    }
    SoftAllocation buffer;
    // When no instances are kept, no buffer is allocated, and the draws can only be whole blocks.
    if(!selection.instances.empty())
    {
        buffer =
            processor.GetTransientAllocator().AllocateSoftBuffer(selection.instances.size() * sizeof(ActivityInstance));
        if(!buffer.IsValid() || buffer.address == nullptr)
        {
            return;
        }
        // The instances are copied into the transient buffer now, because the device reads them
        // after this function has returned and merge is gone.
        std::memcpy(buffer.address, selection.instances.data(), selection.instances.size() * sizeof(ActivityInstance));
    }
    const std::vector<DataBlock>& blocks = snapshot.reader.GetBlocks();
    bool streamBound = false;
    for(const ActivityBarMerge::Draw& draw : selection.draws)
    {
        // The first successful call binds the shared uniforms. Later calls only return the cached
        // result.
        if(!bindUniforms())
        {
            return;
        }
        if(draw.block >= 0)
        {
            // Binding a block's own buffer replaces the streaming buffer, so the next run of
            // merged instances must bind the streaming buffer again.
            streamBound = false;
            // draw.block is an index into the same reader's GetBlocks list that Select walked, so
            // it names the block it was chosen from.
            if(processor.BindHardwareVertexBuffer(blocks[size_t(draw.block)].GetChannelVertices(channelId).instances))
            {
                DrawActivityInstances(processor, uint32_t(draw.count));
            }
            continue;
        }
        if(!streamBound)
        {
            streamBound = processor.BindStreamingVertexBuffer(buffer);
        }
        if(streamBound)
        {
            // firstInstance picks the run within the one streaming buffer: the draw {-1, 40, 12}
            // draws instances 40 to 51.
            DrawActivityInstances(processor, uint32_t(draw.count), uint32_t(draw.first));
        }
    }
}

// The advance of a code point in the label font: its glyph's, stored in the atlas now if it was not yet, or the
// missing glyph's when no face maps it. The caller holds the atlas lock.
float GetAdvance(FontManager::FontEntry& font, char32_t codePoint)
{
    GlyphAtlas& atlas = *font.atlas;
    const std::optional<GlyphKey> key = font.provider->FindGlyphKey(codePoint);
    if(key.has_value())
    {
        const GlyphBitmap* glyph = atlas.FindGlyph(*key);
        // A glyph that is not stored yet is added and then looked up again. If adding fails, the
        // missing glyph's advance below is used.
        if(glyph == nullptr && atlas.AddGlyph(*key))
        {
            glyph = atlas.FindGlyph(*key);
        }
        if(glyph != nullptr)
        {
            return float(glyph->advance);
        }
    }
    return float(atlas.GetMissingGlyph().advance);
}

} // namespace

SoftAllocation MakeTimelineActivityUniforms(PassProcessorGfx& processor, float scale, const StateSnapshot& snapshot,
                                            const PassProcessorGfx::Rectangle& viewport)
{
    std::optional<StateSnapshot::Rect> box;
    if(scale > 0.0f)
    {
        // The viewport width is divided back by scale, so the selection box is asked for in
        // unscaled units.
        box = snapshot.GetTimelineSelectionBox(TruncateToPixels(float(viewport.x1 - viewport.x0) / scale));
    }
    return MakeActivityUniforms(processor, scale, snapshot.visibleSpan, box, viewport);
}

SoftAllocation MakeActivityUniforms(PassProcessorGfx& processor, float scale, Timespan range,
                                    const std::optional<StateSnapshot::Rect>& highlight,
                                    const PassProcessorGfx::Rectangle& viewport)
{
    const float width = float(viewport.x1 - viewport.x0);
    const float height = float(viewport.y1 - viewport.y0);
    ActivityUniforms uniforms;
    uniforms.visibleStart = range.begin;
    uniforms.span = SaturatingSubtract(range.end, range.begin);
    // Nanoseconds per pixel are truncated: a span of 1,000,000 ns over 300 pixels gives 3333. An
    // empty viewport gives 0 instead of a division by zero.
    uniforms.nsPerPixel = viewport.x1 > viewport.x0 ? uniforms.span / int64_t(viewport.x1 - viewport.x0) : 0;
    uniforms.inverseWidth = 1.0f / width;
    uniforms.ndcPerPixel = 2.0f / width;
    // This is the lane height in device units, where the viewport height spans two. A 27-pixel
    // lane in a 270-pixel viewport gives -0.2.
    uniforms.laneHeight = -2.0f * float(TruncateToPixels(float(StateTheme::GetActivityHeight()) * scale)) / height;
    uniforms.constantOne = 1.0f;
    if(highlight.has_value())
    {
        const auto toDeviceX = [&](float x)
        {
            // The lambdas map an unscaled coordinate to -1..1 across the viewport. Example for x:
            // width 200, x0 100, scale 2 and x 100 give 2·(200−100)/200 − 1 = 0.
            return 2.0f * (x * scale - float(viewport.x0)) / width - 1.0f;
        };
        const auto toDeviceY = [&](float y)
        {
            return 2.0f * (y * scale - float(viewport.y0)) / height - 1.0f;
        };
        uniforms.highlight[0] = toDeviceX(highlight->x0);
        uniforms.highlight[1] = toDeviceY(highlight->y0);
        uniforms.highlight[2] = toDeviceX(highlight->x1);
        uniforms.highlight[3] = toDeviceY(highlight->y1);
        uniforms.hasHighlight = 1;
        uniforms.highlightLaneHeight = uniforms.laneHeight;
        // This is 1 less the height of one pixel in device units, which is 2/height; for a height
        // of 270 it is 1 − 2/270.
        uniforms.highlightConstant = 1.0f - 2.0f / height;
    }
    // When the allocation fails, the block is returned without being written, and callers check
    // IsValid and address before binding it.
    const SoftAllocation block = processor.GetTransientAllocator().AllocateUniformData<ActivityUniforms>();
    if(block.IsValid() && block.address != nullptr)
    {
        std::memcpy(block.address, &uniforms, sizeof(uniforms));
    }
    return block;
}

void DrawActivityInstances(PassProcessorGfx& processor, uint32_t instanceCount, uint32_t firstInstance)
{
    VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
    // Each instance is one bar drawn with kActivityVerticesPerInstance vertices from vertex 0. The
    // instance range selects which bars are drawn.
    commandBuffer.GetDevice().GetDispatch().vkCmdDraw(commandBuffer.GetHandle(), kActivityVerticesPerInstance,
                                                      instanceCount, 0, firstInstance);
}

FontManager::FontEntry* SetUpActivityLabelCanvas(PassProcessorGfx& processor, Canvas2D& canvas, float scale)
{
    FontManager* fonts = VulkanServiceLocator<FontManager>::Get(&processor.GetCommandBuffer().GetDevice());
    if(fonts == nullptr)
    {
        return nullptr;
    }
    const ThemeSource::Font theme = StateTheme::GetActivityFont();
    // The scaled size is truncated to whole pixels and clamped to [0, kMaxPixelSize] before it is
    // narrowed to int32_t.
    const auto pixelSize = int32_t(std::clamp<int64_t>(int64_t(theme.size * scale), 0, GlyphProvider::kMaxPixelSize));
    canvas.color = {0.0f, 0.0f, 0.0f, 1.0f};
    // The manager remembers a face that is not installed, so a missing one costs a lookup, not a log line, per row.
    canvas.font = fonts->GetSystemFont(theme.faceName, kLabelStyle, pixelSize);
    // When the system face is not usable, SetFontSize at the same pixel size is tried instead.
    // Labels are skipped only when that fails as well.
    if(!canvas.font.IsUsable() && !canvas.SetFontSize(pixelSize))
    {
        return nullptr;
    }
    FontManager::FontEntry* font = canvas.ResolveFont();
    // Measuring labels needs both the glyph provider and its atlas, so an entry that lacks either
    // one draws no labels.
    if(font == nullptr || !font->provider || !font->atlas)
    {
        return nullptr;
    }
    return font;
}

void DrawTimelineActivities(uint16_t channelId, PassProcessorGfx& processor, const StateSnapshot& snapshot,
                            ActivityBars bars)
{
    const PassProcessorGfx::Rectangle viewport = processor.GetViewport();
    if(snapshot.visibleSpan.end <= snapshot.visibleSpan.begin || !HasArea(viewport))
    {
        return; // nothing maps to the row
    }
    // One pipeline serves the block buffers, the merged runs and the running activities alike.
    if(!processor.SetupPipelineSingleStream(kActivityChannelsProgram, MakeActivityVertexStreamFormat(), RenderState{}))
    {
        return;
    }
    // Every draw of the row shares the same uniforms: bound once, before the first draw that needs them.
    bool bound = false;
    const auto bindUniforms = [&]()
    {
        if(!bound)
        {
            const SoftAllocation block =
                MakeTimelineActivityUniforms(processor, snapshot.pixelScale, snapshot, viewport);
            if(!block.IsValid() || block.address == nullptr)
            {
                return false;
            }
            UniformBindings bindings;
            bindings.At(0, 0).SetStreamedUniforms(block);
            bound = processor.BindUniforms(bindings);
        }
        return bound;
    };

    const ProfilerDataReader& reader = snapshot.reader;
    // Automatic asks IsWorthMerging, which counts the row's bars and the blocks that draw them
    // against the lanes times the pixel columns.
    const bool merged = bars == ActivityBars::Merged ||
                        (bars == ActivityBars::Automatic &&
                         ActivityBarMerge::IsWorthMerging(reader, channelId, viewport.x1 - viewport.x0,
                                                          viewport.y1 - viewport.y0, GetLanePixels(snapshot)));
    if(merged)
    {
        DrawMergedActivities(channelId, processor, snapshot, bindUniforms);
    }
    // When the bars are merged, this loop runs over an empty span, because DrawMergedActivities
    // has already drawn every block it keeps whole.
    for(const DataBlock& block : merged ? std::span<const DataBlock>() : std::span(reader.GetBlocks()))
    {
        const ChannelVertices vertices = block.GetChannelVertices(channelId);
        // A block is skipped for an invalid buffer, no instances, or a count too large for the
        // draw's uint32_t.
        if(!vertices.instances.IsValid() || vertices.instanceCount == 0 ||
           vertices.instanceCount > std::numeric_limits<uint32_t>::max())
        {
            continue;
        }
        // A failed bind skips only this block, and the loop goes on with the next one.
        if(!bindUniforms() || !processor.BindHardwareVertexBuffer(vertices.instances))
        {
            continue;
        }
        DrawActivityInstances(processor, uint32_t(vertices.instanceCount));
    }

    const auto running = reader.GetRunningActivities().find(channelId);
    if(running == reader.GetRunningActivities().end() || running->second.empty() ||
       running->second.size() > std::numeric_limits<uint32_t>::max())
    {
        return;
    }
    const std::vector<RunningActivity>& activities = running->second;
    const SoftAllocation buffer =
        processor.GetTransientAllocator().AllocateSoftBuffer(activities.size() * sizeof(ActivityInstance));
    if(!buffer.IsValid() || buffer.address == nullptr)
    {
        return;
    }
    auto* instances = static_cast<ActivityInstance*>(buffer.address);
    for(size_t index = 0; index < activities.size(); ++index)
    {
        const RunningActivity& activity = activities[index];
        // Running activities have no end yet, so their bars reach the reader's latest time. A
        // start after that time gives a zero-length bar, never a negative one.
        const int64_t duration = std::max<int64_t>(SaturatingSubtract(reader.GetLatestTime(), activity.start), 0);
        const uint32_t colour = GetRunningColour(activity, reader);
        const ActivityInstance instance = MakeActivityInstance(
            activity.start, duration, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), activity.depth);
        std::memcpy(instances + index, &instance, sizeof(instance));
    }
    // These bars are drawn after the completed ones, so they paint over completed bars wherever
    // the two overlap.
    if(bindUniforms() && processor.BindStreamingVertexBuffer(buffer))
    {
        DrawActivityInstances(processor, uint32_t(activities.size()));
    }
}

void DrawTimelineActivityLabels(uint16_t channelId, PassProcessorGfx& processor, const StateSnapshot& snapshot)
{
    const PassProcessorGfx::Rectangle viewport = processor.GetViewport();
    const Timespan visible = snapshot.visibleSpan;
    if(visible.end <= visible.begin || !HasArea(viewport))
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
    // The minimum is the shortest duration whose label can fit at the current zoom, given the
    // font's widest advance and the margin.
    const std::optional<int64_t> minimum =
        ActivityLabelFit::MinimumLabelledDuration(float(font->provider->GetMetrics().maxAdvance), marginPx,
                                                  float(viewport.x1 - viewport.x0), visible.end - visible.begin);
    // With no minimum no label can fit, so no block is visited.
    if(!minimum.has_value())
    {
        return;
    }

    const ProfilerDataReader& reader = snapshot.reader;
    for(const DataBlock& block : reader.GetBlocks())
    {
        // A block's records lie within its span, so none of a block shorter than d_min gets a label: zoomed out
        // over a long session, that skips every second's block without touching its records.
        if(SaturatingSubtract(block.GetSpan().end, block.GetSpan().begin) < *minimum)
        {
            continue;
        }
        const ChannelVertices records = block.GetChannelVertices(channelId);
        for(const RecurringActivityRecord& record : records.recurring)
        {
            if(!ActivityLabelFit::IsLabelled(record.start, record.duration, visible, *minimum))
            {
                continue;
            }
            const LiveRecurringActivityRecord* declaration = reader.FindRecurringActivity(record.recurringIndex);
            // A record whose declaration is missing gets an empty name, and Cut and DrawText are
            // then called with that.
            const std::string_view name = declaration != nullptr ? reader.GetName(declaration->nameOffset) : "";
            DrawActivityLabel(canvas, snapshot, viewport, visible, *font, name, record.start, record.duration,
                              record.depth);
        }
        for(const NamedActivityRecord& record : records.named)
        {
            if(ActivityLabelFit::IsLabelled(record.start, record.duration, visible, *minimum))
            {
                DrawActivityLabel(canvas, snapshot, viewport, visible, *font, reader.GetName(record.nameOffset),
                                  record.start, record.duration, record.depth);
            }
        }
    }
}

void DrawActivityLabel(Canvas2D& canvas, const StateSnapshot& snapshot, const PassProcessorGfx::Rectangle& viewport,
                       Timespan range, FontManager::FontEntry& font, std::string_view name, int64_t start,
                       int64_t duration, uint32_t depth)
{
    const float scale = snapshot.pixelScale;
    const int32_t marginPx = TruncateToPixels(float(StateTheme::GetActivityLabelMargin()) * scale);
    const float width = float(viewport.x1 - viewport.x0);
    // Both the room for the text and the anchor point must exist. Otherwise, for example when the
    // lane is outside the viewport, the label is skipped.
    const std::optional<int32_t> available = ActivityLabelFit::ComputeAvailableWidth(duration, range, width, marginPx);
    const std::optional<ActivityLabelFit::Position> position = ActivityLabelFit::ComputePosition(
        start, duration, depth, range, width, float(viewport.y1 - viewport.y0), marginPx, GetLanePixels(snapshot));
    if(!available.has_value() || !position.has_value())
    {
        return;
    }
    std::string text;
    {
        // The lock is held for the whole of Cut, because GetAdvance may add glyphs to the atlas
        // while it measures.
        const ScopedRecursiveLock lock(&font.atlas->GetLock());
        text = ActivityLabelFit::Cut(name, *available,
                                     [&font](char32_t codePoint) { return GetAdvance(font, codePoint); });
    }
    (void)canvas.DrawText(text, position->x, position->y, 0.0f, TextAnchor::Center, TextJustify::Left);
}

void DrawTimelineActivityRows(PassProcessorGfx& processor, Canvas2D& canvas, const StateSnapshot& snapshot,
                              ActivityBars bars)
{
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    const int32_t passWidth = pass.x1 - pass.x0;
    const int32_t passHeight = pass.y1 - pass.y0;
    if(passWidth <= 0 || passHeight <= 0)
    {
        return;
    }
    FlightRecorder& recorder = FlightRecorder::GetProcessRecorder();
    const float scale = snapshot.pixelScale;
    const std::array<float, 4> separator = StateTheme::ToRGBA(StateTheme::GetLayerColour(1), 1.0f);
    // top is kept in unscaled units, starting below the time bar and minus the scroll offset. Each
    // row's pixel top and height are truncated after scaling, so rounding does not build up from
    // row to row.
    int64_t top = int64_t(StateTheme::GetTimebarHeight()) - int64_t(snapshot.session->metrics->scroll);
    for(const Metric& row : snapshot.session->metrics->rows)
    {
        const int32_t rowTop = TruncateToPixels(float(top) * scale);
        const int32_t rowHeight = TruncateToPixels(float(row.height) * scale);
        // top moves on before the skip checks, so hidden or non-activity rows still push the later
        // rows down.
        top += row.height;
        const uint16_t* channelId = row.GetChannelId();
        const int64_t rowBottom = int64_t(rowTop) + int64_t(rowHeight);
        // Rows are skipped when they are not activity rows, have no channel or no height, or lie
        // wholly above or below the pass. Only their space in top counts.
        if(row.kind != MetricKind::ActivityChannel || channelId == nullptr || rowHeight <= 0 || rowBottom <= 0 ||
           rowTop >= passHeight)
        {
            continue;
        }
        // The row without its last line, which the separator takes.
        const PassProcessorGfx::Rectangle content{pass.x0, pass.y0 + rowTop, pass.x1,
                                                  pass.y0 + rowTop + std::max(rowHeight - 1, 0)};
        // A one-pixel row leaves no content to draw but still gets its separator below.
        if(HasArea(content))
        {
            // While scope lives, the row's content is the viewport, so GetViewport in the draw
            // functions returns the row rather than the pass.
            ViewportScope scope(processor, content);
            recorder.Record("Rendering ActivityChannel");
            DrawTimelineActivities(*channelId, processor, snapshot, bars);
            DrawTimelineActivityLabels(*channelId, processor, snapshot);
        }
        canvas.color = separator;
        // The separator fills the row's last pixel line, the one left out of content, across the
        // whole pass width in pass-relative coordinates.
        const float line = float(rowBottom - 1);
        const Canvas2D::Rectangle rule{0.0f, line, float(passWidth), line + 1.0f};
        canvas.FillRectangles(std::span(&rule, 1));
    }
}

} // namespace orle
