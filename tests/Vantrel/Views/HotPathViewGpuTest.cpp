#include "HotPathTestSupport.h"
#include "ViewProgramsGpuTestSupport.h"

#include "../State/StateTestSupport.h"

#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "Engine/FrameData.h"
#include "State/HotPathSelectionState.h"
#include "State/Metric.h"
#include "State/StateTheme.h"
#include "Views/HotPath/ViewHotPath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orle::views_test
{
namespace
{

using draw2d_test::Colour;
using draw2d_test::ToPixel;

constexpr uint32_t kLayer0 = 0xFF102030;
constexpr uint32_t kLayer1 = 0xFF404040;
constexpr uint32_t kLayer6 = 0xFF808080;

Colour ColourOf(uint32_t argb, float alpha = 1.0f)
{
    return StateTheme::ToRGBA(argb, alpha);
}

// A bar's colour times factor: 0.7 on its shaded edges, 0.4 when a selection dims it.
uint32_t Scaled(uint32_t pixel, float factor)
{
    const auto channel = [pixel, factor](uint32_t shift)
    {
        return uint32_t(std::lround(float((pixel >> shift) & 0xFFu) * factor)) << shift;
    };
    return channel(0) | channel(8) | channel(16) | (pixel & 0xFF000000u);
}

// The colour of the node of that name, as its bar shows it.
uint32_t BarColour(const HotPath& hotPath, std::string_view name)
{
    for(const HotPath::Node& node : hotPath.GetNodes())
    {
        if(node.text == name)
        {
            return ToPixel(
                {float(node.colour[0]) / 255.0f, float(node.colour[1]) / 255.0f, float(node.colour[2]) / 255.0f, 1.0f});
        }
    }
    ADD_FAILURE() << name << " is not in the tree";
    return 0;
}

// a over b with a's alpha.
Colour Over(const Colour& a, const Colour& b)
{
    return {a[0] * a[3] + b[0] * (1.0f - a[3]), a[1] * a[3] + b[1] * (1.0f - a[3]), a[2] * a[3] + b[2] * (1.0f - a[3]),
            1.0f};
}

// A black label's ink over a bar.
bool IsInk(uint32_t pixel)
{
    return (pixel & 0xFFu) < 40 && ((pixel >> 8) & 0xFFu) < 40 && ((pixel >> 16) & 0xFFu) < 40;
}

// The hot-path view drawn into the 128 × 128 offscreen output on the software GPU with validation on, with the
// programs the viewer ships. The theme's time bar is 20 high and its lanes 12. Two rows of 50 under the strip:
// channel 1 with its tree at [20, 70) (content [20, 69), separator on line 69) and channel 4, which the tree was not
// built for, at [70, 120). The tree covers the whole data, [0, 100) ms, so 1 ms is 1.28 pixels and the lanes of depth
// 0, 1 and 2 fill lines [57, 69), [45, 57), [33, 45), each with its top line shaded as the bars' edge. Labels use the
// embedded sans face (no system fonts).
class ViewHotPathGpuTest : public view_programs_test::ViewProgramsGpuTest
{
protected:
    void SetUp() override
    {
        ViewProgramsGpuTest::SetUp();
        m_fonts = std::make_unique<FontManager>(Engine().GetTransferManager(), std::vector<String>{});
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), m_fonts.get());

        m_snapshot.reader = m_session.Read();
        m_snapshot.hotPath->hotPath = m_session.Build({0, 100 * kMillisecond});
        m_snapshot.timeline->paused = true;
        m_snapshot.timeline->endTime = 100 * kMillisecond;
        m_snapshot.session->metrics->rows = {Metric::ForChannel(1, 1, 50), Metric::ForChannel(2, 4, 50)};
        m_snapshot.renderReady = true;
        m_snapshot.pixelScale = 1.0f;
    }

    void TearDown() override
    {
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
        m_fonts.reset();
        ViewProgramsGpuTest::TearDown();
    }

    std::vector<uint8_t> Draw(ViewHotPath& view)
    {
        view.ConsumeState(m_snapshot);
        view.SetSize(int32_t(kSize), int32_t(kSize));
        // The glyphs a text needs reach the atlas in the frame that first asks for them; the second frame shows
        // what every later one does.
        for(int frame = 0; frame < 2; ++frame)
        {
            EXPECT_TRUE(RenderFrame(view.GetClearColour(),
                                    [&](PassProcessorGfx& processor)
                                    {
                                        FrameData frameData;
                                        view.Render(processor, frameData);
                                    }));
        }
        return ReadPixels();
    }

    // The pixels of the spinner centred on (x, y) with the circle of radius r: how many of its ring (clear of the
    // anti-aliased edges) differ from the background, how many the ring has, and how many outside the circle
    // within its square differ from the background.
    struct SpinnerPixels
    {
        int ringChanged = 0;
        int ring = 0;
        int outsideChanged = 0;
    };
    [[nodiscard]] static SpinnerPixels CountSpinnerPixels(const std::vector<uint8_t>& pixels, float x, float y, float r,
                                                          uint32_t background)
    {
        SpinnerPixels count;
        for(auto py = uint32_t(y - r); py < uint32_t(y + r) + 1; ++py)
        {
            for(auto px = uint32_t(x - r); px < uint32_t(x + r) + 1; ++px)
            {
                const float distance = std::hypot(float(px) + 0.5f - x, float(py) + 0.5f - y);
                const bool changed =
                    !draw2d_test::IsNear(PixelAt(pixels, px, py) & 0x00FFFFFFu, background & 0x00FFFFFFu);
                if(distance > 0.55f * r + 0.5f && distance < r - 1.5f)
                {
                    ++count.ring;
                    count.ringChanged += changed ? 1 : 0;
                }
                else if(distance >= r - 0.5f)
                {
                    count.outsideChanged += changed ? 1 : 0;
                }
            }
        }
        return count;
    }

    // How many pixels of [x0, x1) × [y0, y1) show the text colour, the theme's secondary colour.
    [[nodiscard]] static int CountTextPixels(const std::vector<uint8_t>& pixels, uint32_t x0, uint32_t y0, uint32_t x1,
                                             uint32_t y1)
    {
        const uint32_t text = ToPixel(ColourOf(StateTheme::kDefaultSecondaryColour));
        int count = 0;
        for(uint32_t y = y0; y < y1; ++y)
        {
            for(uint32_t x = x0; x < x1; ++x)
            {
                count += draw2d_test::IsNear(PixelAt(pixels, x, y) & 0x00FFFFFFu, text & 0x00FFFFFFu) ? 1 : 0;
            }
        }
        return count;
    }

    const state_test::ScopedThemeIntegers m_theme{{{"timebarHeight", 20}, {"activityHeight", 12}},
                                                  {{"Layer0", kLayer0}, {"Layer1", kLayer1}, {"Layer6", kLayer6}}};
    HotPathSession m_session;
    StateSnapshot m_snapshot;
    std::unique_ptr<FontManager> m_fonts;
};

