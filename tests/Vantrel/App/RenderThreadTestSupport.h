#pragma once

#include "App/RenderThread.h"
#include "Draw2D/ClearPass.h"
#include "Engine/FrameData.h"
#include "Engine/FrameGraphBuilder.h"
#include "Engine/OutputSetup.h"
#include "Engine/RenderStrategy.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orle::app_test
{

// The colour every frame of ClearingStrategy clears its outputs to: values exact in 8-bit channels.
inline constexpr ClearPass::Colour kClearColour = {0.2f, 0.4f, 0.6f, 1.0f};

// The application's part in a frame reduced to what the render thread relies on: it counts its BuildFrameGraph
// calls and clears every output of the frame. While closed (Close), a frame that reaches BuildFrameGraph stays
// there until Open, so that a test holds a frame in progress. Called on the render thread; the test thread reads
// the counters and opens and closes.
class ClearingStrategy final : public RenderStrategy
{
public:
    void BuildFrameGraph(FrameGraphBuilder& builder, FrameData& frameData) override
    {
        {
            std::unique_lock<std::mutex> guard(m_mutex);
            m_inside = true;
            m_changed.notify_all();
            m_changed.wait(guard, [this] { return m_open; });
            m_inside = false;
            ++m_calls;
            m_changed.notify_all();
        }
        if(const OutputSetup* setup = frameData.Get<OutputSetup>())
        {
            for(uint64_t index = 0; index < setup->count; ++index)
            {
                (void)builder.AddPass(std::make_unique<ClearPass>(index, kClearColour));
            }
        }
    }

    [[nodiscard]] uint64_t GetCalls()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }

    // True while a frame waits inside BuildFrameGraph.
    [[nodiscard]] bool IsInside()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_inside;
    }

    void Close()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_open = false;
    }

    void Open()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    // Waits until a frame is held inside BuildFrameGraph; false when none came within the limit (the test's
    // safety net against a hang, not a measurement).
    [[nodiscard]] bool WaitUntilInside(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, limit, [this] { return m_inside; });
    }

    // Waits until BuildFrameGraph has been called at least `calls` times; false when that did not happen within the
    // limit.
    [[nodiscard]] bool WaitForCalls(uint64_t calls, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, limit, [&] { return m_calls >= calls; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    bool m_inside = false;
    uint64_t m_calls = 0;
};

// A demand whose answers the test sets: "no" unless frames were granted (each grant answers one "yes"), or always
// "yes". Counts the questions, so that a test can let the thread idle through a number of them. Asked on the render
// thread; set and read on the test thread.
class ScriptedDemand final : public FrameDemand
{
public:
    enum class Answer : uint8_t
    {
        NoUnlessGranted,
        AlwaysYes,
    };

    explicit ScriptedDemand(Answer answer = Answer::NoUnlessGranted)
        : m_answer(answer)
    {
    }

    bool IsFrameWanted() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_questions;
        m_asked.notify_all();
        if(m_answer == Answer::AlwaysYes)
        {
            return true;
        }
        if(m_granted > 0)
        {
            --m_granted;
            return true;
        }
        return false;
    }

    void Grant()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_granted;
    }

    [[nodiscard]] uint64_t GetQuestions()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_questions;
    }

    // Waits until `count` more questions were asked; false when they did not come within the limit.
    [[nodiscard]] bool WaitForMoreQuestions(uint64_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        const uint64_t target = m_questions + count;
        return m_asked.wait_for(guard, limit, [&] { return m_questions >= target; });
    }

private:
    const Answer m_answer;
    std::mutex m_mutex;
    std::condition_variable m_asked;
    uint64_t m_questions = 0;
    uint64_t m_granted = 0;
};

} // namespace orle::app_test
