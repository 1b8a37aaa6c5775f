#include "../../orle-gfx/Core/FileTestSupport.h"
#include "../../orle-gfx/Draw2D/Draw2DGpuTestSupport.h"
#include "../State/StateStoreSupport.h"
#include "../State/StateTestSupport.h"
#include "ShippedShaders.h"
#include "ViewGpuTestSupport.h"
#include "ViewsTestSupport.h"

#include "App/EventSink.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "State/Action.h"
#include "State/Metric.h"
#include "State/MetricsState.h"
#include "State/SessionState.h"
#include "Support/VulkanShim.h"
#include "Views/CounterRowDrawing.h"
#include "Views/Rows/CounterValueRange.h"
#include "Views/ViewTimeline.h"
#include "Views/WidgetViewPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orle::views_test
{
namespace
{

using framegraph_test::OffscreenReadBack;

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 240;
constexpr int64_t kSecond = 1'000'000'000;
constexpr uint32_t kBlack = OffscreenReadBack::PackRGBA8(0, 0, 0, 255);
// The theme: black layers (band, clear colour, time bar), a red text background and the default cyan secondary.
constexpr uint32_t kLayer9 = 0xFFC00000;
constexpr uint32_t kLabelBackground = OffscreenReadBack::PackRGBA8(173, 0, 0, 255); // 192 x 0.9 over black
constexpr uint32_t kSecondary = OffscreenReadBack::PackRGBA8(0, 230, 230, 255);     // cyan x 0.9 over black
// The counters' colours as declared (red in the low byte) and as they read back: the store blends each 40 % toward
// white when it takes the declaration.
constexpr int32_t kGreen = 0x0040FF20;
constexpr uint32_t kGreenPixel = OffscreenReadBack::PackRGBA8(0x79, 0xFF, 0x8C, 255);
constexpr int32_t kOrange = 0x0020A0FF;
constexpr uint32_t kOrangePixel = OffscreenReadBack::PackRGBA8(0xFF, 0xC6, 0x79, 255);

// The rows under the 24-pixel time bar: the first 101 pixels high (its content 100 without the separator line), the
// second 104 (content 103, so that 100 pixels lie between its scale's ends).
constexpr uint32_t kFirstTop = 24;
constexpr uint32_t kFirstHeight = 100;
constexpr uint32_t kSecondTop = kFirstTop + 101;
constexpr uint32_t kSecondHeight = 103;

class NullSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> /*event*/) override {}
    void PostAction(std::unique_ptr<Action> /*action*/) override {}
};

// A paused timeline over 90 s .. 100 s with two counters rows, drawn by the timeline view through the application's
// widget-view pass into an 800 x 240 offscreen output on the software GPU with validation. The session store is a
// real one in a temporary folder: each test writes its counters into it.
class CounterRowsGpuTest : public ViewGpuTest
{
protected:
    CounterRowsGpuTest()
        : ViewGpuTest(kWidth, kHeight, 1.0f, {{"Layer9", kLayer9}})
    {
    }

    void SetUp() override
    {
        ViewGpuTest::SetUp();
        ASSERT_TRUE(views_test::AddShippedShaders(static_cast<ShaderManager&>(*Engine().GetShaderManager())));
        ASSERT_TRUE(m_store.IsValid());
        m_store.Get().AddCounter(1, "first", kGreen);
        m_store.Get().AddCounter(2, "second", kOrange);
        m_view = ViewTimeline::Create(Engine(), &m_sink);
        ASSERT_NE(m_view, nullptr);
        m_view->SetSize(int32_t(kWidth), int32_t(kHeight));
    }

    void TearDown() override
    {
        m_view.reset();
        ViewGpuTest::TearDown();
    }