TEST_F(ViewHotPathGpuTest, RowsShowTheirTreesAsFlameGraphsUnderTheSelectorAndLoadingWithoutOne)
{
    struct Case
    {
        const char* name;
        int64_t span; // of the timeline, ending at 100 ms: the selector's window
        int64_t windowEnd;
        bool bars;
        bool updating;
    };
    const std::vector<Case> cases = {
        {"a tree built for the selector's window", 100 * kMillisecond, 100 * kMillisecond, true, false},
        {"a tree built for another window is updating", 50 * kMillisecond, 100 * kMillisecond, true, true},
        {"a window without length maps no bars", 100 * kMillisecond, 0, false, false},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_snapshot.timeline->span = test.span;
        m_snapshot.hotPath->windowStart = 0;
        m_snapshot.hotPath->windowEnd = test.windowEnd;
        RecordingSink sink;
        ViewHotPath view(&sink);

        const std::vector<uint8_t> pixels = Draw(view);
        SaveTestImage(pixels, std::string("ViewHotPath") + (test.updating ? "Updating"
                                                            : test.bars   ? "Bars"
                                                                          : "NoBars"));

        const uint32_t background = ToPixel(ColourOf(kLayer0));
        const HotPath& hotPath = *m_snapshot.hotPath->hotPath;
        const auto bar = [&](std::string_view name)
        {
            return test.bars ? BarColour(hotPath, name) : background;
        };
        const uint32_t red = bar("Big");
        const uint32_t green = bar("Part");
        const uint32_t blue = bar("Leaf");
        const uint32_t magenta = bar("Rest");
        const uint32_t white = bar("Small");
        const uint32_t strip = ToPixel(ColourOf(kLayer1));
        // The selector's window [100 - span, 100) ms on the track [6, 122): the span from x(100 - span) to 122 and
        // the handles either side, over the strip's lower 12 lines [8, 20).
        const uint32_t span = ToPixel(Over(ColourOf(kLayer6, 0.6f), ColourOf(kLayer1)));
        const uint32_t handle = ToPixel(Over(ColourOf(StateTheme::kDefaultPrimaryColour, 0.6f), ColourOf(kLayer1)));
        struct Probe
        {
            const char* what;
            uint32_t x;
            uint32_t y;
            uint32_t expected;
        };
        const std::vector<Probe> probes = {
            {"strip above the span", 64, 4, strip},
            {"span", 100, 14, span},
            {"left handle", test.span == 100 * kMillisecond ? 3u : 61u, 18, handle},
            {"right handle", 123, 18, handle},
            // Depth 0: Big [0, 76.8) with Small [76.8, 102.4) drawn over its last column; the probes keep clear of
            // the names in the bars' middles.
            {"Big", 10, 63, red},
            {"Big's last column but one", 75, 63, red},
            {"Small beside Big", 80, 63, white},
            {"right of Small", 110, 63, background},
            {"Big's top line, shaded as an edge", 10, 57, test.bars ? Scaled(red, 0.7f) : background},
            {"above Big's top line", 10, 56, test.bars ? green : background},
            // Depth 1, above Big: Part [0, 38.4) and Rest [38.4, 51.2), side by side.
            {"Part", 4, 50, green},
            {"Rest", 45, 50, magenta},
            {"above Big, no child", 60, 50, background},
            {"above Small, no child", 90, 50, background},
            // Depth 2, above Part: Leaf [0, 12.8).
            {"Leaf", 5, 40, blue},
            {"above Part, right of Leaf", 25, 40, background},
            {"separator under the first row", 100, 69, strip},
            {"separator under the second row", 100, 119, strip},
            {"below the rows", 100, 124, background},
        };
        for(const Probe& probe : probes)
        {
            const uint32_t pixel = PixelAt(pixels, probe.x, probe.y);
            EXPECT_TRUE(draw2d_test::IsNear(pixel & 0x00FFFFFFu, probe.expected & 0x00FFFFFFu))
                << probe.what << " (" << probe.x << ", " << probe.y << "): " << std::hex << pixel << " instead of "
                << probe.expected;
        }

        // "Loading..." ends at the middle of the second row; "Updating..." ends 30 pixels from the first row's right
        // edge, 15 below its top.
        EXPECT_GT(CountTextPixels(pixels, 0, 80, 64, 110), 20) << "Loading...";
        EXPECT_EQ(CountTextPixels(pixels, 66, 70, 128, 120), 0);
        const int updating = CountTextPixels(pixels, 20, 25, 98, 45);
        if(test.updating)
        {
            EXPECT_GT(updating, 20) << "Updating...";
        }
        else
        {
            EXPECT_EQ(updating, 0);
        }
        EXPECT_EQ(CountTextPixels(pixels, 99, 20, 128, 69), 0);

        // Big (76 pixels) is long enough for its name, Rest and Leaf (12 pixels) are not: ink in Big's lane, none
        // in theirs. A name is centred on its lane, not clipped to it, so the tops of Big's capitals may reach
        // the last line of the lane above.
        const auto countInk = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
        {
            int ink = 0;
            for(uint32_t y = y0; y < y1; ++y)
            {
                for(uint32_t x = x0; x < x1; ++x)
                {
                    ink += IsInk(PixelAt(pixels, x, y)) ? 1 : 0;
                }
            }
            return ink;
        };
        if(test.bars)
        {
            EXPECT_GT(countInk(14, 58, 74, 69), 10) << "Big's name";
        }
        else
        {
            EXPECT_EQ(countInk(0, 20, 128, 69), 0) << "no bars, no names";
        }
        EXPECT_EQ(countInk(39, 46, 52, 56), 0) << "Rest";
        EXPECT_EQ(countInk(1, 34, 13, 45), 0) << "Leaf";

        // The spinners: "Loading..." has one in the 44-pixel square right of the second row's middle, {72, 72.5,
        // 116, 116.5}; "Updating..." one in the 22-pixel square at the first row's top right, {102, 24, 124, 46}.
        const SpinnerPixels loading = CountSpinnerPixels(pixels, 94.0f, 94.5f, 22.0f, background);
        EXPECT_GT(loading.ring, 500);
        EXPECT_EQ(loading.ringChanged, loading.ring);
        EXPECT_EQ(loading.outsideChanged, 0);
        const SpinnerPixels updatingSpinner = CountSpinnerPixels(pixels, 113.0f, 35.0f, 11.0f, background);
        EXPECT_GT(updatingSpinner.ring, 100);
        EXPECT_EQ(updatingSpinner.ringChanged, test.updating ? updatingSpinner.ring : 0);
        EXPECT_EQ(updatingSpinner.outsideChanged, 0);
    }
}

