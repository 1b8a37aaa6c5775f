#include "ViewGpuTestSupport.h"
#include "ViewsTestSupport.h"

#include "../State/StateStoreSupport.h"

#include "State/StateSnapshot.h"
#include "Views/VtView.h"
#include "Views/Widgets/WidgetMeasure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

// A paused timeline over a 320 x 160 output, 10,000 ns to the pixel, with one activity row of 100 logical pixels
// (channel 1, y 24 to 124) below the default time bar of 24.
constexpr int64_t kPixel = 10'000;
constexpr int64_t kStart = 100'000'000;

constexpr int64_t T(int64_t x)
{
    return kStart + x * kPixel;
}

// The view clears to white rather than to "Layer0", so that the dimming with "Layer0" at alpha 0.5 shows.
constexpr std::array<float, 4> kWhite{1.0f, 1.0f, 1.0f, 1.0f};

class WidgetMeasureGpuTest : public ViewGpuTest
{
protected:
    WidgetMeasureGpuTest()
        : ViewGpuTest(320, 160)
    {
    }

    [[nodiscard]] static bool IsWhite(const Rgb& rgb) { return rgb.red > 250 && rgb.green > 250 && rgb.blue > 250; }
    // White half covered by Layer0 (0.2, 0.4, 0.6): (0.6, 0.7, 0.8).
    [[nodiscard]] static bool IsDimmed(const Rgb& rgb)
    {
        return std::abs(rgb.red - 153) <= 2 && std::abs(rgb.green - 178) <= 2 && std::abs(rgb.blue - 204) <= 2;
    }
    // The primary colour, opaque yellow.
    [[nodiscard]] static bool IsPrimary(const Rgb& rgb) { return rgb.red > 250 && rgb.green > 250 && rgb.blue < 5; }
};

TEST_F(WidgetMeasureGpuTest, AMeasurementDimsTheRestMarksBothPointsOnTheirBarsAndLabelsTheDuration)
{
    // A parent bar (depth 0) from x 40 to 250 and its child (depth 1) from x 100 to 190.
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    store.Activity(1, T(40), T(250), "Parent");
    store.Activity(1, T(100), T(190), "Child");
    store.WriteQueued();
    StateSnapshot snapshot;
    snapshot.timeline->paused = true;
    snapshot.timeline->span = 320 * kPixel;
    snapshot.timeline->endTime = T(320);
    snapshot.session->metrics->rows = {Metric::ForChannel(1, 1, 100)};
    snapshot.reader = store.Read({1}, {T(0), T(320)});

    VtView view(nullptr);
    view.SetClearColour(kWhite);
    view.SetSize(int32_t(m_width), int32_t(m_height));
    view.ConsumeState(snapshot);
    auto owned = std::make_unique<WidgetMeasure>(view);
    const WidgetMeasure& widget = *owned;
    view.AddWidget(std::move(owned));
    // The first click lands 2 pixels right of the parent's start in its lane, the second 2 pixels left of the
    // child's end in the child's lane: 150 pixels, 1.5 ms apart.
    InputPlayer(view).MoveTo(42, 112).Press(0).Release(0).MoveTo(188, 88).Press(0).Release(0);
    ASSERT_EQ(widget.GetPhase(), WidgetMeasure::Phase::Showing);
    ASSERT_EQ(widget.GetFirstPoint(), (MeasurePoint{T(40), 1, 0}));
    ASSERT_EQ(widget.GetSecondPoint(), (MeasurePoint{T(190), 1, 1}));

    const std::vector<uint8_t> pixels = RenderView(view, "WidgetMeasure");

    const auto at = [&](uint32_t x, uint32_t y)
    {
        return Rgb::Of(PixelAt(pixels, x, y));
    };
    // Outside [xa - 1, xb + 1] = [39, 191] everything is dimmed, inside nothing (below the time bar and the bars).
    for(uint32_t y : {30u, 140u, 159u})
    {
        SCOPED_TRACE(y);
        for(uint32_t x : {0u, 20u, 38u, 191u, 250u, 319u})
        {
            EXPECT_TRUE(IsDimmed(at(x, y))) << x;
        }
        for(uint32_t x : {39u, 41u, 100u, 189u})
        {
            EXPECT_TRUE(IsWhite(at(x, y))) << x;
        }
        // The markers' lines, at floor(x) of each point.
        EXPECT_TRUE(IsPrimary(at(40, y)));
        EXPECT_TRUE(IsPrimary(at(190, y)));
    }

    // The first point snapped to depth 0 of the row: its bar runs from y 100 to 124, so the triangles' tips touch
    // y 99 and y 123 at x 40.5, 5 pixels high and 10 wide. The second snapped to depth 1, the bar from 76 to 100.
    struct Probe
    {
        uint32_t x;
        uint32_t y;
        bool primary;
    };
    const std::vector<Probe> probes = {
        {38, 95, true},   // first point, the triangle over the bar
        {43, 95, true},   //
        {38, 126, true},  // first point, the triangle under the bar
        {43, 126, true},  //
        {38, 110, false}, // between the two, on the bar
        {188, 71, true},  // second point, the triangle over the bar
        {193, 71, true},  //
        {188, 102, true}, // second point, the triangle under the bar
        {193, 102, true}, //
        {188, 88, false}, // between the two
        {50, 95, false},  // beside the triangles
    };
    for(const Probe& probe : probes)
    {
        EXPECT_EQ(IsPrimary(at(probe.x, probe.y)), probe.primary) << probe.x << ", " << probe.y;
    }

    // The label "1.500 ms" in the time bar right of the later marker (from x 195, vertically about y 12), and no
    // text anywhere else in the time bar.
    int labelPixels = 0;
    int strayPixels = 0;
    for(uint32_t y = 0; y < 24; ++y)
    {
        for(uint32_t x = 0; x < m_width; ++x)
        {
            const Rgb rgb = at(x, y);
            const bool yellowish = rgb.blue < 120;
            if(x >= 195 && x < 300)
            {
                labelPixels += yellowish ? 1 : 0;
            }
            else if(x != 40 && x != 190)
            {
                strayPixels += yellowish ? 1 : 0;
            }
        }
    }
    EXPECT_GT(labelPixels, 50);
    EXPECT_EQ(strayPixels, 0);
}

TEST_F(WidgetMeasureGpuTest, AnUnsnappedPointDrawsOnlyItsLine)
{
    StateSnapshot snapshot;
    snapshot.timeline->paused = true;
    snapshot.timeline->span = 320 * kPixel;
    snapshot.timeline->endTime = T(320);
    snapshot.session->metrics->rows = {Metric::ForChannel(1, 1, 100)};
    VtView view(nullptr);
    view.SetClearColour(kWhite);
    view.SetSize(int32_t(m_width), int32_t(m_height));
    view.ConsumeState(snapshot);
    view.AddWidget(std::make_unique<WidgetMeasure>(view));
    InputPlayer(view).MoveTo(100, 112).Press(0);

    const std::vector<uint8_t> pixels = RenderView(view, "WidgetMeasureUnsnapped");

    int primaryOutsideLine = 0;
    for(uint32_t y = 0; y < m_height; ++y)
    {
        EXPECT_TRUE(IsPrimary(Rgb::Of(PixelAt(pixels, 100, y)))) << y;
        for(uint32_t x = 0; x < m_width; ++x)
        {
            const Rgb rgb = Rgb::Of(PixelAt(pixels, x, y));
            primaryOutsideLine += x != 100 && !IsWhite(rgb) ? 1 : 0;
        }
    }
    EXPECT_EQ(primaryOutsideLine, 0);
}

} // namespace
} // namespace orle::views_test
