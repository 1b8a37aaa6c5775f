#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace orle
{

class Instance;

// What the library keeps per program thread: whether the thread is inside an event, and the caches the outputs keep
// for it. One per thread that ever reported an event, found through a thread-local pointer; reused by a later thread
// when its thread ends and freed only when the library is unloaded, so a pointer to one never dangles.
//
// Only its own thread writes `sections`, `nesting` and the caches; writers of the gate read `sections`. Aligned to a
// cache line, so that threads reporting events at the same time share nothing.
struct alignas(64) ThreadEventState
{
    // Counts the beginnings and ends of the thread's outermost event sections: odd while it is inside one. A writer
    // that sees an odd value waits until it changes, which the end of that very section does.
    std::atomic<uint64_t> sections{0};
    // Nesting depth of the thread's event sections (a log callback may report another event); 0 outside events.
    uint32_t nesting = 0;
    // Set while a thread owns the state; cleared when the thread ends, after which another thread may take it.
    std::atomic<bool> inUse{false};
    // Counts the threads that have owned the state: an output's cache entry made for an earlier owner is stale.
    std::atomic<uint64_t> incarnation{0};
    // The registry's list; written once, before the state is published.
    ThreadEventState* next = nullptr;

    // The live output's cache of this thread's producer queue: which output made it, and the queue.
    uint64_t producerOwner = 0;
    void* producer = nullptr;

    // An instance released from inside one of this thread's events (a log callback called vtRelease): dropped when
    // the outermost event section ends.
    std::shared_ptr<Instance> deferredRelease;
};

namespace detail
{

// The calling thread's state; null until its first event. Defined here, constant-initialised, so that users need no
// wrapper call for it; initial-exec: one load at an offset from the thread pointer.
inline thread_local ThreadEventState* t_eventState __attribute__((tls_model("initial-exec"))) = nullptr;
// Raised while a writer runs or waits for events to end. Written only by writers.
extern std::atomic<uint32_t> g_eventGateWriter;
// Set at load when writers can make every thread issue a barrier; events then need only a compiler barrier.
extern bool g_eventGateUsesProcessBarrier;

} // namespace detail

// The gate between the events the program's threads report and the operations that must see no event in progress:
// the state replay to a viewer that has just connected, and the removal of an instance, output, channel or counter,
// which must not free anything an event still uses.
//
// An event enters with two writes to its own thread's state and one read of a flag no event writes, so threads that
// report events at the same time touch no shared cache line. A writer raises the flag, makes sure every thread sees
// it (a process-wide memory barrier through membarrier, or, where the kernel lacks it, a full fence on the events'
// side), and waits until no thread is inside an event. An event that finds the flag raised leaves and waits until
// the writer is done. Writers wait by polling, since events do not signal their end; writers are rare.
//
// Owns the registry of thread states (process-wide, never shrinking). Any thread. A writer called from inside an event
// of its own thread (a log callback that removes a channel) leaves that event while it writes, so an event must touch
// nothing after calling the log callback.
class EventGate
{
public:
    // An event section of the calling thread; nests.
    class Section
    {
    public:
        Section();
        ~Section();
        Section(const Section&) = delete;
        Section& operator=(const Section&) = delete;

        [[nodiscard]] ThreadEventState& GetState() const { return m_state; }

    private:
        ThreadEventState& m_state;
    };

    // The calling thread's state, registered on first use.
    [[nodiscard]] static ThreadEventState& GetCurrentState();
    // Whether the calling thread is inside an event section.
    [[nodiscard]] static bool IsInsideEvent();

    // Waits until no other thread is inside an event section that began before this call; events that begin
    // meanwhile wait for the end of the call. Afterwards nothing unpublished before the call is still in use.
    static void Synchronize();

    // Runs operation while no other thread is inside an event section; events that begin meanwhile wait. The
    // try form never waits: false, having run nothing, while another writer runs or an event is in progress.
    template <typename Operation>
    static void RunExclusive(Operation&& operation)
    {
        Writer writer(false);
        operation();
    }
    template <typename Operation>
    [[nodiscard]] static bool TryRunExclusive(Operation&& operation)
    {
        Writer writer(true);
        if(!writer.OwnsGate())
        {
            return false;
        }
        operation();
        return true;
    }

    // The two halves of an asymmetric barrier, for other flags built like the gate (an activity channel's owner):
    // the frequent side orders its store before its load with Fence (a compiler barrier where the process barrier
    // exists), the rare side calls IssueProcessBarrier between its store and its load.
    static void Fence()
    {
        if(detail::g_eventGateUsesProcessBarrier)
        {
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        else
        {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
    static void IssueProcessBarrier();

    // For tests: the number of thread states ever registered (reused ones count once).
    [[nodiscard]] static size_t GetRegisteredStateCount();

private:
    class Writer
    {
    public:
        explicit Writer(bool tryOnly);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        [[nodiscard]] bool OwnsGate() const { return m_owns; }

    private:
        void RestoreSelf();

        ThreadEventState* m_self = nullptr;
        bool m_selfInside = false;
        bool m_owns = false;
    };

    static void EnterSlow(ThreadEventState& state);
    // Announces the thread's event section again, waiting while a writer runs.
    static void Reenter(ThreadEventState& state);
    static void LeaveOutermost(ThreadEventState& state);
    [[nodiscard]] static ThreadEventState& RegisterCurrentThread();
};

inline ThreadEventState& EventGate::GetCurrentState()
{
    ThreadEventState* state = detail::t_eventState;
    return state != nullptr ? *state : RegisterCurrentThread();
}

inline bool EventGate::IsInsideEvent()
{
    const ThreadEventState* state = detail::t_eventState;
    return state != nullptr && state->nesting != 0;
}

// Inlined: an event passes through several sections (the export's, the instance's), and the common case is a few
// loads and stores.
[[gnu::always_inline]] inline EventGate::Section::Section()
    : m_state(GetCurrentState())
{
    if(m_state.nesting++ == 0)
    {
        m_state.sections.store(m_state.sections.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        // The store above must be visible before the flag is read: a writer that raised the flag after our read
        // then sees the store and waits for us.
        Fence();
        if(detail::g_eventGateWriter.load(std::memory_order_acquire) != 0)
        {
            EnterSlow(m_state);
        }
    }
}

[[gnu::always_inline]] inline EventGate::Section::~Section()
{
    if(--m_state.nesting == 0)
    {
        // Release: everything the event read happens before a writer sees it gone.
        m_state.sections.store(m_state.sections.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        if(m_state.deferredRelease != nullptr)
        {
            LeaveOutermost(m_state);
        }
    }
}

} // namespace orle