TEST_F(ViewHotPathGpuTest, ASelectionKeepsTheBarsUnderItsMarkerAndDimsTheOthers)
{
    // Selected at 20 ms (x 25.6), 12 below the first row's top: the marker runs down column 25 from line 32 to the
    // row's bottom, through Part and Big.
    m_snapshot.timeline->span = 100 * kMillisecond;
    m_snapshot.hotPath->windowStart = 0;
    m_snapshot.hotPath->windowEnd = 100 * kMillisecond;
    m_snapshot.hotPathSelection->AddChild("Part", 0.5f);
    m_snapshot.hotPathSelection->time = 20 * kMillisecond;
    m_snapshot.hotPathSelection->y = 12;
    RecordingSink sink;
    ViewHotPath view(&sink);

    const std::vector<uint8_t> pixels = Draw(view);
    SaveTestImage(pixels, "ViewHotPathSelection");

    const HotPath& hotPath = *m_snapshot.hotPath->hotPath;
    struct Probe
    {
        const char* name;
        uint32_t x;
        uint32_t y;
        float factor;
    };
    const std::vector<Probe> probes = {
        {"Big", 10, 63, 1.0f},  {"Part", 4, 50, 1.0f},   {"Leaf", 5, 40, 0.4f},
        {"Rest", 45, 50, 0.4f}, {"Small", 80, 63, 0.4f},
    };
    for(const Probe& probe : probes)
    {
        const uint32_t expected = Scaled(BarColour(hotPath, probe.name), probe.factor);
        const uint32_t pixel = PixelAt(pixels, probe.x, probe.y);
        EXPECT_TRUE(draw2d_test::IsNear(pixel & 0x00FFFFFFu, expected & 0x00FFFFFFu))
            << probe.name << " (" << probe.x << ", " << probe.y << "): " << std::hex << pixel << " instead of "
            << expected;
    }
}

} // namespace
} // namespace orle::views_test
