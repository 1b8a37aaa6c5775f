/*
 * Exercises the input path from InputState through InputQueue and InputEventDispatcher to views.
 * Each event is built directly, applied to a running state with Accept, stamped with that state by
 * CopyState and pushed. The dispatcher then drains the queue oldest first into a RecordingView,
 * whose calls are compared with expected rows. Further tests check how an undrained queue folds
 * long movement runs, that WidgetView forwards every call to its widgets in installation order and
 * deletes them, and that VtView takes its clear colour from the theme and copies the snapshot it
 * is given.
 */
#include "ViewsTestSupport.h"

#include "../State/StateTestSupport.h"

#include "State/StateTheme.h"
#include "Views/Input/InputQueue.h"
#include "Views/VtView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

// --- The input state ---------------------------------------------------------------------------------------------

TEST(InputStateTest, VisitingEventsAppliesThemToTheState)
{
    // Each case starts from a fresh InputState, applies its events in list order and hands the
    // result to check.
    struct Case
    {
        const char* name;
        // Shared pointers, because the braced case list copies its elements and a unique_ptr
        // cannot be copied.
        std::vector<std::shared_ptr<InputEvent>> events;
        std::function<void(const InputState&)> check;
    };
    const auto move = [](Kind kind, float value)
    {
        return std::make_shared<InputEventMouseMovement>(nullptr, kind, value);
    };
    const auto button = [](int32_t index, bool pressed)
    {
        return std::make_shared<InputEventMouseKey>(nullptr, index, pressed);
    };
    const auto key = [](int32_t code, bool pressed)
    {
        return std::make_shared<InputEventKey>(nullptr, InputKey{code}, pressed);
    };
    const std::vector<Case> cases = {
        {"movements add up per axis, wheel apart; another kind changes nothing",
         {move(Kind::Horizontal, 10), move(Kind::Vertical, 4), move(Kind::Horizontal, -3), move(Kind::Wheel, 0.5f),
          move(Kind::Wheel, 0.25f), move(Kind(7), 100)},
         [](const InputState& state)
         {
             // 10 - 3 = 7 on x; the wheel keeps its own total, and Kind(7) adds to none of the
             // three.
             EXPECT_EQ(state.pointerX, 7.0f);
             EXPECT_EQ(state.pointerY, 4.0f);
             // 0.5 + 0.25 = 0.75.
             EXPECT_EQ(state.wheel, 0.75f);
         }},
        {"a press holds the button and keeps where it happened; the release keeps the press position",
         {move(Kind::Horizontal, 12), move(Kind::Vertical, 8), button(2, true), move(Kind::Horizontal, 5),
          button(2, false), button(1, true)},
         [](const InputState& state)
         {
             // Button 2 was released, so only button 1 is held; it was pressed after the pointer
             // moved to x = 12 + 5 = 17.
             EXPECT_FALSE(state.IsButtonDown(2));
             EXPECT_TRUE(state.IsButtonDown(1));
             // The release leaves the recorded press position (12, 8) in place.
             EXPECT_EQ(state.GetPressPosition(2), (InputState::Position{12, 8}));
             EXPECT_EQ(state.GetPressPosition(1), (InputState::Position{17, 8}));
             // A button that was never pressed reports (0, 0).
             EXPECT_EQ(state.GetPressPosition(0), (InputState::Position{0, 0}));
         }},
        {"buttons outside 0 to 4 change nothing",
         {button(5, true), button(-1, true)},
         [](const InputState& state)
         {
             // Checks the two rejected indices as well as 0 to 4, none of which was touched.
             for(int32_t index = -1; index <= 5; ++index)
             {
                 EXPECT_FALSE(state.IsButtonDown(index)) << index;
             }
         }},
        {"keys are held from press to release",
         {key(65, true), key(66, true), key(65, false), key(67, false)},
         [](const InputState& state)
         {
             // 65 was pressed and then released, and releasing 67 without a press removes nothing,
             // so only 66 remains.
             EXPECT_EQ(state.heldKeys.size(), 1u);
             EXPECT_TRUE(state.heldKeys.contains(InputKey{66}));
             // The set must also report at least eight buckets.
             EXPECT_GE(state.heldKeys.bucket_count(), 8u);
         }},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        InputState state;
        for(const std::shared_ptr<InputEvent>& event : test.events)
        {
            event->Accept(state);
        }
        test.check(state);
    }
}

TEST(InputStateTest, KeysAreCodesOrNamesAndDifferAcrossTheTwo)
{
    InputState state;
    // InputKey holds either a name or a code, and a name never matches a code, so two keys are
    // held.
    state.VisitKey(InputEventKey(nullptr, InputKey{std::string("Shift")}, true));
    state.VisitKey(InputEventKey(nullptr, InputKey{16}, true));
    EXPECT_EQ(state.heldKeys.size(), 2u);
    // Releasing by name removes only the named entry; code 16 stays held.
    state.VisitKey(InputEventKey(nullptr, InputKey{std::string("Shift")}, false));
    EXPECT_FALSE(state.heldKeys.contains(InputKey{std::string("Shift")}));
    EXPECT_TRUE(state.heldKeys.contains(InputKey{16}));
}

