#include "Core/FlightRecorder.h"

#include "Core/ProcessTimeBase.h"
#include "Platform/OsThread.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace orle
{

namespace
{

// Constant-initialised: the recorder is usable from the first static constructor on and from the crash handler,
// and has no destructor to run at exit.
constinit FlightRecorder g_processRecorder;

// Tries a reader makes to take a busy entry before it gives up on it: far more than a writer needs to copy 128
// bytes, and still bounded when the writer was stopped while it held the entry.
constexpr int kReaderAttempts = 4096;

// Busy waits after which a waiting writer lets other threads run, so that it never burns a time slice while the
// holder is not scheduled.
constexpr int kSpinsBeforeYield = 64;

void PauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void LockForWriter(std::atomic<bool>& busy)
{
    int spins = 0;
    while(busy.exchange(true, std::memory_order_acquire))
    {
        while(busy.load(std::memory_order_relaxed))
        {
            if(++spins < kSpinsBeforeYield)
            {
                PauseBriefly();
            }
            else
            {
                sched_yield();
            }
        }
    }
}

bool TryLockForReader(std::atomic<bool>& busy)
{
    for(int attempt = 0; attempt < kReaderAttempts; ++attempt)
    {
        if(!busy.load(std::memory_order_relaxed) && !busy.exchange(true, std::memory_order_acquire))
        {
            return true;
        }
        PauseBriefly();
    }
    return false;
}

} // namespace

FlightRecorder& FlightRecorder::GetProcessRecorder()
{
    return g_processRecorder;
}

void FlightRecorder::Record(std::string_view text)
{
    const int64_t time = ProcessTimeBase::NowNanoseconds();
    const uint64_t threadId = GetCurrentOsThreadId();
    const uint64_t sequence = m_nextSequence.fetch_add(1, std::memory_order_relaxed);
    Entry& entry = m_entries[sequence % kCapacity];
    const size_t length = std::min(text.size(), kTextSize - 1);

    LockForWriter(entry.busy);
    // A writer that waited for the entry may find a newer record already in it; the newer one stays.
    if(entry.sequence <= sequence)
    {
        entry.sequence = sequence + 1;
        entry.threadId = threadId;
        entry.time = time;
        std::memcpy(entry.text, text.data(), length);
        entry.text[length] = '\0';
    }
    entry.busy.store(false, std::memory_order_release);
}

uint64_t FlightRecorder::GetNumMessages() const
{
    return std::min<uint64_t>(m_nextSequence.load(std::memory_order_acquire), kCapacity);
}

std::optional<FlightRecorder::Message> FlightRecorder::GetMessage(uint64_t index) const
{
    const uint64_t recorded = m_nextSequence.load(std::memory_order_acquire);
    const uint64_t kept = std::min<uint64_t>(recorded, kCapacity);
    if(index >= kept)
    {
        return std::nullopt;
    }
    const uint64_t sequence = recorded - kept + index;
    const Entry& entry = m_entries[sequence % kCapacity];
    if(!TryLockForReader(entry.busy))
    {
        return std::nullopt;
    }
    std::optional<Message> message;
    if(entry.sequence == sequence + 1)
    {
        message.emplace();
        std::memcpy(message->text, entry.text, kTextSize);
        message->threadId = entry.threadId;
        message->time = entry.time;
    }
    entry.busy.store(false, std::memory_order_release);
    return message;
}

} // namespace orle
