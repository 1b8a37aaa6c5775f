/*
 * Reads a line-based pointer script into steps and replays them as mouse events into an input
 * queue. Parse cuts the text into lines, drops everything from '#', splits the rest into words and
 * lets ParseStep check the command, the word count, the button or wheel amount and the position.
 * Queue walks the steps with one running input state, turning each absolute position into
 * horizontal and vertical movements by the distance from the previous position, then adding the
 * button or wheel event. Each event goes through Push, which updates that state before the event
 * copies it.
 */
#include "InputScript.h"

#include "Views/Input/InputEventMouseKey.h"
#include "Views/Input/InputEventMouseMovement.h"
#include "Views/Input/InputQueue.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace orle::render_tool
{

namespace
{

using Kind = InputScript::Step::Kind;

// Runs of spaces, tabs and carriage returns separate words and give no empty ones, so "press
// left\t3 4\r" gives four words.
[[nodiscard]] std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t index = 0;
    while(index < line.size())
    {
        while(index < line.size() && (line[index] == ' ' || line[index] == '\t' || line[index] == '\r'))
        {
            ++index;
        }
        const size_t begin = index;
        while(index < line.size() && line[index] != ' ' && line[index] != '\t' && line[index] != '\r')
        {
            ++index;
        }
        if(index > begin)
        {
            words.push_back(line.substr(begin, index - begin));
        }
    }
    return words;
}

// The fixed format accepts "1.5" and "-2" but not "1e3"; a leading '+' is not accepted either, the
// whole text must be used, so "3px" fails, and infinities and NaN are refused.
[[nodiscard]] std::optional<float> ParseNumber(std::string_view text)
{
    float value = 0.0f;
    const char* end = text.data() + text.size();
    const std::from_chars_result parsed = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if(text.empty() || parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(value))
    {
        return std::nullopt;
    }
    return value;
}

// Only these lower-case names are known.
[[nodiscard]] std::optional<int32_t> ParseButton(std::string_view text)
{
    if(text == "left")
    {
        return InputState::kButtonLeft;
    }
    if(text == "right")
    {
        return InputState::kButtonRight;
    }
    if(text == "middle")
    {
        return InputState::kButtonMiddle;
    }
    return std::nullopt;
}

// The step of one line's words (not empty); none with the reason in error.
[[nodiscard]] std::optional<InputScript::Step> ParseStep(const std::vector<std::string_view>& words, std::string& error)
{
    InputScript::Step step;
    const std::string_view command = words.front();
    // The count includes the command word: "press left 3 4" has four words, "move 3 4" three.
    size_t expected = 4;
    if(command == "move")
    {
        step.kind = Kind::Move;
        expected = 3;
    }
    else if(command == "press")
    {
        step.kind = Kind::Press;
    }
    else if(command == "release")
    {
        step.kind = Kind::Release;
    }
    else if(command == "wheel")
    {
        step.kind = Kind::Wheel;
    }
    else
    {
        error = "unknown event '" + std::string(command) + "' (move, press, release or wheel)";
        return std::nullopt;
    }
    if(words.size() != expected)
    {
        // For example "wheel 1 2" gets "wheel takes <amount> <x> <y>".
        error = std::string(command) + (expected == 3              ? " takes <x> <y>"
                                        : step.kind == Kind::Wheel ? " takes <amount> <x> <y>"
                                                                   : " takes <left|right|middle> <x> <y>");
        return std::nullopt;
    }
    if(step.kind == Kind::Press || step.kind == Kind::Release)
    {
        const std::optional<int32_t> button = ParseButton(words[1]);
        if(!button)
        {
            error = "unknown button '" + std::string(words[1]) + "' (left, right or middle)";
            return std::nullopt;
        }
        step.button = *button;
    }
    else if(step.kind == Kind::Wheel)
    {
        const std::optional<float> amount = ParseNumber(words[1]);
        if(!amount)
        {
            error = "the wheel amount '" + std::string(words[1]) + "' is not a number";
            return std::nullopt;
        }
        step.wheel = *amount;
    }
    // The position is always the last two words: words 1 and 2 for a move, 2 and 3 otherwise.
    const std::optional<float> x = ParseNumber(words[expected - 2]);
    const std::optional<float> y = ParseNumber(words[expected - 1]);
    if(!x || !y)
    {
        error = "the position '" + std::string(words[expected - 2]) + " " + std::string(words[expected - 1]) +
                "' is not two numbers";
        return std::nullopt;
    }
    step.x = *x;
    step.y = *y;
    return step;
}

// Applies the event to the running state, gives it a copy of the result and queues it, as the input bridge does.
void Push(InputQueue& queue, InputState& state, std::unique_ptr<InputEvent> event, size_t& count)
{
    // The state is applied before it is copied, so the event carries the state after itself.
    event->Accept(state);
    event->CopyState(state);
    queue.Push(std::move(event));
    ++count;
}

} // namespace

