/*
 * Checks that InputScript::Parse turns a text of mouse lines into Steps and refuses a bad line
 * with its number and reason. It also checks that Queue turns the steps into InputQueue events.
 * Each event carries the InputState it leaves behind: the pointer, the held buttons and the summed
 * wheel.
 */
#include "InputScript.h"

#include "Views/Input/InputEventMouseKey.h"
#include "Views/Input/InputEventMouseMovement.h"
#include "Views/Input/InputQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orle::render_tool
{
namespace
{

using Kind = InputScript::Step::Kind;
using Step = InputScript::Step;

TEST(InputScriptTest, EachLineBecomesAStep)
{
    std::string error;
    // Comment lines, blank lines, leading space, a tab between words, a trailing comment, a CRLF
    // ending and a missing final newline are all accepted; only the five event lines become steps.
    const std::optional<InputScript> script = InputScript::Parse("# a drag\n"
                                                                 "move 10 20\n"
                                                                 "\n"
                                                                 "  press left 100.5 20   # from here\n"
                                                                 "release\tmiddle 300 40\r\n"
                                                                 "wheel -2 300 40\n"
                                                                 "press right 0 0",
                                                                 error);

    ASSERT_TRUE(script.has_value()) << error;
    // A Step lists kind, button, wheel amount, x and y; a line without a button holds kButtonLeft,
    // and one without an amount holds 0.
    const std::vector<Step> expected = {
        {Kind::Move, InputState::kButtonLeft, 0.0f, 10.0f, 20.0f},
        {Kind::Press, InputState::kButtonLeft, 0.0f, 100.5f, 20.0f},
        {Kind::Release, InputState::kButtonMiddle, 0.0f, 300.0f, 40.0f},
        {Kind::Wheel, InputState::kButtonLeft, -2.0f, 300.0f, 40.0f},
        {Kind::Press, InputState::kButtonRight, 0.0f, 0.0f, 0.0f},
    };
    EXPECT_EQ(script->GetSteps(), expected);
}

TEST(InputScriptTest, ALineThatDoesNotReadIsNamedWithItsNumberAndReason)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"jump 1 2", "line 1: unknown event 'jump'"},
        {"move 1 2\nmove 1", "line 2: move takes <x> <y>"},
        {"press left 1", "line 1: press takes <left|right|middle> <x> <y>"},
        {"press 1 2 3", "line 1: unknown button '1'"},
        {"release top 1 2", "line 1: unknown button 'top'"},
        {"wheel up 1 2", "line 1: the wheel amount 'up' is not a number"},
        {"wheel 1 2", "line 1: wheel takes <amount> <x> <y>"},
        {"\n\nmove x 2", "line 3: the position 'x 2' is not two numbers"},
        {"move 1 2 3", "line 1: move takes <x> <y>"},
        {"move 1 nan", "line 1: the position '1 nan' is not two numbers"},
    };
    for(const auto& [text, message] : cases)
    {
        std::string error;
        EXPECT_FALSE(InputScript::Parse(text, error).has_value()) << text;
        // starts_with needs the "line N: " prefix first; the line number counts blank lines, as
        // the third case shows.
        EXPECT_TRUE(error.starts_with(message)) << text << "\n" << error;
    }
}

TEST(InputScriptTest, QueuedEventsCarryTheStateTheyLeaveBehind)
{
    std::string error;
    const std::optional<InputScript> script =
        InputScript::Parse("press left 30 40\nmove 30 10\nwheel 1.5 50 10\nrelease left 50 10", error);
    ASSERT_TRUE(script.has_value()) << error;

    InputQueue queue;
    // Four steps give seven events, because a pointer move is split into a horizontal and a
    // vertical event, each made only when its coordinate changes. The press at 30,40 from 0,0 adds
    // two moves before it, "move 30 10" adds only a vertical one, the wheel at 50,10 adds a
    // horizontal one first, and the release adds none.
    EXPECT_EQ(script->Queue(queue), 7u);

    // The row of each event: what it is, its value, and the pointer, held left button and wheel of its state.
    struct Seen
    {
        std::string what;
        float value;
        float x;
        float y;
        bool leftDown;
        float wheel;

        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    while(std::unique_ptr<InputEvent> event = queue.TakeOldest())
    {
        const InputState& state = event->GetState();
        const bool left = state.IsButtonDown(InputState::kButtonLeft);
        // Events of any other type are skipped.
        if(const auto* key = dynamic_cast<const InputEventMouseKey*>(event.get()))
        {
            seen.push_back({key->pressed ? "press" : "release", float(key->button), state.pointerX, state.pointerY,
                            left, state.wheel});
        }
        else if(const auto* move = dynamic_cast<const InputEventMouseMovement*>(event.get()))
        {
            // The kind as a number: 0 horizontal, 1 vertical, 2 wheel, as the labels on the
            // expected rows show.
            seen.push_back(
                {std::to_string(int(move->kind)), move->value, state.pointerX, state.pointerY, left, state.wheel});
        }
    }
    // Movement values are deltas, as -30 for the move from 40 to 10. The press row already has the
    // left button down and the release row has it up, and the wheel stays at 1.5 after its event.
    const std::vector<Seen> expected = {
        {"0", 30.0f, 30.0f, 0.0f, false, 0.0f},  // horizontal
        {"1", 40.0f, 30.0f, 40.0f, false, 0.0f}, // vertical
        {"press", 0.0f, 30.0f, 40.0f, true, 0.0f},    {"1", -30.0f, 30.0f, 10.0f, true, 0.0f},
        {"0", 20.0f, 50.0f, 10.0f, true, 0.0f},       {"2", 1.5f, 50.0f, 10.0f, true, 1.5f}, // wheel
        {"release", 0.0f, 50.0f, 10.0f, false, 1.5f},
    };
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace orle::render_tool
