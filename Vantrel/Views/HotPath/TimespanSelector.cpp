/*
 * Lays out, hit-tests and draws the time-window strip, and turns drags on it into AdjustTimespan
 * actions. UpdateLayout derives the track and the three region rectangles from the strip, the
 * range and the window. The input handlers test the pointer against those rectangles and update
 * the per-region states, which persist between calls. During a drag, HandlePointerMoved maps the
 * pointer to a time with TimeAt and the dragged region to a new window with DragWindow, then posts
 * it. Draw reads the same rectangles and states, so it shows whatever the last UpdateLayout and
 * input left.
 */
#include "Views/HotPath/TimespanSelector.h"

#include "App/EventSink.h"
#include "Data/Store/SessionRecords.h"
#include "Draw2D/Canvas2D.h"
#include "State/AdjustTimespan.h"
#include "State/StateTheme.h"
#include "Views/Rows/TimeToX.h"

#include <algorithm>
#include <memory>
#include <span>

namespace orle
{

namespace
{

// Handles are 0.3 of the strip's height wide; span and handles take its lower 0.6.
constexpr float kHandleWidth = 0.3f;
constexpr float kSpanHeight = 0.6f;
// These are theme layer indices passed to StateTheme::GetLayerColour.
constexpr uint32_t kStripLayer = 1;
constexpr uint32_t kSpanLayer = 6;

// Idle drops out of the switch to the shared 0.6, and so does any value outside the enum.
float AlphaOf(TimespanSelector::RegionState state)
{
    switch(state)
    {
        case TimespanSelector::RegionState::Hovered:
            return 0.8f;
        case TimespanSelector::RegionState::Dragged:
            return 1.0f;
        case TimespanSelector::RegionState::Idle:
            break;
    }
    return 0.6f;
}

} // namespace

TimespanSelector::TimespanSelector(EventSink* sink)
    : m_sink(sink)
{
}

void TimespanSelector::UpdateLayout()
{
    // For example, a strip 30 px high gives 9 px handles, a track from x0 + 9 to x1 - 9, and a
    // span and handles from y1 - 18 down to y1.
    const float height = float(m_strip.y1 - m_strip.y0);
    const float handle = height * kHandleWidth;
    m_track = {float(m_strip.x0) + handle, float(m_strip.y0), float(m_strip.x1) - handle, float(m_strip.y1)};
    const float trackWidth = m_track.x1 - m_track.x0;
    // TimeToX gives offsets from the track's left edge, which is why m_track.x0 is added below. If
    // either end has no answer, there is no layout.
    const std::optional<float> start = TimeToX(m_window.begin, m_range, trackWidth);
    const std::optional<float> end = TimeToX(m_window.end, m_range, trackWidth);
    m_hasLayout = trackWidth > 0.0f && start.has_value() && end.has_value();
    if(!m_hasLayout)
    {
        // All-zero rectangles contain no point, and idle states end any drag, so
        // HandlePointerMoved then finds nothing dragged.
        m_regions = {};
        m_states = {};
        return;
    }
    const float x0 = *start + m_track.x0;
    const float x1 = *end + m_track.x0;
    const float top = float(m_strip.y1) - height * kSpanHeight;
    const float bottom = float(m_strip.y1);
    // The handles sit just outside the span's ends. With the track starting at 9 and the window
    // starting at the range's start, the left handle covers 0 to 9.
    m_regions[size_t(Region::LeftHandle)] = {x0 - handle, top, x0, bottom};
    m_regions[size_t(Region::Span)] = {x0, top, x1, bottom};
    m_regions[size_t(Region::RightHandle)] = {x1, top, x1 + handle, bottom};
}

bool TimespanSelector::HandleButtonPressed(float x, float y)
{
    // The first match wins: left handle, then span, then right handle.
    for(size_t index = 0; index < kRegionCount; ++index)
    {
        if(m_regions[index].Contains(x, y))
        {
            m_states[index] = RegionState::Dragged;
            return true;
        }
    }
    return false;
}

bool TimespanSelector::HandlePointerMoved(float x, float y)
{
    std::optional<Region> dragged;
    for(size_t index = 0; index < kRegionCount; ++index)
    {
        RegionState& state = m_states[index];
        if(state == RegionState::Dragged)
        {
            dragged = Region(index);
            break;
        }
        const bool inside = m_regions[index].Contains(x, y);
        if(state == RegionState::Idle && inside)
        {
            state = RegionState::Hovered;
        }
        else if(state == RegionState::Hovered && !inside)
        {
            state = RegionState::Idle;
        }
    }
    // A drag whose layout has since gone posts nothing. This also keeps TimeAt away from a track
    // with no width.
    if(!dragged.has_value() || !m_hasLayout)
    {
        return false;
    }
    const Timespan window = DragWindow(*dragged, TimeAt(x));
    // The move counts as handled even without a sink; only the posting is skipped.
    if(m_sink != nullptr)
    {
        m_sink->PostAction(std::make_unique<AdjustTimespan>(window.begin, window.end));
    }
    return true;
}

bool TimespanSelector::HandleButtonReleased(float x, float y)
{
    bool anyDragged = false;
    for(size_t index = 0; index < kRegionCount; ++index)
    {
        // The drag is recorded before the state is overwritten. Every region is then reset from
        // the pointer position, not just the dragged one.
        anyDragged = anyDragged || m_states[index] == RegionState::Dragged;
        m_states[index] = m_regions[index].Contains(x, y) ? RegionState::Hovered : RegionState::Idle;
    }
    return anyDragged;
}

int64_t TimespanSelector::TimeAt(float x) const
{
    // Pointers beyond the track clamp to its ends. For example, on a track from 9 to 109, x = 59
    // gives 0.5.
    const float fraction = std::clamp((x - m_track.x0) / (m_track.x1 - m_track.x0), 0.0f, 1.0f);
    // Saturating arithmetic keeps an extreme range from overflowing int64.
    const int64_t length = SaturatingSubtract(m_range.end, m_range.begin);
    // The product is rounded to a float, which can land a little past the range's end.
    const int64_t time = SaturatingAdd(m_range.begin, int64_t(float(length) * fraction));
    return std::clamp(time, m_range.begin, m_range.end);
}

Timespan TimespanSelector::DragWindow(Region region, int64_t time) const
{
    switch(region)
    {
        case Region::LeftHandle:
            // The begin follows the pointer but stops kShortestWindow before the end. With the end
            // at 10 ms and the pointer at 9.5 ms, the begin becomes 9 ms.
            return {std::min(SaturatingSubtract(m_window.end, kShortestWindow), time), m_window.end};
        case Region::RightHandle:
            // This mirrors the left handle: the end stays at least kShortestWindow after the
            // begin.
            return {m_window.begin, std::max(SaturatingAdd(m_window.begin, kShortestWindow), time)};
        case Region::Span:
            break;
    }
    // The window keeps its width, centred on the pointer, and is pushed back inside the range at either end.
    const int64_t width = SaturatingSubtract(m_window.end, m_window.begin);
    int64_t start = SaturatingSubtract(time, width / 2);
    int64_t end = SaturatingAdd(start, width);
    // For example, a range of 0 to 100 ms, a width of 20 ms and the pointer at 5 ms give a start
    // of -5 ms and an end of 15 ms. Both shift by 5 ms, to 0 ms and 20 ms.
    if(start < m_range.begin)
    {
        end = SaturatingAdd(end, SaturatingSubtract(m_range.begin, start));
        start = m_range.begin;
    }
    if(end >= m_range.end)
    {
        start = SaturatingSubtract(start, SaturatingSubtract(end, m_range.end));
        end = m_range.end;
    }
    return {start, end};
}

void TimespanSelector::Draw(PassProcessorGfx& processor) const
{
    Canvas2D canvas(processor);
    // The strip is filled before the layout check, so it appears even when nothing else does.
    const Canvas2D::Rectangle strip{float(m_strip.x0), float(m_strip.y0), float(m_strip.x1), float(m_strip.y1)};
    canvas.color = StateTheme::ToRGBA(StateTheme::GetLayerColour(kStripLayer), 1.0f);
    canvas.FillRectangles(std::span(&strip, 1));
    if(!m_hasLayout)
    {
        return;
    }

    const Rect& span = GetRegion(Region::Span);
    const Canvas2D::Rectangle spanRectangle{span.x0, span.y0, span.x1, span.y1};
    canvas.color = StateTheme::ToRGBA(StateTheme::GetLayerColour(kSpanLayer), AlphaOf(GetRegionState(Region::Span)));
    canvas.FillRectangles(std::span(&spanRectangle, 1));

    // Each handle's outer upper corner is cut off, so the pair points at the window between them.
    const uint32_t primary = StateTheme::GetPrimaryColour();
    const Rect& left = GetRegion(Region::LeftHandle);
    const float leftMiddle = (left.y0 + left.y1) * 0.5f;
    // The left handle's outer edge rises only to half height, and a diagonal runs from there to
    // the inner top corner.
    const std::array<Point2D, 4> leftShape{
        {{left.x0, leftMiddle}, {left.x1, left.y0}, {left.x1, left.y1}, {left.x0, left.y1}}};
    canvas.color = StateTheme::ToRGBA(primary, AlphaOf(GetRegionState(Region::LeftHandle)));
    const Canvas2D::Polygon leftPolygon(leftShape);
    canvas.FillPolygons(std::span(&leftPolygon, 1));

    const Rect& right = GetRegion(Region::RightHandle);
    const float rightMiddle = (right.y0 + right.y1) * 0.5f;
    // The right handle mirrors the left one: a diagonal runs from its inner top corner to half
    // height on its outer edge.
    const std::array<Point2D, 4> rightShape{
        {{right.x0, right.y0}, {right.x1, rightMiddle}, {right.x1, right.y1}, {right.x0, right.y1}}};
    canvas.color = StateTheme::ToRGBA(primary, AlphaOf(GetRegionState(Region::RightHandle)));
    const Canvas2D::Polygon rightPolygon(rightShape);
    canvas.FillPolygons(std::span(&rightPolygon, 1));
}

} // namespace orle
