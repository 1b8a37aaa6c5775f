#include "Sampler/StackSampler.h"

#include "Sampler/ModuleUnwindTables.h"
#include "Sampler/SamplingLock.h"
#include "Sampler/SymbolReaderDwfl.h"

#include "Platform/Clock.h"

#include <csignal>
#include <elfutils/libdwfl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace orle
{

namespace
{

// A stop is awaited by polling. The first polls spin: a thread running on another processor stops within tens of
// microseconds (the interrupt crosses processors), and a spinning sampler sees the stop at once. A thread that has
// not stopped by then, or that last ran on the sampler's own processor, waits for a processor, maybe the sampler's:
// the sampler then sleeps in a wait for the stop where that is sure to end, and otherwise polls with short sleeps
// (its timer slack is lowered for the tick, so such a sleep is not stretched to the default 50 microseconds).
constexpr int64_t kSpinningPollNanoseconds = 20'000;
constexpr long kPollSleepNanoseconds = 5'000;
// Every this many polls without a reported stop, the thread is checked for a stop that another thread of the host
// collected.
constexpr int kPollsBetweenProbes = 64;

// The thread's stat file; a state of '?' when it cannot be read.
ProcDirectory::Stat ReadThreadStat(const ProcDirectory& process, uint64_t threadId)
{
    char path[48];
    std::snprintf(path, sizeof(path), "task/%llu/stat", static_cast<unsigned long long>(threadId));
    ProcDirectory::Stat stat;
    if(!process.ReadStat(path, stat))
    {
        stat = ProcDirectory::Stat();
    }
    return stat;
}

char ReadThreadState(const ProcDirectory& process, uint64_t threadId)
{
    return ReadThreadStat(process, threadId).state;
}

bool IsThreadAlive(const ProcDirectory& process, uint64_t threadId)
{
    // A thread that has ended but not been reaped (the program's first thread, when it ended before the others) is
    // no thread to sample.
    const char state = ReadThreadState(process, threadId);
    return state != '?' && state != 'Z' && state != 'X';
}

// Lowers the calling thread's timer slack to one nanosecond while it exists, so that short sleeps end on time.
class TimerSlack
{
public:
    TimerSlack()
        : m_previous(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0))
    {
        static_cast<void>(prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0));
    }
    ~TimerSlack()
    {
        if(m_previous > 0)
        {
            static_cast<void>(prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_previous), 0, 0, 0));
        }
    }
    TimerSlack(const TimerSlack&) = delete;
    TimerSlack& operator=(const TimerSlack&) = delete;

private:
    int m_previous;
};

int64_t ElapsedSince(int64_t start)
{
    return CounterToNanoseconds(ReadPerformanceCounter() - start, GetPerformanceFrequency());
}

} // namespace

std::unique_ptr<StackSampler> StackSampler::Create(uint64_t pid)
{
    ProcDirectory process = ProcDirectory::Open(pid);
    if(!process.IsValid())
    {
        return nullptr;
    }
    std::unique_lock<std::mutex> lock = SamplingLock::Acquire();
    std::unique_ptr<ModuleUnwindTables> modules = ModuleUnwindTables::Create(pid);
    if(modules == nullptr)
    {
        return nullptr;
    }
    std::unique_ptr<StackSampler> sampler(new StackSampler(std::move(process), std::move(modules)));
    static const Dwfl_Thread_Callbacks callbacks = {
        NextThreadCallback, GetThreadCallback, MemoryReadCallback, InitialRegistersCallback, nullptr, nullptr,
    };
    if(!dwfl_attach_state(sampler->m_modules->GetSession(), nullptr, static_cast<pid_t>(pid), &callbacks,
                          sampler.get()))
    {
        sampler->m_symbols.reset();
        sampler->m_modules.reset();
        return nullptr;
    }
    return sampler;
}

StackSampler::StackSampler(ProcDirectory process, std::unique_ptr<ModuleUnwindTables> modules)
    : m_process(std::move(process))
    , m_shuffle(std::random_device()())
    , m_memory(std::make_unique<RemoteMemoryCache>(m_process.GetPid()))
    , m_modules(std::move(modules))
    , m_symbols(SymbolReaderDwfl::Create(*m_modules))
{
    m_threads.reserve(16);
}

StackSampler::~StackSampler()
{
    // The reader points to the module tables; it goes first. The elfutils session is ended under the lock like
    // every other use of it.
    m_symbols.reset();
    std::unique_lock<std::mutex> lock = SamplingLock::Acquire();
    ReleaseStranded();
    m_modules.reset();
}

