/*
 * Keeps one activity channel per sampled thread in step with that thread's sampled call stack. For
 * each stack, ApplySamples maps every frame's function start to a recurring-activity ID, which is
 * cached. It then finds the longest prefix shared with the thread's open frames, stops the open
 * frames past that prefix and starts the new ones, and sets the thread's CPU counter. Afterwards,
 * records of threads that are neither in the set nor held still are stopped and removed.
 * FindOrCreateRecord creates a record together with its channel and counter; RemoveRecord releases
 * both, and the destructor runs it for the records still left.
 */
#include "Sampler/SamplerActivityState.h"

#include "Instance/Instance.h"
#include "Instance/RecurringActivityTable.h"
#include "Sampler/ProcessMonitor.h"
#include "Sampler/SampleSet.h"

#include "Core/ToString.h"

#include <algorithm>

namespace orle
{

SamplerActivityState::SamplerActivityState(Instance& instance)
    : m_instance(instance)
{
    m_threads.reserve(16);
    // m_stackIds never holds more than kMaxOpenFrames IDs, so this reservation is enough for any
    // stack.
    m_stackIds.reserve(kMaxOpenFrames);
}

SamplerActivityState::~SamplerActivityState()
{
    for(ThreadRecord& record : m_threads)
    {
        RemoveRecord(record);
    }
}

void SamplerActivityState::ApplySamples(const SampleSet& samples, const ProcessMonitor* monitor, uint64_t now)
{
    const std::vector<ThreadStack>& stacks = samples.GetStacks();
    for(const ThreadStack& stack : stacks)
    {
        ThreadRecord& record = FindOrCreateRecord(stack.threadId, monitor);

        m_stackIds.clear();
        // Only the first kMaxOpenFrames frames are kept. A stack of 300 frames keeps 255.
        const size_t depth = std::min(stack.frames.size(), kMaxOpenFrames);
        for(size_t index = 0; index < depth; ++index)
        {
            const SymbolInfo& frame = stack.frames[index];
            m_stackIds.push_back(GetRecurringActivityId(frame.start, frame.name));
        }

        // Old IDs A, B, C and new IDs A, B, D give common = 2: C is stopped and D is started,
        // while A and B stay open.
        size_t common = 0;
        while(common < m_stackIds.size() && common < record.openFrames.size() &&
              record.openFrames[common].recurringActivityId == m_stackIds[common])
        {
            ++common;
        }
        // Stopping comes before starting so that the channel's open activities always form a
        // single stack.
        StopFramesFrom(record, common, now);
        for(size_t index = common; index < m_stackIds.size(); ++index)
        {
            const uint64_t activityId =
                m_instance.StartRecurringActivity(record.channelId, int32_t(m_stackIds[index]), now);
            // A channel that could not be created (no identifier left) starts nothing; the frame is still kept so
            // that the stack diff of the next tick stays consistent.
            record.openFrames.push_back({m_stackIds[index], activityId});
        }

        float cpu = 0.0f;
        if(monitor != nullptr)
        {
            if(const std::optional<ThreadInfo> thread = monitor->FindThread(stack.threadId))
            {
                // The monitor's share is multiplied by 100 for the percentage counter; a thread
                // the monitor does not know reports 0.
                cpu = thread->cpu * 100.0f;
            }
        }
        static_cast<void>(m_instance.SetCounterValue(record.counterId, cpu, now));
    }

    // Threads without a stack in this tick lose their records; last to first so that erasing keeps the order. A
    // thread held still by someone else keeps its record and its open frames: nothing changed on it.
    for(size_t index = m_threads.size(); index-- > 0;)
    {
        ThreadRecord& record = m_threads[index];
        // A thread is dropped only when it has no stack in this set and is not held still by
        // someone else.
        if(samples.FindStack(record.threadId) != nullptr || samples.IsHeldStill(record.threadId))
        {
            continue;
        }
        StopFramesFrom(record, 0, now);
        RemoveRecord(record);
        // The erase comes after RemoveRecord, because record refers into the vector.
        m_threads.erase(m_threads.begin() + std::ptrdiff_t(index));
    }
}

SamplerActivityState::ThreadRecord& SamplerActivityState::FindOrCreateRecord(uint64_t threadId,
                                                                             const ProcessMonitor* monitor)
{
    for(ThreadRecord& record : m_threads)
    {
        if(record.threadId == threadId)
        {
            return record;
        }
    }
    // The label defaults to "Thread" plus the ID; a non-empty thread name from the monitor
    // replaces it. The counter's name is derived from the same label.
    String label = String("Thread ") + ToString(threadId);
    if(monitor != nullptr)
    {
        if(const std::optional<ThreadInfo> thread = monitor->FindThread(threadId); thread && !thread->name.empty())
        {
            label = thread->name;
        }
    }
    ThreadRecord& record = m_threads.emplace_back();
    record.threadId = threadId;
    record.channelId = m_instance.AddActivityChannel(label, 0);
    record.counterId = m_instance.AddCounter(String("%CPU ") + label, 0);
    // openFrames never exceeds kMaxOpenFrames entries, so this reservation means pushes never
    // reallocate.
    record.openFrames.reserve(kMaxOpenFrames);
    return record;
}

uint32_t SamplerActivityState::GetRecurringActivityId(uint64_t functionStart, const String& name)
{
    // IDs are keyed by function start, so every address inside one function shares an ID, and the
    // name from the first sighting is the one registered.
    const auto found = m_functionIds.find(functionStart);
    if(found != m_functionIds.end())
    {
        return found->second;
    }
    // New IDs go into the process-wide table; this class never removes them.
    const uint32_t id = RecurringActivityTable::GetInstance().Add(name, 0);
    m_functionIds.emplace(functionStart, id);
    return id;
}

void SamplerActivityState::StopFramesFrom(ThreadRecord& record, size_t first, uint64_t now)
{
    // Frames are popped from the back, so the innermost frame is stopped first, down to index
    // first.
    while(record.openFrames.size() > first)
    {
        static_cast<void>(m_instance.StopActivity(record.openFrames.back().activityId, now));
        record.openFrames.pop_back();
    }
}

void SamplerActivityState::RemoveRecord(ThreadRecord& record)
{
    // Each ID is reset to kInvalidId after removal, so a second call on the same record does
    // nothing.
    if(record.channelId != kInvalidId)
    {
        static_cast<void>(m_instance.RemoveActivityChannel(record.channelId));
        record.channelId = kInvalidId;
    }
    if(record.counterId != kInvalidId)
    {
        static_cast<void>(m_instance.RemoveCounter(record.counterId));
        record.counterId = kInvalidId;
    }
    record.openFrames.clear();
}

} // namespace orle