    // The session as the render thread leaves it for a frame: the first row shows counter 1, the second counter 2.
    [[nodiscard]] StateSnapshot MakeSnapshot(Timespan visible = {90 * kSecond, 100 * kSecond})
    {
        StateSnapshot snapshot;
        snapshot.timeline->paused = true;
        snapshot.timeline->endTime = 100 * kSecond;
        snapshot.timeline->span = 10 * kSecond;
        snapshot.session->timelineWidth = int32_t(kWidth);
        snapshot.session->timelineHeight = int32_t(kHeight);
        snapshot.session->metrics->rows = {Metric::ForCounters(1, 1, 101), Metric::ForCounters(2, 2, 104)};
        snapshot.visibleSpan = visible;
        snapshot.pixelScale = 1.0f;
        snapshot.renderReady = true;
        DataRequest request;
        request.span = {90 * kSecond, 100 * kSecond};
        request.counterIds = {1, 2};
        snapshot.reader = m_store.Get().BuildReader(request);
        return snapshot;
    }

    // One frame of the view with the snapshot; its pixels, also saved as "<name>.png" with ORLE_TEST_IMAGE_DIR set.
    std::vector<uint8_t> Draw(const StateSnapshot& snapshot, const std::string& name)
    {
        m_view->ConsumeState(snapshot);
        return RenderView(*m_view, name);
    }

    [[nodiscard]] static uint32_t At(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        return OffscreenReadBack::PixelAt(pixels, kWidth, x, y) & 0xFFFFFFu;
    }

    // How many pixels of the rectangle [x0, x1) x [y0, y1) are near colour.
    [[nodiscard]] static uint32_t Count(const std::vector<uint8_t>& pixels, uint32_t x0, uint32_t y0, uint32_t x1,
                                        uint32_t y1, uint32_t colour)
    {
        uint32_t count = 0;
        for(uint32_t y = y0; y < y1; ++y)
        {
            for(uint32_t x = x0; x < x1; ++x)
            {
                count += draw2d_test::IsNear(At(pixels, x, y), colour & 0xFFFFFFu) ? 1 : 0;
            }
        }
        return count;
    }

    // How many pixels of the rectangle [x0, x1) x [y0, y1) have a green channel of at least 0x80: text glyphs in
    // white or orange on the red text background.
    [[nodiscard]] static uint32_t CountGlyphs(const std::vector<uint8_t>& pixels, uint32_t x0, uint32_t y0, uint32_t x1,
                                              uint32_t y1)
    {
        uint32_t count = 0;
        for(uint32_t y = y0; y < y1; ++y)
        {
            for(uint32_t x = x0; x < x1; ++x)
            {
                count += ((At(pixels, x, y) >> 8) & 0xFF) >= 0x80 ? 1 : 0;
            }
        }
        return count;
    }

    // The brightest row of column x within [y0, y1) by the sum of its channels.
    [[nodiscard]] static uint32_t BrightestRow(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y0, uint32_t y1)
    {
        uint32_t best = y0;
        uint32_t bestSum = 0;
        for(uint32_t y = y0; y < y1; ++y)
        {
            const uint32_t pixel = At(pixels, x, y);
            const uint32_t sum = (pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF);
            if(sum > bestSum)
            {
                best = y;
                bestSum = sum;
            }
        }
        return best;
    }

    state_test::StateStore m_store;
    NullSink m_sink;
    std::unique_ptr<ViewTimeline> m_view;
};

TEST_F(CounterRowsGpuTest, ARowWithoutValuesShowsNoValueAndNoScale)
{
    // Only the second counter has values; the first row has none at all.
    m_store.Get().SetCounterValue(2, 91 * kSecond, 3.0f);
    m_store.Get().SetCounterValue(2, 99 * kSecond, 3.0f);

    const std::vector<uint8_t> pixels = Draw(MakeSnapshot(), "CounterRowsNoValue");

    // "No Value" in the secondary colour around the row's centre (400, 24 + 50), without a text background.
    EXPECT_GT(Count(pixels, 250, kFirstTop + 20, 550, kFirstTop + 80, kSecondary), 50u);
    EXPECT_EQ(Count(pixels, 0, kFirstTop, 200, kFirstTop + 60, kSecondary), 0u) << "centred";
    EXPECT_EQ(Count(pixels, 0, kFirstTop, kWidth, kSecondTop, kLabelBackground), 0u) << "no scale labels";
    EXPECT_EQ(Count(pixels, 0, kFirstTop, kWidth, kSecondTop, kGreenPixel), 0u) << "no line";
    // The second row has its scale and no "No Value".
    EXPECT_GT(Count(pixels, 0, kSecondTop, 100, kSecondTop + 20, kLabelBackground), 50u);
    EXPECT_EQ(Count(pixels, 250, kSecondTop + 20, 550, kSecondTop + 80, kSecondary), 0u);
}

