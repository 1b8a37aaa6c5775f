#pragma once

#include "Instance/ActivityRecord.h"
#include "Instance/BlockPool.h"
#include "Instance/SpinFlag.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

class InstanceVisitor;
class ProfilerOutput;

// The outputs an event goes to, in dispatch order (the trace-file output, then the TCP output); null where an output
// is not set up or not running. The instance fills it under its outputs lock, which keeps it valid during the event.
using RunningOutputs = std::array<ProfilerOutput*, 2>;

// One timeline row of the profiled program, usually one per thread: its activities are started and stopped in any
// order, and the running ones form a stack in the viewer's eyes whose height gives flows their nesting depth.
//
// Owns its name, its activity records (in its block pool, or on the heap past 128 running ones) and the running
// list of pointers to them, oldest first. Points to nothing; the outputs it dispatches to are passed in per call.
// Held by shared reference in the instance's channel map, so an event can keep it alive after the map's lock is
// released. Any thread may start and stop activities; the flag serialises the sequence, the pool and the running list
// and is held while a start or stop is dispatched, so an activity joins the running list (where a stop on another
// thread can find it) only after every output has received its start.
class ActivityChannel
{
public:
    ActivityChannel(uint16_t id, std::string_view name, int32_t color);
    ActivityChannel(const ActivityChannel&) = delete;
    ActivityChannel& operator=(const ActivityChannel&) = delete;
    // Records still running are released without reaching any output.
    ~ActivityChannel();

    [[nodiscard]] uint16_t GetID() const { return m_id; }
    [[nodiscard]] const std::string& GetName() const { return m_name; }
    // As the program passed it (0x00BBGGRR).
    [[nodiscard]] int32_t GetColor() const { return m_color; }
    // The number of running activities at this moment, read without the flag.
    [[nodiscard]] uint32_t GetRunningCount() const { return m_runningCount.load(std::memory_order_relaxed); }
    // The nesting level of the innermost running activity, counted from 0 (also 0 when none runs), for flows: from
    // the low 8 bits of the running count, c - 1 when c > 1, else 0.
    [[nodiscard]] uint8_t GetFlowDepth() const;

    // Start a named or a recurring activity at time and dispatch the start to the outputs. The caller is inside an
    // event section (see EventGate). Returns the activity identifier: the channel identifier in
    // bits 48-63 and the channel's sequence (from 1) below. A name of up to 15 bytes costs no allocation.
    [[nodiscard]] uint64_t StartActivity(std::string_view name, int32_t color, uint64_t time,
                                         const RunningOutputs& outputs);
    [[nodiscard]] uint64_t StartRecurringActivity(int32_t recurringActivityId, uint64_t time,
                                                  const RunningOutputs& outputs);

    // Stops a running activity at time, dispatches the stop under the channel's flag and frees its record; false,
    // without a message, when the activity does not run on this channel. The caller is inside an event section.
    [[nodiscard]] bool StopActivity(uint64_t activityId, uint64_t time, const RunningOutputs& outputs);
    // Stops every running activity at time, newest first, dispatching each stop (the instance's destruction).
    void StopAllActivities(uint64_t time, const RunningOutputs& outputs);

    // Hands each running activity, oldest first, to visitor.VisitActivity under the channel's flag. Called from a
    // state replay, while no event is in progress.
    void VisitActivities(uint64_t time, InstanceVisitor& visitor);

    // For tests and checks: free blocks of the arena, and whether a running activity's record lies in the arena.
    [[nodiscard]] size_t CountFreeArenaBlocks();
    [[nodiscard]] bool IsRecordInArena(uint64_t activityId);
    // The running activities' identifiers, oldest first.
    [[nodiscard]] std::vector<uint64_t> GetRunningActivityIds();

private:
    // Takes a sequence number and a pool block and fills the record; dispatches and appends it.
    uint64_t Start(std::string_view name, int32_t recurringActivityId, int32_t color, uint64_t time,
                   const RunningOutputs& outputs);
    // Dispatches the stop of the record at index (the caller holds the flag), frees it and closes the gap.
    void StopAt(size_t index, uint64_t time, const RunningOutputs& outputs);
    void FreeRecord(ActivityRecord* record);

    const uint16_t m_id;
    const std::string m_name;
    const int32_t m_color;
    // Threads usually report on channels of their own, so the flag is rarely contended: cheaper than a mutex.
    SpinFlag m_flag;
    uint64_t m_nextSequence = 1;
    BlockPool m_pool;
    std::vector<ActivityRecord*> m_running;
    // The running list's size, kept for readers that do not take the flag.
    std::atomic<uint32_t> m_runningCount{0};
};

} // namespace orle
