/*
 * Implements the hot-path view. From each snapshot it builds a widget set and a selector layout.
 * Pointer input goes to the selector first and then to the base view's widgets, widget events
 * become hot-path actions, and Render draws the background, rows, selector and widgets in that
 * order. ConsumeState reinstalls widgets only when the pause-and-tool key changes. LayOutSelector
 * runs in ConsumeState and again in Render with the pass size. Row drawing walks the metric rows
 * from the scroll offset and scopes each channel row's viewport, where the row shows either the
 * flame graph or a Loading or Updating banner.
 */
#include "Views/HotPath/ViewHotPath.h"

#include "Core/FlightRecorder.h"
#include "Data/Store/HotPath.h"
#include "Draw2D/Canvas2D.h"
#include "FrameGraph/PassProcessorGfx.h"
#include "FrameGraph/ViewportScope.h"
#include "State/ActionHotPathSelect.h"
#include "State/HotPathSpan.h"
#include "State/PanHotPath.h"
#include "State/StateTheme.h"
#include "State/ZoomHotPath.h"
#include "Views/HotPath/HotPathRowDrawing.h"
#include "Views/HotPath/ProgressSpinner.h"
#include "Views/ViewTimeline.h"
#include "Views/Widgets/NavigationWidgets.h"
#include "Views/Widgets/WidgetBoxSelect.h"
#include "Views/Widgets/WidgetEventBoxSelect.h"
#include "Views/Widgets/WidgetEventPan.h"
#include "Views/Widgets/WidgetEventZoom.h"
#include "Views/Widgets/WidgetPan.h"
#include "Views/Widgets/WidgetZoom.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

