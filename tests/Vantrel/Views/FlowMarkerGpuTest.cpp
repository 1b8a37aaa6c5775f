#include "../../orle-gfx/Core/FileTestSupport.h"
#include "../../orle-gfx/Draw2D/Draw2DGpuTestSupport.h"
#include "../State/StateStoreSupport.h"
#include "../State/StateTestSupport.h"
#include "ViewsTestSupport.h"

#include "App/EventSink.h"
#include "Data/Store/DataRequest.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Shaders/ShaderBinDirectory.h"
#include "Shaders/ShaderManager.h"
#include "State/Action.h"
#include "State/Metric.h"
#include "Support/VulkanShim.h"
#include "Views/ViewTimeline.h"
#include "Views/WidgetViewPass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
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
constexpr GfxOutputID kOutput{0, 1};
constexpr int64_t kSecond = 1'000'000'000;
constexpr uint32_t kBarPx = 24; // the default time bar height at scale 1
constexpr uint32_t kBand = OffscreenReadBack::PackRGBA8(0x33, 0x66, 0x99, 255);
constexpr uint32_t kBar = OffscreenReadBack::PackRGBA8(0x20, 0x40, 0x60, 255);
constexpr uint32_t kMarker = OffscreenReadBack::PackRGBA8(255, 255, 0, 255);
constexpr uint32_t kTooltip = OffscreenReadBack::PackRGBA8(0x80, 0x20, 0x20, 255);
// Two markers 15 px apart, between the ticks at 95 s (x 480) and 96 s (x 576): x(95.5 s) = 528, x(95.65625 s) = 543.
constexpr int64_t kEarlyMarker = 95'500'000'000;
constexpr int64_t kLateMarker = 95'656'250'000;
constexpr uint32_t kEarlyX = 528;
constexpr uint32_t kLateX = 543;
// A flow from channel 1 at 92 s (x 192) to channel 2 at 98 s (x 768). Rows of 48 logical pixels under the bar:
// channel 1 over [24, 72), its bottom lane's centre at 60; channel 2 over [72, 120), centre 108.
constexpr int64_t kFlowStart = 92 * kSecond;
constexpr int64_t kFlowEnd = 98 * kSecond;

class NullSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> /*event*/) override {}
    void PostAction(std::unique_ptr<Action> /*action*/) override {}
};