bool StackSampler::AddThread(uint64_t threadId)
{
    if(HoldsThread(threadId))
    {
        return true;
    }
    if(!IsThreadAlive(m_process, threadId))
    {
        return false;
    }
    m_threads.push_back(threadId);
    m_threadCount.store(m_threads.size(), std::memory_order_relaxed);
    return true;
}

bool StackSampler::RemoveThread(uint64_t threadId)
{
    const auto found = std::find(m_threads.begin(), m_threads.end(), threadId);
    if(found == m_threads.end())
    {
        return false;
    }
    m_threads.erase(found);
    m_threadCount.store(m_threads.size(), std::memory_order_relaxed);
    return true;
}

bool StackSampler::HoldsThread(uint64_t threadId) const
{
    return std::find(m_threads.begin(), m_threads.end(), threadId) != m_threads.end();
}

SymbolReader& StackSampler::GetSymbolReader()
{
    return *m_symbols;
}

SampleSet StackSampler::SampleThreads()
{
    SampleSet samples;
    if(m_threads.empty() && m_stranded.empty())
    {
        return samples;
    }
    m_heldStill.clear();
    const TimerSlack slack;
    std::shuffle(m_threads.begin(), m_threads.end(), m_shuffle);
    std::unique_lock<std::mutex> lock = SamplingLock::Acquire();
    ReleaseStranded();
    if(m_captures.size() < m_threads.size())
    {
        m_captures.resize(m_threads.size());
    }
    m_captureCount = 0;
    StopAndCaptureThreads();

    // Every thread runs again; the walks work on the copies.
    std::vector<uint64_t> addresses;
    addresses.reserve(ThreadStack::kMaxAddresses);
    for(size_t index = 0; index < m_captureCount; ++index)
    {
        const Capture& capture = m_captures[index];
        WalkCapture(capture, addresses);
        // A walk that ended in code outside every known module (a library loaded since the last reading) makes the
        // module list be read again, so that the next walk can go on through it.
        m_modules->NoteAddress(addresses.back());
        std::reverse(addresses.begin(), addresses.end());
        samples.Add(capture.threadId, addresses, capture.stoppedAtMostNanoseconds, capture.stoppedAtLeastNanoseconds);
    }
    for(const uint64_t threadId : m_heldStill)
    {
        samples.AddHeldStill(threadId);
    }
    return samples;
}

bool StackSampler::InterruptThread(uint64_t threadId)
{
    if(std::find(m_stranded.begin(), m_stranded.end(), threadId) != m_stranded.end())
    {
        return false;
    }
    const pid_t tid = static_cast<pid_t>(threadId);
    // The seize fails for a thread that has gone, one that has ended but not been reaped yet (it would never stop),
    // and one that another tracer holds.
    if(ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0)
    {
        return false;
    }
    // Only a thread that is already gone should refuse the interrupt (its exit ends the trace); any other refusal
    // leaves it seized, to be let go once it stops.
    if(ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0)
    {
        if(errno != ESRCH)
        {
            m_stranded.push_back(threadId);
        }
        return false;
    }
    return true;
}

void StackSampler::StopAndCaptureThreads()
{
    const int64_t start = ReadPerformanceCounter();
    for(const uint64_t threadId : m_threads)
    {
        // A thread stopped by a signal or held by a debugger is left as it is: seizing it would move it into the
        // traced state and the release would wake it. It keeps the stack it was last seen with until it runs again.
        const ProcDirectory::Stat stat = ReadThreadStat(m_process, threadId);
        const char state = stat.state;
        if(state == 'T' || state == 't')
        {
            m_heldStill.push_back(threadId);
            continue;
        }
        // A thread that last ran on the sampler's own processor most likely needs it to stop: the sampler hands it
        // over at once instead of spinning first.
        const int64_t spinNanoseconds =
            stat.processor >= 0 && stat.processor == sched_getcpu() ? 0 : kSpinningPollNanoseconds;
        const int64_t interruptTime = ReadPerformanceCounter();
        if(!InterruptThread(threadId))
        {
            continue;
        }
        // One thread at a time: each stands still only for its own stop, register read and stack copy, never
        // behind the captures of others.
        const Interrupted interrupted{threadId, interruptTime};
        bool settled = false;
        bool blockingWaitTried = false;
        for(int poll = 1; !settled; ++poll)
        {
            settled = PollInterrupted(interrupted, poll % kPollsBetweenProbes == 0);
            if(settled)
            {
                break;
            }
            const int64_t waited = ElapsedSince(interruptTime);
            if(ElapsedSince(start) > kStopTimeout)
            {
                // Still seized: let go now when it has stopped after all, else by a later tick once it stops. The
                // threads not interrupted yet wait for the next tick.
                m_stranded.push_back(threadId);
                ReleaseStranded();
                return;
            }
            if(waited < spinNanoseconds)
            {
                // Not a yield: on a machine with more runnable threads than processors a yield can cost the
                // sampler a whole time slice.
                __builtin_ia32_pause();
            }
            else if(!blockingWaitTried && CanWaitBlocking(threadId, state))
            {
                // The thread did not stop at once: it waits for a processor. Sleeping in the wait hands the
                // sampler's processor over and wakes the sampler the moment the thread stops.
                blockingWaitTried = true;
                settled = WaitBlocking(interrupted);
            }
            else
            {
                const timespec pause = {0, kPollSleepNanoseconds};
                nanosleep(&pause, nullptr);
            }
        }
    }
}

