/*
 * Holds the stacks of one tick. The walk adds each thread's raw addresses, Resolve later turns
 * them into symbols, and readers look stacks up by thread ID. Stacks are kept in a vector in the
 * order their threads were first added and are searched linearly. Threads held still are a
 * separate list of IDs.
 */
#include "Sampler/SampleSet.h"

#include "Sampler/SymbolReader.h"

#include <algorithm>
#include <utility>

namespace orle
{

SampleSet::SampleSet()
{
    // The reservation keeps a usual tick from reallocating the list.
    m_stacks.reserve(kReservedStacks);
}

void SampleSet::Add(uint64_t threadId, std::vector<uint64_t> addresses, int64_t stoppedAtMostNanoseconds,
                    int64_t stoppedAtLeastNanoseconds)
{
    // The search keeps at most one stack per thread ID.
    for(ThreadStack& stack : m_stacks)
    {
        if(stack.threadId == threadId)
        {
            stack.addresses = std::move(addresses);
            // Frames are cleared so that symbols resolved for the old addresses are never paired
            // with the new ones.
            stack.frames.clear();
            stack.stoppedAtMostNanoseconds = stoppedAtMostNanoseconds;
            stack.stoppedAtLeastNanoseconds = stoppedAtLeastNanoseconds;
            return;
        }
    }
    ThreadStack& stack = m_stacks.emplace_back();
    stack.threadId = threadId;
    stack.addresses = std::move(addresses);
    stack.stoppedAtMostNanoseconds = stoppedAtMostNanoseconds;
    stack.stoppedAtLeastNanoseconds = stoppedAtLeastNanoseconds;
}

void SampleSet::Resolve(SymbolReader& reader)
{
    for(ThreadStack& stack : m_stacks)
    {
        stack.frames.clear();
        // One frame per address, so frames[i] always belongs to addresses[i].
        stack.frames.reserve(stack.addresses.size());
        for(uint64_t address : stack.addresses)
        {
            stack.frames.push_back(reader.Lookup(address));
        }
    }
}

const ThreadStack* SampleSet::FindStack(uint64_t threadId) const
{
    for(const ThreadStack& stack : m_stacks)
    {
        if(stack.threadId == threadId)
        {
            return &stack;
        }
    }
    return nullptr;
}

bool SampleSet::IsHeldStill(uint64_t threadId) const
{
    // A linear search over the list; an ID added twice is harmless.
    return std::find(m_heldStill.begin(), m_heldStill.end(), threadId) != m_heldStill.end();
}

} // namespace orle
