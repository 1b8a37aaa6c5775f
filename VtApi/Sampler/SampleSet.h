#pragma once

#include "Sampler/ThreadStack.h"

#include <cstdint>
#include <vector>

namespace orle
{

class SymbolReader;

// The thread stacks of one sampling tick, in the order the threads were walked (a random order per tick, so that no
// thread is always walked first).
//
// Owns its stacks. Made by orle::StackSampler::SampleThreads and then used by one thread at a time: the sampling
// session's thread, or the caller of a process monitor's update. It exists so that the walk (which stops threads)
// and the symbol resolution (which does not) are separate steps with the addresses between them.
class SampleSet
{
public:
    SampleSet();

    // Stores the addresses of a thread, replacing those of an existing stack of the same thread, else appending a
    // stack. The frames of a replaced stack are cleared.
    void Add(uint64_t threadId, std::vector<uint64_t> addresses, int64_t stoppedAtMostNanoseconds = 0,
             int64_t stoppedAtLeastNanoseconds = 0);

    // For every stack, appends to its frames the symbol of each address, in order. Stacks that already have frames
    // are resolved again from scratch.
    void Resolve(SymbolReader& reader);

    [[nodiscard]] const std::vector<ThreadStack>& GetStacks() const { return m_stacks; }
    // Writable, for the steps that edit resolved stacks (folding of recursive calls).
    [[nodiscard]] std::vector<ThreadStack>& GetStacks() { return m_stacks; }
    [[nodiscard]] const ThreadStack* FindStack(uint64_t threadId) const;

    // A thread that was not sampled in this tick because someone else holds it stopped (a signal, a debugger): it
    // still exists and keeps the stack it was last seen with.
    void AddHeldStill(uint64_t threadId) { m_heldStill.push_back(threadId); }
    [[nodiscard]] bool IsHeldStill(uint64_t threadId) const;

private:
    // Room for this many stacks is reserved up front, so that a usual tick does not grow the list.
    static constexpr size_t kReservedStacks = 16;

    std::vector<ThreadStack> m_stacks;
    std::vector<uint64_t> m_heldStill;
};

} // namespace orle
