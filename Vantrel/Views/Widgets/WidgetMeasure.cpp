#include "Views/Widgets/WidgetMeasure.h"

#include "Core/ToString.h"
#include "Draw2D/Canvas2D.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "State/StateTheme.h"
#include "Views/VtView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

namespace orle
{
namespace
{

// floor(value) as a time offset, saturated at the ends of the 64-bit range (a NaN gives 0).
int64_t FloorToTime(float value)
{
    constexpr float kLimit = 9.2e18f; // just inside the int64 range
    if(!(std::fabs(value) < kLimit))
    {
        return std::isnan(value) ? 0 : (value < 0.0f ? -int64_t(kLimit) : int64_t(kLimit));
    }
    return int64_t(std::floor(value));
}

// A candidate snap while the blocks are searched: its offset from the time under the pointer and its depth.
struct Candidate
{
    int64_t offset = 0;
    int32_t depth = 0;
};

// Keeps the better of best and the candidate, if it qualifies: a candidate within the tolerance replaces the best
// one when its depth lies strictly nearer the depth under the pointer, or as near and strictly nearer in time.
void Consider(std::optional<Candidate>& best, const Candidate& candidate, int64_t tolerance, int32_t pointerDepth)
{
    if(std::llabs(candidate.offset) > tolerance)
    {
        return;
    }
    if(!best.has_value())
    {
        best = candidate;
        return;
    }
    const int32_t depthDistance = std::abs(candidate.depth - pointerDepth);
    const int32_t bestDepthDistance = std::abs(best->depth - pointerDepth);
    if(depthDistance < bestDepthDistance ||
       (depthDistance == bestDepthDistance && std::llabs(candidate.offset) < std::llabs(best->offset)))
    {
        best = candidate;
    }
}

// The candidate of an activity: the nearer of its start and end, the end when both are as near.
template <typename Record>
Candidate MakeActivityCandidate(const Record& record, int64_t pointerTime)
{
    const int64_t startOffset = record.start - pointerTime;
    const int64_t endOffset = record.start + record.duration - pointerTime;
    return {std::llabs(endOffset) <= std::llabs(startOffset) ? endOffset : startOffset, int32_t(record.depth)};
}

} // namespace

WidgetMeasure::WidgetMeasure(const VtView& view)
    : m_view(&view)
{
}

void WidgetMeasure::OnButtonPressed(int32_t button, const InputState& state)
{
    if(button == InputState::kButtonRight)
    {
        Clear();
        return;
    }
    if(button == InputState::kButtonLeft && (m_phase == Phase::Idle || m_phase == Phase::Showing))
    {
        m_first = GetPointAt(state.pointerX, state.pointerY);
        m_second.reset();
        m_phase = Phase::PlacingFirst;
    }
}

void WidgetMeasure::OnPointerMoved(const PointerDelta& /*delta*/, const InputState& state)
{
    if(m_phase == Phase::PlacingFirst)
    {
        m_first = GetPointAt(state.pointerX, state.pointerY);
    }
    else if(m_phase == Phase::PlacingSecond)
    {
        m_second = GetPointAt(state.pointerX, state.pointerY);
    }
}

// Any button fixes a point: the release is not filtered by button.
void WidgetMeasure::OnButtonReleased(int32_t /*button*/, const InputState& state)
{
    if(m_phase == Phase::PlacingFirst)
    {
        m_second = GetPointAt(state.pointerX, state.pointerY);
        m_phase = Phase::PlacingSecond;
    }
    else if(m_phase == Phase::PlacingSecond)
    {
        m_phase = Phase::Showing;
        if(m_first == m_second)
        {
            Clear();
        }
    }
}

MeasurePoint WidgetMeasure::GetPointAt(float x, float y) const
{
    const Span span = GetSpan();
    const int32_t width = m_view->GetWidth();
    const float column = width > 0 ? x / float(width) : 0.0f;
    MeasurePoint point{span.start + FloorToTime(column * float(span.length)), MeasurePoint::kNoChannel, 0};
    if(const std::optional<MeasurePoint> snapped = FindSnapPoint(x, y))
    {
        point = *snapped;
    }
    return point;
}

std::optional<MeasurePoint> WidgetMeasure::FindSnapPoint(float x, float y) const
{
    const Span span = GetSpan();
    const int32_t width = m_view->GetWidth();
    if(span.length <= 0 || width <= 0)
    {
        return std::nullopt;
    }
    const StateSnapshot& snapshot = m_view->GetSnapshot();
    const MetricsState& metrics = *snapshot.session->metrics;
    const float scale = GetPixelScale();

    // The activity row under the pointer, in the metric list's own coordinates (0 at the time bar's bottom).
    const float contentY = float(metrics.scroll) + y / scale - float(StateTheme::GetTimebarHeight());
    const uint16_t* channel = nullptr;
    int64_t top = 0;
    for(const Metric& row : metrics.rows)
    {
        if(row.GetChannelId() != nullptr && float(top) < contentY && contentY < float(top + row.height))
        {
            channel = row.GetChannelId();
            break;
        }
        top += row.height;
    }
    if(channel == nullptr)
    {
        return std::nullopt;
    }

    // About 1 % of the span either side of the time under the pointer, rounded as that time is.
    const float column = x / float(width);
    const float length = float(span.length);
    const int64_t pointerTime = span.start + FloorToTime(length * column);
    const int64_t low = span.start + FloorToTime((column - 0.01f) * length);
    const int64_t high = span.start + FloorToTime((column + 0.01f) * length);
    const int64_t tolerance = high - pointerTime;
    const int32_t pointerDepth = metrics.GetDepthAt(y / scale);

    std::optional<Candidate> best;
    for(const DataBlock& block : snapshot.reader.GetBlocks())
    {
        if(block.GetSpan().end < low || block.GetSpan().begin >= high)
        {
            continue;
        }
        const ChannelVertices activities = block.GetChannelVertices(*channel);
        for(const RecurringActivityRecord& record : activities.recurring)
        {
            Consider(best, MakeActivityCandidate(record, pointerTime), tolerance, pointerDepth);
        }
        for(const NamedActivityRecord& record : activities.named)
        {
            Consider(best, MakeActivityCandidate(record, pointerTime), tolerance, pointerDepth);
        }
        for(const FlowRecord& flow : block.GetFlows())
        {
            if(flow.sourceChannel == *channel)
            {
                Consider(best, {flow.start - pointerTime, int32_t(flow.sourceDepth)}, tolerance, pointerDepth);
            }
            if(flow.targetChannel == *channel)
            {
                Consider(best, {flow.end - pointerTime, int32_t(flow.targetDepth)}, tolerance, pointerDepth);
            }
        }
    }
    if(!best.has_value())
    {
        return std::nullopt;
    }
    return MeasurePoint{pointerTime + best->offset, *channel, best->depth};
}

void WidgetMeasure::Draw(PassProcessorGfx& processor)
{
    const Span span = GetSpan();
    // Every mark is placed in time: an empty span or view has nowhere to put it.
    if(span.length <= 0 || m_view->GetWidth() <= 0 || (!m_first.has_value() && !m_second.has_value()))
    {
        return;
    }
    const PassProcessorGfx::Rectangle& viewport = processor.GetViewport();
    const float width = float(viewport.x1 - viewport.x0);
    const float height = float(viewport.y1 - viewport.y0);
    const float scale = GetPixelScale();

    Canvas2D canvas(processor);
    if(m_first.has_value() && m_second.has_value())
    {
        const int64_t earlier = std::min(m_first->time, m_second->time);
        const int64_t later = std::max(m_first->time, m_second->time);
        const float earlierX = TimeToX(earlier, span);
        const float laterX = TimeToX(later, span);

        const std::array<Canvas2D::Rectangle, 2> outside{
            Canvas2D::Rectangle{0.0f, 0.0f, earlierX - 1.0f, height},
            Canvas2D::Rectangle{laterX + 1.0f, 0.0f, width, height},
        };
        canvas.color = StateTheme::ToRGBA(StateTheme::GetLayerColour(0), 0.5f);
        canvas.FillRectangles(outside);

        const float timebarHeight = float(StateTheme::GetTimebarHeight());
        canvas.color = StateTheme::ToRGBA(StateTheme::GetPrimaryColour(), 1.0f);
        if(canvas.SetFontSize(int32_t(std::floor(timebarHeight * scale))))
        {
            canvas.DrawText(FormatDuration(later - earlier), laterX + 5.0f * scale, timebarHeight * 0.5f * scale, 0.0f,
                            TextAnchor::CenterLeft, TextJustify::Left);
        }
    }
    if(m_first.has_value())
    {
        DrawMarker(canvas, *m_first, span, height);
    }
    if(m_second.has_value())
    {
        DrawMarker(canvas, *m_second, span, height);
    }
}

void WidgetMeasure::DrawMarker(Canvas2D& canvas, const MeasurePoint& point, const Span& span, float height) const
{
    canvas.color = StateTheme::ToRGBA(StateTheme::GetPrimaryColour(), 1.0f);
    const float x = TimeToX(point.time, span);
    const Canvas2D::Segment line{{std::floor(x), 0.0f}, {std::floor(x), height}};
    canvas.DrawLines(std::span(&line, 1));
    if(!point.IsSnapped())
    {
        return;
    }

    // The snapped bar's lane: rows are laid out downward from the time bar's bottom, less the scroll offset, and
    // depths count up from the row's bottom. A channel without a row leaves the lane at the top of the view.
    const MetricsState& metrics = *m_view->GetSnapshot().session->metrics;
    const int64_t activityHeight = StateTheme::GetActivityHeight();
    int64_t rowTop = 0;
    int64_t rowHeight = 0;
    int64_t top = int64_t(StateTheme::GetTimebarHeight()) - metrics.scroll;
    for(const Metric& row : metrics.rows)
    {
        if(row.GetChannelId() != nullptr && *row.GetChannelId() == point.channel)
        {
            rowTop = top;
            rowHeight = row.height;
            break;
        }
        top += row.height;
    }
    const int64_t barBottom = rowTop + rowHeight - int64_t(point.depth) * activityHeight;
    const float scale = GetPixelScale();
    const float topEdge = float(barBottom - activityHeight - 1) * scale;
    const float bottomEdge = float(barBottom - 1) * scale;
    const float middle = x + 0.5f;
    const float extent = 5.0f * scale;
    const std::array<Point2D, 3> down{Point2D{middle - extent, topEdge - extent},
                                      Point2D{middle + extent, topEdge - extent}, Point2D{middle, topEdge}};
    const std::array<Point2D, 3> up{Point2D{middle, bottomEdge}, Point2D{middle + extent, bottomEdge + extent},
                                    Point2D{middle - extent, bottomEdge + extent}};
    const std::array<Canvas2D::Polygon, 2> triangles{Canvas2D::Polygon(down), Canvas2D::Polygon(up)};
    canvas.FillPolygons(triangles);
}

std::string WidgetMeasure::FormatDuration(int64_t nanoseconds)
{
    return ToString(float(double(nanoseconds) * 1e-6), 3) + " ms";
}

WidgetMeasure::Span WidgetMeasure::GetSpan() const
{
    const TimelineState& timeline = *m_view->GetSnapshot().timeline;
    return {timeline.endTime - timeline.span, timeline.span};
}

float WidgetMeasure::GetPixelScale() const
{
    const StateSnapshot& snapshot = m_view->GetSnapshot();
    return snapshot.renderReady && snapshot.pixelScale > 0.0f ? snapshot.pixelScale : 1.0f;
}

float WidgetMeasure::TimeToX(int64_t time, const Span& span) const
{
    return float(double(time - span.start) / double(span.length)) * float(m_view->GetWidth());
}

void WidgetMeasure::Clear()
{
    m_phase = Phase::Idle;
    m_first.reset();
    m_second.reset();
}

} // namespace orle