// The timeline view made by Create on the software GPU with validation, drawn by the widget-view pass into a
// 960 x 160 offscreen output, over a session of two channels, one flow between them and two markers.
class FlowMarkerGpuTest : public framegraph_test::FrameGraphGpuTest
{
protected:
    void SetUp() override
    {
        FrameGraphGpuTest::SetUp();
        auto& shaders = static_cast<ShaderManager&>(*Engine().GetShaderManager());
        ASSERT_NE(shaders.AddShaderBin(std::make_unique<ShaderBinEmbeddedGfx>()), nullptr);
        const File folder{std::string(VANTREL_SHIPPED_SHADER_FOLDER)};
        ASSERT_NE(shaders.AddShaderBin(std::make_unique<ShaderBinDirectory>(folder, GetShaderProgramsFile(folder))),
                  nullptr);
        m_output = &AddOutput(kWidth, kHeight);
        m_fonts = std::make_unique<FontManager>(Engine().GetTransferManager(), std::vector<String>{});
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), m_fonts.get());
        m_pass.SetOutput(kOutput);
        ASSERT_TRUE(m_store.IsValid());
        m_store.Activity(1, 90'500'000'000, 99'500'000'000, "one");
        m_store.Activity(2, 90'500'000'000, 99'500'000'000, "two");
        m_store.WriteQueued();
        m_store.Get().AddFlow(1, kFlowStart, 0, 2, kFlowEnd, 0);
        m_store.Get().AddMarker(kEarlyMarker, "an early marker with a long text");
        m_store.Get().AddMarker(kLateMarker, "late");
        m_view = ViewTimeline::Create(Engine(), &m_sink);
        ASSERT_NE(m_view, nullptr);
    }

    void TearDown() override
    {
        m_view.reset();
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
        m_fonts.reset();
        FrameGraphGpuTest::TearDown();
    }

    // A paused session at scale 1 showing 90 s to 100 s with a row for each of channelIds.
    [[nodiscard]] StateSnapshot MakeSnapshot(const std::vector<uint16_t>& channelIds, bool flows, bool markers)
    {
        StateSnapshot snapshot;
        snapshot.timeline->paused = true;
        snapshot.timeline->endTime = 100 * kSecond;
        snapshot.timeline->span = 10 * kSecond;
        snapshot.timeline->flowsVisible = flows;
        snapshot.timeline->markersVisible = markers;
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
        snapshot.reader = m_store.Get().BuildReader(request);
        return snapshot;
    }

    // One frame of the view through the pass; its pixels, also saved as "<name>.png" with ORLE_TEST_IMAGE_DIR set.
    std::vector<uint8_t> Draw(const StateSnapshot& snapshot, const std::string& name)
    {
        m_view->ConsumeState(snapshot);
        bool added = false;
        EXPECT_TRUE(RunFrame([&](FrameGraphBuilder& builder, FrameData& frameData)
                             { added = m_pass.AddToFrame(builder, frameData, *m_view); }));
        EXPECT_TRUE(added);
        std::vector<uint8_t> pixels =
            OffscreenReadBack::ReadRGBA8(*m_output).value_or(std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
        EXPECT_TRUE(image_test::SaveTestImage(name, kWidth, kHeight, pixels)) << name;
        return pixels;
    }

    [[nodiscard]] static uint32_t At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        return OffscreenReadBack::PixelAt(pixels, kWidth, x, y) & 0xFFFFFFu;
    }

    // Whether any pixel of the rectangle [x0, x1) x [y0, y1) differs from colour.
    [[nodiscard]] static bool HasInk(const std::vector<uint8_t>& pixels, uint32_t x0, uint32_t y0, uint32_t x1,
                                     uint32_t y1, uint32_t colour)
    {
        for(uint32_t y = y0; y < y1; ++y)
        {
            for(uint32_t x = x0; x < x1; ++x)
            {
                if(!IsNear(At(pixels, x, y), colour & 0xFFFFFFu))
                {
                    return true;
                }
            }
        }
        return false;
    }

    // The runs [first, last) of rows below the time bar in column x that differ from the data band.
    [[nodiscard]] static std::vector<std::pair<uint32_t, uint32_t>> InkRuns(const std::vector<uint8_t>& pixels,
                                                                            uint32_t x)
    {
        std::vector<std::pair<uint32_t, uint32_t>> runs;
        for(uint32_t y = kBarPx + 1; y < kHeight; ++y)
        {
            if(IsNear(At(pixels, x, y), kBand & 0xFFFFFFu))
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

    const state_test::ScopedThemeIntegers m_theme{
        {}, {{"Layer0", 0xFF336699}, {"Layer1", 0xFF204060}, {"Layer9", 0xFF802020}, {"primaryColor", 0xFFFFFF00}}};
    state_test::StateStore m_store;
    NullSink m_sink;
    std::unique_ptr<FontManager> m_fonts;
    GfxOutputOffscreen* m_output = nullptr;
    WidgetViewPass m_pass;
    std::unique_ptr<ViewTimeline> m_view;
};

TEST_F(FlowMarkerGpuTest, AFlowIsDrawnBetweenItsEndsOnlyWhenBothRowsAreShown)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> rows;
        bool flowsVisible;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"FlowBothRows", {1, 2}, true, true},    {"FlowRowsSwapped", {2, 1}, true, true},
        {"FlowSourceRowOnly", {1}, true, false}, {"FlowTargetRowOnly", {2}, true, false},
        {"FlowsHidden", {1, 2}, false, false},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::vector<uint8_t> pixels = Draw(MakeSnapshot(test.rows, test.flowsVisible, false), test.name);

        EXPECT_EQ(m_view->GetFlowCurveVertices().IsValid(), true);
        // Halfway along, the flow crosses column 480 between its ends' heights; nothing lies beyond its ends.
        EXPECT_EQ(HasInk(pixels, 478, kBarPx, 483, kHeight, kBand), test.drawn);
        EXPECT_FALSE(HasInk(pixels, 150, kBarPx, 188, kHeight, kBand));
        EXPECT_FALSE(HasInk(pixels, 772, kBarPx, 850, kHeight, kBand));
    }
    // Both rows shown: the flow leaves channel 1's lane (y 60) and reaches channel 2's (y 108).
    const std::vector<uint8_t> pixels = Draw(MakeSnapshot({1, 2}, true, false), "FlowEnds");
    EXPECT_TRUE(HasInk(pixels, 192, 57, 200, 64, kBand));
    EXPECT_FALSE(HasInk(pixels, 192, 66, 200, kHeight, kBand));
    EXPECT_TRUE(HasInk(pixels, 760, 105, 768, 112, kBand));
    EXPECT_FALSE(HasInk(pixels, 760, kBarPx, 768, 100, kBand));
}

