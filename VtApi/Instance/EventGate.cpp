#include "Instance/EventGate.h"

#include "Instance/Instance.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace orle
{

namespace detail
{

std::atomic<uint32_t> g_eventGateWriter{0};
bool g_eventGateUsesProcessBarrier = false;

} // namespace detail

namespace
{

// Constant-initialised, so usable from any static construction or destruction.
pthread_mutex_t g_writerMutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<ThreadEventState*> g_states{nullptr};
std::atomic<size_t> g_stateCount{0};
pthread_key_t g_threadEndKey{};
bool g_threadEndKeyValid = false;

// A writer polls a thread that is inside an event: a few yields first, then short sleeps.
constexpr int kYieldsBeforeSleeping = 64;
constexpr long kPollSleepNanoseconds = 50'000;

long CallMembarrier(int command)
{
    return syscall(SYS_membarrier, command, 0, 0);
}

// The calling thread's state is handed to the next thread that needs one. Nothing of the old owner stays: the
// live output finds its cache entry stale by the incarnation.
void OnThreadEnd(void* value)
{
    auto* state = static_cast<ThreadEventState*>(value);
    state->producerOwner = 0;
    state->producer = nullptr;
    state->deferredRelease.reset();
    state->nesting = 0;
    state->incarnation.fetch_add(1, std::memory_order_release);
    detail::t_eventState = nullptr;
    state->inUse.store(false, std::memory_order_release);
}

__attribute__((constructor(102))) void SetUpEventGate()
{
    // Private expedited barriers reach only this process's threads; registration is needed once per process.
    const long supported = CallMembarrier(MEMBARRIER_CMD_QUERY);
    detail::g_eventGateUsesProcessBarrier = supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
                                            CallMembarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    g_threadEndKeyValid = pthread_key_create(&g_threadEndKey, &OnThreadEnd) == 0;
}

// Runs after the library's static objects are destroyed (destructors with a small priority run last): nothing of
// the library reports events any more. Without the key no thread end calls into unloaded code.
__attribute__((destructor(101))) void TearDownEventGate()
{
    if(g_threadEndKeyValid)
    {
        pthread_key_delete(g_threadEndKey);
        g_threadEndKeyValid = false;
    }
    ThreadEventState* state = g_states.exchange(nullptr, std::memory_order_acq_rel);
    while(state != nullptr)
    {
        ThreadEventState* next = state->next;
        delete state;
        state = next;
    }
    detail::t_eventState = nullptr;
}

bool IsInside(uint64_t sections)
{
    return (sections & 1u) != 0;
}

void WaitUntilOutsideEvents(const ThreadEventState& state)
{
    const uint64_t seen = state.sections.load(std::memory_order_acquire);
    if(!IsInside(seen))
    {
        return;
    }
    int polls = 0;
    while(state.sections.load(std::memory_order_acquire) == seen)
    {
        if(++polls < kYieldsBeforeSleeping)
        {
            std::this_thread::yield();
        }
        else
        {
            const timespec pause{0, kPollSleepNanoseconds};
            nanosleep(&pause, nullptr);
        }
    }
}

void LowerWriterFlag()
{
    detail::g_eventGateWriter.store(0, std::memory_order_release);
    detail::g_eventGateWriter.notify_all();
}

} // namespace

ThreadEventState& EventGate::RegisterCurrentThread()
{
    ThreadEventState* state = nullptr;
    for(ThreadEventState* candidate = g_states.load(std::memory_order_acquire); candidate != nullptr;
        candidate = candidate->next)
    {
        bool expected = false;
        if(!candidate->inUse.load(std::memory_order_relaxed) &&
           candidate->inUse.compare_exchange_strong(expected, true, std::memory_order_acquire))
        {
            state = candidate;
            break;
        }
    }
    if(state == nullptr)
    {
        state = new ThreadEventState();
        state->inUse.store(true, std::memory_order_relaxed);
        ThreadEventState* head = g_states.load(std::memory_order_relaxed);
        do
        {
            state->next = head;
        } while(!g_states.compare_exchange_weak(head, state, std::memory_order_release, std::memory_order_relaxed));
        g_stateCount.fetch_add(1, std::memory_order_relaxed);
    }
    detail::t_eventState = state;
    if(g_threadEndKeyValid)
    {
        pthread_setspecific(g_threadEndKey, state);
    }
    return *state;
}

void EventGate::EnterSlow(ThreadEventState& state)
{
    // Step aside for the writer first.
    state.sections.store(state.sections.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    Reenter(state);
}

void EventGate::Reenter(ThreadEventState& state)
{
    for(;;)
    {
        // Wait for the writer to finish, then announce the event again.
        uint32_t writer = detail::g_eventGateWriter.load(std::memory_order_acquire);
        while(writer != 0)
        {
            detail::g_eventGateWriter.wait(writer, std::memory_order_acquire);
            writer = detail::g_eventGateWriter.load(std::memory_order_acquire);
        }
        state.sections.store(state.sections.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        Fence();
        if(detail::g_eventGateWriter.load(std::memory_order_acquire) == 0)
        {
            return;
        }
        state.sections.store(state.sections.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
}

void EventGate::IssueProcessBarrier()
{
    if(detail::g_eventGateUsesProcessBarrier)
    {
        (void)CallMembarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void EventGate::LeaveOutermost(ThreadEventState& state)
{
    // Dropped outside the section: the instance's destruction waits for the other threads' events.
    std::shared_ptr<Instance> released = std::move(state.deferredRelease);
    released.reset();
}

void EventGate::Synchronize()
{
    Writer writer(false);
}

size_t EventGate::GetRegisteredStateCount()
{
    return g_stateCount.load(std::memory_order_relaxed);
}

EventGate::Writer::Writer(bool tryOnly)
{
    // A writer called from inside an event of its own thread (a log callback that removes a channel) leaves that
    // event while it writes: waiting for itself, or for a writer that waits for it, would never end. The event
    // that called the log callback touches nothing after it.
    m_self = detail::t_eventState;
    m_selfInside = m_self != nullptr && m_self->nesting != 0;
    if(m_selfInside)
    {
        m_self->sections.store(m_self->sections.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    if(tryOnly)
    {
        if(pthread_mutex_trylock(&g_writerMutex) != 0)
        {
            RestoreSelf();
            return;
        }
    }
    else
    {
        pthread_mutex_lock(&g_writerMutex);
    }
    detail::g_eventGateWriter.store(1, std::memory_order_relaxed);
    // Every thread now sees the flag before its next event's read of it, or has announced that event already.
    IssueProcessBarrier();

    for(const ThreadEventState* state = g_states.load(std::memory_order_acquire); state != nullptr; state = state->next)
    {
        if(tryOnly && IsInside(state->sections.load(std::memory_order_acquire)))
        {
            LowerWriterFlag();
            pthread_mutex_unlock(&g_writerMutex);
            RestoreSelf();
            return;
        }
        WaitUntilOutsideEvents(*state);
    }
    m_owns = true;
}

EventGate::Writer::~Writer()
{
    if(m_owns)
    {
        LowerWriterFlag();
        pthread_mutex_unlock(&g_writerMutex);
        RestoreSelf();
    }
}

void EventGate::Writer::RestoreSelf()
{
    if(m_selfInside)
    {
        Reenter(*m_self);
    }
}

} // namespace orle
