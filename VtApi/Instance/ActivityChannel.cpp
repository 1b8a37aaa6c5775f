/*
 * Keeps one channel's running activities and dispatches their starts and stops to the outputs.
 * Starts and stops go through WithExclusiveAccess, which gives StartExclusively or the stop search
 * the sequence, pool and running list without a lock while one thread owns the channel, or under
 * the flag once Share has made it shared. A start fills a pool record, borrows a name block for a
 * mid-length name, makes room in the running list, dispatches, and only then appends. A stop
 * dispatches, returns the name block and the record, and then erases the record from the list.
 */
#include "Instance/ActivityChannel.h"

#include "Instance/EventGate.h"
#include "Instance/InstanceVisitor.h"
#include "Instance/ProfilerOutput.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <thread>

namespace orle
{

// Records are placement-constructed in raw pool blocks, so these checks are what make that
// construction valid.
static_assert(sizeof(ActivityRecord) <= BlockPool::kBlockSize, "an activity record must fit one pool block");
static_assert(alignof(ActivityRecord) <= BlockPool::kBlockAlignment, "pool blocks must suit activity records");

namespace
{

// Room for this many running activities before the running list reallocates; deeper nesting is rare.
constexpr size_t kInitialRunningCapacity = 32;

} // namespace

ActivityChannel::ActivityChannel(uint16_t id, std::string_view name, int32_t color)
    : m_id(id)
    , m_name(name)
    , m_color(color)
{
    // Besides sparing early reallocations, this makes the capacity nonzero, so the doubling in
    // StartExclusively always yields room.
    m_running.reserve(kInitialRunningCapacity);
}

ActivityChannel::~ActivityChannel()
{
    // Each name block goes back to the free list, and m_nameBlocks frees all blocks after this
    // body.
    for(ActivityRecord* record : m_running)
    {
        FreeRecord(record);
    }
}

uint8_t ActivityChannel::GetFlowDepth() const
{
    // The mask wraps the count every 256: 3 running gives depth 2, while 1 or 0 gives 0, and 257
    // gives 0.
    const uint32_t count = GetRunningCount() & 0xFFu;
    return count > 1 ? uint8_t(count - 1) : uint8_t(0);
}

uint64_t ActivityChannel::StartActivity(std::string_view name, int32_t color, uint64_t time,
                                        const RunningOutputs& outputs)
{
    // A named start passes -1 as the recurring identifier, and a recurring start passes an empty
    // name and color 0.
    return Start(name, -1, color, time, outputs);
}

uint64_t ActivityChannel::StartRecurringActivity(int32_t recurringActivityId, uint64_t time,
                                                 const RunningOutputs& outputs)
{
    return Start(std::string_view(), recurringActivityId, 0, time, outputs);
}

uint64_t ActivityChannel::Start(std::string_view name, int32_t recurringActivityId, int32_t color, uint64_t time,
                                const RunningOutputs& outputs)
{
    return WithExclusiveAccess([&](const ThreadEventState& caller)
                               { return StartExclusively(name, recurringActivityId, color, time, outputs, caller); });
}

uint64_t ActivityChannel::StartExclusively(std::string_view name, int32_t recurringActivityId, int32_t color,
                                           uint64_t time, const RunningOutputs& outputs, const ThreadEventState& caller)
{
    // For example, channel 3 with sequence 7 gives (3 << 48) | 7. The sequence is consumed even if
    // the start then fails.
    const uint64_t activityId = (uint64_t(m_id) << 48) | m_nextSequence++;
    ActivityRecord* record = new(m_pool.Allocate()) ActivityRecord();
    record->activityId = activityId;
    record->recurringActivityId = recurringActivityId;
    record->color = color;
    record->startTime = time;
    // The record keeps the starting thread's state by address.
    record->startThread = &caller;
    try
    {
        // Costs no allocation once the channel has blocks enough for its running activities' long names.
        record->name.Assign(name, ActivityName::NeedsBlock(name) ? TakeNameBlock() : nullptr);
        // Room first, so that nothing can fail once the outputs have the start.
        if(m_running.size() == m_running.capacity())
        {
            // Reserving here, before any output hears of the start, means the push_back below
            // cannot reallocate or throw.
            m_running.reserve(2 * m_running.capacity());
        }
    }
    catch(...)
    {
        // This returns any borrowed name block and the pool block, so a failed start leaves the
        // running list and the outputs untouched.
        FreeRecord(record);
        throw;
    }
    // The outputs are called in array order, and null entries are skipped.
    for(ProfilerOutput* output : outputs)
    {
        if(output != nullptr)
        {
            output->StartActivity(m_id, *record);
        }
    }
    m_running.push_back(record);
    // Relaxed is enough because GetRunningCount readers only need an approximate count.
    m_runningCount.store(uint32_t(m_running.size()), std::memory_order_relaxed);
    return activityId;
}

bool ActivityChannel::StopActivity(uint64_t activityId, uint64_t time, const RunningOutputs& outputs)
{
    return WithExclusiveAccess(
        [&](const ThreadEventState&)
        {
            // The newest first: activities usually stop in the reverse order of their starts.
            for(size_t i = m_running.size(); i > 0; --i)
            {
                // For a running list [A, B, C], stopping B checks C at i = 3, matches at i = 2,
                // and calls StopAt(1).
                if(m_running[i - 1]->activityId == activityId)
                {
                    StopAt(i - 1, time, outputs);
                    return true;
                }
            }
            // An unknown or already stopped identifier dispatches nothing.
            return false;
        });
}

bool ActivityChannel::Claim(uintptr_t self)
{
    uintptr_t owner = kUnclaimed;
    // On failure, the compare-exchange writes the current owner into owner, so a thread that
    // already owns the channel still gets true. A shared channel, one being shared, or one owned
    // by another thread gives false.
    return m_owner.compare_exchange_strong(owner, self, std::memory_order_acq_rel) || owner == self;
}

void ActivityChannel::Share()
{
    uintptr_t owner = m_owner.load(std::memory_order_acquire);
    while(owner != kShared)
    {
        // compare_exchange_weak may fail spuriously. It then reloads owner, and the loop retries.
        if(owner != kSharing && m_owner.compare_exchange_weak(owner, kSharing, std::memory_order_acq_rel))
        {
            // This thread takes the channel over: the owner either sees the mark before its next operation or is
            // seen busy now.
            EventGate::IssueProcessBarrier();
            // The owner's BusyMark clears this flag when its current operation ends.
            while(m_ownerBusy.load(std::memory_order_acquire))
            {
                std::this_thread::yield();
            }
            // From here on, the owner's check in WithExclusiveAccess fails, and it takes the flag
            // like every other thread.
            m_owner.store(kShared, std::memory_order_release);
            return;
        }
        if(owner == kSharing)
        {
            // Another thread is taking it over.
            std::this_thread::yield();
            owner = m_owner.load(std::memory_order_acquire);
        }
    }
}

void ActivityChannel::StopAllActivities(uint64_t time, const RunningOutputs& outputs)
{
    // This takes the flag directly rather than through WithExclusiveAccess.
    std::lock_guard<SpinFlag> lock(m_flag);
    while(!m_running.empty())
    {
        // Always stopping the last record means each erase moves nothing.
        StopAt(m_running.size() - 1, time, outputs);
    }
}

void ActivityChannel::StopAt(size_t index, uint64_t time, const RunningOutputs& outputs)
{
    ActivityRecord* record = m_running[index];
    // The stop time is set before dispatch so that outputs see it.
    record->stopTime = time;
    for(ProfilerOutput* output : outputs)
    {
        if(output != nullptr)
        {
            output->StopActivity(*this, *record);
        }
    }
    // The record is freed before the erase, and only its pointer slot is removed afterwards.
    FreeRecord(record);
    // Keeps the others in start order.
    m_running.erase(m_running.begin() + std::ptrdiff_t(index));
    m_runningCount.store(uint32_t(m_running.size()), std::memory_order_relaxed);
}

char* ActivityChannel::TakeNameBlock()
{
    if(m_freeNameBlocks.empty())
    {
        // Room in the free list for every block first, so that giving one back never allocates.
        m_freeNameBlocks.reserve(m_nameBlocks.size() + 1);
        m_nameBlocks.push_back(std::make_unique<char[]>(ActivityName::kBlockBytes));
        return m_nameBlocks.back().get();
    }
    // Blocks are reused last-freed first.
    char* block = m_freeNameBlocks.back();
    m_freeNameBlocks.pop_back();
    return block;
}

void ActivityChannel::FreeRecord(ActivityRecord* record)
{
    // TakeBlock also frees any heap copy of the name.
    if(char* block = record->name.TakeBlock())
    {
        m_freeNameBlocks.push_back(block);
    }
    // The destructor is called explicitly because the record was constructed with placement new.
    record->~ActivityRecord();
    m_pool.Release(record);
}

void ActivityChannel::VisitActivities(uint64_t time, InstanceVisitor& visitor)
{
    std::lock_guard<SpinFlag> lock(m_flag);
    for(const ActivityRecord* record : m_running)
    {
        // Every record is visited with the same time.
        visitor.VisitActivity(time, *this, *record);
    }
}

size_t ActivityChannel::CountFreeArenaBlocks()
{
    std::lock_guard<SpinFlag> lock(m_flag);
    return m_pool.CountFreeArenaBlocks();
}

bool ActivityChannel::IsRecordInArena(uint64_t activityId)
{
    std::lock_guard<SpinFlag> lock(m_flag);
    const auto found =
        std::find_if(m_running.begin(), m_running.end(),
                     [activityId](const ActivityRecord* record) { return record->activityId == activityId; });
    // An identifier that is not running gives false without asking the pool.
    return found != m_running.end() && m_pool.IsInArena(*found);
}

std::vector<uint64_t> ActivityChannel::GetRunningActivityIds()
{
    std::lock_guard<SpinFlag> lock(m_flag);
    std::vector<uint64_t> ids;
    ids.reserve(m_running.size());
    for(const ActivityRecord* record : m_running)
    {
        ids.push_back(record->activityId);
    }
    return ids;
}

} // namespace orle
