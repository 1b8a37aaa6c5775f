/*
 * Checks that JuceInputBridge turns JUCE mouse callbacks on a listened component into movement and
 * button events in an InputQueue, each stamped with the bridge's running state. Drain empties the
 * queue into comparable Queued rows and checks that every event names the bridge as its source.
 * The fixture starts one Xvfb server per suite, points DISPLAY at it and initialises JUCE's GUI
 * there, skipping every test if that failed. The tests call the callbacks with built mouse events,
 * check coordinates taken from a nested child, and finally move and click a real window through
 * xdotool, expecting the same sequence.
 */
#include "Views/Juce/JuceInputBridge.h"
#include "Views/Input/InputEventKey.h"
#include "Views/Input/InputEventMouseKey.h"
#include "Views/Input/InputEventMouseMovement.h"
#include "Views/Input/InputQueue.h"

#include "Support/WindowManagerAtoms.h"
#include "Support/XvfbServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orle::views_test
{
namespace
{

using Kind = InputEventMouseMovement::Kind;

// One queued event as a comparable row: "move" with its kind and value, or "button" with the button and 1 for a
// press; then the pointer position, whether the left button is held and its press position in the event's state.
struct Queued
{
    std::string what;
    // The movement kind or the button number, as a float.
    float a = 0.0f;
    // The movement value, or 1 for a press and 0 for a release.
    float b = 0.0f;
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    // Left-button state and press position are filled for every row, whatever its event type.
    bool leftDown = false;
    float pressX = 0.0f;
    float pressY = 0.0f;

    // Defaulted equality compares every field exactly, including the floats.
    bool operator==(const Queued&) const = default;
    // Lets gtest print rows readably when a comparison fails.
    friend void PrintTo(const Queued& row, std::ostream* stream)
    {
        *stream << row.what << "(" << row.a << ", " << row.b << ") at (" << row.pointerX << ", " << row.pointerY << ")"
                << (row.leftDown ? " left held" : "") << ", pressed at (" << row.pressX << ", " << row.pressY << ")";
    }
};

// Empties the queue into rows, also checking that every event names the bridge as its source.
std::vector<Queued> Drain(InputQueue& queue, const Mouse* source)
{
    std::vector<Queued> rows;
    // Loops until TakeOldest returns null, so the queue is empty on return.
    while(std::unique_ptr<InputEvent> event = queue.TakeOldest())
    {
        EXPECT_EQ(event->GetSource(), source);
        const InputState& state = event->GetState();
        const InputState::Position press = state.GetPressPosition(InputState::kButtonLeft);
        // Events of neither type stay "unknown" with zero values, so they fail any expected row.
        Queued row{"unknown"};
        if(const auto* movement = dynamic_cast<const InputEventMouseMovement*>(event.get()))
        {
            // Assigning the aggregate zeroes the remaining fields; they are filled in below for
            // both branches.
            row = {"move", float(movement->kind), movement->value};
        }
        else if(const auto* button = dynamic_cast<const InputEventMouseKey*>(event.get()))
        {
            row = {"button", float(button->button), button->pressed ? 1.0f : 0.0f};
        }
        row.pointerX = state.pointerX;
        row.pointerY = state.pointerY;
        row.leftDown = state.IsButtonDown(InputState::kButtonLeft);
        row.pressX = press.x;
        row.pressY = press.y;
        rows.push_back(row);
    }
    return rows;
}

// JUCE's GUI needs a display: each suite runs its own Xvfb, and JUCE is set up once for the suite on it.
class JuceInputBridgeTest : public ::testing::Test
{
protected:
    // A failing ASSERT here only returns from this function, which leaves s_juce null.
    static void SetUpTestSuite()
    {
        s_server = window_test::XvfbServer::Start(640, 480);
        ASSERT_NE(s_server, nullptr);
        ASSERT_TRUE(window_test::InternWindowManagerAtoms(s_server->GetDisplayName()));
        // DISPLAY must name the private server before JUCE is initialised, so that JUCE opens that
        // display.
        setenv("DISPLAY", s_server->GetDisplayName().c_str(), 1);
        s_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    static void TearDownTestSuite()
    {
        // JUCE is shut down first, while the display it uses is still running.
        s_juce.reset();
        s_server.reset();
    }

    void SetUp() override
    {
        // A failed suite setup leaves s_juce null, so each test is skipped instead of touching a
        // missing display.
        if(s_juce == nullptr)
        {
            GTEST_SKIP() << "no X server";
        }
    }

    static std::unique_ptr<window_test::XvfbServer> s_server;
    static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> s_juce;
};

std::unique_ptr<window_test::XvfbServer> JuceInputBridgeTest::s_server;
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> JuceInputBridgeTest::s_juce;

// A mouse event over the component at (x, y) with the given buttons held, as JUCE makes them.
juce::MouseEvent MakeMouseEvent(juce::Component& component, float x, float y, juce::ModifierKeys buttons)
{
    // One time serves as both event and press time, and the press position equals the event
    // position; the click count is 1 and both component arguments are the given component.
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, buttons,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, {x, y}, now, 1, false);
}

TEST_F(JuceInputBridgeTest, CallbacksQueueTheMovementsAndButtonsTheyStandFor)
{
    // In the rows, left, right and middle appear as buttons 0, 1 and 2.
    const juce::ModifierKeys none;
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
    const juce::ModifierKeys middle(juce::ModifierKeys::middleButtonModifier);
    juce::Component component;
    component.setBounds(0, 0, 200, 100);
    InputQueue queue;
    JuceInputBridge bridge(queue, component);

    struct Step
    {
        const char* name;
        std::function<void()> call;
        std::vector<Queued> queued;
    };
    // Builds wheel details with only the two deltas set.
    const auto wheel = [](float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        return details;
    };
    // The bridge keeps its state across steps. The first press moves from (0, 0) by 30 and 40
    // before the button, the drag then moves only x, by 50 - 30 = 20, and the wheel at (90, 90)
    // leaves the pointer at (50, 40).
    const std::vector<Step> steps = {
        {"a press without movement first moves the pointer to the press",
         [&] { bridge.mouseDown(MakeMouseEvent(component, 30, 40, left)); },
         {{"move", 0, 30, 30, 0, false, 0, 0},
          {"move", 1, 40, 30, 40, false, 0, 0},
          {"button", 0, 1, 30, 40, true, 30, 40}}},
        {"a horizontal drag is one event of kind 0",
         [&] { bridge.mouseDrag(MakeMouseEvent(component, 50, 40, left)); },
         {{"move", 0, 20, 50, 40, true, 30, 40}}},
        {"a wheel turn carries the held button; its horizontal part is ignored",
         [&] { bridge.mouseWheelMove(MakeMouseEvent(component, 90, 90, left), wheel(0.75f, -0.5f)); },
         {{"move", 2, -0.5f, 50, 40, true, 30, 40}}},
        {"a sideways wheel turn queues nothing",
         [&] { bridge.mouseWheelMove(MakeMouseEvent(component, 50, 40, left), wheel(1.0f, 0.0f)); },
         {}},
        {"a release in place is the button alone",
         [&] { bridge.mouseUp(MakeMouseEvent(component, 50, 40, left)); },
         {{"button", 0, 0, 50, 40, false, 30, 40}}},
        {"a vertical move is one event of kind 1",
         [&] { bridge.mouseMove(MakeMouseEvent(component, 50, 45, none)); },
         {{"move", 1, 5, 50, 45, false, 30, 40}}},
        {"right and middle buttons",
         [&]
         {
             // Right is button 1. The release is queued as middle button 2 although that button
             // was never pressed, and the left button's press position stays (30, 40).
             bridge.mouseDown(MakeMouseEvent(component, 50, 45, right));
             bridge.mouseUp(MakeMouseEvent(component, 50, 45, middle));
         },
         {{"button", 1, 1, 50, 45, false, 30, 40}, {"button", 2, 0, 50, 45, false, 30, 40}}},
        {"a press naming no button queues only the movement",
         [&] { bridge.mouseDown(MakeMouseEvent(component, 51, 45, none)); },
         {{"move", 0, 1, 51, 45, false, 30, 40}}},
        {"keys are declined and queue nothing",
         [&]
         {
             // Both callbacks return false and no key event is queued.
             EXPECT_FALSE(bridge.keyPressed(juce::KeyPress('a'), &component));
             EXPECT_FALSE(bridge.keyStateChanged(true, &component));
         },
         {}},
        {"entering, leaving, double clicks and magnifying queue nothing",
         [&]
         {
             // None of these four callbacks moves the pointer or queues an event.
             bridge.mouseEnter(MakeMouseEvent(component, 5, 5, none));
             bridge.mouseExit(MakeMouseEvent(component, 6, 6, none));
             bridge.mouseDoubleClick(MakeMouseEvent(component, 7, 7, left));
             bridge.mouseMagnify(MakeMouseEvent(component, 8, 8, none), 2.0f);
         },
         {}},
    };
    for(const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        // Each step is drained right after it runs, so its rows belong to that step alone.
        step.call();
        EXPECT_EQ(Drain(queue, &bridge), step.queued);
    }
}

TEST_F(JuceInputBridgeTest, EventsOfANestedChildArePlacedRelativeToTheListenedComponent)
{
    juce::Component component;
    juce::Component child;
    component.setBounds(0, 0, 200, 100);
    component.addAndMakeVisible(child);
    child.setBounds(10, 20, 50, 50);
    InputQueue queue;
    JuceInputBridge bridge(queue, component);

    // The point (5, 6) in a child placed at (10, 20) becomes (15, 26) in the listened component.
    bridge.mouseMove(MakeMouseEvent(child, 5, 6, juce::ModifierKeys()));

    EXPECT_EQ(bridge.GetState().pointerX, 15.0f);
    EXPECT_EQ(bridge.GetState().pointerY, 26.0f);
}

// What the output window's component stands for in the test: a filled area with a label.
class TargetComponent final : public juce::Component
{
public:
    // Gives the window a visible, labelled area for the optional screenshot.
    void paint(juce::Graphics& graphics) override
    {
        graphics.fillAll(juce::Colour(0xff336699));
        graphics.setColour(juce::Colours::white);
        graphics.drawText("views-input", getLocalBounds(), juce::Justification::centred);
    }
};

// Runs xdotool on the private display and lets JUCE handle what it caused.
void Xdotool(const std::string& arguments)
{
    // A non-zero exit fails the test; the ASSERT only leaves this helper.
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
    // 300 ms of the message loop lets JUCE receive the X events and pass them to the bridge before
    // the next command.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
}

TEST_F(JuceInputBridgeTest, RealPointerMovesClicksAndWheelTurnsOverAWindowQueueTheSameSequence)
{
    TargetComponent target;
    target.setSize(240, 160);
    juce::DocumentWindow window("views-input", juce::Colours::darkgrey, 0);
    window.setUsingNativeTitleBar(false);
    // target is a local object the window must not delete; true makes the window follow the
    // content's size.
    window.setContentNonOwned(&target, true);
    window.setTopLeftPosition(60, 50);
    window.setVisible(true);
    // Half a second of the message loop lets the window appear before any pointer input is sent.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(500);

    InputQueue queue;
    // The bridge is created after the window is shown, so its state starts at (0, 0) and the first
    // moves cover the full offset.
    JuceInputBridge bridge(queue, target);
    const juce::Point<int> origin = target.getScreenPosition();

    // Puts the pointer 40 right and 30 down from the target's top-left corner.
    Xdotool("mousemove " + std::to_string(origin.x + 40) + " " + std::to_string(origin.y + 30));
    // X button 1 is the left button, whose click gives a press and a release; button 5 is one
    // wheel step down.
    Xdotool("click 1");
    Xdotool("click 5");
    // When ORLE_TEST_IMAGE_DIR is set, the whole root window is saved there as a PNG.
    if(const char* folder = std::getenv("ORLE_TEST_IMAGE_DIR"))
    {
        const std::string command = "import -window root " + std::string(folder) + "/JuceInputBridgeWindow.png";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    const std::vector<Queued> queued = Drain(queue, &bridge);
    // Checking the count first keeps queued[4] in range below.
    ASSERT_EQ(queued.size(), 5u) << ::testing::PrintToString(queued);
    // The wheel amount is copied from the row itself, so equality ignores it, and only its sign is
    // checked afterwards.
    const std::vector<Queued> expected = {
        {"move", 0, 40, 40, 0, false, 0, 0},
        {"move", 1, 30, 40, 30, false, 0, 0},
        {"button", 0, 1, 40, 30, true, 40, 30},
        {"button", 0, 0, 40, 30, false, 40, 30},
        {"move", 2, queued[4].b, 40, 30, false, 40, 30},
    };
    EXPECT_EQ(queued, expected);
    // Scrolling down turns the wheel toward the user.
    EXPECT_LT(queued[4].b, 0.0f);
}

} // namespace
} // namespace orle::views_test
