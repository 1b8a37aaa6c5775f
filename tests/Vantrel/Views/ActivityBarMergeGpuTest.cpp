#include "../State/StateStoreSupport.h"
#include "../State/StateTestSupport.h"
#include "ViewProgramsGpuTestSupport.h"

#include "Draw2D/Canvas2D.h"
#include "Draw2D/FontManager.h"
#include "Draw2D/VulkanServiceLocator.h"
#include "State/StateSnapshot.h"
#include "Views/ActivityBarMerge.h"
#include "Views/ActivityRowDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace orle::view_programs_test
{
namespace
{

// Sessions start half a millisecond before the 5 s segment boundary, so that their bars lie in two blocks and the
// order between blocks counts.
constexpr int64_t kStart = 4'999'500'000;
constexpr int32_t kTimebar = 16;
// Two rows of 56 pixels: each shows two lanes of 24 and 7 lines of a third (the last line is the separator).
constexpr int32_t kRowHeight = 56;
constexpr uint16_t kFirst = 1;
constexpr uint16_t kSecond = 2;

uint64_t Hash(uint64_t value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ull;
    value ^= value >> 33;
    return value;
}

// Writes a session into the store; the span [kStart, kStart + length) it covers.
struct Fixture
{
    const char* name;
    int64_t length;
    std::function<void(state_test::StateStore&)> write;
};

// Stacks of nested activities on both channels, one every period, of depth 1 to 5, each inner one shorter by a
// varying share and named after one of four names, so that neighbouring bars differ in colour.
void WriteStacks(state_test::StateStore& store, int64_t length, int64_t period, int64_t stretch)
{
    const char* names[] = {"alpha", "beta", "gamma", "delta"};
    uint64_t index = 0;
    for(int64_t start = kStart; start + period <= kStart + length; start += period)
    {
        for(const uint16_t channel : {kFirst, kSecond})
        {
            const uint64_t hash = Hash(++index);
            const int64_t outer = std::max<int64_t>(1, period * stretch * int64_t(20 + hash % 80) / 100);
            const int depth = 1 + int(hash % 5);
            int64_t begin = start;
            int64_t end = start + outer;
            for(int level = 0; level < depth && end > begin; ++level)
            {
                store.Activity(channel, begin, end, names[(hash >> (8 + 2 * level)) % 4]);
                const int64_t inset = (end - begin) * int64_t(1 + (hash >> (20 + 4 * level)) % 15) / 40;
                begin += inset;
                end -= inset;
            }
        }
    }
}

const std::vector<Fixture>& GetFixtures()
{
    static const std::vector<Fixture> fixtures = {
        // About ten bars per lane and column at the widest zoom, some overlapping the next stack.
        {"DenseStacks", 1'000'000,
         [](state_test::StateStore& store)
         {
             WriteStacks(store, 1'000'000, 250, 2);
         }},
        // Bars of whole microseconds: edges land exactly on columns at the zooms that are multiples of 128 us.
        {"WholeMicroseconds", 1'280'000,
         [](state_test::StateStore& store)
         {
             for(int64_t us = 0; us < 1280; ++us)
             {
                 const int64_t start = kStart + us * 1000;
                 store.Activity(kFirst, start, start + 1000 * int64_t(1 + Hash(uint64_t(us)) % 3),
                                us % 2 == 0 ? "even" : "odd");
                 store.Activity(kSecond, start, start + 1000, us % 3 == 0 ? "three" : "other");
             }
         }},
        // Wide bars with sub-pixel ones over and around them, and a running activity drawn after all of them.
        {"WideAndNarrow", 1'000'000,
         [](state_test::StateStore& store)
         {
             store.Activity(kFirst, kStart + 100'000, kStart + 900'000, "frame");
             WriteStacks(store, 1'000'000, 997, 1);
             store.Activity(kSecond, kStart + 950'000, std::nullopt, "load");
         }},
    };
    return fixtures;
}

// A zoom as a share of the session: the visible span's start and length in thousandths of it.
struct Zoom
{
    const char* name;
    int64_t begin;
    int64_t length;
};

constexpr Zoom kZooms[] = {
    {"Whole", 0, 1000},
    {"Tenth", 450, 100},
    {"Hundredth", 500, 10},
    // Wider than the session: the bars take the middle of the row.
    {"Beyond", -500, 2000},
};

// The timeline's activity rows drawn by the reference path (every block's buffer) and by the merged path into the
// 128 x 128 output, from a real session store's instance buffers with the shipped program, on the software GPU with
// validation on.
class ActivityBarMergeGpuTest : public ViewProgramsGpuTest
{
protected:
    void SetUp() override
    {
        ViewProgramsGpuTest::SetUp();
        m_fonts = std::make_unique<FontManager>(Engine().GetTransferManager(), std::vector<String>{});
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), m_fonts.get());
    }

    void TearDown() override
    {
        VulkanServiceLocator<FontManager>::Set(Engine().GetDevice(), nullptr);
        m_fonts.reset();
        ViewProgramsGpuTest::TearDown();
    }

    [[nodiscard]] StateSnapshot MakeSnapshot(state_test::StateStore& store, Timespan session, Timespan visible)
    {
        store.WriteQueued();
        StateSnapshot snapshot;
        snapshot.visibleSpan = visible;
        snapshot.pixelScale = 1.0f;
        snapshot.renderReady = true;
        auto metrics = std::make_shared<MetricsState>();
        metrics->rows.push_back(Metric::ForChannel(1, kFirst, kRowHeight));
        metrics->rows.push_back(Metric::ForChannel(2, kSecond, kRowHeight));
        snapshot.session->metrics = metrics;
        DataRequest request;
        request.span = {std::min(session.begin, visible.begin), std::max(session.end, visible.end)};
        request.channelIds = {kFirst, kSecond};
        snapshot.reader = store.Get().UpdateReader(request, Engine().GetTransferManager());
        EXPECT_FALSE(snapshot.reader.IsIncomplete());
        return snapshot;
    }

    std::vector<uint8_t> DrawRows(const StateSnapshot& snapshot, ActivityBars bars, const std::string& name)
    {
        EXPECT_TRUE(RenderFrame(m_background,
                                [&](PassProcessorGfx& processor)
                                {
                                    Canvas2D canvas(processor);
                                    DrawTimelineActivityRows(processor, canvas, snapshot, bars);
                                }));
        std::vector<uint8_t> pixels = ReadPixels();
        SaveTestImage(pixels, name);
        return pixels;
    }

    const state_test::ScopedThemeIntegers m_theme{{{"timebarHeight", kTimebar}}, {}};
    std::unique_ptr<FontManager> m_fonts;
    Colour m_background{0.0f, 0.0f, 0.0f, 1.0f};
};

TEST_F(ActivityBarMergeGpuTest, MergedBarsDrawTheSamePixelsAsEveryBarForEachFixtureAndZoom)
{
    for(const Fixture& fixture : GetFixtures())
    {
        for(const Zoom& zoom : kZooms)
        {
            for(const bool selected : {false, true})
            {
                const std::string name = std::string(fixture.name) + zoom.name + (selected ? "Selected" : "");
                SCOPED_TRACE(name);
                state_test::StateStore store;
                ASSERT_TRUE(store.IsValid());
                fixture.write(store);
                const Timespan session{kStart, kStart + fixture.length};
                const int64_t begin = kStart + fixture.length * zoom.begin / 1000;
                StateSnapshot snapshot =
                    MakeSnapshot(store, session, {begin, begin + fixture.length * zoom.length / 1000});
                if(selected)
                {
                    // A box over the middle of the visible span and the first row's lower lane: the bars it meets
                    // keep their colour, the others are dimmed, bar by bar.
                    snapshot.timelineSelection->rows.emplace_back().name = "alpha";
                    snapshot.timelineSelection->start = snapshot.visibleSpan.begin + fixture.length / 4000;
                    snapshot.timelineSelection->end = snapshot.visibleSpan.begin + fixture.length / 2000;
                    snapshot.timelineSelection->top = 30;
                    snapshot.timelineSelection->bottom = 55;
                }
                const std::vector<uint8_t> reference = DrawRows(snapshot, ActivityBars::Reference, name + "Reference");
                const std::vector<uint8_t> merged = DrawRows(snapshot, ActivityBars::Merged, name + "Merged");
                ASSERT_EQ(reference.size(), merged.size());
                int differing = 0;
                for(uint32_t y = 0; y < kSize; ++y)
                {
                    for(uint32_t x = 0; x < kSize; ++x)
                    {
                        if(PixelAt(reference, x, y) != PixelAt(merged, x, y) && ++differing <= 5)
                        {
                            ADD_FAILURE() << "(" << x << ", " << y << "): " << Describe(Rgb(PixelAt(reference, x, y)))
                                          << " drawn as " << Describe(Rgb(PixelAt(merged, x, y)));
                        }
                    }
                }
                EXPECT_EQ(differing, 0);
            }
        }
    }
}

TEST_F(ActivityBarMergeGpuTest, AtTheWidestZoomAboutOneBarPerLaneAndColumnIsLeft)
{
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    WriteStacks(store, 1'000'000, 250, 2);
    const Timespan session{kStart, kStart + 1'000'000};
    const StateSnapshot snapshot = MakeSnapshot(store, session, session);
    uint64_t bars = 0;
    for(const DataBlock& block : snapshot.reader.GetBlocks())
    {
        bars += block.GetChannelVertices(kFirst).instanceCount;
    }
    // Three lanes show in a row of 55 pixel lines.
    constexpr int32_t kContent = kRowHeight - 1;
    ASSERT_TRUE(ActivityBarMerge::IsWorthMerging(snapshot.reader, kFirst, int32_t(kSize), kContent, 24));
    ActivityBarMerge merge;
    const ActivityBarMerge::Selection& selection =
        merge.Select(snapshot.reader, kFirst, session, int32_t(kSize), kContent, 24);
    EXPECT_GT(bars, 10'000u);
    // Two bars may share a column where each covers it only in part, and none is left for a lane nothing covers.
    EXPECT_LE(selection.instances.size(), size_t(3 * 2 * kSize));
    EXPECT_GE(selection.instances.size(), size_t(kSize));
    // All the kept bars of both blocks go in one draw.
    ASSERT_EQ(selection.draws.size(), 1u);
    EXPECT_EQ(selection.draws[0].block, -1);
    EXPECT_EQ(selection.draws[0].count, selection.instances.size());
}

TEST_F(ActivityBarMergeGpuTest, ABlockWhoseBufferLagsItsRecordsIsDrawnWholeInItsPlace)
{
    // Stacks over both segments are uploaded; then more activities are written into the first one (before the 5 s
    // boundary, 0.5 ms in), and a snapshot without uploads sees more records than its buffer holds, as a live
    // session's may. The first block is drawn whole, the second one's bars are merged after it.
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    WriteStacks(store, 1'000'000, 250, 2);
    const Timespan session{kStart, kStart + 1'000'000};
    (void)MakeSnapshot(store, session, session);
    for(int64_t start = kStart + 400'000; start + 200 < kStart + 500'000; start += 300)
    {
        store.Activity(kFirst, start, start + 200, "late");
    }
    store.WriteQueued();
    StateSnapshot snapshot;
    snapshot.visibleSpan = session;
    snapshot.pixelScale = 1.0f;
    snapshot.renderReady = true;
    snapshot.session->metrics->rows = {Metric::ForChannel(1, kFirst, kRowHeight)};
    DataRequest request;
    request.span = session;
    request.channelIds = {kFirst};
    snapshot.reader = store.Get().BuildReader(request);

    ActivityBarMerge merge;
    const ActivityBarMerge::Selection& selection =
        merge.Select(snapshot.reader, kFirst, session, int32_t(kSize), kRowHeight - 1, 24);
    ASSERT_EQ(selection.draws.size(), 2u);
    EXPECT_GE(selection.draws[0].block, 0);
    EXPECT_EQ(selection.draws[1].block, -1);
    const std::vector<uint8_t> reference = DrawRows(snapshot, ActivityBars::Reference, "LaggingBufferReference");
    const std::vector<uint8_t> merged = DrawRows(snapshot, ActivityBars::Merged, "LaggingBufferMerged");
    EXPECT_TRUE(reference == merged);
}

TEST_F(ActivityBarMergeGpuTest, AnEmptyVisibleSpanOrViewportSelectsNothing)
{
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    WriteStacks(store, 100'000, 250, 2);
    const Timespan session{kStart, kStart + 100'000};
    const StateSnapshot snapshot = MakeSnapshot(store, session, session);
    ActivityBarMerge merge;
    for(const auto& [visible, width, height] :
        {std::tuple{Timespan{kStart, kStart}, 128, 55}, std::tuple{Timespan{kStart + 10, kStart}, 128, 55},
         std::tuple{session, 0, 55}, std::tuple{session, 128, 0}})
    {
        const ActivityBarMerge::Selection& selection =
            merge.Select(snapshot.reader, kFirst, visible, width, height, 24);
        EXPECT_TRUE(selection.instances.empty());
        EXPECT_TRUE(selection.draws.empty());
    }
}

} // namespace
} // namespace orle::view_programs_test
