#include "../../orle-gfx/Core/FileTestSupport.h"
#include "../State/StateStoreSupport.h"
#include "../State/StateTestSupport.h"
#include "ViewProgramsGpuTestSupport.h"

#include "Draw2D/Canvas2D.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "State/StateSnapshot.h"
#include "Views/ActivityRowDrawing.h"
#include "Views/Rows/ActivityBarColumns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orle::view_programs_test
{
namespace
{

// A 128-pixel row of 1,000 ns per pixel, far from time 0 so that the 64-bit arithmetic matters. The time bar is 16
// pixels high and the row 72 (three lanes of 24): its content takes the lines [16, 87), its separator line 87.
constexpr int64_t kStart = 5'000'000'000'000;
constexpr int64_t kSpan = 128'000;
constexpr int32_t kTimebar = 16;
constexpr int32_t kRowHeight = 72;
constexpr int32_t kLane = 24;
constexpr uint32_t kRowTop = kTimebar;
constexpr uint32_t kSeparator = kTimebar + kRowHeight - 1;
constexpr uint32_t kLayer1 = 0xFF204060;
constexpr std::array<int, 3> kSeparatorRgb{0x20, 0x40, 0x60};
constexpr uint16_t kChannel = 1;

// The timeline's activity rows drawn on their own into the 128 x 128 output: the store's real instance buffers,
// the shipped "ActivityChannels" program, and a font manager without system fonts (so the labels fall back to the
// embedded sans face).
class ActivityRowDrawingGpuTest : public ViewProgramsGpuTest
{
protected:
    void SetUp() override
    {
        ViewProgramsGpuTest::SetUp();
        m_fonts = std::make_unique<FontManager>(Engine().GetTransferManager(), std::vector<String>{});
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), m_fonts.get());
        ASSERT_TRUE(m_store.IsValid());
    }

    void TearDown() override
    {
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
        m_fonts.reset();
        ViewProgramsGpuTest::TearDown();
    }

    // The snapshot of the queued activities with one row per channel id, the visible span from kStart.
    [[nodiscard]] StateSnapshot MakeSnapshot(const std::vector<uint16_t>& channels, int64_t span = kSpan)
    {
        m_store.WriteQueued();
        StateSnapshot snapshot;
        snapshot.visibleSpan = {kStart, kStart + span};
        snapshot.pixelScale = 1.0f;
        snapshot.renderReady = true;
        auto metrics = std::make_shared<MetricsState>();
        for(const uint16_t channel : channels)
        {
            metrics->rows.push_back(Metric::ForChannel(int32_t(metrics->rows.size() + 1), channel, kRowHeight));
        }
        snapshot.session->metrics = metrics;
        // With the instance buffers uploaded, as the data server builds the render thread's snapshots.
        DataRequest request;
        request.span = {kStart - kSpan, kStart + 2 * kSpan};
        request.channelIds = channels;
        snapshot.reader = m_store.Get().UpdateReader(request, Engine().GetTransferManager());
        EXPECT_FALSE(snapshot.reader.IsIncomplete());
        return snapshot;
    }

    // One frame of the rows; the pixels, also saved as "<name>.png" with ORLE_TEST_IMAGE_DIR set.
    std::vector<uint8_t> DrawRows(const StateSnapshot& snapshot, const std::string& name)
    {
        EXPECT_TRUE(RenderFrame(m_background,
                                [&](PassProcessorGfx& processor)
                                {
                                    Canvas2D canvas(processor);
                                    DrawTimelineActivityRows(processor, canvas, snapshot);
                                }));
        std::vector<uint8_t> pixels = ReadPixels();
        SaveTestImage(pixels, name);
        return pixels;
    }

    // The pixel lines [top, bottom) of a depth's lane in the first row.
    static std::pair<uint32_t, uint32_t> LaneLines(uint32_t depth)
    {
        const uint32_t bottom = kSeparator - depth * kLane;
        return {bottom - kLane, bottom};
    }

    [[nodiscard]] bool IsBackground(const std::array<int, 3>& pixel) const { return IsNear(pixel, Rgb(m_background)); }
    // A label's ink: black text over a bar.
    [[nodiscard]] bool IsInk(const std::array<int, 3>& pixel)
    {
        return pixel[0] < 40 && pixel[1] < 40 && pixel[2] < 40 && !IsBackground(pixel);
    }

    const state_test::ScopedThemeIntegers m_theme{{{"timebarHeight", kTimebar}}, {{"Layer1", kLayer1}}};
    state_test::StateStore m_store;
    std::unique_ptr<FontManager> m_fonts;
    Colour m_background{0.0f, 0.0f, 0.0f, 1.0f};
};

