/*
 * Rebuilds the list of processes on every Update by walking the pids under /proc and skipping the
 * caller's own. For each process it takes a name from the exe link (or from comm when that link
 * cannot be read) and a processor share from the stat times. It marks the process compatible only
 * when the executable's ELF header passes and the trace rules allow it. ReadCaller gathers the
 * caller's ids, capability and Yama scope once per update, IsTraceable pairs them with the
 * target's status file, and MayTrace gives the verdict. The per-pid processor history is replaced
 * by a new map on each update.
 */
#include "Sampler/SystemMonitor.h"

#include "Sampler/ProcDirectory.h"

#include "Platform/Clock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace orle
{

namespace
{

// Bit index of CAP_SYS_PTRACE in the hexadecimal capability masks of a status file.
constexpr uint64_t kCapSysPtrace = 19;

// The value of a "Name:\tvalue" line of a status file, or empty.
std::string_view StatusField(std::string_view status, std::string_view name)
{
    size_t position = 0;
    while(position < status.size())
    {
        const size_t lineEnd = std::min(status.find('\n', position), status.size());
        const std::string_view line = status.substr(position, lineEnd - position);
        // The whole name must be followed by ':', so a name that is only the start of a longer
        // field name does not match.
        if(line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':')
        {
            std::string_view value = line.substr(name.size() + 1);
            const size_t begin = value.find_first_not_of(" \t");
            return begin == std::string_view::npos ? std::string_view() : value.substr(begin);
        }
        // The last line may lack a newline; lineEnd is then the size, and this step ends the loop.
        position = lineEnd + 1;
    }
    return std::string_view();
}

// Reads up to three whitespace-separated decimal ids (the real, effective and saved ones lead the line).
bool ParseIds(std::string_view text, std::array<uint32_t, 3>& ids)
{
    // Only the first three numbers are read and any fourth value is left alone; fewer than three
    // numbers, a sign or an overflowing value fails the whole line.
    for(uint32_t& id : ids)
    {
        const size_t begin = text.find_first_not_of(" \t");
        if(begin == std::string_view::npos)
        {
            return false;
        }
        text.remove_prefix(begin);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
        if(error != std::errc())
        {
            return false;
        }
        text.remove_prefix(static_cast<size_t>(end - text.data()));
    }
    return true;
}

String FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return String(slash == std::string::npos ? path : path.substr(slash + 1));
}

bool IsSampleableExecutable(const ProcDirectory& process)
{
    const int fd = process.OpenFile("exe");
    if(fd < 0)
    {
        return false;
    }
    uint8_t header[64];
    // A short or unreadable file gives a count below the 20 bytes the header check needs, so it is
    // rejected there.
    const ssize_t count = pread(fd, header, sizeof(header), 0);
    close(fd);
    return count > 0 && SystemMonitor::IsSampleableElfHeader(header, static_cast<size_t>(count));
}

} // namespace

SystemMonitor::SystemMonitor()
    : m_processorCount(static_cast<uint32_t>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))))
{
}

const ProcessInfo* SystemMonitor::FindProcess(uint64_t pid) const
{
    for(const ProcessInfo& process : m_processes)
    {
        if(process.pid == pid)
        {
            return &process;
        }
    }
    return nullptr;
}

