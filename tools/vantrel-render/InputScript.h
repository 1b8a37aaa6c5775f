#pragma once

#include "Views/Input/InputState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
class InputQueue;
}

namespace orle::render_tool
{

// The input a render plays at its view before the last frame, read from a text of one event a line:
//
//     move <x> <y>                          the pointer goes to (x, y)
//     press <left|right|middle> <x> <y>     the pointer goes to (x, y), then the button goes down
//     release <left|right|middle> <x> <y>   the pointer goes to (x, y), then the button comes up
//     wheel <amount> <x> <y>                the pointer goes to (x, y), then the wheel turns by amount
//
// Positions are output pixels, as the input bridge reports them; blank lines and everything after '#' are skipped.
// A move becomes a horizontal and a vertical movement event (each left out when it is zero), as the bridge queues
// them, and every event carries the input state it leaves behind.
//
// A plain value; Queue turns it into events for one InputQueue. Any thread.
class InputScript
{
public:
    struct Step
    {
        enum class Kind : uint8_t
        {
            Move,
            Press,
            Release,
            Wheel,
        };

        Kind kind = Kind::Move;
        int32_t button = InputState::kButtonLeft;
        float wheel = 0.0f;
        float x = 0.0f;
        float y = 0.0f;

        bool operator==(const Step&) const = default;
    };

    // The script of text; none with "line <n>: <reason>" in error for the first line that does not read.
    [[nodiscard]] static std::optional<InputScript> Parse(std::string_view text, std::string& error);

    // The script in a file; none with the reason in error when it cannot be read or parsed.
    [[nodiscard]] static std::optional<InputScript> Read(const std::string& path, std::string& error);

    [[nodiscard]] const std::vector<Step>& GetSteps() const { return m_steps; }

    // Pushes the script's events into queue, oldest first, starting from a pointer at (0, 0) with nothing held.
    // The number of events pushed.
    size_t Queue(InputQueue& queue) const;

private:
    std::vector<Step> m_steps;
};

} // namespace orle::render_tool
