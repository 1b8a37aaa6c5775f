/*
 * Checks the time-window selector strip. After SetStrip, SetRange, SetWindow and UpdateLayout it
 * holds a track, two handles and the span between them. Pointer events set each region's hover or
 * drag state, and a drag posts an action to its sink. The fixture's RecordingSink keeps the posted
 * actions, and WindowOf applies one to a fresh snapshot to read back the window it asks for.
 */
#include "HotPathTestSupport.h"

#include "State/AdjustTimespan.h"
#include "State/StateSnapshot.h"
#include "Views/HotPath/TimespanSelector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace orle::views_test
{
namespace
{

using Region = TimespanSelector::Region;
using RegionState = TimespanSelector::RegionState;
using Window = std::pair<int64_t, int64_t>;

// The window an AdjustTimespan asks for, read back from the timeline it pauses.
std::optional<Window> WindowOf(Action& action)
{
    // Any other action type reads as no window, so a test expecting one fails.
    if(dynamic_cast<AdjustTimespan*>(&action) == nullptr)
    {
        return std::nullopt;
    }
    StateSnapshot snapshot;
    // A failed apply also reads as no window.
    if(!action.Apply(snapshot))
    {
        return std::nullopt;
    }
    // The timeline keeps an end and a span, so the start is their difference: end 60 ms with span
    // 20 ms gives [40, 60) ms.
    return Window{snapshot.timeline->endTime - snapshot.timeline->span, snapshot.timeline->endTime};
}

// A strip 1012 × 20 pixels: handles 6 wide, so the track runs over [6, 1006) and one pixel is 100 µs of the range
// [0, 100) ms. The window [40, 60) ms puts the span at [406, 606) and the handles at [400, 406) and [606, 612), all
// over the strip's lower 12 lines [8, 20).
class TimespanSelectorTest : public ::testing::Test
{
protected:
    // Every test starts from the layout described above the fixture.
    void SetUp() override { LayOut(1012, {0, 100 * kMillisecond}); }

    // The window is always [40, 60) ms whatever range is given; tests call this again mid-test to
    // replace the layout, including one with no room or no range.
    void LayOut(int32_t width, Timespan range)
    {
        m_selector.SetStrip({0, 0, width, 20});
        m_selector.SetRange(range);
        m_selector.SetWindow({40 * kMillisecond, 60 * kMillisecond});
        m_selector.UpdateLayout();
    }

    // Declared before the selector, so it is already constructed when the selector receives its
    // address.
    RecordingSink m_sink;
    TimespanSelector m_selector{&m_sink};
};

TEST_F(TimespanSelectorTest, TheTrackLeavesRoomForTheHandlesAndTheSpanCoversTheWindow)
{
    ASSERT_TRUE(m_selector.HasLayout());
    using Rect = TimespanSelector::Rect;
    // The track spans the strip's full height, less one handle width at each side.
    EXPECT_EQ(m_selector.GetTrack(), (Rect{6, 0, 1006, 20}));
    // The window's start, 40 ms, is 400 pixels of 100 µs past the track's left edge 6, so at 406;
    // the left handle sits just left of it.
    EXPECT_EQ(m_selector.GetRegion(Region::LeftHandle), (Rect{400, 8, 406, 20}));
    EXPECT_EQ(m_selector.GetRegion(Region::Span), (Rect{406, 8, 606, 20}));
    EXPECT_EQ(m_selector.GetRegion(Region::RightHandle), (Rect{606, 8, 612, 20}));
}

TEST_F(TimespanSelectorTest, EachMoveOfADragPostsTheWindowItAsksFor)
{
    struct Case
    {
        const char* name;
        float pressX;
        float moveX;
        Window expected;
    };
    // A worked drag: pressing the left handle at 403 and moving to 206 puts the start at (206 − 6)
    // × 100 µs = 20 ms. Moving the span to 956 centres it on 95 ms, i.e. [85, 105) ms, which is
    // pushed back inside the range to [80, 100) ms.
    const std::vector<Case> cases = {
        {"the left handle moves the start", 403, 206, {20 * kMillisecond, 60 * kMillisecond}},
        {"the left handle stops 1 ms before the end", 403, 906, {59 * kMillisecond, 60 * kMillisecond}},
        {"the right handle moves the end", 609, 906, {40 * kMillisecond, 90 * kMillisecond}},
        {"the right handle stops 1 ms after the start", 609, 106, {40 * kMillisecond, 41 * kMillisecond}},
        {"the span centres on the pointer", 500, 506, {40 * kMillisecond, 60 * kMillisecond}},
        {"the span keeps its width at the range's end", 500, 956, {80 * kMillisecond, 100 * kMillisecond}},
        {"the span keeps its width past the range's end", 500, 1011, {80 * kMillisecond, 100 * kMillisecond}},
        {"the span keeps its width at the range's start", 500, 16, {0, 20 * kMillisecond}},
        {"the span keeps its width left of the track", 500, 0, {0, 20 * kMillisecond}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_sink.actions.clear();
        // Press at y 15, inside the lower lines [8, 20) the regions occupy.
        ASSERT_TRUE(m_selector.HandleButtonPressed(test.pressX, 15));

        EXPECT_TRUE(m_selector.HandlePointerMoved(test.moveX, 15));
        EXPECT_TRUE(m_selector.HandleButtonReleased(test.moveX, 15));
        // Once released, a move no longer counts as a drag, so it returns false.
        EXPECT_FALSE(m_selector.HandlePointerMoved(test.moveX + 1, 15)) << "the release ended the drag";

        ASSERT_EQ(m_sink.actions.size(), 1u);
        const std::optional<Window> window = WindowOf(*m_sink.actions[0]);
        ASSERT_TRUE(window.has_value());
        // The pointer's time goes through single precision: a few ns either way.
        EXPECT_NEAR(double(window->first), double(test.expected.first), 100.0);
        EXPECT_NEAR(double(window->second), double(test.expected.second), 100.0);
    }
}

TEST_F(TimespanSelectorTest, RegionsAreHoveredUnderThePointerAndOnlyAPressInsideOneDragsIt)
{
    // A plain move only updates hover states and returns false; a move returns true while a drag
    // is on.
    EXPECT_FALSE(m_selector.HandlePointerMoved(500, 15));
    EXPECT_EQ(m_selector.GetRegionState(Region::Span), RegionState::Hovered);
    EXPECT_EQ(m_selector.GetRegionState(Region::LeftHandle), RegionState::Idle);

    EXPECT_FALSE(m_selector.HandlePointerMoved(500, 7)) << "above the span, in the strip's upper part";
    EXPECT_EQ(m_selector.GetRegionState(Region::Span), RegionState::Idle);
    EXPECT_FALSE(m_selector.HandleButtonPressed(500, 7));
    // Regions are half-open: the right handle covers [606, 612), so x 612 misses it.
    EXPECT_FALSE(m_selector.HandleButtonPressed(612, 15)) << "the right handle's right edge is outside";

    // x 405 and y 19 are the left handle's last column and the strip's last line, both still
    // inside.
    ASSERT_TRUE(m_selector.HandleButtonPressed(405, 19));
    EXPECT_EQ(m_selector.GetRegionState(Region::LeftHandle), RegionState::Dragged);
    EXPECT_TRUE(m_selector.HandlePointerMoved(300, 100)) << "a drag goes on outside the strip";
    // Releasing over the span ends the drag and leaves the span hovered.
    EXPECT_TRUE(m_selector.HandleButtonReleased(500, 15));
    EXPECT_EQ(m_selector.GetRegionState(Region::LeftHandle), RegionState::Idle);
    EXPECT_EQ(m_selector.GetRegionState(Region::Span), RegionState::Hovered);
    // With no drag in progress, a release is not handled.
    EXPECT_FALSE(m_selector.HandleButtonReleased(500, 15));
    // The single action comes from the drag's move to x 300.
    EXPECT_EQ(m_sink.actions.size(), 1u);
}

TEST_F(TimespanSelectorTest, WithoutARangeOrRoomForTheTrackThereIsNothingToHitOrPost)
{
    struct Case
    {
        const char* name;
        int32_t width;
        Timespan range;
    };
    const std::vector<Case> cases = {
        {"an empty data range", 1012, {0, 0}},
        {"a reversed data range, as a store without data has", 1012, {100, 0}},
        {"a strip no wider than its two handles", 12, {0, 100 * kMillisecond}},
        {"a strip narrower than its handles", 5, {0, 100 * kMillisecond}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A drag in progress ends when the layout goes.
        LayOut(1012, {0, 100 * kMillisecond});
        ASSERT_TRUE(m_selector.HandleButtonPressed(500, 15));
        LayOut(test.width, test.range);

        EXPECT_FALSE(m_selector.HasLayout());
        EXPECT_EQ(m_selector.GetRegionState(Region::Span), RegionState::Idle);
        // These positions cover handles and span as the good layout placed them.
        for(const float x : {0.0f, 2.0f, 6.0f, 10.0f, 403.0f, 500.0f, 609.0f})
        {
            EXPECT_FALSE(m_selector.HandleButtonPressed(x, 15)) << x;
            EXPECT_FALSE(m_selector.HandlePointerMoved(x, 15)) << x;
        }
        // The sink is not cleared between cases, so this holds across all of them: no case,
        // including its dropped drag, posted anything.
        EXPECT_TRUE(m_sink.actions.empty());
    }
}

} // namespace
} // namespace orle::views_test