TEST_F(CounterRowsGpuTest, AConstantIsAHorizontalLineInTheMiddleOfItsWidenedScale)
{
    // 5 all along: the scale widens to [2.5, 7.5], which puts 5 at y = 98.5 - 0.5 x 97 = 50 of the 100-pixel row.
    m_store.Get().SetCounterValue(1, 91 * kSecond, 5.0f);
    m_store.Get().SetCounterValue(1, 99 * kSecond, 5.0f);
    const StateSnapshot snapshot = MakeSnapshot();
    const CounterRowDrawing row = CounterRowDrawing::Make(snapshot, std::vector<uint16_t>{1}, std::nullopt);
    ASSERT_EQ(row.ComputeValueRange(), (CounterValueRange{2.5f, 7.5f}));

    const std::vector<uint8_t> pixels = Draw(snapshot, "CounterRowsConstant");

    // The ribbon spans y 48.5 .. 51.5: rows 49 .. 51 of the row lit, the middle one at the full colour, from
    // x(91 s) = 80 to x(99 s) = 720.
    const uint32_t middle = kFirstTop + 50;
    for(const uint32_t x : {100u, 400u, 700u})
    {
        SCOPED_TRACE(x);
        EXPECT_TRUE(draw2d_test::IsNear(At(pixels, x, middle), kGreenPixel & 0xFFFFFFu))
            << std::hex << At(pixels, x, middle);
        EXPECT_NE(At(pixels, x, middle - 1), kBlack & 0xFFFFFFu);
        EXPECT_NE(At(pixels, x, middle + 1), kBlack & 0xFFFFFFu);
        EXPECT_EQ(At(pixels, x, middle - 3), kBlack & 0xFFFFFFu);
        EXPECT_EQ(At(pixels, x, middle + 3), kBlack & 0xFFFFFFu);
    }
    EXPECT_EQ(At(pixels, 60, middle), kBlack & 0xFFFFFFu) << "before the first value";
    EXPECT_EQ(At(pixels, 760, middle), kBlack & 0xFFFFFFu) << "after the data";
    // The scale's labels on their backgrounds: "7.500" at the row's top left, "2.500" at its bottom left, with white
    // glyphs on them; nothing of them further right.
    for(const uint32_t top : {kFirstTop, kFirstTop + kFirstHeight - 20})
    {
        SCOPED_TRACE(top);
        EXPECT_GT(Count(pixels, 0, top, 60, top + 20, kLabelBackground), 50u);
        EXPECT_GT(CountGlyphs(pixels, 0, top, 60, top + 20), 5u);
        EXPECT_EQ(Count(pixels, 100, top, kWidth, top + 20, kLabelBackground), 0u);
    }
}