bool StackSampler::CanWaitBlocking(uint64_t threadId, char stateBeforeInterrupt) const
{
    // A blocking wait must end. It would not when the stop were reported to another thread of the host instead: a
    // wait for any child reports the program's first thread too (the other threads only to waits that ask for
    // every kind of child, which only debuggers make). Nor when the thread were in an uninterruptible wait of the
    // kernel, which it leaves only when the kernel is done (a disk, a network file system). Those are polled. The
    // state is the one read before the interrupt: reading it again while the thread stops would delay the stop.
    return threadId != m_process.GetPid() && (stateBeforeInterrupt == 'R' || stateBeforeInterrupt == 'S');
}

bool StackSampler::WaitBlocking(const Interrupted& interrupted)
{
    const pid_t tid = static_cast<pid_t>(interrupted.threadId);
    int status = 0;
    pid_t waited = -1;
    do
    {
        waited = waitpid(tid, &status, __WALL);
    } while(waited < 0 && errno == EINTR);
    if(waited != tid)
    {
        // No longer ours to wait for.
        return true;
    }
    if(!WIFSTOPPED(status))
    {
        return true;
    }
    return CaptureAndRelease(interrupted, (status >> 16) == PTRACE_EVENT_STOP ? 0 : WSTOPSIG(status));
}

bool StackSampler::PollInterrupted(const Interrupted& interrupted, bool probeStopped)
{
    const uint64_t threadId = interrupted.threadId;
    const pid_t tid = static_cast<pid_t>(threadId);
    int status = 0;
    const pid_t waited = waitpid(tid, &status, __WALL | WNOHANG);
    if(waited == tid)
    {
        if(!WIFSTOPPED(status))
        {
            // Exited.
            return true;
        }
        // An interrupt or group stop carries the stop event; any other stop is a signal on its way to the thread,
        // which is handed back when the thread is released.
        return CaptureAndRelease(interrupted, (status >> 16) == PTRACE_EVENT_STOP ? 0 : WSTOPSIG(status));
    }
    if(waited == 0 || (waited < 0 && errno == EINTR))
    {
        // Another thread of the host may have collected the stop with a wait for any child (the program's first
        // thread is reported to such waits too). The registers of a thread can be read only while it is stopped,
        // so a successful read shows the stop all the same.
        user_regs_struct registers{};
        if(!probeStopped || ptrace(PTRACE_GETREGS, tid, nullptr, &registers) != 0)
        {
            return false;
        }
        return CaptureAndRelease(interrupted, PendingStopSignal(threadId));
    }
    // No longer ours to wait for.
    return true;
}

bool StackSampler::CaptureAndRelease(const Interrupted& interrupted, int signal)
{
    const int64_t stopSeen = ReadPerformanceCounter();
    const uint64_t threadId = interrupted.threadId;
    const pid_t tid = static_cast<pid_t>(threadId);
    user_regs_struct registers{};
    if(ptrace(PTRACE_GETREGS, tid, nullptr, &registers) != 0)
    {
        ReleaseThread(threadId, signal);
        return true;
    }
    Capture& capture = m_captures[m_captureCount];
    capture.threadId = threadId;
    capture.registers = {registers.rax, registers.rdx, registers.rcx, registers.rbx, registers.rsi, registers.rdi,
                         registers.rbp, registers.rsp, registers.r8,  registers.r9,  registers.r10, registers.r11,
                         registers.r12, registers.r13, registers.r14, registers.r15, registers.rip};
    m_memory->CaptureStackWindow(registers.rsp, capture.window);
    ReleaseThread(threadId, signal);
    // The thread stopped at some moment between the interrupt and the report of its stop.
    capture.stoppedAtMostNanoseconds = ElapsedSince(interrupted.interruptTime);
    capture.stoppedAtLeastNanoseconds = ElapsedSince(stopSeen);
    ++m_captureCount;
    return true;
}

