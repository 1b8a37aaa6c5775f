/*
 * Implements the spin-locked FIFO: Push and TakeOldest each hold the lock around one deque
 * operation, and Push also folds the movement runs when the queue exceeds m_foldAt. After a fold,
 * m_foldAt rises to twice the folded size, and never below kFoldThreshold. It drops back to
 * kFoldThreshold once TakeOldest has drained the queue to that size.
 */
#include "Views/Input/InputQueue.h"

#include "Core/Assert.h"
#include "Views/Input/InputEventMouseMovement.h"

#include <algorithm>
#include <array>

#include <utility>

namespace orle
{

InputQueue::~InputQueue() = default;

void InputQueue::Push(std::unique_ptr<InputEvent> event)
{
    Require(event != nullptr, "orle::InputQueue::Push: null event");
    Lock();
    m_events.push_back(std::move(event));
    if(m_events.size() > m_foldAt)
    {
        FoldMovements();
        // If 1025 events fold to 700, the next fold comes at 1400; if they fold to 300, it stays
        // at 1024. Without this raise, a queue of button events alone would refold on every push.
        m_foldAt = std::max(kFoldThreshold, 2 * m_events.size());
    }
    Unlock();
}

std::unique_ptr<InputEvent> InputQueue::TakeOldest()
{
    std::unique_ptr<InputEvent> event;
    Lock();
    if(!m_events.empty())
    {
        event = std::move(m_events.front());
        m_events.pop_front();
        // Draining to the threshold restores the low trigger, so a later burst folds as soon as it
        // passes 1024 again.
        if(m_events.size() <= kFoldThreshold)
        {
            m_foldAt = kFoldThreshold;
        }
    }
    Unlock();
    return event;
}

bool InputQueue::IsEmpty() const
{
    Lock();
    const bool empty = m_events.empty();
    Unlock();
    return empty;
}

size_t InputQueue::GetSize() const
{
    Lock();
    const size_t size = m_events.size();
    Unlock();
    return size;
}

void InputQueue::FoldMovements()
{
    using Kind = InputEventMouseMovement::Kind;
    constexpr size_t kKinds = 3;
    std::deque<std::unique_ptr<InputEvent>> folded;
    auto movementOf = [](const std::unique_ptr<InputEvent>& event) -> const InputEventMouseMovement*
    {
        const auto* movement = dynamic_cast<const InputEventMouseMovement*>(event.get());
        // Kinds outside the three are treated as other events, so they break runs and are never
        // used as an index into the per-kind arrays.
        return movement != nullptr && size_t(movement->kind) < kKinds ? movement : nullptr;
    };
    size_t index = 0;
    while(index < m_events.size())
    {
        if(movementOf(m_events[index]) == nullptr)
        {
            folded.push_back(std::move(m_events[index++]));
            continue;
        }
        // One run of movements: the sum per kind, the state after its last event.
        std::array<float, kKinds> sums{};
        std::array<bool, kKinds> present{};
        const InputEventMouseMovement* last = nullptr;
        for(; index < m_events.size(); ++index)
        {
            const InputEventMouseMovement* movement = movementOf(m_events[index]);
            if(movement == nullptr)
            {
                break;
            }
            sums[size_t(movement->kind)] += movement->value;
            present[size_t(movement->kind)] = true;
            last = movement;
        }
        // last is never null here, because the run starts at an index where movementOf returned an
        // event.
        const InputState& finalState = last->GetState();
        // The state before the run, then each folded event applied to it in turn; the last one takes the final state
        // as it was, so that rounding in the sums cannot move where the pointer ends up.
        InputState state = finalState;
        // Subtracting the sums recovers the pointer and wheel as they were before the run; a final
        // x of 110 after moves of +4 and +6 gives 100.
        state.pointerX -= sums[0];
        state.pointerY -= sums[1];
        state.wheel -= sums[2];
        size_t lastKind = 0;
        for(size_t kind = 0; kind < kKinds; ++kind)
        {
            // lastKind ends as the highest kind present, which is the one emitted last below; it
            // is Vertical for a run of horizontal and vertical moves without a wheel turn.
            lastKind = present[kind] ? kind : lastKind;
        }
        Mouse* source = last->GetSource();
        for(size_t kind = 0; kind < kKinds; ++kind)
        {
            if(!present[kind])
            {
                continue;
            }
            // Kinds are emitted in the order horizontal, vertical, wheel, each with its sum. For
            // example, +4 x, +2 y, +6 x becomes +10 x, carrying the pre-run state with 10 added to
            // x, then +2 y, carrying the final state.
            auto event = std::make_unique<InputEventMouseMovement>(source, Kind(kind), sums[kind]);
            if(kind == lastKind)
            {
                event->CopyState(finalState);
            }
            else
            {
                state.VisitMovement(*event);
                event->CopyState(state);
            }
            folded.push_back(std::move(event));
        }
    }
    // By now the old deque holds only moved-from pointers, so replacing it deletes no event.
    m_events = std::move(folded);
}

void InputQueue::Lock() const
{
    // Acquire here and release in Unlock make each holder see the deque exactly as the previous
    // holder left it.
    while(m_lock.exchange(1, std::memory_order_acquire) != 0)
    {
        // Held for one deque operation only, so spinning beats sleeping.
    }
}

void InputQueue::Unlock() const
{
    m_lock.store(0, std::memory_order_release);
}

} // namespace orle