void SystemMonitor::Update()
{
    m_processes.clear();
    const Caller caller = ReadCaller();
    std::vector<uint64_t> pids;
    if(!ProcDirectory::ListProcessIds(pids))
    {
        // Without a listing the history goes too, so the next successful update starts every
        // process at 0.
        m_cpu.clear();
        return;
    }
    // One timestamp serves every process of this update.
    const uint64_t now = static_cast<uint64_t>(ReadPerformanceCounter());
    std::unordered_map<uint64_t, CpuState> nextCpu;
    nextCpu.reserve(pids.size());
    for(uint64_t pid : pids)
    {
        if(pid == caller.pid)
        {
            continue;
        }
        const ProcDirectory process = ProcDirectory::Open(pid);
        if(!process.IsValid())
        {
            // Ended since the directory was listed.
            continue;
        }
        ProcessInfo info;
        info.pid = pid;
        std::string imagePath;
        // A process whose exe link cannot be read is never compatible, because its executable and
        // owner cannot be checked.
        const bool hasImage = process.ReadLink("exe", imagePath);
        if(hasImage)
        {
            info.imagePath = String(imagePath);
            info.name = FileNameOf(imagePath);
        }
        else
        {
            std::string commandName;
            if(process.ReadText("comm", commandName) && !commandName.empty() && commandName.back() == '\n')
            {
                commandName.pop_back();
            }
            info.name = String(commandName);
        }
        ProcDirectory::Stat stat;
        const bool hasTimes = process.ReadStat("stat", stat);
        // Short-circuiting keeps the exe file and status file unread once an earlier check has
        // failed.
        info.compatible = hasImage && hasTimes && IsSampleableExecutable(process) && IsTraceable(process, caller);

        CpuState state;
        if(const auto previous = m_cpu.find(pid); previous != m_cpu.end())
        {
            state = previous->second;
        }
        // A pid with no history gets a default state; AdvanceCpu then seeds it and reports 0.
        info.cpu = hasTimes
                       ? AdvanceCpu(state, now, ProcDirectory::TicksToNanoseconds(stat.userTicks + stat.kernelTicks),
                                    m_processorCount)
                       : 0.0f;
        // A process whose times cannot be read drops out of the history and starts afresh when it
        // is next read.
        if(hasTimes)
        {
            nextCpu.emplace(pid, state);
        }
        m_processes.push_back(std::move(info));
    }
    // Only listed processes keep their history: an id that comes back later belongs to a new process.
    m_cpu = std::move(nextCpu);
}

bool SystemMonitor::IsSampleableElfHeader(const uint8_t* header, size_t size)
{
    constexpr size_t kHeaderSize = 20;
    constexpr uint8_t kClass64 = 2;
    constexpr uint8_t kLittleEndian = 1;
    constexpr uint16_t kMachineX8664 = 62;
    if(header == nullptr || size < kHeaderSize ||
       std::memcmp(header,
                   "\x7F"
                   "ELF",
                   4) != 0)
    {
        return false;
    }
    // e_machine is little-endian at offsets 18 and 19, which is why 20 bytes are needed.
    const uint16_t machine = static_cast<uint16_t>(header[18] | (header[19] << 8));
    return header[4] == kClass64 && header[5] == kLittleEndian && machine == kMachineX8664;
}

bool SystemMonitor::MayTrace(const TraceAccess& access)
{
    // An existing tracer or Yama scope 3 refuses everyone, even a capable caller.
    if(access.targetTracerPid != 0 || access.yamaScope >= 3)
    {
        return false;
    }
    if(access.callerMayTraceAny)
    {
        return true;
    }
    // Scope 2 admits only callers holding the capability.
    if(access.yamaScope == 2)
    {
        return false;
    }
    const auto sameAsCaller = [](const std::array<uint32_t, 3>& ids, uint32_t callerId)
    {
        return std::all_of(ids.begin(), ids.end(), [callerId](uint32_t id) { return id == callerId; });
    };
    // All three target ids must equal the caller's; for example uids {1000, 1000, 0} against
    // caller 1000 are refused because the saved uid differs.
    if(!sameAsCaller(access.targetUids, access.callerUid) || !sameAsCaller(access.targetGids, access.callerGid) ||
       !access.targetDumpable)
    {
        return false;
    }
    // Scope 0, or no Yama (-1), needs nothing more; scope 1 also needs the target to descend from
    // the caller.
    return access.yamaScope != 1 || access.targetIsDescendant;
}

float SystemMonitor::AdvanceCpu(CpuState& state, uint64_t now, uint64_t cpuTime, uint32_t processorCount)
{
    if(state.lastTime == 0)
    {
        state = CpuState{now, cpuTime, 0.0f};
        return 0.0f;
    }
    // A clock that has not advanced leaves the state untouched, so the next reading is measured
    // from the older base.
    if(now <= state.lastTime)
    {
        return state.cpu;
    }
    // Processor time that went backwards counts as none used.
    const uint64_t used = cpuTime > state.lastCpuTime ? cpuTime - state.lastCpuTime : 0;
    // For example, 250,000,000 used over 500,000,000 elapsed on 4 processors gives 0.5 / 4 =
    // 0.125.
    const double share =
        static_cast<double>(used) / static_cast<double>(now - state.lastTime) / std::max(1u, processorCount);
    state = CpuState{now, cpuTime, static_cast<float>(std::clamp(share, 0.0, 1.0))};
    return state.cpu;
}