namespace orle
{

namespace
{

// The theme colour with the alpha it carries itself.
std::array<float, 4> WithOwnAlpha(uint32_t argb)
{
    // The alpha is the top byte of the ARGB value; for example, 0x80 gives 128/255, about 0.5.
    return StateTheme::ToRGBA(argb, float((argb >> 24) & 0xFFu) / 255.0f);
}

// The time at view x on the window [start, end] of a view width pixels wide.
int64_t TimeAtX(float x, float width, int64_t start, int64_t end)
{
    // This is a linear mapping: x = 250 on a 1000 px view over [0, 4000] gives 1000.
    return start + int64_t(x / width * float(end - start));
}

// The channel's root in the hot path; none without a hot path or when it was not built for the channel.
std::optional<uint64_t> FindRoot(const HotPath* hotPath, uint16_t channelId)
{
    if(hotPath == nullptr)
    {
        return std::nullopt;
    }
    const auto root = hotPath->GetRoots().find(channelId);
    // A channel with no root yields nullopt, and its row then shows Loading.
    return root != hotPath->GetRoots().end() ? std::optional<uint64_t>(root->second) : std::nullopt;
}

} // namespace

ViewHotPath::ViewHotPath(EventSink* owner)
    : VtView(owner)
    , m_selector(owner)
{
    // Around the drawn content the same darkened Layer0 as the timeline's.
    SetClearColour(ViewTimeline::MakeClearColour(StateTheme::GetLayerColour(0)));
}

ViewHotPath::~ViewHotPath() = default;

void ViewHotPath::ConsumeState(const StateSnapshot& snapshot)
{
    VtView::ConsumeState(snapshot);
    const StateSnapshot& own = GetSnapshot();
    WidgetKey key;
    // Without a timeline, or while it is live, the key stays empty, and installing it clears the
    // widgets.
    if(own.timeline && own.timeline->paused)
    {
        // Without a session the select tool is used.
        key = own.session ? int32_t(own.session->activeWidget) : int32_t(WidgetKind::Select);
    }
    // Widgets are rebuilt only when the key changes, and InstallWidgets also resets m_panning.
    if(key != m_widgetKey)
    {
        InstallWidgets(key);
        m_widgetKey = key;
    }
    // The layout is redone for every snapshot, so the input handled next in the frame is tested
    // against rectangles for the new snapshot.
    LayOutSelector(GetWidth(), GetHeight());
}

void ViewHotPath::InstallWidgets(const WidgetKey& key)
{
    ClearWidgets();
    // A pan anchor belongs to the widgets being cleared, so it is dropped with them.
    m_panning = false;
    if(!key.has_value())
    {
        return;
    }
    const WidgetKind tool = WidgetKind(*key);
    switch(tool)
    {
        case WidgetKind::Select:
            AddWidget(std::make_unique<WidgetBoxSelect>(*this, WithOwnAlpha(StateTheme::GetPrimaryColour()),
                                                        WidgetBoxSelect::Mode::Instant));
            break;
        case WidgetKind::Pan:
        // Pan and zoom add no tool widget of their own; the navigation widgets below are given the
        // tool.
        case WidgetKind::Zoom:
            break;
        case WidgetKind::Measure:
        default:
            // Measuring needs a time axis the hot path does not have; an unknown tool installs nothing either.
            return;
    }
    AddNavigationWidgets(*this, tool);
}

void ViewHotPath::OnButtonPressed(int32_t button, const InputState& state)
{
    // Only the left button can start a selector drag. A hit consumes the press, so the widgets
    // never see it.
    if(button == InputState::kButtonLeft && m_selector.HandleButtonPressed(state.pointerX, state.pointerY))
    {
        return;
    }
    VtView::OnButtonPressed(button, state);
}

void ViewHotPath::OnPointerMoved(const PointerDelta& delta, const InputState& state)
{
    // This is called for every move. The selector updates hover states even when it returns false,
    // and only a drag consumes the move.
    if(m_selector.HandlePointerMoved(state.pointerX, state.pointerY))
    {
        return;
    }
    VtView::OnPointerMoved(delta, state);
}

void ViewHotPath::OnButtonReleased(int32_t button, const InputState& state)
{
    // Only a release that ends a selector drag is consumed; other releases reach the widgets.
    if(button == InputState::kButtonLeft && m_selector.HandleButtonReleased(state.pointerX, state.pointerY))
    {
        return;
    }
    VtView::OnButtonReleased(button, state);
}

void ViewHotPath::HandleWidgetEvent(const Event& event, const InputState& /*state*/)
{
    const StateSnapshot& snapshot = GetSnapshot();
    const float width = float(GetWidth());
    // Every gesture maps through the hot path's window and the view width, so without them nothing
    // is posted.
    if(!snapshot.hotPath || !snapshot.hotPath->hotPath || width <= 0.0f || GetOwner() == nullptr)
    {
        return;
    }
    const int64_t windowStart = snapshot.hotPath->windowStart;
    const int64_t windowEnd = snapshot.hotPath->windowEnd;
    const int32_t scroll = snapshot.session ? snapshot.session->metrics->scroll : 0;
    const float scale = GetPixelScale();

    if(const auto* box = dynamic_cast<const WidgetEventBoxSelect*>(&event))
    {
        // Only the press point counts: the select tool is instant here.
        const int64_t time = TimeAtX(box->x0, width, windowStart, windowEnd);
        // Output pixels are divided by scale, then moved onto the rows' axis by adding scroll and
        // removing the timebar. For example, scale 2, y0 = 100, scroll 40 and timebar 30 give 40 +
        // 50 - 30 = 60.
        const int32_t y = scroll + int32_t(box->y0 / scale) - StateTheme::GetTimebarHeight();
        GetOwner()->PostAction(std::make_unique<ActionHotPathSelect>(time, y));
    }
    else if(const auto* zoom = dynamic_cast<const WidgetEventZoom*>(&event))
    {
        // The zoom is anchored at the pointer's x as a fraction of the view width, from 0 at the
        // left edge to 1 at the right.
        GetOwner()->PostAction(std::make_unique<ZoomHotPath>(ZoomHotPath::Amount(zoom->factor), zoom->x / width));
    }
    else if(const auto* pan = dynamic_cast<const WidgetEventPan*>(&event))
    {
        switch(pan->phase)
        {
            case WidgetEventPan::Phase::Start:
                m_panning = true;
                m_panAnchorY = pan->y;
                // The time under the press is fixed for the whole drag, measured on the window as
                // it was at the start.
                m_panAnchorTime = TimeAtX(pan->x, width, windowStart, windowEnd);
                m_panAnchorScroll = scroll;
                break;
            case WidgetEventPan::Phase::Move:
                if(m_panning)
                {
                    // The time grabbed at the press stays under the pointer; the rows follow the pointer's height.
                    const int64_t end =
                        m_panAnchorTime + int64_t((1.0f - pan->x / width) * float(windowEnd - windowStart));
                    // Dragging down lowers the scroll: 20 px at scale 2 gives the anchor scroll
                    // minus 10.
                    const int32_t rows = m_panAnchorScroll - int32_t((pan->y - m_panAnchorY) / scale);
                    GetOwner()->PostAction(std::make_unique<PanHotPath>(end, rows));
                }
                break;
            case WidgetEventPan::Phase::End:
                m_panning = false;
                break;
        }
    }
}

float ViewHotPath::GetPixelScale() const
{
    const StateSnapshot& snapshot = GetSnapshot();
    // Before the snapshot is render-ready, or with a non-positive scale, 1 is used, so divisions
    // by the scale stay finite.
    return snapshot.renderReady && snapshot.pixelScale > 0.0f ? snapshot.pixelScale : 1.0f;
}

void ViewHotPath::LayOutSelector(int32_t width, int32_t height)
{
    const StateSnapshot& snapshot = GetSnapshot();
    // The strip is the timebar height in pixels, limited to the view's height. The max below keeps
    // a negative height out of the strip.
    const int32_t stripHeight = std::min(height, int32_t(float(StateTheme::GetTimebarHeight()) * GetPixelScale()));
    m_selector.SetStrip({0, 0, width, std::max(stripHeight, 0)});
    m_selector.SetRange({snapshot.reader.GetEarliestTime(), snapshot.reader.GetLatestTime()});
    // Without a hot-path span, the selector gets a default Timespan as its window.
    m_selector.SetWindow(FindHotPathSpan(snapshot).value_or(Timespan{}));
    m_selector.UpdateLayout();
}

void ViewHotPath::Render(PassProcessorGfx& processor, FrameData& /*frameData*/)
{
    FlightRecorder::GetProcessRecorder().Record("Rendering HotPath");
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    {
        Canvas2D canvas(processor);
        canvas.color = StateTheme::ToRGBA(StateTheme::GetLayerColour(0), 1.0f);
        // The rectangle is in viewport-relative pixels, covering the whole pass.
        const Canvas2D::Rectangle whole{0.0f, 0.0f, float(pass.x1 - pass.x0), float(pass.y1 - pass.y0)};
        canvas.FillRectangles(std::span(&whole, 1));
    }
    DrawRows(processor);

    FlightRecorder::GetProcessRecorder().Record("Rendering TimespanSelector");
    // The layout is redone with the pass size, which may differ from the size ConsumeState used,
    // so the strip matches what is drawn.
    LayOutSelector(pass.x1 - pass.x0, pass.y1 - pass.y0);
    m_selector.Draw(processor);

    FlightRecorder::GetProcessRecorder().Record("Rendering Widgets");
    // Widgets are drawn last, on top of the rows and the strip.
    DrawWidgets(processor);
}

void ViewHotPath::DrawRows(PassProcessorGfx& processor)
{
    const StateSnapshot& snapshot = GetSnapshot();
    if(!snapshot.session || !snapshot.session->metrics)
    {
        return;
    }
    const PassProcessorGfx::Rectangle pass = processor.GetViewport();
    const int32_t passWidth = pass.x1 - pass.x0;
    const int32_t passHeight = pass.y1 - pass.y0;
    const float scale = GetPixelScale();
    const int32_t timebarHeight = StateTheme::GetTimebarHeight();
    // This is the same strip height LayOutSelector computes, so the Updating banner can stay clear
    // of the strip.
    const int32_t stripHeight = std::min(passHeight, int32_t(float(timebarHeight) * scale));
    const MetricsState& metrics = *snapshot.session->metrics;

    Canvas2D separators(processor);
    separators.color = StateTheme::ToRGBA(StateTheme::GetLayerColour(1), 1.0f);
    // top counts unscaled units from the timebar's bottom, less the scroll. It is accumulated as
    // int64 and scaled row by row.
    int64_t top = int64_t(timebarHeight) - metrics.scroll;
    for(const Metric& row : metrics.rows)
    {
        const int32_t rowTop = int32_t(float(top) * scale);
        const int32_t rowHeight = int32_t(float(row.height) * scale);
        const int32_t rowBottom = rowTop + rowHeight;
        top += row.height;
        // Rows wholly outside the pass are skipped, after top has already moved past them.
        if(passWidth <= 0 || rowTop >= passHeight || rowBottom <= 0)
        {
            continue;
        }
        if(const uint16_t* channelId = row.GetChannelId())
        {
            // The viewport leaves out the row's last line, where the separator goes. A row of zero
            // height gets an empty viewport.
            ViewportScope scope(processor, {0, rowTop, passWidth, rowTop + std::max(rowHeight - 1, 0)});
            DrawChannelRow(processor, *channelId, rowTop, stripHeight);
        }
        // The separator is drawn on the row's last pixel line, for rows with or without a channel.
        const Canvas2D::Segment separator{{0.0f, float(rowBottom - 1)}, {float(passWidth), float(rowBottom - 1)}};
        separators.DrawLines(std::span(&separator, 1));
    }
}

void ViewHotPath::DrawChannelRow(PassProcessorGfx& processor, uint16_t channelId, int32_t rowTop, int32_t stripHeight)
{
    const StateSnapshot& snapshot = GetSnapshot();
    const HotPath* hotPath = snapshot.hotPath ? snapshot.hotPath->hotPath.get() : nullptr;
    const std::optional<uint64_t> root = FindRoot(hotPath, channelId);
    if(!root.has_value())
    {
        // A Loading banner is not offset below the strip.
        DrawBanner(processor, Banner::Loading, 0);
        return;
    }

    FlightRecorder::GetProcessRecorder().Record("Rendering ActivityChannel");
    const HotPathRowDrawing drawing(*hotPath, *root, {snapshot.hotPath->windowStart, snapshot.hotPath->windowEnd});
    drawing.DrawActivities(processor, snapshot);
    drawing.DrawLabels(processor, snapshot);

    const std::optional<Timespan> selectorWindow = FindHotPathSpan(snapshot);
    // Updating shows when the selector's window differs from the span the tree was built for. The
    // old tree's bars stay underneath.
    if(selectorWindow.has_value() && *selectorWindow != hotPath->GetSpan())
    {
        // Kept clear of the selector strip where the row runs under it.
        DrawBanner(processor, Banner::Updating, std::max(stripHeight - rowTop, 0));
    }
}

void ViewHotPath::DrawBanner(PassProcessorGfx& processor, Banner banner, int32_t underStrip)
{
    // The viewport here is the row scope set in DrawRows, so all coordinates are row-relative.
    const PassProcessorGfx::Rectangle row = processor.GetViewport();
    const float rowWidth = float(row.x1 - row.x0);
    const float rowHeight = float(row.y1 - row.y0);
    // j is the output scale; the offsets below are multiples of it.
    const float j = processor.GetOutputScale();
    const float under = float(underStrip);

    Canvas2D canvas(processor);
    canvas.color = StateTheme::ToRGBA(StateTheme::GetSecondaryColour(), 1.0f);
    // Without a font manager the size cannot be set, and the text is not drawn; the spinner still is.
    if(banner == Banner::Loading)
    {
        // A 60 j cell right of the row's centre, inset by 8 j, beside the text that ends at the centre.
        const float x = rowWidth / 2.0f;
        const float y = rowHeight / 2.0f;
        // At j = 1 the spinner spans from the centre + 8 to the centre + 52, and 22 above and
        // below the centre line.
        DrawProgressSpinner(processor, {x + 8.0f * j, y - 22.0f * j, x + 52.0f * j, y + 22.0f * j});
        (void)canvas.SetFontSize(int32_t(30.0f * j));
        canvas.DrawText("Loading...", x, y, 0.0f, TextAnchor::CenterRight);
    }
    else
    {
        // A 30 j cell at the row's top right corner, inset by 4 j, after the text.
        DrawProgressSpinner(processor,
                            {rowWidth - 26.0f * j, under + 4.0f * j, rowWidth - 4.0f * j, under + 26.0f * j});
        (void)canvas.SetFontSize(int32_t(15.0f * j));
        // The text ends 30 j from the right edge, 4 j left of the spinner, which starts 26 j from
        // the right edge.
        canvas.DrawText("Updating...", rowWidth - 30.0f * j, under + 15.0f * j, 0.0f, TextAnchor::CenterRight);
    }
}

} // namespace orle
