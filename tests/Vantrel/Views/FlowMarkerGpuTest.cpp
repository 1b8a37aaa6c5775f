#include "../../orle-gfx/Core/FileTestSupport.h"
#include "../../orle-gfx/Draw2D/Draw2DGpuTestSupport.h"
#include "../State/StateStoreSupport.h"
#include "../State/StateTestSupport.h"
#include "ShippedShaders.h"
#include "ViewGpuTestSupport.h"
#include "ViewsTestSupport.h"

#include "App/EventSink.h"
#include "Data/Store/DataRequest.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Shaders/ShaderManager.h"
#include "State/Action.h"
#include "State/MakeWritable.h"
#include "State/Metric.h"
#include "State/TimelineSelectionState.h"
#include "Support/VulkanShim.h"
#include "Views/ViewTimeline.h"
#include "Views/WidgetViewPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orle::views_test
{
namespace
{

using draw2d_test::IsNear;
using framegraph_test::OffscreenReadBack;

// 96 pixels per second over the visible 90 s to 100 s.
constexpr uint32_t kWidth = 960;
constexpr uint32_t kHeight = 160;
constexpr int64_t kSecond = 1'000'000'000;
constexpr uint32_t kBarPx = 24; // the default time bar height at scale 1
constexpr uint32_t kMarker = OffscreenReadBack::PackRGBA8(255, 255, 0, 255);
constexpr uint32_t kTooltip = OffscreenReadBack::PackRGBA8(0x80, 0x20, 0x20, 255);
// The flows' red and green: the primary yellow's bytes / 1.25, times the flow's intensity (at most 255).
constexpr uint32_t kFlowRed = 204;
constexpr uint32_t kDimmedFlowRed = 163;
constexpr uint32_t kSelectedFlowRed = 255;
// Two markers 15 px apart, between the ticks at 95 s (x 480) and 96 s (x 576): x(95.5 s) = 528, x(95.65625 s) = 543.
constexpr int64_t kEarlyMarker = 95'500'000'000;
constexpr int64_t kLateMarker = 95'656'250'000;
constexpr uint32_t kEarlyX = 528;
constexpr uint32_t kLateX = 543;
// A flow from channel 1 at 92 s (x 192) to channel 2 at 98 s (x 768). Rows of 48 logical pixels under the bar:
// channel 1 over [24, 72), its bottom lane's centre at 60; channel 2 over [72, 120), centre 108.
constexpr int64_t kFlowStart = 92 * kSecond;
constexpr int64_t kFlowEnd = 98 * kSecond;
constexpr uint32_t kSourceY = 60;
constexpr uint32_t kTargetY = 108;

class NullSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> /*event*/) override {}
    void PostAction(std::unique_ptr<Action> /*action*/) override {}
};

// Which overlays a frame shows.
struct Overlays
{
    bool flows = false;
    bool markers = false;
};

// The timeline view made by Create on the software GPU with validation, drawn by the widget-view pass into a
// 960 x 160 offscreen output, over a session of two channels with an activity across each row and two markers;
// each test adds the flows it draws.
//
// The rows, the time bar and the data band are drawn under the overlays, so every check compares a frame with its
// overlays against the same snapshot drawn with both overlays switched off (the reference): a pixel the overlays
// left alone reads the same in both, whatever the rows drew there.
class FlowMarkerGpuTest : public ViewGpuTest
{
protected:
    FlowMarkerGpuTest()
        : ViewGpuTest(
              kWidth, kHeight, 1.0f,
              {{"Layer0", 0xFF336699}, {"Layer1", 0xFF204060}, {"Layer9", 0xFF802020}, {"primaryColor", 0xFFFFFF00}})
    {
    }

    void SetUp() override
    {
        ViewGpuTest::SetUp();
        ASSERT_TRUE(views_test::AddShippedShaders(static_cast<ShaderManager&>(*Engine().GetShaderManager())));
        StartSession();
        m_view = ViewTimeline::Create(Engine(), &m_sink);
        ASSERT_NE(m_view, nullptr);
    }