SystemMonitor::Caller SystemMonitor::ReadCaller()
{
    Caller caller;
    caller.pid = static_cast<uint64_t>(getpid());
    caller.uid = getuid();
    caller.gid = getgid();
    const ProcDirectory self = ProcDirectory::OpenSelf();
    std::string status;
    if(self.ReadText("status", status))
    {
        const std::string_view effective = StatusField(status, "CapEff");
        uint64_t capabilities = 0;
        // CapEff is hexadecimal; "0000000000080000" has only bit 19 set and grants tracing any
        // process. A parse failure leaves mayTraceAny false.
        const auto [end, error] =
            std::from_chars(effective.data(), effective.data() + effective.size(), capabilities, 16);
        static_cast<void>(end);
        caller.mayTraceAny = error == std::errc() && (capabilities >> kCapSysPtrace & 1) != 0;
    }
    const int fd = open("/proc/sys/kernel/yama/ptrace_scope", O_RDONLY | O_CLOEXEC);
    if(fd >= 0)
    {
        char text[8] = {};
        // Only the first digit counts; a missing file or any other character leaves -1, meaning no
        // Yama.
        if(read(fd, text, sizeof(text) - 1) > 0 && text[0] >= '0' && text[0] <= '3')
        {
            caller.yamaScope = text[0] - '0';
        }
        close(fd);
    }
    return caller;
}

bool SystemMonitor::IsTraceable(const ProcDirectory& process, const Caller& caller)
{
    std::string status;
    if(!process.ReadText("status", status))
    {
        return false;
    }
    TraceAccess access;
    access.callerMayTraceAny = caller.mayTraceAny;
    access.callerUid = caller.uid;
    access.callerGid = caller.gid;
    access.yamaScope = caller.yamaScope;
    // A missing or malformed Uid, Gid or TracerPid line refuses sampling outright.
    if(!ParseIds(StatusField(status, "Uid"), access.targetUids) ||
       !ParseIds(StatusField(status, "Gid"), access.targetGids))
    {
        return false;
    }
    const std::string_view tracer = StatusField(status, "TracerPid");
    const auto [end, error] = std::from_chars(tracer.data(), tracer.data() + tracer.size(), access.targetTracerPid);
    static_cast<void>(end);
    if(error != std::errc())
    {
        return false;
    }
    // The kernel hands the files of a process that is not dumpable to root, whatever its own user.
    uint32_t owner = 0;
    // An owner equal to the effective uid counts as dumpable. When the effective uid is 0, a
    // root-owned file cannot tell the two cases apart, so the process counts as dumpable.
    access.targetDumpable = process.ReadOwner(owner) && (owner == access.targetUids[1] || access.targetUids[1] == 0);
    // The parent walk costs a stat read per ancestor, so it runs only under scope 1, the only
    // scope where MayTrace consults it.
    access.targetIsDescendant = caller.yamaScope == 1 && IsDescendant(process.GetPid(), caller.pid);
    return MayTrace(access);
}

bool SystemMonitor::IsDescendant(uint64_t pid, uint64_t ancestor)
{
    // The parent chain is short; the bound only guards against a chain that changes while it is read.
    for(int depth = 0; depth < 4096 && pid > 1; ++depth)
    {
        // The chain ends with false at pid 1, at pid 0, or when an ancestor's stat cannot be read
        // because it has exited.
        const ProcDirectory process = ProcDirectory::Open(pid);
        ProcDirectory::Stat stat;
        if(!process.ReadStat("stat", stat))
        {
            return false;
        }
        if(stat.parentPid == ancestor)
        {
            return true;
        }
        pid = stat.parentPid;
    }
    return false;
}

} // namespace orle