TEST_F(CounterRowsGpuTest, ARisingCounterStepsUpWhereItsValuesMap)
{
    // 10, 20, 30, 40 every 2 s from 91 s: the scale is [0, 50], so v lies at y = 101.5 - 2 v of the second row.
    for(int32_t step = 0; step < 4; ++step)
    {
        m_store.Get().SetCounterValue(2, (91 + 2 * step) * kSecond, 10.0f * float(step + 1));
    }
    m_store.Get().SetCounterValue(2, 99 * kSecond, 40.0f);
    const StateSnapshot snapshot = MakeSnapshot();
    ASSERT_EQ(CounterRowDrawing::Make(snapshot, std::vector<uint16_t>{2}, std::nullopt).ComputeValueRange(),
              (CounterValueRange{0.0f, 50.0f}));

    const std::vector<uint8_t> pixels = Draw(snapshot, "CounterRowsRising");

    // In the middle of each step (x(92 s) = 160, then every 160 pixels) the brightest pixel of the column is on the
    // value's y, which lies between two pixel rows; both are lit and the row far above and below is not.
    for(int32_t step = 0; step < 4; ++step)
    {
        SCOPED_TRACE(step);
        const uint32_t x = 160 + 160 * uint32_t(step);
        const float y = 101.5f - 2.0f * 10.0f * float(step + 1);
        const uint32_t brightest = BrightestRow(pixels, x, kSecondTop, kSecondTop + kSecondHeight);
        EXPECT_LE(std::abs(float(brightest - kSecondTop) - y), 0.5f) << brightest - kSecondTop;
        const uint32_t pixel = At(pixels, x, brightest);
        EXPECT_GT(pixel & 0xFF, 0xA0u) << std::hex << pixel; // orange's red, faded by at most the texel profile
        EXPECT_EQ(At(pixels, x, kSecondTop + uint32_t(y) - 4), kBlack & 0xFFFFFFu);
        EXPECT_EQ(At(pixels, x, kSecondTop + uint32_t(y) + 5), kBlack & 0xFFFFFFu);
    }
    // The steps themselves: vertical runs at x(93 s) = 240 .. x(97 s) = 560 between the values' ys.
    for(const uint32_t x : {240u, 400u, 560u})
    {
        SCOPED_TRACE(x);
        const float y = 101.5f - 2.0f * 10.0f * float((x - 80) / 160) - 10.0f; // half way up the step
        EXPECT_GT(Count(pixels, x - 2, kSecondTop + uint32_t(y), x + 3, kSecondTop + uint32_t(y) + 1, kBlack), 0u);
        EXPECT_LT(Count(pixels, x - 2, kSecondTop + uint32_t(y), x + 3, kSecondTop + uint32_t(y) + 1, kBlack), 5u);
    }
    EXPECT_EQ(Count(pixels, 0, kFirstTop, kWidth, kSecondTop, kOrangePixel), 0u) << "only in its own row";
}

TEST_F(CounterRowsGpuTest, TheHoverReadsOutTheValueUnderThePointer)
{
    for(int32_t step = 0; step < 4; ++step)
    {
        m_store.Get().SetCounterValue(2, (91 + 2 * step) * kSecond, 10.0f * float(step + 1));
    }
    m_store.Get().SetCounterValue(2, 99 * kSecond, 40.0f);
    // x 500 is 96.25 s, where the value is 30 (y = 41.5 of the row).
    InputPlayer(*m_view).MoveTo(500, float(kSecondTop + 90));

    const std::vector<uint8_t> pixels = Draw(MakeSnapshot(), "CounterRowsHover");

    // The secondary line down the pointer's column over the whole row, and only in that row.
    for(const uint32_t y : {kSecondTop + 2, kSecondTop + 90})
    {
        EXPECT_TRUE(draw2d_test::IsNear(At(pixels, 500, y), kSecondary & 0xFFFFFFu)) << std::hex << At(pixels, 500, y);
    }
    EXPECT_EQ(At(pixels, 500, kFirstTop + 10), kBlack & 0xFFFFFFu);
    // The dot in the counter's colour beside the line, and the value's text to its right on a text background.
    const uint32_t dotY = kSecondTop + 41;
    EXPECT_TRUE(draw2d_test::IsNear(At(pixels, 502, dotY), kOrangePixel & 0xFFFFFFu))
        << std::hex << At(pixels, 502, dotY);
    EXPECT_TRUE(draw2d_test::IsNear(At(pixels, 498, dotY + 1), kOrangePixel & 0xFFFFFFu));
    EXPECT_GT(Count(pixels, 505, dotY - 10, 560, dotY + 10, kLabelBackground), 50u);
    EXPECT_GT(CountGlyphs(pixels, 505, dotY - 10, 560, dotY + 10), 5u);
}

TEST_F(CounterRowsGpuTest, AnEmptyVisibleSpanDrawsNoLineAndNoHover)
{
    m_store.Get().SetCounterValue(1, 91 * kSecond, 5.0f);
    m_store.Get().SetCounterValue(1, 99 * kSecond, 5.0f);
    InputPlayer(*m_view).MoveTo(400, float(kFirstTop + 30));

    const std::vector<uint8_t> pixels = Draw(MakeSnapshot({95 * kSecond, 95 * kSecond}), "CounterRowsEmptySpan");

    // The first row keeps its scale (its value at the span's start is 5) but places nothing by time.
    EXPECT_GT(Count(pixels, 0, kFirstTop, 60, kFirstTop + 20, kLabelBackground), 50u);
    EXPECT_EQ(Count(pixels, 0, kFirstTop, kWidth, kSecondTop, kGreenPixel), 0u);
    EXPECT_EQ(Count(pixels, 0, kFirstTop, kWidth, kSecondTop, kSecondary), 0u);
}

