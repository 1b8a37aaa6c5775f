#pragma once

#include "Core/String.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orle
{

class Instance;
class ProcessMonitor;
class SampleSet;

// Turns sampled call stacks into the activities of an instrumented program: every sampled thread gets an activity
// channel and a "%CPU" counter, every function seen becomes a recurring activity, and the activities open on a
// channel always mirror the thread's call stack of the last sample set. Between two sample sets only the frames that
// changed produce records: the common outer part of the old and new stack stays open, the rest of the old stack is
// stopped innermost first, and the rest of the new one started outermost first.
//
// Owns the function cache and one record per sampled thread. Points to the instance (not owned), which must outlive
// it. Used by one thread at a time: the sampling session's thread while it runs, the session's creator and destroyer
// before and after.
class SamplerActivityState
{
public:
    static constexpr uint16_t kInvalidId = 0xFFFF;
    // A channel keeps at most this many open activities; deeper frames of a stack are not shown.
    static constexpr size_t kMaxOpenFrames = 255;

    // The activities open on a thread's channel, outermost first.
    struct OpenFrame
    {
        uint32_t recurringActivityId = 0;
        uint64_t activityId = 0;
    };

    struct ThreadRecord
    {
        uint64_t threadId = 0;
        uint16_t channelId = kInvalidId;
        uint16_t counterId = kInvalidId;
        std::vector<OpenFrame> openFrames;
    };

    // instance must outlive the state.
    explicit SamplerActivityState(Instance& instance);
    // Removes every thread's channel and counter (their open activities end with the channel).
    ~SamplerActivityState();

    SamplerActivityState(const SamplerActivityState&) = delete;
    SamplerActivityState& operator=(const SamplerActivityState&) = delete;

    // Brings the channels in line with a resolved sample set at time now (nanoseconds on the library's clock). The
    // monitor, when given, names the threads and gives their CPU shares. Threads without a stack in the set lose their
    // records, channels and counters.
    void ApplySamples(const SampleSet& samples, const ProcessMonitor* monitor, uint64_t now);

    [[nodiscard]] const std::vector<ThreadRecord>& GetThreads() const { return m_threads; }

private:
    [[nodiscard]] ThreadRecord& FindOrCreateRecord(uint64_t threadId, const ProcessMonitor* monitor);
    [[nodiscard]] uint32_t GetRecurringActivityId(uint64_t functionStart, const String& name);
    void StopFramesFrom(ThreadRecord& record, size_t first, uint64_t now);
    void RemoveRecord(ThreadRecord& record);

    Instance& m_instance;
    // Function start address -> recurring-activity ID.
    std::unordered_map<uint64_t, uint32_t> m_functionIds;
    std::vector<ThreadRecord> m_threads;
    // The current stack's IDs, reused from thread to thread.
    std::vector<uint32_t> m_stackIds;
};

} // namespace orle