    void TearDown() override
    {
        m_view.reset();
        ViewGpuTest::TearDown();
    }

    // A new session store holding the two channels' activities and the two markers, without flows.
    void StartSession()
    {
        m_store = std::make_unique<state_test::StateStore>();
        ASSERT_TRUE(m_store->IsValid());
        m_store->Activity(1, 90'500'000'000, 99'500'000'000, "one");
        m_store->Activity(2, 90'500'000'000, 99'500'000'000, "two");
        m_store->WriteQueued();
        m_store->Get().AddMarker(kEarlyMarker, "an early marker with a long text");
        m_store->Get().AddMarker(kLateMarker, "late");
    }

    // A paused session at scale 1 showing 90 s to 100 s with a row for each of channelIds.
    [[nodiscard]] StateSnapshot MakeSnapshot(const std::vector<uint16_t>& channelIds, Overlays overlays)
    {
        StateSnapshot snapshot;
        snapshot.timeline->paused = true;
        snapshot.timeline->endTime = 100 * kSecond;
        snapshot.timeline->span = 10 * kSecond;
        snapshot.timeline->flowsVisible = overlays.flows;
        snapshot.timeline->markersVisible = overlays.markers;
        snapshot.session->timelineWidth = int32_t(kWidth);
        snapshot.session->timelineHeight = int32_t(kHeight);
        for(const uint16_t channelId : channelIds)
        {
            snapshot.session->metrics->rows.push_back(Metric::ForChannel(int32_t(channelId), channelId, 48));
        }
        snapshot.visibleSpan = {90 * kSecond, 100 * kSecond};
        snapshot.pixelScale = 1.0f;
        snapshot.renderReady = true;
        DataRequest request;
        request.span = {90 * kSecond, 100 * kSecond};
        request.channelIds = {1, 2};
        request.markersWanted = true;
        snapshot.reader = m_store->Get().BuildReader(request);
        return snapshot;
    }

    // One frame of the view; its pixels, also saved as "<name>.png" with ORLE_TEST_IMAGE_DIR set.
    std::vector<uint8_t> Draw(const StateSnapshot& snapshot, const std::string& name)
    {
        m_view->ConsumeState(snapshot);
        return RenderView(*m_view, name);
    }

    // The frame of the snapshot with the overlays it asks for, and the same snapshot drawn without any
    // ("<name>Reference.png").
    struct Frames
    {
        std::vector<uint8_t> drawn;
        std::vector<uint8_t> reference;
    };
    Frames DrawWithReference(const StateSnapshot& snapshot, const std::string& name)
    {
        Frames frames;
        frames.drawn = Draw(snapshot, name);
        StateSnapshot bare = snapshot;
        MakeWritable(bare.timeline)->flowsVisible = false;
        MakeWritable(bare.timeline)->markersVisible = false;
        frames.reference = Draw(bare, name + "Reference");
        return frames;
    }

