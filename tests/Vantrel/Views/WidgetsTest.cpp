/*
 * Drives the box-select, pan and zoom widgets with scripted pointer input and checks the calls
 * each one reports to a recording view. Most tests build a list of cases, each an input script
 * plus the expected calls, and pass it to RunCases. RunCases builds a fresh RecordingView for each
 * case, installs one widget from the given factory, plays the script through an InputPlayer and
 * compares the recorded calls. One box-select test instead keeps a reference to its widget so it
 * can read the live box between inputs.
 */
#include "ViewsTestSupport.h"

#include "Views/Widgets/WidgetBoxSelect.h"
#include "Views/Widgets/WidgetPan.h"
#include "Views/Widgets/WidgetZoom.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace orle::views_test
{
namespace
{

// Button ids and pan phases used by the scripts. The phases become floats because an expected call
// lists its arguments as numbers after its name, as in {"pan", kStart, 10, 20}.
constexpr int32_t kLeft = InputState::kButtonLeft;
constexpr int32_t kRight = InputState::kButtonRight;
constexpr int32_t kMiddle = InputState::kButtonMiddle;
constexpr float kStart = float(WidgetEventPan::Phase::Start);
constexpr float kMove = float(WidgetEventPan::Phase::Move);
constexpr float kEnd = float(WidgetEventPan::Phase::End);

// One scenario: name labels failures through SCOPED_TRACE, play feeds input to the player, and
// reported is the exact, ordered list of calls the view must end with. An empty list means the
// widget must stay silent.
struct Case
{
    const char* name;
    std::function<void(InputPlayer&)> play;
    std::vector<Call> reported;
};

// Plays each case at a fresh view with the widget `install` makes and compares what the widget reported.
void RunCases(const std::vector<Case>& cases, const std::function<std::unique_ptr<Widget>(WidgetView&)>& install)
{
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new view for every case, so calls and widget state never carry over from one script
        // into the next.
        RecordingView view;
        view.AddWidget(install(view));
        InputPlayer player(view);
        test.play(player);
        EXPECT_EQ(view.calls, test.reported);
    }
}

TEST(WidgetBoxSelectTest, ALeftDragReportsItsBoxOnReleaseAndAnInstantSelectReportsThePressPoint)
{
    const auto drag = [](WidgetView& view)
    {
        return std::make_unique<WidgetBoxSelect>(view, std::array<float, 4>{1, 0, 0, 1}, WidgetBoxSelect::Mode::Drag);
    };
    // Drag mode reports one box on release, with the press point first and the release point
    // second, and does not reorder the corners. A second press starts a new box from its own
    // position, and only the left button counts.
    RunCases(
        {
            {"a drag down and right",
             [](InputPlayer& p) { p.MoveTo(10, 20).Press(kLeft).MoveTo(40, 60).Release(kLeft); },
             {{"box", 10, 20, 40, 60}}},
            {"a drag up and left is not normalised",
             [](InputPlayer& p) { p.MoveTo(50, 50).Press(kLeft).MoveTo(5, 7).Release(kLeft); },
             {{"box", 50, 50, 5, 7}}},
            {"a click without movement: the corners coincide",
             [](InputPlayer& p) { p.MoveTo(10, 20).Press(kLeft).Release(kLeft); },
             {{"box", 10, 20, 10, 20}}},
            {"two drags report two boxes, the second from its own press",
             [](InputPlayer& p)
             { p.MoveTo(1, 2).Press(kLeft).MoveTo(3, 4).Release(kLeft).MoveTo(8, 9).Press(kLeft).Release(kLeft); },
             {{"box", 1, 2, 3, 4}, {"box", 8, 9, 8, 9}}},
            {"other buttons neither start nor end a box",
             [](InputPlayer& p)
             { p.MoveTo(10, 20).Press(kRight).MoveTo(30, 30).Release(kRight).Press(kMiddle).Release(kMiddle); },
             {}},
        },
        drag);

    // Instant mode reports a zero-size box at the press, so the first drag script now yields {10,
    // 20, 10, 20} instead of {10, 20, 40, 60}.
    RunCases(
        {
            {"an instant select reports at the press and ignores the drag and release",
             [](InputPlayer& p) { p.MoveTo(10, 20).Press(kLeft).MoveTo(40, 60).Release(kLeft); },
             {{"box", 10, 20, 10, 20}}},
        },
        [](WidgetView& view) {
            return std::make_unique<WidgetBoxSelect>(view, std::array<float, 4>{1, 0, 0, 1},
                                                     WidgetBoxSelect::Mode::Instant);
        });
}

TEST(WidgetBoxSelectTest, TheBoxFollowsTheDragAndIsEmptiedByTheRelease)
{
    RecordingView view;
    auto widget = std::make_unique<WidgetBoxSelect>(view, std::array<float, 4>{}, WidgetBoxSelect::Mode::Drag);
    // Taken before ownership moves into the view; it stays valid for as long as view, which holds
    // the widget, is alive.
    const WidgetBoxSelect& box = *widget;
    view.AddWidget(std::move(widget));
    InputPlayer player(view);

    player.MoveTo(10, 20).Press(kLeft).MoveTo(25, 22);
    EXPECT_EQ(box.GetBox(), (std::array<float, 4>{10, 20, 25, 22}));
    player.Release(kLeft);
    EXPECT_EQ(box.GetBox(), (std::array<float, 4>{}));
}

TEST(WidgetPanTest, OnlyItsOwnButtonStartsAndEndsADragThatReportsEveryMovement)
{
    // Pan reports Start at the press, a Move for every movement event, and End when its own button
    // is released. MoveTo(15, 30) from (10, 20) arrives as two events, (15, 20) then (15, 30).
    // Movement after the release reports nothing, and a wheel turn mid-drag is a Move at the
    // unchanged pointer.
    RunCases(
        {
            {"a middle drag: start, a move per movement event, end",
             [](InputPlayer& p) { p.MoveTo(10, 20).Press(kMiddle).MoveTo(15, 30).Release(kMiddle).MoveTo(0, 0); },
             {{"pan", kStart, 10, 20}, {"pan", kMove, 15, 20}, {"pan", kMove, 15, 30}, {"pan", kEnd, 15, 30}}},
            {"left drags are ignored",
             [](InputPlayer& p) { p.MoveTo(10, 20).Press(kLeft).MoveTo(15, 30).Release(kLeft); },
             {}},
            {"releasing another button keeps panning until its own is released",
             [](InputPlayer& p)
             { p.MoveTo(10, 20).Press(kMiddle).Press(kLeft).Release(kLeft).MoveTo(12, 20).Release(kMiddle); },
             {{"pan", kStart, 10, 20}, {"pan", kMove, 12, 20}, {"pan", kEnd, 12, 20}}},
            {"a wheel turn while dragging is a move too",
             [](InputPlayer& p) { p.MoveTo(10, 20).Press(kMiddle).Wheel(1).Release(kMiddle); },
             {{"pan", kStart, 10, 20}, {"pan", kMove, 10, 20}, {"pan", kEnd, 10, 20}}},
        },
        [](WidgetView& view) { return std::make_unique<WidgetPan>(view, kMiddle); });
}

TEST(WidgetZoomTest, TheWheelZoomsAboutThePointerAndALeftDragAboutItsPressPoint)
{
    struct SpeedCase
    {
        float wheelSpeed;
        float dragSpeed;
        std::vector<Case> cases;
    };
    // The factors fit 1 minus amount times speed: wheel turns of 2 and -1 at 0.25 give 0.5 and
    // 1.25, drag steps of 2 and -4 at 0.125 give 0.75 and 1.5, a sideways step gives 1, and a
    // speed of 0 silences that input. In the mixed case the wheel turn reports about the pointer,
    // then about the press point by 1, since the drag has no vertical travel.
    const std::vector<SpeedCase> speeds = {
        {0.25f,
         0.0f,
         {
             {"a wheel turn zooms about the pointer",
              [](InputPlayer& p) { p.MoveTo(5, 6).Wheel(2).Wheel(-1); },
              {{"zoom", 5, 6, 0.5f}, {"zoom", 5, 6, 1.25f}}},
             {"a drag speed of 0 leaves left drags alone",
              [](InputPlayer& p) { p.MoveTo(5, 6).Press(kLeft).MoveTo(5, 30).Release(kLeft); },
              {}},
         }},
        {0.0f,
         0.125f,
         {
             {"a left drag zooms about its press point: downward in, upward out",
              [](InputPlayer& p) { p.MoveTo(10, 20).Press(kLeft).Move(0, 2).Move(0, -4).Release(kLeft).Move(0, 8); },
              {{"zoom", 10, 20, 0.75f}, {"zoom", 10, 20, 1.5f}}},
             {"a sideways drag reports factor 1",
              [](InputPlayer& p) { p.Press(kLeft).Move(3, 0); },
              {{"zoom", 0, 0, 1.0f}}},
             {"a wheel speed of 0 leaves the wheel alone", [](InputPlayer& p) { p.Wheel(1); }, {}},
         }},
        {0.25f,
         0.125f,
         {
             {"a wheel turn with the left button held zooms about the pointer, then about the press point by 1",
              [](InputPlayer& p) { p.MoveTo(10, 20).Press(kLeft).MoveTo(30, 20).Wheel(1); },
              {{"zoom", 10, 20, 1.0f}, {"zoom", 30, 20, 0.75f}, {"zoom", 10, 20, 1.0f}}},
         }},
    };
    for(const SpeedCase& speed : speeds)
    {
        SCOPED_TRACE(testing::Message() << "wheel " << speed.wheelSpeed << ", drag " << speed.dragSpeed);
        // speed is captured by reference, which holds because RunCases calls the factory only
        // within this iteration.
        RunCases(speed.cases, [&](WidgetView& view)
                 { return std::make_unique<WidgetZoom>(view, speed.wheelSpeed, speed.dragSpeed); });
    }
}

} // namespace
} // namespace orle::views_test