TEST_F(FlowMarkerGpuTest, AMarkerHangsItsTriangleFromTheTimeBarWhereItsTimeMaps)
{
    const std::vector<uint8_t> pixels = Draw(MakeSnapshot({1, 2}, false, true), "Markers");
    // The triangle is 0.3 of the bar high (7.2 px) above the bar's bottom, its tip one pixel below the bar.
    EXPECT_TRUE(IsNear(At(pixels, kEarlyX, 20), kMarker & 0xFFFFFFu));
    EXPECT_TRUE(IsNear(At(pixels, kLateX, 20), kMarker & 0xFFFFFFu));
    EXPECT_TRUE(IsNear(At(pixels, kEarlyX, kBarPx), kMarker & 0xFFFFFFu));
    EXPECT_TRUE(IsNear(At(pixels, kEarlyX - 6, 20), kBar & 0xFFFFFFu));
    EXPECT_TRUE(IsNear(At(pixels, kEarlyX, 14), kBar & 0xFFFFFFu));
    // A line from the bar's bottom down through the rows.
    EXPECT_TRUE(HasInk(pixels, kEarlyX - 1, 140, kEarlyX + 2, 150, kBand));
    EXPECT_FALSE(HasInk(pixels, kEarlyX + 3, 140, kLateX - 2, 150, kBand));

    // An empty visible span maps no time: no markers (nor flows).
    StateSnapshot empty = MakeSnapshot({1, 2}, true, true);
    empty.visibleSpan = {100 * kSecond, 100 * kSecond};
    const std::vector<uint8_t> none = Draw(empty, "MarkersEmptySpan");
    for(const uint32_t x : {kEarlyX, kLateX})
    {
        EXPECT_TRUE(IsNear(At(none, x, 20), kBar & 0xFFFFFFu));
    }
    EXPECT_FALSE(HasInk(none, 0, kBarPx + 2, kWidth, kHeight, At(none, 0, kHeight - 1)));
}

TEST_F(FlowMarkerGpuTest, TooltipsStackInTimeOrderWhileThePointerIsOnTheTimeBar)
{
    struct Case
    {
        const char* name;
        float pointerY;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"TooltipsBarTop", 0.0f, true},
        {"TooltipsBarMiddle", 12.0f, true},
        {"TooltipsBarBottom", float(kBarPx), true},
        {"TooltipsBelowBar", float(kBarPx) + 1.0f, false},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Between the markers: both are within 10 px of the pointer.
        InputPlayer(*m_view).MoveTo(535.0f, test.pointerY);
        const std::vector<uint8_t> pixels = Draw(MakeSnapshot({1, 2}, false, true), test.name);

        // Column 468 lies in the early marker's long box only; column 553 in both boxes.
        const std::vector<std::pair<uint32_t, uint32_t>> early = InkRuns(pixels, kEarlyX - 60);
        const std::vector<std::pair<uint32_t, uint32_t>> both = InkRuns(pixels, kLateX + 10);
        if(!test.shown)
        {
            EXPECT_TRUE(early.empty());
            EXPECT_TRUE(both.empty());
            EXPECT_FALSE(HasInk(pixels, 60, kBarPx + 2, kEarlyX - 2, kHeight, kBand));
            continue;
        }
        ASSERT_EQ(early.size(), 1u);
        ASSERT_EQ(both.size(), 2u);
        // The early marker's box first, its text 20 px below the bar (the box starts a margin above the glyphs' top);
        // the late one's below it.
        EXPECT_GE(early[0].first, kBarPx + 20 - 6);
        EXPECT_LE(early[0].first, kBarPx + 20);
        EXPECT_EQ(both[0], early[0]);
        EXPECT_GT(both[1].first, early[0].second);
        EXPECT_TRUE(IsNear(At(pixels, kEarlyX - 60, early[0].first + 1), kTooltip & 0xFFFFFFu));
        EXPECT_TRUE(IsNear(At(pixels, kLateX + 10, both[1].first + 1), kTooltip & 0xFFFFFFu));
    }
}

TEST_F(FlowMarkerGpuTest, WithoutAFontManagerTheMarkersShowWithoutTooltips)
{
    VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
    InputPlayer(*m_view).MoveTo(535.0f, 12.0f);
    const std::vector<uint8_t> pixels = Draw(MakeSnapshot({1, 2}, false, true), "TooltipsWithoutFonts");

    EXPECT_TRUE(IsNear(At(pixels, kEarlyX, 20), kMarker & 0xFFFFFFu));
    EXPECT_TRUE(IsNear(At(pixels, kLateX, 20), kMarker & 0xFFFFFFu));
    EXPECT_TRUE(InkRuns(pixels, kEarlyX - 60).empty());
    EXPECT_TRUE(InkRuns(pixels, kLateX + 10).empty());
}

} // namespace
} // namespace orle::views_test