    [[nodiscard]] static uint32_t At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        return OffscreenReadBack::PixelAt(pixels, kWidth, x, y) & 0xFFFFFFu;
    }

    // Whether the overlays changed pixel (x, y).
    [[nodiscard]] static bool Changed(const Frames& frames, uint32_t x, uint32_t y)
    {
        return !IsNear(At(frames.drawn, x, y), At(frames.reference, x, y));
    }

    // Whether the overlays changed any pixel of the rectangle [x0, x1) x [y0, y1).
    [[nodiscard]] static bool Changed(const Frames& frames, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
    {
        for(uint32_t y = y0; y < y1; ++y)
        {
            for(uint32_t x = x0; x < x1; ++x)
            {
                if(Changed(frames, x, y))
                {
                    return true;
                }
            }
        }
        return false;
    }

    // The runs [first, last) of rows below the time bar in column x that the overlays changed.
    [[nodiscard]] static std::vector<std::pair<uint32_t, uint32_t>> ChangedRuns(const Frames& frames, uint32_t x)
    {
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for(uint32_t y = kBarPx + 1; y < kHeight; ++y)
        {
            if(!Changed(frames, x, y))
            {
                continue;
            }
            if(!runs.empty() && runs.back().second == y)
            {
                runs.back().second = y + 1;
            }
            else
            {
                runs.emplace_back(y, y + 1);
            }
        }
        return runs;
    }

    // The largest red of the pixels the overlays changed in column x: the flow's brightness where it crosses.
    [[nodiscard]] static uint32_t ChangedRed(const Frames& frames, uint32_t x)
    {
        uint32_t red = 0;
        for(uint32_t y = kBarPx + 1; y < kHeight; ++y)
        {
            if(Changed(frames, x, y))
            {
                red = std::max(red, At(frames.drawn, x, y) & 0xFFu);
            }
        }
        return red;
    }

    // A flow from channel 1's bottom lane at start to channel 2's at end.
    void AddFlow(int64_t start, int64_t end) { m_store->Get().AddFlow(1, start, 0, 2, end, 0); }

    std::unique_ptr<state_test::StateStore> m_store;
    NullSink m_sink;
    std::unique_ptr<ViewTimeline> m_view;
};

TEST_F(FlowMarkerGpuTest, AFlowIsDrawnBetweenItsLanesOnlyWhenBothEndsHaveARow)
{
    AddFlow(kFlowStart, kFlowEnd);
    struct Case
    {
        const char* name;
        std::vector<uint16_t> rows;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"FlowBothRows", {1, 2}, true},
        {"FlowRowsSwapped", {2, 1}, true},
        {"FlowSourceRowOnly", {1}, false},
        {"FlowTargetRowOnly", {2}, false},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const Frames frames = DrawWithReference(MakeSnapshot(test.rows, {.flows = true}), test.name);

        // Halfway along, the flow crosses column 480 between its ends' heights; nothing changes beyond its ends nor
        // in the time bar.
        EXPECT_EQ(Changed(frames, 478, kBarPx, 483, kHeight), test.drawn);
        EXPECT_FALSE(Changed(frames, 0, kBarPx, 188, kHeight));
        EXPECT_FALSE(Changed(frames, 772, kBarPx, kWidth, kHeight));
        EXPECT_FALSE(Changed(frames, 0, 0, kWidth, kBarPx));
    }

    // Both rows shown: the flow leaves channel 1's bottom lane (y 60) and reaches channel 2's (y 108), level at
    // either end.
    const Frames frames = DrawWithReference(MakeSnapshot({1, 2}, {.flows = true}), "FlowEnds");
    EXPECT_TRUE(Changed(frames, 192, kSourceY - 3, 200, kSourceY + 4));
    EXPECT_FALSE(Changed(frames, 192, kSourceY + 6, 200, kHeight));
    EXPECT_FALSE(Changed(frames, 192, kBarPx, 200, kSourceY - 5));
    EXPECT_TRUE(Changed(frames, 760, kTargetY - 3, 768, kTargetY + 4));
    EXPECT_FALSE(Changed(frames, 760, kBarPx, 768, kTargetY - 8));
}