TEST_F(ActivityRowDrawingGpuTest, BarsFillTheirLaneBetweenTheirColumnsFromTheRowsBottomAndTheSeparatorTakesItsLastLine)
{
    struct Bar
    {
        const char* name;
        int64_t start; // from kStart
        int64_t duration;
        uint32_t depth;
    };
    // A parent, its child one lane up, and an activity of 1 ns that still takes a column.
    const std::vector<Bar> bars = {
        {"parent", 10'500, 49'700, 0},
        {"child", 20'000, 10'000, 1},
        {"blip", 100'000, 1, 0},
    };
    for(const Bar& bar : bars)
    {
        m_store.Activity(kChannel, kStart + bar.start, kStart + bar.start + bar.duration, bar.name);
    }
    const std::vector<uint8_t> pixels = DrawRows(MakeSnapshot({kChannel}), "ActivityRowBars");

    for(const Bar& bar : bars)
    {
        SCOPED_TRACE(bar.name);
        const std::optional<ActivityBarColumns> columns =
            ActivityBarColumns::Compute(kStart + bar.start, bar.duration, {kStart, kStart + kSpan}, float(kSize));
        ASSERT_TRUE(columns.has_value());
        const auto [top, bottom] = LaneLines(bar.depth);
        // The lane's second and last lines: clear of the edge shading and of the label in the lane's middle.
        for(const uint32_t y : {top + 1, bottom - 1})
        {
            for(int32_t x = columns->left - 1; x <= columns->right; ++x)
            {
                const bool inside = x >= columns->left && x < columns->right;
                const bool otherBar =
                    std::any_of(bars.begin(), bars.end(),
                                [&](const Bar& other)
                                {
                                    const auto c = ActivityBarColumns::Compute(kStart + other.start, other.duration,
                                                                               {kStart, kStart + kSpan}, float(kSize));
                                    return &other != &bar && other.depth == bar.depth && x >= c->left && x < c->right;
                                });
                if(x < 0 || x >= int32_t(kSize) || otherBar)
                {
                    continue;
                }
                const std::array<int, 3> pixel = Rgb(PixelAt(pixels, uint32_t(x), y));
                EXPECT_EQ(!IsBackground(pixel), inside) << "(" << x << ", " << y << "): " << Describe(pixel);
            }
        }
        // Nothing of the bar in the lane above it.
        if(bar.depth == 0)
        {
            const std::array<int, 3> pixel = Rgb(PixelAt(pixels, uint32_t(columns->right - 1), top - 2));
            EXPECT_TRUE(IsBackground(pixel)) << Describe(pixel);
        }
    }
    for(uint32_t x = 0; x < kSize; ++x)
    {
        EXPECT_TRUE(IsNear(Rgb(PixelAt(pixels, x, kSeparator)), kSeparatorRgb)) << x;
        EXPECT_TRUE(IsBackground(Rgb(PixelAt(pixels, x, kSeparator + 1)))) << x;
        EXPECT_TRUE(IsBackground(Rgb(PixelAt(pixels, x, kRowTop - 1)))) << x;
    }
}

TEST_F(ActivityRowDrawingGpuTest, ALongBarGetsItsNameAndAShortOneNone)
{
    m_store.Activity(kChannel, kStart + 8'000, kStart + 78'000, "work");
    m_store.Activity(kChannel, kStart + 100'000, kStart + 108'000, "tick");
    const std::vector<uint8_t> pixels = DrawRows(MakeSnapshot({kChannel}), "ActivityRowLabels");

    const std::pair<uint32_t, uint32_t> lane = LaneLines(0);
    const auto countInk = [&](uint32_t x0, uint32_t x1)
    {
        int ink = 0;
        for(uint32_t y = lane.first; y < lane.second; ++y)
        {
            for(uint32_t x = x0; x < x1; ++x)
            {
                ink += IsInk(Rgb(PixelAt(pixels, x, y))) ? 1 : 0;
            }
        }
        return ink;
    };
    EXPECT_GT(countInk(8, 78), 20);
    EXPECT_EQ(countInk(100, 108), 0);
}

TEST_F(ActivityRowDrawingGpuTest, RunningActivitiesReachTheLatestTimeAndAnUndeclaredRecurringOneIsBlack)
{
    // A completed activity ends at 90 us, the reader's latest time; two activities are still running then, a named
    // one from 40 us and, above it, a recurring one from 60 us whose index was never declared.
    m_store.Activity(kChannel, kStart + 5'000, kStart + 90'000, "frame");
    m_store.Activity(kChannel, kStart + 40'000, std::nullopt, "load");
    m_store.RecurringActivity(kChannel, kStart + 60'000, std::nullopt, 7);
    m_background = {0.5f, 0.5f, 0.5f, 1.0f};
    const StateSnapshot snapshot = MakeSnapshot({kChannel});
    ASSERT_EQ(snapshot.reader.GetLatestTime(), kStart + 90'000);
    const std::vector<uint8_t> pixels = DrawRows(snapshot, "ActivityRowRunning");

    // The named one is in lane 1 (above "frame"), the recurring one in lane 2; both end at column 90.
    const uint32_t namedLine = LaneLines(1).second - 1;
    EXPECT_TRUE(IsBackground(Rgb(PixelAt(pixels, 39, namedLine))));
    EXPECT_FALSE(IsBackground(Rgb(PixelAt(pixels, 40, namedLine))));
    EXPECT_FALSE(IsBackground(Rgb(PixelAt(pixels, 89, namedLine))));
    EXPECT_TRUE(IsBackground(Rgb(PixelAt(pixels, 90, namedLine))));
    // Black on the grey background, from its start to the latest time.
    const uint32_t recurringLine = LaneLines(2).second - 1;
    for(uint32_t x = 0; x < kSize; ++x)
    {
        const std::array<int, 3> pixel = Rgb(PixelAt(pixels, x, recurringLine));
        EXPECT_TRUE(x >= 60 && x < 90 ? IsNear(pixel, {0, 0, 0}) : IsBackground(pixel)) << x << ": " << Describe(pixel);
    }
}

TEST_F(ActivityRowDrawingGpuTest, BarsMeetingTheTimelineSelectionBoxKeepTheirColourAndTheOthersAreDimmed)
{
    // Two activities of one name (so of one colour); the box from 40 us to 70 us over the whole row (content ys
    // below the time bar) meets only the second.
    m_store.Activity(kChannel, kStart + 10'000, kStart + 30'000, "work");
    m_store.Activity(kChannel, kStart + 50'000, kStart + 110'000, "work");
    StateSnapshot snapshot = MakeSnapshot({kChannel});
    snapshot.timelineSelection->rows.emplace_back().name = "work";
    snapshot.timelineSelection->start = kStart + 40'000;
    snapshot.timelineSelection->end = kStart + 70'000;
    snapshot.timelineSelection->top = 0;
    snapshot.timelineSelection->bottom = kRowHeight;
    const std::vector<uint8_t> pixels = DrawRows(snapshot, "ActivityRowHighlight");

    const uint32_t line = LaneLines(0).second - 1;
    const auto brightness = [&](uint32_t x)
    {
        const std::array<int, 3> pixel = Rgb(PixelAt(pixels, x, line));
        return float(pixel[0] + pixel[1] + pixel[2]);
    };
    for(const uint32_t met : {51u, 90u, 108u})
    {
        // The program dims to 0.4 of the colour.
        EXPECT_NEAR(brightness(20) / brightness(met), 0.4f, 0.05f) << met;
    }
}

TEST_F(ActivityRowDrawingGpuTest, AnEmptyVisibleSpanDrawsOnlyTheSeparators)
{
    m_store.Activity(kChannel, kStart + 8'000, kStart + 78'000, "work");
    for(const int64_t span : {int64_t(0), int64_t(-kSpan)})
    {
        SCOPED_TRACE(span);
        const std::vector<uint8_t> pixels = DrawRows(MakeSnapshot({kChannel}, span), "ActivityRowEmptySpan");
        for(uint32_t y = 0; y < kSize; ++y)
        {
            for(uint32_t x = 0; x < kSize; x += 7)
            {
                const std::array<int, 3> pixel = Rgb(PixelAt(pixels, x, y));
                EXPECT_TRUE(y == kSeparator ? IsNear(pixel, kSeparatorRgb) : IsBackground(pixel))
                    << "(" << x << ", " << y << "): " << Describe(pixel);
            }
        }
    }
}

TEST_F(ActivityRowDrawingGpuTest, AMissingLabelFontIsLoggedOnceAndTheLabelsUseTheEmbeddedFace)
{
    m_store.Activity(kChannel, kStart + 8'000, kStart + 78'000, "work");
    m_store.Activity(2, kStart + 8'000, kStart + 78'000, "work");
    const StateSnapshot snapshot = MakeSnapshot({kChannel, 2});
    const files_test::LogRecorder log;
    std::vector<uint8_t> pixels;
    for(int frame = 0; frame < 3; ++frame)
    {
        pixels = DrawRows(snapshot, "ActivityRowFallbackFont");
    }
    const auto mentionsFont = [](const files_test::LoggedLine& line)
    {
        return line.text.find("Arial") != std::string::npos;
    };
    EXPECT_EQ(std::count_if(log.GetLines().begin(), log.GetLines().end(), mentionsFont), 1);

    int ink = 0;
    const auto [top, bottom] = LaneLines(0);
    for(uint32_t y = top; y < bottom; ++y)
    {
        for(uint32_t x = 8; x < 78; ++x)
        {
            ink += IsInk(Rgb(PixelAt(pixels, x, y))) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);
}

} // namespace
} // namespace orle::view_programs_test
