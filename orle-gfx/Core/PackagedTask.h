#pragma once

#include "Core/Assert.h"
#include "Core/Future.h"
#include "Core/SharedPromiseState.h"
#include "Core/Task.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace orle
{

// A task made of a callable and the promise of its result.
//
// Owns the callable and a share of the SharedPromiseState, which it makes together with itself; points to nothing.
// Run is called once, on the thread that runs the task. Running hands the result to the state and drops the task's
// share at once, so that the result does not wait for the task's destruction. A task destroyed without having run
// breaks its promise: it wakes the future, which then finds no value instead of blocking for ever.
template <typename T>
class PackagedTask : public Task
{
public:
    explicit PackagedTask(std::function<T()> work)
        : m_work(std::move(work))
        , m_promise(std::make_shared<SharedPromiseState<T>>())
    {
    }

    ~PackagedTask() override
    {
        if(m_promise != nullptr)
        {
            m_promise->Break();
        }
    }

    void Run() override
    {
        Require(m_promise != nullptr, "orle::PackagedTask::Run: the task has already run");
        if constexpr(std::is_void_v<T>)
        {
            m_work();
            m_promise->SetValue();
        }
        else
        {
            m_promise->SetValue(m_work());
        }
        m_promise.reset();
    }

    // A future sharing the task's state. Call before the task runs.
    [[nodiscard]] Future<T> GetFuture() const
    {
        Require(m_promise != nullptr, "orle::PackagedTask::GetFuture: the task has already run");
        return Future<T>(m_promise);
    }

private:
    std::function<T()> m_work;
    std::shared_ptr<SharedPromiseState<T>> m_promise;
};

} // namespace orle