std::optional<InputScript> InputScript::Parse(std::string_view text, std::string& error)
{
    InputScript script;
    size_t lineNumber = 0;
    size_t begin = 0;
    // Going up to the size itself also reads a last line with no newline: for "move 1 2" end is 8
    // and begin becomes 9, which ends the loop; empty text is read as one empty line.
    while(begin <= text.size())
    {
        const size_t end = std::min(text.find('\n', begin), text.size());
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        ++lineNumber;
        // Without '#', find gives npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> words = Words(line);
        if(words.empty())
        {
            continue;
        }
        // The reason is kept apart so that error is written only on failure, with the line number
        // before it.
        std::string reason;
        const std::optional<Step> step = ParseStep(words, reason);
        if(!step)
        {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return std::nullopt;
        }
        script.m_steps.push_back(*step);
    }
    return script;
}

std::optional<InputScript> InputScript::Read(const std::string& path, std::string& error)
{
    std::error_code code;
    std::ifstream file;
    // Only a regular file is opened; a folder or a missing path leaves the stream closed and ends
    // in the read error below, and the error code keeps the check from throwing.
    if(std::filesystem::is_regular_file(path, code))
    {
        file.open(path, std::ios::binary);
    }
    std::ostringstream text;
    // An empty file reads as no events (the copy then sets the stream's fail bit, which says nothing here).
    if(file.is_open())
    {
        text << file.rdbuf();
    }
    if(!file.is_open() || file.bad())
    {
        error = "cannot read the script '" + path + "'";
        return std::nullopt;
    }
    std::string reason;
    std::optional<InputScript> script = Parse(text.str(), reason);
    if(!script)
    {
        error = "the script '" + path + "', " + reason;
    }
    return script;
}

size_t InputScript::Queue(InputQueue& queue) const
{
    using Movement = InputEventMouseMovement::Kind;
    InputState state;
    size_t count = 0;
    for(const Step& step : m_steps)
    {
        // The distances are measured from the position the events pushed so far left in state;
        // from (0, 0) a step at (10, 0) yields only a horizontal movement of 10.
        const float dx = step.x - state.pointerX;
        const float dy = step.y - state.pointerY;
        if(dx != 0.0f)
        {
            Push(queue, state, std::make_unique<InputEventMouseMovement>(nullptr, Movement::Horizontal, dx), count);
        }
        if(dy != 0.0f)
        {
            Push(queue, state, std::make_unique<InputEventMouseMovement>(nullptr, Movement::Vertical, dy), count);
        }
        switch(step.kind)
        {
            // A move needs no event beyond the movements above.
            case Kind::Move:
                break;
            case Kind::Press:
            case Kind::Release:
                // The same key event serves both: true for a press, false for a release.
                Push(queue, state, std::make_unique<InputEventMouseKey>(nullptr, step.button, step.kind == Kind::Press),
                     count);
                break;
            case Kind::Wheel:
                Push(queue, state, std::make_unique<InputEventMouseMovement>(nullptr, Movement::Wheel, step.wheel),
                     count);
                break;
        }
    }
    // For example "press left 5 5" alone gives three events: two movements and the press.
    return count;
}

} // namespace orle::render_tool
