#pragma once

#include "Views/Input/InputKey.h"
#include "Views/Input/VisitorInputEvent.h"

#include <array>
#include <cstdint>
#include <unordered_set>

namespace orle
{

// The pointer and keys as a sequence of input events leaves them: which buttons are held, the pointer position
// (the sum of the movements, in physical pixels of the listened component), the summed wheel movement, the held
// keys and where the pointer was at each button's last press. Visiting an event applies it.
//
// The input bridge keeps one on the GUI thread and copies it into every event it queues, so the render thread reads
// the state that belongs to each event without sharing anything. A plain value otherwise; all fields start at 0 or
// empty. The held-key set takes its 8 buckets at the first key, so that copying the state of a mouse event does
// not allocate.
class InputState final : public VisitorInputEvent
{
public:
    static constexpr int32_t kButtonLeft = 0;
    static constexpr int32_t kButtonRight = 1;
    static constexpr int32_t kButtonMiddle = 2;
    static constexpr int32_t kButtonCount = 5;

    struct Position
    {
        float x = 0.0f;
        float y = 0.0f;

        bool operator==(const Position&) const = default;
    };

    InputState() = default;
    InputState(const InputState&) = default;
    InputState& operator=(const InputState&) = default;
    ~InputState() override = default;

    // Holds or frees the button; a press also records the pointer position as the button's press position.
    // Buttons outside 0..4 change nothing.
    void VisitMouseKey(const InputEventMouseKey& event) override;
    // Adds the value to the pointer's x, its y or the wheel by the event's kind; other kinds change nothing.
    void VisitMovement(const InputEventMouseMovement& event) override;
    // A press inserts the key into the held keys, a release erases it.
    void VisitKey(const InputEventKey& event) override;

    // False for buttons outside 0..4.
    [[nodiscard]] bool IsButtonDown(int32_t button) const;
    // The pointer position at the button's last press; zero for buttons outside 0..4.
    [[nodiscard]] Position GetPressPosition(int32_t button) const;

    std::array<bool, kButtonCount> buttonDown{};
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    float wheel = 0.0f;
    std::unordered_set<InputKey, InputKeyHash> heldKeys;
    std::array<Position, kButtonCount> pressPosition{};
};

} // namespace orle