// The line's points and ribbon from a real store, without drawing.
TEST(CounterRowPoints, EachSampleStepsFromTheValueBeforeItAndTheRibbonKeepsItsWidth)
{
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    store.Get().AddCounter(1, "first", kGreen);
    // 800 pixels over 90 s .. 100 s (80 a second), a scale of [0, 10] over 103 pixels (y = 101.5 - 10 v).
    store.Get().SetCounterValue(1, 92 * kSecond, 5.0f);
    store.Get().SetCounterValue(1, 93 * kSecond, 6.0f);
    store.Get().SetCounterValue(1, 94 * kSecond, 7.0f);
    StateSnapshot snapshot;
    snapshot.visibleSpan = {90 * kSecond, 100 * kSecond};
    DataRequest request;
    request.span = snapshot.visibleSpan;
    request.counterIds = {1};
    snapshot.reader = store.Get().BuildReader(request);
    const CounterRowDrawing row = CounterRowDrawing::Make(snapshot, std::vector<uint16_t>{1}, std::nullopt);
    const auto y = [](float value)
    {
        return 101.5f - value * 10.0f;
    };

    // A vertical step at each sample's x; the data end at the last sample adds no closing point.
    const std::vector<Point2D> points = row.MakeLinePoints(1, CounterValueRange{0.0f, 10.0f}, 800.0f, 103.0f);
    const std::vector<Point2D> expectedPoints{
        {160.0f, y(5.0f)}, {240.0f, y(5.0f)}, {240.0f, y(6.0f)}, {320.0f, y(6.0f)}, {320.0f, y(7.0f)}};
    // x is mapped in single precision: 93 s lands within a rounding step of its pixel.
    ASSERT_EQ(points.size(), expectedPoints.size());
    for(size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_NEAR(points[i].x, expectedPoints[i].x, 1e-3f) << i;
        EXPECT_EQ(points[i].y, expectedPoints[i].y) << i;
    }

    // Two vertices per point: across a horizontal run they lie 1.5 pixels above (u = 0) and below (u = 1) the line,
    // across a vertical run 1.5 pixels left (u = 0) and right (u = 1) of it, mitred at the corners.
    const std::vector<CounterLineVertex> ribbon = CounterRowDrawing::MakeRibbon(points);
    const std::vector<CounterLineVertex> expected = {
        {158.5f, y(5.0f) - 1.5f, 0.0f}, {158.5f, y(5.0f) + 1.5f, 1.0f}, // first, next at the same y
        {238.5f, y(5.0f) - 1.5f, 0.0f}, {241.5f, y(5.0f) + 1.5f, 1.0f}, // same y before, next above
        {238.5f, y(6.0f) - 1.5f, 0.0f}, {241.5f, y(6.0f) + 1.5f, 1.0f}, // previous below
        {318.5f, y(6.0f) - 1.5f, 0.0f}, {321.5f, y(6.0f) + 1.5f, 1.0f}, // same y before, next above
        {321.5f, y(7.0f) - 1.5f, 0.0f}, {321.5f, y(7.0f) + 1.5f, 1.0f}, // last
    };
    ASSERT_EQ(ribbon.size(), expected.size());
    for(size_t i = 0; i < ribbon.size(); ++i)
    {
        EXPECT_NEAR(ribbon[i].x, expected[i].x, 1e-3f) << i;
        EXPECT_EQ(ribbon[i].y, expected[i].y) << i;
        EXPECT_EQ(ribbon[i].u, expected[i].u) << i;
    }
    EXPECT_TRUE(CounterRowDrawing::MakeRibbon(std::span(points).first(1)).empty()) << "one point draws nothing";

    // An empty visible span places nothing.
    snapshot.visibleSpan = {95 * kSecond, 95 * kSecond};
    EXPECT_TRUE(row.MakeLinePoints(1, CounterValueRange{0.0f, 10.0f}, 800.0f, 103.0f).empty());
}

} // namespace
} // namespace orle::views_test