// --- The queue and the dispatcher -------------------------------------------------------------------------------

TEST(InputDispatchTest, QueuedEventsReachTheViewOldestFirstWithTheirOwnStates)
{
    InputQueue queue;
    InputState state;
    // Mirrors the producer: the event updates the running state first and the state is then copied
    // into it, so each queued event carries the state as it stood just after that event.
    const auto push = [&](std::unique_ptr<InputEvent> event)
    {
        event->Accept(state);
        event->CopyState(state);
        queue.Push(std::move(event));
    };
    push(std::make_unique<InputEventMouseMovement>(nullptr, Kind::Horizontal, 30));
    push(std::make_unique<InputEventMouseMovement>(nullptr, Kind::Horizontal, 5));
    push(std::make_unique<InputEventMouseMovement>(nullptr, Kind::Vertical, 40));
    push(std::make_unique<InputEventMouseKey>(nullptr, 0, true));
    push(std::make_unique<InputEventMouseMovement>(nullptr, Kind::Wheel, -1.5f));
    // An unknown movement kind is still queued and dispatched, as a move with all deltas zero.
    push(std::make_unique<InputEventMouseMovement>(nullptr, Kind(9), 3));
    push(std::make_unique<InputEventKey>(nullptr, InputKey{65}, true));
    push(std::make_unique<InputEventKey>(nullptr, InputKey{65}, false));
    push(std::make_unique<InputEventMouseKey>(nullptr, 0, false));
    EXPECT_FALSE(queue.IsEmpty());

    RecordingView view(RecordingView::Inputs::Record);
    InputEventDispatcher dispatcher(view);
    // DispatchAll returns how many events it delivered, here all nine.
    EXPECT_EQ(dispatcher.DispatchAll(queue), 9u);

    // Moved: dx, dy, wheel, then the state's pointer x; pressed and released: button, pointer x and y; keys: the
    // code and how many keys the state holds.
    const std::vector<Call> expected = {
        {"moved", 30, 0, 0, 30}, {"moved", 5, 0, 0, 35},     {"moved", 0, 40, 0, 35},
        {"pressed", 0, 35, 40},  {"moved", 0, 0, -1.5f, 35}, {"moved", 0, 0, 0, 35},
        {"key pressed", 65, 1},  {"key released", 65, 0},    {"released", 0, 35, 40},
    };
    // Pointer x reads 30, then 35, and stays there, since only the first two moves are horizontal;
    // the press and the release both report (35, 40).
    EXPECT_EQ(view.calls, expected);
    EXPECT_TRUE(queue.IsEmpty());
    // Once the queue is drained, TakeOldest yields null and a second DispatchAll delivers nothing.
    EXPECT_EQ(queue.TakeOldest(), nullptr);
    EXPECT_EQ(dispatcher.DispatchAll(queue), 0u);
}

TEST(InputDispatchTest, AQueueLeftUndrainedFoldsItsMovementRunsAndKeepsEveryButtonEvent)
{
    InputQueue queue;
    InputState state;
    const auto push = [&](std::unique_ptr<InputEvent> event)
    {
        event->Accept(state);
        event->CopyState(state);
        queue.Push(std::move(event));
    };
    const auto move = [&](Kind kind, float value)
    {
        push(std::make_unique<InputEventMouseMovement>(nullptr, kind, value));
    };

    // Up to the threshold every event stays as it was queued: two runs of movements around a press, then the release,
    // as a long load leaves them.
    for(int i = 0; i < 400; ++i)
    {
        move(Kind::Horizontal, 1);
        move(Kind::Vertical, 2);
    }
    push(std::make_unique<InputEventMouseKey>(nullptr, 0, true));
    for(int i = 0; i < 111; ++i)
    {
        move(Kind::Wheel, 1);
        move(Kind::Horizontal, -1);
    }
    push(std::make_unique<InputEventMouseKey>(nullptr, 0, false));
    // 800 + 1 + 222 + 1 = 1024 events, which must equal kFoldThreshold; nothing has been folded
    // yet.
    EXPECT_EQ(queue.GetSize(), InputQueue::kFoldThreshold);

    // One more folds them all.
    move(Kind::Vertical, 4);
    // Each run folds to two events, so two, the press, two, the release and the new vertical move
    // make 7.
    EXPECT_EQ(queue.GetSize(), 7u);

    RecordingView view(RecordingView::Inputs::Record);
    InputEventDispatcher dispatcher(view);
    EXPECT_EQ(dispatcher.DispatchAll(queue), 7u);
    // Per run one event per kind in the order horizontal, vertical, wheel, values summed; the press and release keep
    // their places and the states they were queued with.
    const std::vector<Call> expected = {
        {"moved", 400, 0, 0, 400}, {"moved", 0, 800, 0, 400}, {"pressed", 0, 400, 800}, {"moved", -111, 0, 0, 289},
        {"moved", 0, 0, 111, 289}, {"released", 0, 289, 800}, {"moved", 0, 4, 0, 289},
    };
    // In run two the wheel came first in every pair, yet its horizontal sum is delivered first;
    // its pointer x is 400 - 111 = 289.
    EXPECT_EQ(view.calls, expected);
}

