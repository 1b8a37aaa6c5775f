#pragma once

#include "Sampler/ProcessInfo.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orle
{

class ProcDirectory;

// The sampler's view of the machine's processes: lists them from /proc with their share of the machine's processor
// time since the previous listing, and tells which of them can be sampled. A process can be sampled when its
// executable is a 64-bit x86-64 ELF file and the kernel would let this process trace it (the same rules the kernel
// applies to ptrace, read from /proc, so that listing never stops anything).
//
// Owns the process list of the last update and the processor-time history of each listed process. Takes no lock:
// used by one thread at a time (the sampling server's caller). Lives as long as the sampling server.
class SystemMonitor
{
public:
    // What the kernel weighs when a process asks to trace another one.
    struct TraceAccess
    {
        // The caller holds CAP_SYS_PTRACE.
        bool callerMayTraceAny = false;
        uint32_t callerUid = 0;
        uint32_t callerGid = 0;
        // Real, effective and saved ids of the target.
        std::array<uint32_t, 3> targetUids{};
        std::array<uint32_t, 3> targetGids{};
        bool targetDumpable = true;
        // The Yama module's ptrace_scope (0 to 3), -1 when the kernel has no Yama.
        int yamaScope = -1;
        bool targetIsDescendant = false;
        // The process that already traces the target, 0 for none: a thread has at most one tracer.
        uint64_t targetTracerPid = 0;
    };

    // The processor-time history of one process, in nanoseconds.
    struct CpuState
    {
        uint64_t lastTime = 0;
        uint64_t lastCpuTime = 0;
        float cpu = 0.0f;
    };

    SystemMonitor();

    // Rebuilds the process list, in ascending pid order, leaving out the calling process. A /proc that cannot be read
    // gives an empty list.
    void Update();

    [[nodiscard]] const std::vector<ProcessInfo>& GetProcesses() const { return m_processes; }
    // Linear search of the current list; null when the pid is not listed.
    [[nodiscard]] const ProcessInfo* FindProcess(uint64_t pid) const;
    [[nodiscard]] uint32_t GetProcessorCount() const { return m_processorCount; }

    // Whether the first bytes of a file make it a program this sampler can walk: ELF, 64-bit, little-endian,
    // x86-64.
    [[nodiscard]] static bool IsSampleableElfHeader(const uint8_t* header, size_t size);
    // Whether the kernel would let the caller trace the target.
    [[nodiscard]] static bool MayTrace(const TraceAccess& access);
    // Moves a process's history to a new reading and returns its share of the machine since the previous one. The
    // first reading gives 0. A reading with no elapsed time keeps the previous share (and the previous reading as
    // the base of the next one); the share is kept within [0, 1].
    [[nodiscard]] static float AdvanceCpu(CpuState& state, uint64_t now, uint64_t cpuTime, uint32_t processorCount);

private:
    // The caller's side of TraceAccess, read once per update.
    struct Caller
    {
        uint64_t pid = 0;
        bool mayTraceAny = false;
        uint32_t uid = 0;
        uint32_t gid = 0;
        int yamaScope = -1;
    };

    [[nodiscard]] static Caller ReadCaller();
    [[nodiscard]] static bool IsTraceable(const ProcDirectory& process, const Caller& caller);
    [[nodiscard]] static bool IsDescendant(uint64_t pid, uint64_t ancestor);

    uint32_t m_processorCount;
    std::vector<ProcessInfo> m_processes;
    std::unordered_map<uint64_t, CpuState> m_cpu;
};

} // namespace orle
