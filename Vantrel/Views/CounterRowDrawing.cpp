/*
 * Draws the counter rows of the timeline. DrawCounterRows walks the metric list and, for each
 * counter row that reaches into the pass, narrows the viewport to the row and builds a
 * CounterRowDrawing from the render thread's snapshot. Make resolves each counter's colour and
 * reads the values at the start of the drawn data. Draw then finds one value range shared by all
 * lines, turns each counter's samples into step-line points and then into a vertex ribbon, and
 * draws it from this frame's streaming memory. After the lines come the axis labels or the
 * no-value text, and the hover read-out. Back in DrawCounterRows, each row ends with a separator
 * line drawn on the pass.
 */
#include "Views/CounterRowDrawing.h"

#include "Core/FlightRecorder.h"
#include "Draw2D/Canvas2D.h"
#include "Draw2D/GlyphProvider.h"
#include "Draw2D/PushConstants2D.h"
#include "Engine/TransientAllocator.h"
#include "FrameGraph/UniformBindings.h"
#include "FrameGraph/ViewportScope.h"
#include "State/MetricsState.h"
#include "State/SessionState.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"
#include "Views/Programs/CounterLinePushConstants.h"
#include "Views/Rows/CounterAxisLabels.h"
#include "Views/Rows/FormatCounterValue.h"
#include "Views/Rows/TimeToX.h"
#include "Vulkan/RenderState.h"
#include "Vulkan/SamplerState.h"
#include "Vulkan/VulkanCommandBuffer.h"
#include "Vulkan/VulkanDevice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>
#include <utility>

