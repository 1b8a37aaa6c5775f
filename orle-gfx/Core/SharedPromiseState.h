#pragma once

#include "Core/WaitableEvent.h"

#include <optional>
#include <utility>

namespace orle
{

// The meeting point of one task and its future: the result, once there is one, and a manual-reset event that is set
// when the task has finished or will never run.
//
// Owns the value and the event; points to nothing. Always held by shared pointer, made in one allocation with its
// count (std::make_shared), by the task and its future. The task's thread writes the value and then sets the event;
// the future's thread reads the value only after waiting for the event, so the event is the only synchronisation
// they need.
template <typename T>
class SharedPromiseState
{
public:
    SharedPromiseState() = default;
    SharedPromiseState(const SharedPromiseState&) = delete;
    SharedPromiseState& operator=(const SharedPromiseState&) = delete;

    // Stores the value (replacing an earlier one), then wakes the waiters.
    void SetValue(T value)
    {
        m_value = std::move(value);
        m_ready.Set();
    }

    // Wakes the waiters without a value: the task was destroyed without running (a broken promise).
    void Break() { m_ready.Set(); }

    [[nodiscard]] bool IsReady() { return m_ready.IsSet(); }
    void Wait() { m_ready.Wait(); }

    // Moves the value out; empty when the promise was broken or the value was already taken. Call after Wait.
    [[nodiscard]] std::optional<T> TakeValue()
    {
        std::optional<T> value = std::move(m_value);
        m_value.reset();
        return value;
    }

private:
    std::optional<T> m_value;
    WaitableEvent m_ready{EventReset::Manual};
};

// Tasks without a result only signal that they are done.
template <>
class SharedPromiseState<void>
{
public:
    SharedPromiseState() = default;
    SharedPromiseState(const SharedPromiseState&) = delete;
    SharedPromiseState& operator=(const SharedPromiseState&) = delete;

    void SetValue() { m_ready.Set(); }
    void Break() { m_ready.Set(); }

    [[nodiscard]] bool IsReady() { return m_ready.IsSet(); }
    void Wait() { m_ready.Wait(); }

private:
    WaitableEvent m_ready{EventReset::Manual};
};

} // namespace orle
