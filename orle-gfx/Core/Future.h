#pragma once

#include "Core/Assert.h"
#include "Core/SharedPromiseState.h"

#include <memory>
#include <optional>
#include <utility>

namespace orle
{

// The consumer's handle on the result of one posted task.
//
// Shares ownership of the task's SharedPromiseState, so that the result stays readable after the task (and even
// the pool) is gone; owns nothing else. Used by one thread at a time, typically the thread that posted the task.
// Move-only, because the value can be taken only once. Using an empty future (default-constructed, moved from, or
// after Get) stops the process.
template <typename T>
class Future
{
public:
    Future() = default;
    explicit Future(std::shared_ptr<SharedPromiseState<T>> state)
        : m_state(std::move(state))
    {
    }

    Future(Future&&) noexcept = default;
    Future& operator=(Future&&) noexcept = default;
    Future(const Future&) = delete;
    Future& operator=(const Future&) = delete;

    [[nodiscard]] bool IsValid() const { return m_state != nullptr; }

    // True once the task has stored its result or was destroyed without running; does not block.
    [[nodiscard]] bool IsReady() const
    {
        RequireState();
        return m_state->IsReady();
    }

    // Blocks until IsReady; returns at once, any number of times, afterwards.
    void Wait() const
    {
        RequireState();
        m_state->Wait();
    }

    // Waits, then takes the value and releases the state (the future is empty afterwards). The value is empty when
    // the task was destroyed without running.
    [[nodiscard]] std::optional<T> Get()
    {
        Wait();
        std::optional<T> value = m_state->TakeValue();
        m_state.reset();
        return value;
    }

private:
    void RequireState() const { Require(m_state != nullptr, "orle::Future: used while empty"); }

    std::shared_ptr<SharedPromiseState<T>> m_state;
};

// The future of a task without a result: it only tells when the task is done.
template <>
class Future<void>
{
public:
    Future() = default;
    explicit Future(std::shared_ptr<SharedPromiseState<void>> state)
        : m_state(std::move(state))
    {
    }

    Future(Future&&) noexcept = default;
    Future& operator=(Future&&) noexcept = default;
    Future(const Future&) = delete;
    Future& operator=(const Future&) = delete;

    [[nodiscard]] bool IsValid() const { return m_state != nullptr; }

    [[nodiscard]] bool IsReady() const
    {
        RequireState();
        return m_state->IsReady();
    }

    void Wait() const
    {
        RequireState();
        m_state->Wait();
    }

    // Waits, then releases the state (the future is empty afterwards).
    void Get()
    {
        Wait();
        m_state.reset();
    }

private:
    void RequireState() const { Require(m_state != nullptr, "orle::Future: used while empty"); }

    std::shared_ptr<SharedPromiseState<void>> m_state;
};

} // namespace orle