namespace orle
{

namespace
{

// Room for the points of an ordinary row before the list grows.
constexpr size_t kInlinePoints = 2048;
// The read-out's dot: a regular octagon of this radius (times the pixel scale), its text this far right of it.
constexpr uint32_t kDotCorners = 8;
constexpr float kDotRadius = 4.0f;
constexpr float kReadOutOffset = 8.0f;
// Font sizes are logical units; they are multiplied by the pixel scale and truncated to whole
// pixels before use.
constexpr float kNoValueFontSize = 36.0f;
constexpr float kLabelFontSize = 11.0f;
constexpr float kLabelInset = 3.0f;
constexpr float kTextPadding = 4.0f;
constexpr float kSecondaryAlpha = 0.9f;
constexpr float kTextBackgroundAlpha = 0.9f;
constexpr uint32_t kTextBackgroundLayer = 9;

// The colour of a counter table entry (red in the low byte).
std::array<float, 3> ToColour(int32_t colour)
{
    // Bits 0–7 are red, 8–15 green and 16–23 blue, and the high byte is ignored; for example
    // 0x0000FF00 gives {0, 1, 0}.
    const auto bits = uint32_t(colour);
    return {float(bits & 0xFFu) / 255.0f, float((bits >> 8) & 0xFFu) / 255.0f, float((bits >> 16) & 0xFFu) / 255.0f};
}

} // namespace

// Lines keep the order of counterIds, and a repeated id gives a repeated line. A counter missing
// from the table keeps the white default.
CounterRowDrawing CounterRowDrawing::Make(const StateSnapshot& snapshot, std::span<const uint16_t> counterIds,
                                          std::optional<int64_t> hoverTime)
{
    const ProfilerDataReader& reader = snapshot.reader;
    // The line starts at the later of the visible begin and the requested data's begin, so it
    // never begins before data the reader was asked for; the values read there seed the range and
    // the first point.
    const int64_t valuesTime = std::max(snapshot.visibleSpan.begin, reader.GetRequest().span.begin);
    const std::span<const LiveCounterRecord> table = reader.GetCounterTable();
    std::vector<Line> lines;
    lines.reserve(counterIds.size());
    for(const uint16_t counterId : counterIds)
    {
        Line line{counterId, {1.0f, 1.0f, 1.0f}};
        // Linear search: the first table entry with the id decides the colour.
        const auto entry =
            std::find_if(table.begin(), table.end(),
                         [counterId](const LiveCounterRecord& record) { return record.counterId == counterId; });
        if(entry != table.end())
        {
            line.colour = ToColour(entry->colour);
        }
        lines.push_back(line);
    }
    return CounterRowDrawing(snapshot, std::move(lines), valuesTime, reader.GetCounterValuesAt(valuesTime), hoverTime);
}

CounterRowDrawing::CounterRowDrawing(const StateSnapshot& snapshot, std::vector<Line> lines, int64_t valuesTime,
                                     CounterValueList values, std::optional<int64_t> hoverTime)
    : m_snapshot(&snapshot)
    , m_lines(std::move(lines))
    , m_valuesTime(valuesTime)
    , m_values(std::move(values))
    , m_hoverTime(hoverTime)
{
}

// Returns the first entry with the id, or nullopt when the list lacks it.
std::optional<float> CounterRowDrawing::FindValue(const CounterValueList& values, uint16_t counterId)
{
    for(const CounterValue& entry : values)
    {
        if(entry.counterId == counterId)
        {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Visits every sample of the counter in block order, then in the block's stored order, with no
// time filter; record times are offsets from the block's span begin, so they are made absolute
// here.
template <typename Visit>
void CounterRowDrawing::VisitSamples(uint16_t counterId, Visit&& visit) const
{
    for(const DataBlock& block : m_snapshot->reader.GetBlocks())
    {
        const auto found = block.GetCounters().find(counterId);
        if(found == block.GetCounters().end())
        {
            continue;
        }
        const int64_t begin = block.GetSpan().begin;
        for(const CounterValueRecord& record : found->second)
        {
            visit(begin + record.time, record.value);
        }
    }
}

// The range covers each line's value at m_valuesTime plus its samples after that time and before
// the visible end, so every line is drawn on the same vertical scale.
std::optional<CounterValueRange> CounterRowDrawing::ComputeValueRange() const
{
    const int64_t end = m_snapshot->visibleSpan.end;
    CounterValueRange::Collector collector;
    for(const Line& line : m_lines)
    {
        if(const std::optional<float> value = FindValue(m_values, line.counterId))
        {
            collector.Include(*value);
        }
        VisitSamples(line.counterId,
                     [&](int64_t time, float value)
                     {
                         // Both bounds are strict: samples at or before m_valuesTime, or at or
                         // after the visible end, do not widen the range.
                         if(m_valuesTime < time && time < end)
                         {
                             collector.Include(value);
                         }
                     });
    }
    return collector.ComputeValueRange();
}

// Builds a step line. Each kept sample first adds a point at its x with the previous y, then its
// own point. From (10, 5), a sample at x 20 with y 8 adds (20, 5) and then (20, 8). The result is
// empty when the visible span is empty.
std::vector<Point2D> CounterRowDrawing::MakeLinePoints(uint16_t counterId, const CounterValueRange& range, float width,
                                                       float height) const
{
    const Timespan visible = m_snapshot->visibleSpan;
    std::vector<Point2D> points;
    // Checking once here lets the lambda below dereference TimeToX for any time, because only an
    // empty span makes it fail.
    if(!TimeToX(visible.begin, visible, width).has_value())
    {
        return points; // an empty visible span maps no time
    }
    const auto x = [&](int64_t time)
    {
        return *TimeToX(time, visible, width);
    };
    // Reserves room for kInlinePoints so that most rows fill the vector without reallocating.
    points.reserve(kInlinePoints);
    if(const std::optional<float> value = FindValue(m_values, counterId))
    {
        points.push_back({x(m_valuesTime), range.ValueToY(*value, height)});
    }
    VisitSamples(counterId,
                 [&](int64_t time, float value)
                 {
                     // Unlike the range, this filter keeps samples from the visible begin, and the
                     // begin is inclusive.
                     if(time < visible.begin || time >= visible.end)
                     {
                         return;
                     }
                     const Point2D point{x(time), range.ValueToY(value, height)};
                     // A sample left of the last point replaces that point instead of adding a
                     // step, so x never decreases along the line.
                     if(!points.empty() && points.back().x > point.x)
                     {
                         points.back() = point; // out of time order: never step back
                         return;
                     }
                     if(!points.empty())
                     {
                         points.push_back({point.x, points.back().y});
                     }
                     points.push_back(point);
                 });
    const ProfilerDataReader& reader = m_snapshot->reader;
    // The last value is held flat up to the earlier of the reader's latest time and the requested
    // end, but only if that lies right of the last point.
    const int64_t dataEnd = std::min(reader.GetLatestTime(), reader.GetRequest().span.end);
    if(!points.empty() && points.back().x < x(dataEnd))
    {
        points.push_back({x(dataEnd), points.back().y});
    }
    return points;
}

// Gives each point a pair of vertices offset by kHalfLineWidth, with the third value 0 on the
// first vertex and 1 on the second. Fewer than two points give no vertices. With h = 1, the points
// (0,0), (10,0), (10,5) give (-1,-1), (-1,1), then (11,-1), (9,1), then (11,4), (11,6).
std::vector<CounterLineVertex> CounterRowDrawing::MakeRibbon(std::span<const Point2D> points)
{
    std::vector<CounterLineVertex> vertices;
    if(points.size() < 2)
    {
        return vertices;
    }
    constexpr float h = kHalfLineWidth;
    vertices.reserve(points.size() * 2);
    const auto add = [&vertices](float ax, float ay, float bx, float by)
    {
        vertices.push_back({ax, ay, 0.0f});
        vertices.push_back({bx, by, 1.0f});
    };
    for(size_t i = 0; i < points.size(); ++i)
    {
        const float x = points[i].x;
        const float y = points[i].y;
        // The first point's pair depends only on where the next point lies: above, level or below.
        if(i == 0)
        {
            const float next = points[1].y;
            if(next < y)
            {
                add(x - h, y + h, x + h, y + h);
            }
            else if(next == y)
            {
                add(x - h, y - h, x - h, y + h);
            }
            else
            {
                add(x + h, y - h, x - h, y - h);
            }
        }
        else if(i + 1 == points.size())
        {
            // The last point always gets a vertical pair on its right side.
            add(x + h, y - h, x + h, y + h);
        }
        else
        {
            // A middle point gets a diagonal pair. The incoming direction chooses which diagonal
            // and which end comes first; on a level approach the outgoing direction decides
            // instead.
            const float previous = points[i - 1].y;
            if(previous < y)
            {
                add(x + h, y - h, x - h, y + h);
            }
            else if(previous > y)
            {
                add(x - h, y - h, x + h, y + h);
            }
            else if(points[i + 1].y < y)
            {
                add(x - h, y - h, x + h, y + h);
            }
            else
            {
                add(x + h, y - h, x - h, y + h);
            }
        }
    }
    return vertices;
}

void CounterRowDrawing::Draw(PassProcessorGfx& processor, const ImageHandle& lineFade) const
{
    const PassProcessorGfx::Rectangle viewport = processor.GetViewport();
    const auto width = float(viewport.x1 - viewport.x0);
    const auto height = float(viewport.y1 - viewport.y0);
    // Without a range no line is drawn, but DrawText still runs and shows the no-value text.
    const std::optional<CounterValueRange> range = ComputeValueRange();
    if(range.has_value())
    {
        for(const Line& line : m_lines)
        {
            const std::vector<Point2D> points = MakeLinePoints(line.counterId, *range, width, height);
            DrawLine(processor, lineFade, line, points, width, height);
        }
    }
    DrawText(processor, range, width, height);
}

// Each failure (no vertices, no streaming memory, no pipeline or no bindings) skips only this
// line; the other lines and the text are still drawn.
void CounterRowDrawing::DrawLine(PassProcessorGfx& processor, const ImageHandle& lineFade, const Line& line,
                                 std::span<const Point2D> points, float width, float height) const
{
    const std::vector<CounterLineVertex> vertices = MakeRibbon(points);
    if(vertices.empty())
    {
        return;
    }
    const std::span<const CounterLineVertex> bytes(vertices);
    const SoftAllocation allocation = processor.GetTransientAllocator().AllocateSoftBuffer(bytes.size_bytes());
    if(!allocation.IsValid() || allocation.address == nullptr)
    {
        return;
    }
    // The vertices are copied into this frame's streaming memory, which the streaming vertex
    // binding below reads.
    std::memcpy(allocation.address, bytes.data(), bytes.size_bytes());
    if(!processor.SetupPipelineSingleStream(kCounterLinesProgram, MakeCounterLineVertexStreamFormat(),
                                            MakeCounterLineRenderState()))
    {
        return;
    }
    UniformBindings bindings;
    // The lineFade image is bound with the line-fade sampler at the first binding of the first
    // set.
    bindings.At(0, 0).SetImage(lineFade, MakeLineFadeSampler());
    if(!processor.BindUniforms(bindings) || !processor.BindStreamingVertexBuffer(allocation))
    {
        return;
    }
    // The push constants carry the row's width, height and the line colour.
    const CounterLinePushConstants constants = CounterLinePushConstants::Make(width, height, line.colour);
    PushConstants2D(processor, &constants, sizeof(constants));
    VulkanCommandBuffer& commandBuffer = processor.GetCommandBuffer();
    // One non-indexed draw of all ribbon vertices, as a single instance.
    commandBuffer.GetDevice().GetDispatch().vkCmdDraw(commandBuffer.GetHandle(), uint32_t(vertices.size()), 1, 0, 0);
}

void CounterRowDrawing::DrawText(PassProcessorGfx& processor, const std::optional<CounterValueRange>& range,
                                 float width, float height) const
{
    const float scale = m_snapshot->pixelScale;
    Canvas2D canvas(processor);
    const std::array<float, 4> secondary = StateTheme::ToRGBA(StateTheme::GetSecondaryColour(), kSecondaryAlpha);
    const std::optional<CounterAxisLabels> labels = CounterAxisLabels::Make(range);
    // Without a range, or when no labels can be made from it, the centre of the row gets the
    // no-value text in the secondary colour and nothing else is drawn.
    if(!range.has_value() || !labels.has_value())
    {
        canvas.color = secondary;
        (void)canvas.SetFontSize(TruncateToPixels(scale * kNoValueFontSize));
        canvas.DrawText(CounterAxisLabels::kNoValueText, width * 0.5f, height * 0.5f, 0.0f, TextAnchor::Center,
                        TextJustify::Left);
        return;
    }
    // The axis labels sit on a background in theme layer 9 at 0.9 alpha, padded by kTextPadding
    // pixels times the scale.
    canvas.textBackgroundColor =
        StateTheme::ToRGBA(StateTheme::GetLayerColour(kTextBackgroundLayer), kTextBackgroundAlpha);
    canvas.textMargin = {kTextPadding * scale, kTextPadding * scale};
    (void)canvas.SetFontSize(TruncateToPixels(scale * kLabelFontSize));
    canvas.DrawText(labels->top, kLabelInset, 0.0f, 0.0f, TextAnchor::TopLeft, TextJustify::Left);
    canvas.DrawText(labels->bottom, kLabelInset, height - kLabelInset, 0.0f, TextAnchor::BottomLeft, TextJustify::Left);

    if(!m_hoverTime.has_value())
    {
        return;
    }
    // The hover time is read again at its own time, not m_valuesTime, so the dots follow the
    // pointer.
    const std::optional<float> hoverX = TimeToX(*m_hoverTime, m_snapshot->visibleSpan, width);
    if(!hoverX.has_value())
    {
        return; // an empty visible span maps no time
    }
    const FontManager::FontEntry* font = canvas.ResolveFont();
    // Half the font's line height is passed to ClampHoverY; it is zero when no font or provider
    // resolves.
    const float halfLine =
        font != nullptr && font->provider != nullptr ? float(font->provider->GetMetrics().lineHeight) * 0.5f : 0.0f;
    const CounterValueList hovered = m_snapshot->reader.GetCounterValuesAt(*m_hoverTime);
    for(const Line& line : m_lines)
    {
        const std::optional<float> value = FindValue(hovered, line.counterId);
        if(!value.has_value())
        {
            continue;
        }
        const float y = range->ValueToY(*value, height);
        std::array<Point2D, kDotCorners> dot;
        for(uint32_t corner = 0; corner < kDotCorners; ++corner)
        {
            // Corner k sits at k·45°, so with kDotRadius 4 at scale 2 the octagon's corners are 8
            // px from the hover point.
            const double angle = double(corner) * 2.0 * std::numbers::pi / double(kDotCorners);
            dot[corner] = {*hoverX + kDotRadius * scale * float(std::cos(angle)),
                           y + kDotRadius * scale * float(std::sin(angle))};
        }
        // Dot and read-out use the line's colour, opaque. Lines without a value at the hover time
        // get neither.
        canvas.color = {line.colour[0], line.colour[1], line.colour[2], 1.0f};
        const Canvas2D::Polygon polygon(dot);
        canvas.FillPolygons(std::span(&polygon, 1));
        canvas.DrawText(FormatCounterValue(*value), *hoverX + kReadOutOffset * scale,
                        CounterAxisLabels::ClampHoverY(y, halfLine, height), 0.0f, TextAnchor::CenterLeft,
                        TextJustify::Left);
    }
    // The vertical hover rule is drawn last, in the secondary colour, across the full row height.
    canvas.color = secondary;
    const Canvas2D::Segment segment{{*hoverX, 0.0f}, {*hoverX, height}};
    canvas.DrawLines(std::span(&segment, 1));
}

// pointer is in the same coordinates as the pass viewport; hover applies only while the Select
// widget is active.
void DrawCounterRows(PassProcessorGfx& processor, const StateSnapshot& snapshot, const ImageHandle& lineFade,
                     std::array<float, 2> pointer)
{
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    const int32_t passWidth = pass.x1 - pass.x0;
    const int32_t passHeight = pass.y1 - pass.y0;
    const float scale = snapshot.pixelScale;
    const Timespan visible = snapshot.visibleSpan;
    const bool hoverTool = snapshot.session->activeWidget == WidgetKind::Select;
    const MetricsState& metrics = *snapshot.session->metrics;
    // Each row's last line is its separator, in Layer1, as under the activity rows.
    Canvas2D canvas(processor);
    const std::array<float, 4> separator = StateTheme::ToRGBA(StateTheme::GetLayerColour(1), 1.0f);
    // top is in logical units. It advances by every row's height, including skipped rows, so later
    // rows keep their places under the scroll.
    int64_t top = int64_t(StateTheme::GetTimebarHeight()) - metrics.scroll;
    for(const Metric& row : metrics.rows)
    {
        // Top and height are truncated separately, so the row's bottom is rowTop plus rowHeight
        // and not a scaled bottom.
        const int32_t rowTop = TruncateToPixels(float(top) * scale);
        const int32_t rowHeight = TruncateToPixels(float(row.height) * scale);
        const int64_t rowBottom = int64_t(rowTop) + rowHeight;
        top += row.height;
        const Metric::CounterIds* counterIds = row.GetCounterIds();
        // Skips non-counter rows, rows without ids, a pass without width, rows ending at or above
        // the pass top and rows starting below its bottom.
        if(row.kind != MetricKind::Counters || counterIds == nullptr || passWidth <= 0 || rowBottom <= 0 ||
           rowTop > passHeight)
        {
            continue;
        }
        FlightRecorder::GetProcessRecorder().Record("Rendering Counters");
        std::optional<int64_t> hoverTime;
        const float pointerY = pointer[1] - float(pass.y0);
        if(hoverTool && pointerY >= float(rowTop) && pointerY < float(rowBottom) && visible.end > visible.begin)
        {
            // The pointer's x is mapped linearly across the pass and clamped. With a span of
            // 1000..3000 and the pointer a quarter across, the hover time is 1500.
            const float fraction = std::clamp((pointer[0] - float(pass.x0)) / float(passWidth), 0.0f, 1.0f);
            hoverTime = visible.begin + int64_t(float(visible.end - visible.begin) * fraction);
        }
        // The row's viewport leaves out its last pixel line, which holds the separator; a
        // zero-height row gets an empty rectangle.
        const PassProcessorGfx::Rectangle rectangle{pass.x0, pass.y0 + rowTop, pass.x1,
                                                    pass.y0 + rowTop + std::max(rowHeight - 1, 0)};
        {
            // The inner scope restores the pass viewport before the separator is drawn.
            ViewportScope scope(processor, rectangle);
            CounterRowDrawing::Make(snapshot, *counterIds, hoverTime).Draw(processor, lineFade);
        }
        if(rowHeight > 0)
        {
            canvas.color = separator;
            // The separator fills the row's last pixel line across the pass's width.
            const float line = float(rowBottom - 1);
            const Canvas2D::Rectangle rule{0.0f, line, float(passWidth), line + 1.0f};
            canvas.FillRectangles(std::span(&rule, 1));
        }
    }
}

} // namespace orle
