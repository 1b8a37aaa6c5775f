#pragma once

#include "Sampler/ProcDirectory.h"
#include "Sampler/ProcessInfo.h"
#include "Sampler/ThreadInfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orle
{

class StackSampler;

// Whether a process monitor finds the function each thread is in at every update (which stops each thread briefly).
enum class ThreadLocations
{
    Off,
    On
};

// The sampler's view of one process: lists its threads from /proc/<pid>/task with their names, their smoothed share
// of one processor and, when asked for, the function each one is executing. The sampling server lists threads from
// one; a sampling session labels and follows its threads and feeds its CPU counters from another.
//
// Owns the open /proc directory of the process (so that a new process given the same id is never read), the stack
// sampler used for locations (only with locations), the thread list of the last update, and per-thread CPU history
// and name cache. Takes no lock: used by one thread at a time (the sampling server's caller, or a session's sampling
// thread). A location update walks stacks under the process-wide sampling lock.
class ProcessMonitor
{
public:
    // The processor-time history of one thread: times in nanoseconds, plus the processor time not yet counted
    // because it exceeded the wall time of its interval (the kernel counts in whole clock ticks).
    struct CpuState
    {
        uint64_t lastTime = 0;
        uint64_t lastCpuTime = 0;
        uint64_t carry = 0;
        float cpu = 0.0f;
    };

    // Names are read again when they are older than this, in nanoseconds.
    static constexpr int64_t kNameRefreshInterval = 500'000'000;

    // None when the process is not compatible or has ended. With locations but without a stack sampler (its modules
    // could not be read), every location stays "Unknown".
    [[nodiscard]] static std::unique_ptr<ProcessMonitor> Create(const ProcessInfo& process, ThreadLocations locations);
    ~ProcessMonitor();

    ProcessMonitor(const ProcessMonitor&) = delete;
    ProcessMonitor& operator=(const ProcessMonitor&) = delete;

    // Rebuilds the thread list, in ascending thread id order. A process that has ended gives an empty list.
    void Update();

    [[nodiscard]] const std::vector<ThreadInfo>& GetThreads() const { return m_threads; }
    [[nodiscard]] std::optional<ThreadInfo> FindThread(uint64_t tid) const;
    [[nodiscard]] const ProcessInfo& GetProcess() const { return m_process; }

    // Moves a thread's history to a new reading: an exponential moving average over about one second of the share
    // of one processor, with the smoothing factor a = 2 / (N + 1) for N intervals of this length per second.
    // Processor time beyond the interval's wall time is carried into the next interval. The first reading keeps 0; a
    // reading with no elapsed time keeps the previous figures (and base); the share stays within [0, 1].
    static void AdvanceCpu(CpuState& state, uint64_t now, uint64_t cpuTime);

    // A thread's displayed name: its own name when it has been given one (it differs from the name the kernel gave
    // the program's first thread: the executable's file name cut to 15 bytes), else the process name followed by
    // " Thread".
    [[nodiscard]] static String MakeThreadName(const String& processName, std::string_view threadCommandName);

private:
    ProcessMonitor(const ProcessInfo& process, ProcDirectory directory, ThreadLocations locations,
                   std::unique_ptr<StackSampler> sampler);

    [[nodiscard]] String ReadThreadName(uint64_t tid) const;
    [[nodiscard]] String FindLocation(uint64_t tid);

    ProcessInfo m_process;
    ProcDirectory m_directory;
    ThreadLocations m_locations;
    std::unique_ptr<StackSampler> m_sampler;
    std::vector<ThreadInfo> m_threads;
    std::unordered_map<uint64_t, CpuState> m_cpu;
    std::unordered_map<uint64_t, String> m_names;
    int64_t m_lastNameRefresh = 0;
};

} // namespace orle
