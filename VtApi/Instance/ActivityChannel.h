#pragma once

#include "Instance/ActivityRecord.h"
#include "Instance/BlockPool.h"
#include "Instance/EventGate.h"
#include "Instance/SpinFlag.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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
// released. Any thread may start and stop activities. While one thread alone has used the channel, it uses the
// sequence, the pool and the running list without a lock; the first other thread makes the channel shared (it waits
// for the first thread's operation in progress on the channel), and from then on the flag serialises them. Either way a
// start or stop is dispatched while the caller has them to itself, so an activity joins the running list (where a stop
// on another thread can find it) only after every output has received its start.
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
    // bits 48-63 and the channel's sequence (from 1) below. A name costs no allocation up to
    // ActivityName::kBlockBytes once the channel's blocks suffice for its running activities.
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
    // The owner word: nobody has used the channel yet, several threads have, a second thread is taking the channel
    // from the first, or the address of the thread state of the one thread that has used it.
    static constexpr uintptr_t kUnclaimed = 0;
    static constexpr uintptr_t kShared = 1;
    static constexpr uintptr_t kSharing = 2;

    // Runs operation(caller) with the sequence, the pool and the running list to itself: without the flag while
    // the calling thread is the only one that has used the channel, under it otherwise.
    //
    // The one thread marks itself busy, then checks that it still owns the channel; a thread that takes the channel
    // over marks it kSharing, makes every thread pass a barrier (so the owner either sees the mark or is seen busy)
    // and waits until the owner is not busy. So the owner's operation and the flag's holders never overlap, and
    // nobody waits for more than one operation of the owner on this channel, which waits for nothing of another
    // channel.
    template <typename Operation>
    auto WithExclusiveAccess(Operation&& operation)
    {
        const ThreadEventState& caller = EventGate::GetCurrentState();
        const uintptr_t self = reinterpret_cast<uintptr_t>(&caller);
        if(m_owner.load(std::memory_order_relaxed) == self || Claim(self))
        {
            m_ownerBusy.store(true, std::memory_order_relaxed);
            EventGate::Fence();
            if(m_owner.load(std::memory_order_acquire) == self)
            {
                const BusyMark busy(m_ownerBusy);
                return operation(caller);
            }
            m_ownerBusy.store(false, std::memory_order_release);
        }
        Share();
        std::lock_guard<SpinFlag> lock(m_flag);
        return operation(caller);
    }

    // Clears the owner's busy mark when its operation ends, even by an exception.
    class BusyMark
    {
    public:
        explicit BusyMark(std::atomic<bool>& busy)
            : m_busy(busy)
        {
        }
        ~BusyMark() { m_busy.store(false, std::memory_order_release); }
        BusyMark(const BusyMark&) = delete;
        BusyMark& operator=(const BusyMark&) = delete;

    private:
        std::atomic<bool>& m_busy;
    };

    // True when self owns the channel now (it was unclaimed, or self owned it already).
    [[nodiscard]] bool Claim(uintptr_t self);
    // Makes the channel shared, waiting for its one thread's operation in progress; returns once it is.
    void Share();

    // Takes a sequence number and a pool block and fills the record; dispatches and appends it.
    uint64_t Start(std::string_view name, int32_t recurringActivityId, int32_t color, uint64_t time,
                   const RunningOutputs& outputs);
    uint64_t StartExclusively(std::string_view name, int32_t recurringActivityId, int32_t color, uint64_t time,
                              const RunningOutputs& outputs, const ThreadEventState& caller);
    // Dispatches the stop of the record at index (the caller holds the flag), frees it and closes the gap.
    void StopAt(size_t index, uint64_t time, const RunningOutputs& outputs);
    void FreeRecord(ActivityRecord* record);
    // A block for a long name: a free one, or a new one (which may throw std::bad_alloc).
    [[nodiscard]] char* TakeNameBlock();

    const uint16_t m_id;
    const std::string m_name;
    const int32_t m_color;
    // Threads usually report on channels of their own: such a channel's one thread takes no lock at all, and once
    // a second thread uses it the flag, rarely contended, is cheaper than a mutex.
    std::atomic<uintptr_t> m_owner{kUnclaimed};
    std::atomic<bool> m_ownerBusy{false};
    SpinFlag m_flag;
    uint64_t m_nextSequence = 1;
    BlockPool m_pool;
    std::vector<ActivityRecord*> m_running;
    // Blocks for the names longer than a record holds: made as running activities need them, reused afterwards.
    std::vector<std::unique_ptr<char[]>> m_nameBlocks;
    std::vector<char*> m_freeNameBlocks;
    // The running list's size, kept for readers that do not take the flag.
    std::atomic<uint32_t> m_runningCount{0};
};

} // namespace orle