TEST_F(FlowMarkerGpuTest, AFlowIsDrawnUnlessItEndsLeftOfTheViewOrStartsRightOfIt)
{
    struct Case
    {
        const char* name;
        int64_t start;
        int64_t end;
        std::optional<uint32_t> endX; // where a drawn flow ends; none when it is left out
    };
    const std::vector<Case> cases = {
        // x -480 to 288: it leaves the left edge and ends inside.
        {"FlowFromTheLeft", 85 * kSecond, 93 * kSecond, 288},
        // x 480 back to exactly 0.
        {"FlowEndingAtTheLeftEdge", 95 * kSecond, 90 * kSecond, 0},
        // x -960 to -9.6, rounded to -10.
        {"FlowEndingLeftOfTheView", 80 * kSecond, 89'900'000'000, std::nullopt},
        // x 960 (the right edge) back to 480; from 961 it starts right of the view and is left out, although it
        // would cross it: the culling looks at the ends, not at the curve.
        {"FlowFromTheRightEdge", 100 * kSecond, 95 * kSecond, 480},
        {"FlowStartingRightOfTheView", 100 * kSecond + 10'000'000, 95 * kSecond, std::nullopt},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        StartSession();
        AddFlow(test.start, test.end);
        const Frames frames = DrawWithReference(MakeSnapshot({1, 2}, {.flows = true}), test.name);

        EXPECT_EQ(Changed(frames, 0, kBarPx, kWidth, kHeight), test.endX.has_value());
        EXPECT_FALSE(Changed(frames, 0, 0, kWidth, kBarPx));
        if(test.endX)
        {
            // It reaches its end level with the target lane's centre.
            const uint32_t x = *test.endX;
            EXPECT_TRUE(Changed(frames, std::max(x, 3u) - 3, kTargetY - 3, x + 4, kTargetY + 4));
        }
    }
}

TEST_F(FlowMarkerGpuTest, ASelectionDimsOtherFlowsAndBrightensTheFlowsItCollectedFoundByTheirRecordsValue)
{
    // A flow 48 px long, so 3 px wide: every pixel it lights is fully covered and shows its colour unshaded.
    constexpr int64_t kStart = 95 * kSecond;
    constexpr int64_t kEnd = 95'500'000'000;
    AddFlow(kStart, kEnd);
    // The selection keeps copies of the records; these are made apart from the store's (other reserved bytes), so
    // only a match by value finds them.
    const FlowRecord same{kStart, 1, 0, 0xAB, kEnd, 2, 0, 0xCD};
    const FlowRecord other{kStart, 1, 0, 0, kEnd + 1, 2, 0, 0};
    struct Case
    {
        const char* name;
        std::vector<std::vector<FlowRecord>> rows; // the flows each selected row collected
        uint32_t red;
    };
    const std::vector<Case> cases = {
        {"FlowNoSelection", {}, kFlowRed},
        {"FlowSelectionWithoutIt", {{other}, {}}, kDimmedFlowRed},
        {"FlowSelectionWithIt", {{other}, {other, same}}, kSelectedFlowRed},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        StateSnapshot snapshot = MakeSnapshot({1, 2}, {.flows = true});
        TimelineSelectionState& selection = *MakeWritable(snapshot.timelineSelection);
        for(const std::vector<FlowRecord>& flows : test.rows)
        {
            TimelineSelectionState::Entry& row =
                selection.FindOrAddEntry("row " + std::to_string(selection.rows.size()));
            row.occurrences = 1;
            row.flows.insert(flows.begin(), flows.end());
        }
        const Frames frames = DrawWithReference(snapshot, test.name);

        // In the middle of its run (x 504), in the primary yellow darkened by 0.25 times the intensity.
        EXPECT_EQ(ChangedRed(frames, 504), test.red);
        EXPECT_FALSE(Changed(frames, 0, kBarPx, 478, kHeight));
        EXPECT_FALSE(Changed(frames, 531, kBarPx, kWidth, kHeight));
        for(uint32_t y = kBarPx + 1; y < kHeight; ++y)
        {
            if(Changed(frames, 504, y))
            {
                const uint32_t pixel = At(frames.drawn, 504, y);
                EXPECT_EQ(pixel & 0xFFu, (pixel >> 8) & 0xFFu) << y; // as much green as red
                EXPECT_EQ(pixel >> 16, 0u) << y;                     // no blue
            }
        }
    }
}

TEST_F(FlowMarkerGpuTest, AMarkerHangsItsTriangleFromTheTimeBarOverALineThroughTheRows)
{
    const Frames frames = DrawWithReference(MakeSnapshot({1, 2}, {.markers = true}), "Markers");
    for(const uint32_t x : {kEarlyX, kLateX})
    {
        SCOPED_TRACE(x);
        // The triangle is 0.3 of the bar high (7.2 px) above the bar's bottom, its tip one pixel below the bar.
        EXPECT_TRUE(IsNear(At(frames.drawn, x, 20), kMarker & 0xFFFFFFu));
        EXPECT_TRUE(IsNear(At(frames.drawn, x, kBarPx), kMarker & 0xFFFFFFu));
        EXPECT_FALSE(Changed(frames, x - 1, 0, x + 2, 15));
        // The line runs from the bar's bottom to the pass's bottom, over the rows, their separators and the band.
        for(uint32_t y = kBarPx + 1; y < kHeight; ++y)
        {
            EXPECT_TRUE(IsNear(At(frames.drawn, x, y), kMarker & 0xFFFFFFu)) << y;
        }
    }
    // The triangles are about 7 px wide: nothing changes 6 px beside them, nor between the lines below the bar.
    EXPECT_FALSE(Changed(frames, kEarlyX - 6, 0, kEarlyX - 5, kBarPx));
    EXPECT_FALSE(Changed(frames, kEarlyX + 2, kBarPx + 2, kLateX - 1, kHeight));
    EXPECT_FALSE(Changed(frames, 0, 0, kEarlyX - 6, kHeight));
    EXPECT_FALSE(Changed(frames, kLateX + 6, 0, kWidth, kHeight));
}

TEST_F(FlowMarkerGpuTest, AnEmptyVisibleSpanDrawsNoFlowsMarkersNorTooltips)
{
    AddFlow(kFlowStart, kFlowEnd);
    for(const Timespan visible : {Timespan{100 * kSecond, 100 * kSecond}, Timespan{100 * kSecond, 90 * kSecond}})
    {
        SCOPED_TRACE(visible.end - visible.begin);
        StateSnapshot snapshot = MakeSnapshot({1, 2}, {.flows = true, .markers = true});
        snapshot.visibleSpan = visible;
        InputPlayer(*m_view).MoveTo(535.0f, 12.0f);
        const Frames frames = DrawWithReference(snapshot, "OverlaysEmptySpan");

        EXPECT_FALSE(Changed(frames, 0, 0, kWidth, kHeight));
    }
}

TEST_F(FlowMarkerGpuTest, TooltipsStackInTimeOrderWhileThePointerIsOnTheTimeBar)
{
    struct Case
    {
        const char* name;
        float pointerX;
        float pointerY;
        bool shown;
    };
    const std::vector<Case> cases = {
        // Between the markers: both are within 10 px of the pointer.
        {"TooltipsBarTop", 535.0f, 0.0f, true},
        {"TooltipsBarMiddle", 535.0f, 12.0f, true},
        {"TooltipsBarBottom", 535.0f, float(kBarPx), true},
        {"TooltipsBelowBar", 535.0f, float(kBarPx) + 1.0f, false},
        {"TooltipsFarFromMarkers", 300.0f, 12.0f, false},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        InputPlayer(*m_view).MoveTo(test.pointerX, test.pointerY);
        const Frames frames = DrawWithReference(MakeSnapshot({1, 2}, {.markers = true}), test.name);

        // Column 468 lies in the early marker's long box only; column 553 in both boxes.
        const std::vector<std::pair<uint32_t, uint32_t>> early = ChangedRuns(frames, kEarlyX - 60);
        const std::vector<std::pair<uint32_t, uint32_t>> both = ChangedRuns(frames, kLateX + 10);
        if(!test.shown)
        {
            EXPECT_TRUE(early.empty());
            EXPECT_TRUE(both.empty());
            // Only the markers themselves changed.
            EXPECT_FALSE(Changed(frames, 0, kBarPx + 1, kEarlyX - 1, kHeight));
            EXPECT_FALSE(Changed(frames, kLateX + 2, kBarPx + 1, kWidth, kHeight));
            continue;
        }
        ASSERT_EQ(early.size(), 1u);
        ASSERT_EQ(both.size(), 2u);
        // The early marker's box on top, its text 20 px below the bar (the box starts a margin above the glyphs'
        // top); the late one's below it.
        EXPECT_GE(early[0].first, kBarPx + 20 - 6);
        EXPECT_LE(early[0].first, kBarPx + 20);
        EXPECT_EQ(both[0], early[0]);
        EXPECT_GT(both[1].first, early[0].second);
        EXPECT_TRUE(IsNear(At(frames.drawn, kEarlyX - 60, early[0].first + 1), kTooltip & 0xFFFFFFu));
        EXPECT_TRUE(IsNear(At(frames.drawn, kLateX + 10, both[1].second - 2), kTooltip & 0xFFFFFFu));
        // Nothing beside the long box changes below the bar, left of it.
        EXPECT_FALSE(Changed(frames, 0, kBarPx + 1, 300, kHeight));
    }
}

TEST_F(FlowMarkerGpuTest, WithoutAFontManagerTheMarkersShowWithoutTooltips)
{
    VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
    InputPlayer(*m_view).MoveTo(535.0f, 12.0f);
    const Frames frames = DrawWithReference(MakeSnapshot({1, 2}, {.markers = true}), "TooltipsWithoutFonts");

    EXPECT_TRUE(IsNear(At(frames.drawn, kEarlyX, 20), kMarker & 0xFFFFFFu));
    EXPECT_TRUE(IsNear(At(frames.drawn, kLateX, 20), kMarker & 0xFFFFFFu));
    EXPECT_TRUE(ChangedRuns(frames, kEarlyX - 60).empty());
    EXPECT_TRUE(ChangedRuns(frames, kLateX + 10).empty());
}

// Not a check: the picture of a frame with both overlays and the stacked tooltips, with a selection that brightens
// one flow and dims the other ("FlowsMarkersTooltips.png" with ORLE_TEST_IMAGE_DIR set), for a person to look at.
TEST_F(FlowMarkerGpuTest, AFrameWithFlowsMarkersAndTooltipsIsDrawnWithoutValidationMessages)
{
    AddFlow(kFlowStart, kFlowEnd);
    AddFlow(91 * kSecond, 94 * kSecond);
    m_store->Get().AddFlow(2, 96 * kSecond, 0, 1, 93 * kSecond, 0);
    StateSnapshot snapshot = MakeSnapshot({1, 2}, {.flows = true, .markers = true});
    TimelineSelectionState::Entry& row = MakeWritable(snapshot.timelineSelection)->FindOrAddEntry("one");
    row.occurrences = 1;
    row.flows.insert(FlowRecord{kFlowStart, 1, 0, 0, kFlowEnd, 2, 0, 0});
    InputPlayer(*m_view).MoveTo(535.0f, 12.0f);
    const Frames frames = DrawWithReference(snapshot, "FlowsMarkersTooltips");

    // Past the tooltips only the selected flow crosses column 700 and only a dimmed one column 150: the selected
    // one at 1.3 / 0.8 of the other's brightness where both light a pixel alike.
    EXPECT_GT(ChangedRed(frames, 700), ChangedRed(frames, 150));
    EXPECT_TRUE(IsNear(At(frames.drawn, kEarlyX, 20), kMarker & 0xFFFFFFu));
    EXPECT_TRUE(IsNear(At(frames.drawn, kEarlyX - 60, kBarPx + 20), kTooltip & 0xFFFFFFu));
}

} // namespace
} // namespace orle::views_test