int StackSampler::PendingStopSignal(uint64_t threadId)
{
    siginfo_t info{};
    // A group stop has no signal information; an interrupt stop reports the stop event with SIGTRAP.
    if(ptrace(PTRACE_GETSIGINFO, static_cast<pid_t>(threadId), nullptr, &info) != 0 ||
       (info.si_signo == SIGTRAP && (info.si_code >> 8) == PTRACE_EVENT_STOP))
    {
        return 0;
    }
    return info.si_signo;
}

void StackSampler::ReleaseStranded()
{
    std::erase_if(m_stranded,
                  [this](uint64_t threadId)
                  {
                      const pid_t tid = static_cast<pid_t>(threadId);
                      int status = 0;
                      const pid_t waited = waitpid(tid, &status, __WALL | WNOHANG);
                      if(waited == tid)
                      {
                          if(WIFSTOPPED(status))
                          {
                              ReleaseThread(threadId, (status >> 16) == PTRACE_EVENT_STOP ? 0 : WSTOPSIG(status));
                          }
                          return true;
                      }
                      // Another thread of the host may have collected the stop with a wait for any child (the
                      // program's first thread is reported to such waits too). The registers of a thread can be
                      // read only while it is stopped, and a stopped thread can be let go without its stop being
                      // collected.
                      user_regs_struct registers{};
                      if(ptrace(PTRACE_GETREGS, tid, nullptr, &registers) == 0)
                      {
                          ReleaseThread(threadId, PendingStopSignal(threadId));
                          return true;
                      }
                      return !IsTracedThread(threadId);
                  });
}

bool StackSampler::IsTracedThread(uint64_t threadId) const
{
    char path[48];
    std::snprintf(path, sizeof(path), "task/%llu/status", static_cast<unsigned long long>(threadId));
    std::string status;
    if(!m_process.ReadText(path, status))
    {
        return false;
    }
    const size_t field = status.find("TracerPid:");
    return field != std::string::npos && std::strtoull(status.c_str() + field + 10, nullptr, 10) != 0;
}

void StackSampler::ReleaseThread(uint64_t threadId, int signal)
{
    // Detaching resumes the thread; it fails only when the thread has vanished meanwhile, which needs no undoing.
    static_cast<void>(ptrace(PTRACE_DETACH, static_cast<pid_t>(threadId), nullptr,
                             reinterpret_cast<void*>(static_cast<intptr_t>(signal))));
}

void StackSampler::WalkCapture(const Capture& capture, std::vector<uint64_t>& addresses)
{
    m_memory->UseStackWindow(capture.window);
    m_walkRegisters = &capture.registers;
    addresses.clear();
    addresses.push_back(capture.registers[kDwarfRegisterCount - 1]);
    // The unwinder asks for the thread by id only to hand the registers over; the thread itself runs meanwhile.
    dwfl_getthread_frames(m_modules->GetSession(), static_cast<pid_t>(capture.threadId), FrameCallback, &addresses);
    m_walkRegisters = nullptr;
}

int StackSampler::NextThreadCallback(Dwfl*, void*, void**)
{
    // Threads are only ever walked by id.
    return 0;
}

bool StackSampler::GetThreadCallback(Dwfl*, int, void* sampler, void** threadArgument)
{
    *threadArgument = sampler;
    return true;
}

bool StackSampler::MemoryReadCallback(Dwfl*, uint64_t address, uint64_t* result, void* sampler)
{
    return static_cast<StackSampler*>(sampler)->m_memory->ReadWord(address, *result);
}

bool StackSampler::InitialRegistersCallback(Dwfl_Thread* thread, void* sampler)
{
    const StackSampler* self = static_cast<const StackSampler*>(sampler);
    return self->m_walkRegisters != nullptr &&
           dwfl_thread_state_registers(thread, 0, kDwarfRegisterCount, self->m_walkRegisters->data());
}

int StackSampler::FrameCallback(Dwfl_Frame* frame, void* addressList)
{
    std::vector<uint64_t>& addresses = *static_cast<std::vector<uint64_t>*>(addressList);
    Dwarf_Addr pc = 0;
    bool isActivation = false;
    if(!dwfl_frame_pc(frame, &pc, &isActivation) || pc == 0)
    {
        return DWARF_CB_ABORT;
    }
    if(isActivation)
    {
        // The innermost frame (already in the list as the instruction pointer) and frames interrupted by a signal
        // hold the exact address.
        if(addresses.size() == 1 && addresses.front() == pc)
        {
            return DWARF_CB_OK;
        }
        addresses.push_back(pc);
    }
    else
    {
        addresses.push_back(pc - 1);
    }
    return addresses.size() < ThreadStack::kMaxAddresses ? DWARF_CB_OK : DWARF_CB_ABORT;
}

} // namespace orle
