#pragma once

#include "Sampler/ProcDirectory.h"
#include "Sampler/RemoteMemoryCache.h"
#include "Sampler/SampleSet.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

struct Dwfl;
struct Dwfl_Frame;
struct Dwfl_Thread;

namespace orle
{

class ModuleUnwindTables;
class SymbolReader;
class SymbolReaderDwfl;

// Takes call stacks of chosen threads of another process. Each tick interrupts the held threads one after the other,
// and as each one stops, reads its registers, copies the top of its stack and lets it go again before the next one
// is interrupted; the stacks are then unwound from the copies with the call frame information of the mapped
// modules. A thread thus stands still only for its own stop, two system calls and one memory copy. A thread that is
// stopped already (by a signal, or held by a debugger) is not touched: sampling never changes a stopped program's
// state, and such a thread is reported as held still.
//
// A thread is stopped with ptrace: seized, interrupted and detached again within one tick, rather than kept seized
// between ticks. A seized thread stops on every signal it receives until its tracer collects the stop, and only the
// seizing thread may collect it or resume the thread; seizing per tick keeps the target's signals flowing between
// ticks and lets any thread own the sampler (the sampling server creates it, the session's thread samples). A signal
// that arrives while the thread is held is handed back to it when it is released.
//
// Owns the module tables, the memory cache, the symbol reader of the process, the stack copies of one tick, and the
// list of held thread ids. Points to nothing else. Used by one thread at a time (threads are added and removed
// between calls to SampleThreads, never during one); a tick runs under the process-wide sampling lock. The thread
// count may be read from any thread.
class StackSampler
{
public:
    // A tick waits at most this long, in nanoseconds, for its threads to stop. A thread stops within microseconds
    // once it runs, unless it is in an uninterruptible wait of the kernel.
    static constexpr int64_t kStopTimeout = 1'000'000'000;

    // None when the process does not exist or its modules cannot be read.
    [[nodiscard]] static std::unique_ptr<StackSampler> Create(uint64_t pid);
    ~StackSampler();

    StackSampler(const StackSampler&) = delete;
    StackSampler& operator=(const StackSampler&) = delete;

    // True at once when the thread is already held; otherwise holds it when it is a live thread of the process.
    // False when it is not (or no longer) one.
    [[nodiscard]] bool AddThread(uint64_t threadId);
    // Stops holding the thread, keeping the order of the others; false when it was not held.
    bool RemoveThread(uint64_t threadId);
    [[nodiscard]] bool HoldsThread(uint64_t threadId) const;
    [[nodiscard]] size_t GetThreadCount() const { return m_threadCount.load(std::memory_order_relaxed); }

    // One stack per held thread that could be stopped, in the order the threads stopped (the threads are
    // interrupted in a random order, so that none is always first). A thread that cannot be stopped, or whose
    // registers cannot be read (it has exited, or another tracer holds it), has no stack in the set; a thread that
    // was stopped by someone else is left alone and listed as held still. No thread is left stopped by the sampler
    // when the call returns.
    [[nodiscard]] SampleSet SampleThreads();

    // The reader that resolves this process's addresses (owned by the sampler).
    [[nodiscard]] SymbolReader& GetSymbolReader();
    [[nodiscard]] uint64_t GetProcessId() const { return m_process.GetPid(); }

private:
    // x86-64 registers in DWARF numbering: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8 to r15, then rip.
    static constexpr size_t kDwarfRegisterCount = 17;
    using Registers = std::array<uint64_t, kDwarfRegisterCount>;

    // What a tick keeps of one stopped thread for the walk after its release.
    struct Capture
    {
        uint64_t threadId = 0;
        Registers registers{};
        RemoteMemoryCache::StackWindow window;
        int64_t stoppedAtMostNanoseconds = 0;
        int64_t stoppedAtLeastNanoseconds = 0;
    };

    // A thread interrupted in this tick.
    struct Interrupted
    {
        uint64_t threadId = 0;
        // Counter value when the interrupt was sent.
        int64_t interruptTime = 0;
    };

    StackSampler(ProcDirectory process, std::unique_ptr<ModuleUnwindTables> modules);

    // Seizes and interrupts the thread; false when it cannot be stopped.
    [[nodiscard]] bool InterruptThread(uint64_t threadId);
    // Stops the held threads one at a time, capturing and releasing each as soon as it has stopped; gives up on the
    // rest at the deadline. Threads stopped by someone else are only noted.
    void StopAndCaptureThreads();
    // One poll of an interrupted thread: true when it is settled (captured, exited or failed). With probeStopped, a
    // thread whose stop was not reported is checked for being stopped all the same.
    [[nodiscard]] bool PollInterrupted(const Interrupted& interrupted, bool probeStopped);
    // Whether a blocking wait for the thread's stop is sure to end (see the definition).
    [[nodiscard]] bool CanWaitBlocking(uint64_t threadId, char stateBeforeInterrupt) const;
    // Waits, sleeping, for the interrupted thread's stop and captures it; true when it is settled.
    [[nodiscard]] bool WaitBlocking(const Interrupted& interrupted);
    // Reads the registers and the stack window of a stopped thread into the next capture, then lets it go.
    [[nodiscard]] bool CaptureAndRelease(const Interrupted& interrupted, int signal);
    // The signal that stopped a stopped thread and must be handed back to it, 0 for an interrupt or group stop.
    [[nodiscard]] static int PendingStopSignal(uint64_t threadId);
    // Lets go of the threads a tick gave up on, once they have stopped; forgets those no longer traced.
    void ReleaseStranded();
    [[nodiscard]] bool IsTracedThread(uint64_t threadId) const;
    // The walk of a captured thread, innermost first, starting with its instruction pointer.
    void WalkCapture(const Capture& capture, std::vector<uint64_t>& addresses);

    static void ReleaseThread(uint64_t threadId, int signal);

    static bool GetThreadCallback(Dwfl* session, int threadId, void* sampler, void** threadArgument);
    static int NextThreadCallback(Dwfl* session, void* sampler, void** threadArgument);
    static bool MemoryReadCallback(Dwfl* session, uint64_t address, uint64_t* result, void* sampler);
    static bool InitialRegistersCallback(Dwfl_Thread* thread, void* sampler);
    static int FrameCallback(Dwfl_Frame* frame, void* addresses);

    ProcDirectory m_process;
    std::vector<uint64_t> m_threads;
    std::atomic<size_t> m_threadCount{0};
    std::mt19937 m_shuffle;
    std::unique_ptr<RemoteMemoryCache> m_memory;
    std::unique_ptr<ModuleUnwindTables> m_modules;
    std::unique_ptr<SymbolReaderDwfl> m_symbols;
    // Reused from tick to tick, so that the stack copies are allocated once per thread slot.
    std::vector<Capture> m_captures;
    size_t m_captureCount = 0;
    // Threads seized by an earlier tick that did not stop before its deadline: they are released as soon as they
    // stop, and not interrupted again meanwhile.
    std::vector<uint64_t> m_stranded;
    // The threads of this tick that were found stopped by someone else.
    std::vector<uint64_t> m_heldStill;
    // The registers of the thread being walked, for the unwinder's callback.
    const Registers* m_walkRegisters = nullptr;
};

} // namespace orle