// --- Views ----------------------------------------------------------------------------------------------------------

// A widget that writes every call into a log shared with the other widgets, under its name.
class LoggingWidget final : public Widget
{
public:
    // Keeps a pointer to the log, which must outlive the widget because the destructor also writes
    // to it.
    LoggingWidget(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name))
        , m_log(&log)
    {
    }
    // Logs its own deletion, so the test can see when the view destroys its widgets.
    ~LoggingWidget() override { m_log->push_back(m_name + " deleted"); }

    void OnButtonPressed(int32_t button, const InputState&) override { Log("pressed " + std::to_string(button)); }
    void OnPointerMoved(const PointerDelta& delta, const InputState&) override
    {
        Log("moved " + std::to_string(int(delta.dx)));
    }
    void OnButtonReleased(int32_t button, const InputState&) override { Log("released " + std::to_string(button)); }
    void OnKeyPressed(InputKey key, const InputState&) override
    {
        // std::get throws if the key holds a name; this test sends only codes.
        Log("key pressed " + std::to_string(std::get<int32_t>(key.key)));
        // The log line "b key pressed 65" shows that this write never reaches the second widget.
        key.key = 0; // the next widget has a copy of its own
    }
    void OnKeyReleased(InputKey key, const InputState&) override
    {
        Log("key released " + std::to_string(std::get<int32_t>(key.key)));
    }

private:
    void Log(const std::string& text) { m_log->push_back(m_name + " " + text); }

    std::string m_name;
    std::vector<std::string>* m_log;
};

TEST(WidgetViewTest, EveryInputReachesEveryWidgetInInstallationOrder)
{
    // The log is declared outside the inner block so that it survives the view, whose destruction
    // adds the last entry.
    std::vector<std::string> log;
    {
        WidgetView view;
        view.AddWidget(std::make_unique<LoggingWidget>("a", log));
        view.AddWidget(std::make_unique<LoggingWidget>("b", log));
        const InputState state;
        view.OnButtonPressed(1, state);
        view.OnPointerMoved(PointerDelta{3, 0, 0}, state);
        view.OnKeyPressed(InputKey{65}, state);
        view.OnKeyReleased(InputKey{66}, state);
        view.OnButtonReleased(1, state);
        EXPECT_EQ(view.GetWidgetCount(), 2u);
        // ClearWidgets deletes a and then b at once, so the press that follows reaches no widget
        // and logs nothing.
        view.ClearWidgets();
        EXPECT_EQ(view.GetWidgetCount(), 0u);
        view.OnButtonPressed(0, state);
        // c is deleted only when the view leaves the block.
        view.AddWidget(std::make_unique<LoggingWidget>("c", log));
    }
    const std::vector<std::string> expected = {
        "a pressed 1",      "b pressed 1",       "a moved 3",         "b moved 3",    "a key pressed 65",
        "b key pressed 65", "a key released 66", "b key released 66", "a released 1", "b released 1",
        "a deleted",        "b deleted",         "c deleted",
    };
    EXPECT_EQ(log, expected);
}

TEST(VtViewTest, TheViewClearsToLayerColourZeroStoresItsOwnerAndCopiesTheSnapshotItConsumes)
{
    struct Case
    {
        const char* name;
        state_test::ThemeColours colours;
        WidgetView::Colour clear;
    };
    // 0x33, 0x66 and 0x99 are 51, 102 and 153, which divided by 255 give 0.2, 0.4 and 0.6; the top
    // byte is zero, yet alpha comes out as 1.
    const std::vector<Case> cases = {
        {"no theme: opaque black", {}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"the theme's Layer0, its alpha not used",
         {{"Layer0", 0x00336699}, {"Layer1", 0xFFFFFFFF}},
         {0.2f, 0.4f, 0.6f, 1.0f}},
    };
    for(const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // The theme colours are installed only for the scope of this case.
        const state_test::ScopedThemeIntegers theme({}, test.colours);
        // The owner is only stored and compared here, so any distinct address serves.
        auto* owner = reinterpret_cast<EventSink*>(0x1000);
        VtView view(owner);
        EXPECT_EQ(view.GetClearColour(), test.clear);
        EXPECT_EQ(view.GetOwner(), owner);
        EXPECT_EQ(view.GetWidgetCount(), 0u);

        StateSnapshot snapshot;
        snapshot.clockOffset = 1234;
        // After ConsumeState, the view's snapshot matches the one passed in on both fields
        // checked.
        view.ConsumeState(snapshot);
        EXPECT_EQ(view.GetSnapshot().clockOffset, 1234);
        EXPECT_EQ(view.GetSnapshot().timeline, snapshot.timeline);
    }
}

} // namespace
} // namespace orle::views_test
