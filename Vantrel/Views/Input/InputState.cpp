/*
 * Applies single events to an input state: button and movement events change fixed fields, and key
 * events change the held-key set. Buttons outside the range are ignored both when an event is
 * applied and when the state is read.
 */
#include "Views/Input/InputState.h"

#include "Views/Input/InputEventKey.h"
#include "Views/Input/InputEventMouseKey.h"
#include "Views/Input/InputEventMouseMovement.h"

namespace orle
{

namespace
{

constexpr size_t kHeldKeyBuckets = 8;

[[nodiscard]] bool IsButton(int32_t button)
{
    return button >= 0 && button < InputState::kButtonCount;
}

} // namespace

void InputState::VisitMouseKey(const InputEventMouseKey& event)
{
    if(!IsButton(event.button))
    {
        return;
    }
    // A release keeps the stored press position, so GetPressPosition still reports where the last
    // press happened.
    buttonDown[size_t(event.button)] = event.pressed;
    if(event.pressed)
    {
        // This uses the pointer as it stands; the bridge queues the movement to the press before
        // the press itself, so it is the press location.
        pressPosition[size_t(event.button)] = Position{pointerX, pointerY};
    }
}

void InputState::VisitMovement(const InputEventMouseMovement& event)
{
    switch(event.kind)
    {
        case InputEventMouseMovement::Kind::Horizontal:
            pointerX += event.value;
            break;
        case InputEventMouseMovement::Kind::Vertical:
            pointerY += event.value;
            break;
        case InputEventMouseMovement::Kind::Wheel:
            wheel += event.value;
            break;
    }
}

void InputState::VisitKey(const InputEventKey& event)
{
    if(event.pressed)
    {
        if(heldKeys.bucket_count() < kHeldKeyBuckets)
        {
            // With a max load factor of 1, the 8 buckets take 8 held keys before the set needs to
            // rehash again.
            heldKeys.max_load_factor(1.0f);
            heldKeys.rehash(kHeldKeyBuckets);
        }
        // A repeated press leaves the set unchanged, and releasing a key that is not held erases
        // nothing.
        heldKeys.insert(event.key);
    }
    else
    {
        heldKeys.erase(event.key);
    }
}

bool InputState::IsButtonDown(int32_t button) const
{
    return IsButton(button) && buttonDown[size_t(button)];
}

InputState::Position InputState::GetPressPosition(int32_t button) const
{
    return IsButton(button) ? pressPosition[size_t(button)] : Position{};
}

} // namespace orle
