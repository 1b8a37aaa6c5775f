/*
 * Builds the timeline view's GPU resources, turns widget gestures into posted actions and draws
 * its layers each frame. Create uploads the line-fade image and the flow-curve parameter.
 * ConsumeState reinstalls widgets when the paused flag or tool changes. HandleWidgetEvent converts
 * view pixels to times against the timeline state's span and to content rows against the scroll
 * and the time bar height. Pan steps share an anchor across their Start, Move and End events.
 */
#include "Views/ViewTimeline.h"

#include "Core/FlightRecorder.h"
#include "Core/Logger.h"
#include "Data/Store/SessionRecords.h"
#include "Draw2D/Canvas2D.h"
#include "Engine/GraphicsEngine.h"
#include "Engine/TransferManager.h"
#include "State/ActionTimelineSelect.h"
#include "State/PanTimeline.h"
#include "State/StateTheme.h"
#include "State/ZoomTimeline.h"
#include "Views/ActivityRowDrawing.h"
#include "Views/CounterRowDrawing.h"
#include "Views/Rows/TimeBarTicks.h"
#include "Views/Rows/TimeToX.h"
#include "Views/Widgets/NavigationWidgets.h"
#include "Views/Widgets/WidgetBoxSelect.h"
#include "Views/Widgets/WidgetEventBoxSelect.h"
#include "Views/Widgets/WidgetEventPan.h"
#include "Views/Widgets/WidgetEventZoom.h"
#include "Views/Widgets/WidgetMeasure.h"
#include "Views/Widgets/WidgetPan.h"
#include "Views/Widgets/WidgetZoom.h"
#include "Vulkan/ImageFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace orle
{

namespace
{

// Fraction of the time bar's height, from its bottom, that the ticks cover.
constexpr float kTickHeight = 0.7f;
// Logical pixel size of the tick labels' font.
constexpr float kLabelFontSize = 11.0f;
// The labels' right-bottom corner lies this far left of their tick and above the bar's bottom, in pixels.
constexpr float kLabelOffsetX = 5.0f;
constexpr float kLabelOffsetY = 2.0f;
// Band edges far outside the pass are kept there, so that the fill's coordinates stay small.
constexpr float kBandMargin = 1.0f;

// value truncated toward zero as a time, saturated at the ends of the 64-bit range; 0 for a value that is not a
// number.
int64_t TruncateToTime(float value)
{
    // Comparisons with NaN are all false and converting it would be undefined, so it is handled
    // first.
    if(std::isnan(value))
    {
        return 0;
    }
    // 2^63 is exact in single precision; every float below it converts.
    constexpr float kLimit = 9223372036854775808.0f;
    // For example, 1e19 saturates to the largest int64_t instead of overflowing the conversion.
    if(value >= kLimit)
    {
        return std::numeric_limits<int64_t>::max();
    }
    if(value < -kLimit)
    {
        return std::numeric_limits<int64_t>::min();
    }
    // Truncation is toward zero: -1.7 becomes -1.
    return int64_t(value);
}

} // namespace

std::unique_ptr<ViewTimeline> ViewTimeline::Create(GraphicsEngine& engine, EventSink* owner)
{
    auto view = std::make_unique<ViewTimeline>(owner);
    // When there is no transfer manager, the line fade stays invalid and Create returns below, so
    // the vertex upload only runs with a non-null manager.
    TransferManager* transfers = engine.GetTransferManager();
    Logger& logger = Logger::GetInstance();

    ImageFormat format;
    format.type = ImageType::Type2D;
    format.width = 1;
    // A 1-by-5 single-channel image, one texel per entry of kLineFadeTexels.
    format.height = uint32_t(kLineFadeTexels.size());
    format.format = vk::Format::eR8Unorm;
    format.mipMapped = false;
    if(transfers != nullptr)
    {
        view->m_lineFade = transfers->FinishImageTransfer(
            transfers->StartImageTransfer(kLineFadeTexels.data(), kLineFadeTexels.size(), format));
    }
    if(!view->m_lineFade.IsValid())
    {
        logger.Log(LogLevel::ERRR, "Cannot create timeline view, failed loading line fade.");
        return nullptr;
    }

    std::array<float, kFlowCurveVertices> curve{};
    for(uint32_t index = 0; index < kFlowCurveVertices; ++index)
    {
        // With 32 vertices the values run 0, 1/31, 2/31, up to exactly 1 at the last index.
        curve[index] = float(index) / float(kFlowCurveVertices - 1);
    }
    // transfers is non-null here; a null one already returned through the invalid line-fade check.
    view->m_flowCurve = transfers->FinishVertexTransfer(transfers->StartVertexTransfer(curve));
    if(!view->m_flowCurve.IsValid())
    {
        logger.Log(LogLevel::ERRR, "Cannot create timeline view, failed loading flow vertices.");
        return nullptr;
    }
    return view;
}

ViewTimeline::ViewTimeline(EventSink* owner)
    : VtView(owner)
{
    // The theme's layer colour is read once, at construction.
    SetClearColour(MakeClearColour(StateTheme::GetLayerColour(0)));
}

ViewTimeline::~ViewTimeline() = default;

WidgetView::Colour ViewTimeline::MakeClearColour(uint32_t layer0)
{
    // byte / 1.3 truncated, in integers: byte * 10 / 13 is the exact quotient's whole part, which no rounding of
    // 1.3 can move (for bytes, the floating-point quotients truncate to the same values).
    const auto darken = [layer0](uint32_t shift)
    {
        // Shifts of 16, 8 and 0 pick the red, green and blue bytes; the alpha byte is ignored.
        const uint32_t byte = (layer0 >> shift) & 0xFFu;
        // For example, a byte of 255 gives 2550 / 13 = 196, so 196 / 255.
        return float(byte * 10 / 13) / 255.0f;
    };
    return {darken(16), darken(8), darken(0), 1.0f};
}

void ViewTimeline::ConsumeState(const StateSnapshot& snapshot)
{
    VtView::ConsumeState(snapshot);
    const StateSnapshot& own = GetSnapshot();
    WidgetKey key;
    // A live timeline leaves tool empty, which installs the wheel zoom only.
    if(own.timeline->paused)
    {
        key.tool = own.session->activeWidget;
    }
    // m_widgetKey starts empty, so the first snapshot always installs a set.
    if(m_widgetKey != key)
    {
        m_widgetKey = key;
        InstallWidgets(key);
    }
}

void ViewTimeline::InstallWidgets(const WidgetKey& key)
{
    ClearWidgets();
    // A drag begun under the old widgets must not keep posting pan steps after they are replaced.
    m_pan.panning = false;
    if(!key.tool)
    {
        AddWidget(std::make_unique<WidgetZoom>(*this, kWheelZoomSpeed, 0.0f));
        return;
    }
    switch(*key.tool)
    {
        case WidgetKind::Select:
        {
            // The primary colour with its own alpha.
            const uint32_t primary = StateTheme::GetPrimaryColour();
            // The alpha is the colour's top byte, as in ARGB.
            AddWidget(std::make_unique<WidgetBoxSelect>(
                *this, StateTheme::ToRGBA(primary, float(primary >> 24) / 255.0f), WidgetBoxSelect::Mode::Drag));
            break;
        }
        case WidgetKind::Measure:
            AddWidget(std::make_unique<WidgetMeasure>(*this));
            break;
        // Pan and Zoom need no tool widget of their own; they get only the navigation widgets.
        case WidgetKind::Pan:
        case WidgetKind::Zoom:
            break;
        default:
            // A tool this view does not know installs nothing.
            return;
    }
    AddNavigationWidgets(*this, *key.tool);
}

void ViewTimeline::OnPointerMoved(const PointerDelta& delta, const InputState& state)
{
    VtView::OnPointerMoved(delta, state);
    m_pointerX = state.pointerX;
    m_pointerY = state.pointerY;
}

void ViewTimeline::HandleWidgetEvent(const Event& event, const InputState& /*state*/)
{
    // GetWidth is the divisor in TimeAt and PostZoom, so a zero width must not reach them.
    if(GetWidth() <= 0 || GetOwner() == nullptr)
    {
        // No view width to read positions against (no frame has been drawn yet), or nobody to post to.
        return;
    }
    // An event of none of the three types falls through and is ignored.
    if(const auto* box = dynamic_cast<const WidgetEventBoxSelect*>(&event))
    {
        PostSelection(box->x0, box->y0, box->x1, box->y1);
    }
    else if(const auto* zoom = dynamic_cast<const WidgetEventZoom*>(&event))
    {
        PostZoom(zoom->x, zoom->factor);
    }
    else if(const auto* pan = dynamic_cast<const WidgetEventPan*>(&event))
    {
        HandlePan(pan->phase, pan->x, pan->y);
    }
}

int64_t ViewTimeline::TimeAt(float x) const
{
    const TimelineState& timeline = *GetSnapshot().timeline;
    const int64_t start = SaturatingSubtract(timeline.endTime, timeline.span);
    // With endTime 10,000, span 1,000 and width 500, x 250 maps to 9,000 + 500 = 9,500.
    return SaturatingAdd(start, TruncateToTime(x / float(GetWidth()) * float(timeline.span)));
}

int32_t ViewTimeline::ContentYAt(float y) const
{
    const int32_t scroll = GetSnapshot().session->metrics->scroll;
    // Worked in 64 bits and clamped, so an extreme scroll cannot overflow. With scroll 40, y 120,
    // scale 2 and bar height 20, the result is 40 + 60 - 20 = 80.
    const int64_t content =
        int64_t(scroll) + int64_t(TruncateToPixels(y / GetEventScale())) - int64_t(StateTheme::GetTimebarHeight());
    return int32_t(
        std::clamp<int64_t>(content, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

float ViewTimeline::GetEventScale() const
{
    const StateSnapshot& snapshot = GetSnapshot();
    // Falling back to 1 keeps the divisions in ContentYAt and HandlePan away from zero or negative
    // scales before rendering starts.
    return snapshot.renderReady && snapshot.pixelScale > 0.0f ? snapshot.pixelScale : 1.0f;
}

void ViewTimeline::PostSelection(float x0, float y0, float x1, float y1) const
{
    const int64_t t0 = TimeAt(x0);
    const int64_t t1 = TimeAt(x1);
    const int32_t c0 = ContentYAt(y0);
    const int32_t c1 = ContentYAt(y1);
    // min and max order both ranges, so a drag in any direction gives the same selection.
    GetOwner()->PostAction(
        std::make_unique<ActionTimelineSelect>(std::min(t0, t1), std::max(t0, t1), std::min(c0, c1), std::max(c0, c1)));
}

void ViewTimeline::PostZoom(float x, float factor) const
{
    // The pivot is a fraction of the width: x 125 of 500 gives 0.25.
    GetOwner()->PostAction(std::make_unique<ZoomTimeline>(ZoomTimeline::Amount(factor), x / float(GetWidth())));
}

void ViewTimeline::HandlePan(WidgetEventPan::Phase phase, float x, float y)
{
    const StateSnapshot& snapshot = GetSnapshot();
    const int64_t span = snapshot.timeline->span;
    switch(phase)
    {
        case WidgetEventPan::Phase::Start:
            // Clears any earlier anchor before recording the pointer's y, time and scroll.
            m_pan = PanAnchor{};
            m_pan.panning = true;
            m_pan.y = y;
            m_pan.time = TimeAt(x);
            m_pan.scroll = snapshot.session->metrics->scroll;
            break;
        case WidgetEventPan::Phase::Move:
        {
            // A Move without a preceding Start, as after the widgets are reinstalled, posts
            // nothing.
            if(!m_pan.panning)
            {
                break;
            }
            // The anchored time stays under the pointer: it lies (1 - x / W) of the span before the new end.
            const int64_t endTime =
                SaturatingAdd(m_pan.time, TruncateToTime((1.0f - x / float(GetWidth())) * float(span)));
            // Dragging down lowers the scroll: 30 pixels at scale 2 subtract 15.
            const int64_t scroll = int64_t(m_pan.scroll) - int64_t(TruncateToPixels((y - m_pan.y) / GetEventScale()));
            GetOwner()->PostAction(std::make_unique<PanTimeline>(
                endTime, int32_t(std::clamp<int64_t>(scroll, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()))));
            break;
        }
        case WidgetEventPan::Phase::End:
            m_pan.panning = false;
            break;
        default:
            break;
    }
}

void ViewTimeline::Render(PassProcessorGfx& processor, FrameData& /*frameData*/)
{
    FlightRecorder& recorder = FlightRecorder::GetProcessRecorder();
    recorder.Record("Rendering Timeline");
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    {
        Canvas2D canvas(processor);
        DrawDataBand(canvas, pass);
        DrawTimelineActivityRows(processor, canvas, GetSnapshot());
        DrawCounterRows(processor, GetSnapshot(), m_lineFade, GetPointerPosition());
        recorder.Record("Rendering TimeBar");
        // Drawn after the rows, so the bar covers them along the top.
        DrawTimeBar(canvas, pass);
    }
    m_flowsAndMarkers.Draw(processor, GetSnapshot(), m_flowCurve, GetPointerPosition());
    recorder.Record("Rendering Widgets");
    DrawWidgets(processor);
}

void ViewTimeline::DrawDataBand(Canvas2D& canvas, const PassProcessorGfx::Rectangle& pass) const
{
    const StateSnapshot& snapshot = GetSnapshot();
    const ProfilerDataReader& reader = snapshot.reader;
    // Earliest after latest means the reader holds no data yet.
    if(reader.GetEarliestTime() > reader.GetLatestTime())
    {
        return; // no data yet
    }
    const float width = float(pass.x1 - pass.x0);
    const std::optional<float> begin = TimeToX(reader.GetEarliestTime(), snapshot.visibleSpan, width);
    const std::optional<float> end = TimeToX(reader.GetLatestTime(), snapshot.visibleSpan, width);
    if(!begin || !end)
    {
        return; // an empty visible span maps no time
    }
    // floor and ceil widen the band to whole pixels. The clamp keeps far edges one pixel past the
    // pass, so a begin at -5,000 becomes -1.
    const float left = std::clamp(std::floor(*begin), -kBandMargin, width + kBandMargin);
    const float right = std::clamp(std::ceil(*end), -kBandMargin, width + kBandMargin);
    // Both edges clamped onto the same side, such as width + 1, leave nothing to fill.
    if(right <= left)
    {
        return;
    }
    canvas.color = StateTheme::ToRGBA(StateTheme::GetLayerColour(0), 1.0f);
    const Canvas2D::Rectangle band{left, 0.0f, right, float(pass.y1 - pass.y0)};
    canvas.FillRectangles(std::span(&band, 1));
}

void ViewTimeline::DrawTimeBar(Canvas2D& canvas, const PassProcessorGfx::Rectangle& pass) const
{
    const float scale = GetSnapshot().pixelScale;
    // For example, a theme height of 20 at scale 1.5 gives 30, capped at the pass height.
    const int32_t height = std::min(pass.y1 - pass.y0, TruncateToPixels(float(StateTheme::GetTimebarHeight()) * scale));
    if(height <= 0)
    {
        return;
    }
    const PassProcessorGfx::Rectangle bar{0, 0, pass.x1 - pass.x0, height};
    canvas.color = StateTheme::ToRGBA(StateTheme::GetLayerColour(1), 1.0f);
    const Canvas2D::Rectangle fill{float(bar.x0), float(bar.y0), float(bar.x1), float(bar.y1)};
    canvas.FillRectangles(std::span(&fill, 1));
    DrawTimeBarTicks(canvas, bar);
}

void ViewTimeline::DrawTimeBarTicks(Canvas2D& canvas, const PassProcessorGfx::Rectangle& bar) const
{
    const StateSnapshot& snapshot = GetSnapshot();
    // The state's span and the session's width choose the step, and the visible span places the
    // ticks.
    const std::vector<TimeBarTicks::Tick> ticks = TimeBarTicks::Compute(
        snapshot.timeline->span, snapshot.session->timelineWidth, snapshot.visibleSpan, float(bar.x1 - bar.x0));
    if(ticks.empty())
    {
        return;
    }
    (void)canvas.SetFontSize(int32_t(int64_t(snapshot.pixelScale * kLabelFontSize)));
    const uint32_t primary = StateTheme::GetPrimaryColour();
    // A 30-pixel bar puts the tick tops at 30 - 21 = 9.
    const float top = float(bar.y1 - TruncateToPixels(float(bar.y1 - bar.y0) * kTickHeight));
    for(const TimeBarTicks::Tick& tick : ticks)
    {
        canvas.color = StateTheme::ToRGBA(primary, tick.alpha);
        // Added in 64 bits, since tick.x can reach ±2^30.
        const float x = float(int64_t(tick.x) + bar.x0);
        const Canvas2D::Rectangle line{x, top, x + 1.0f, float(bar.y1)};
        canvas.FillRectangles(std::span(&line, 1));
        (void)canvas.DrawText(tick.label, x - kLabelOffsetX, float(bar.y1) - kLabelOffsetY, 0.0f,
                              TextAnchor::BottomRight, TextJustify::Left);
    }
}

} // namespace orle
