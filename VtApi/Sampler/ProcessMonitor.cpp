/*
 * Builds a process's thread list on each Update: it lists /proc/<pid>/task, reads each thread's
 * stat, takes the name from a cache refreshed every 500 ms, samples the innermost function when
 * locations are on, and folds processor time into a per-thread smoothed share. The CPU history and
 * name cache are keyed by thread id and pruned after every update, so the per-thread maps hold
 * only the threads in the current list. Create must succeed before Update; FindThread and
 * GetThreads reflect only the last Update.
 */
#include "Sampler/ProcessMonitor.h"

#include "Sampler/SampleSet.h"
#include "Sampler/StackSampler.h"
#include "Sampler/SymbolReader.h"

#include "Platform/Clock.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace orle
{

namespace
{

constexpr const char* kUnknownLocation = "Unknown";
// The kernel keeps at most 15 bytes of a thread's name.
constexpr size_t kCommandNameBytes = 15;

// Paths are relative to the process directory, e.g. tid 4321 and "stat" give "task/4321/stat".
std::string TaskPath(uint64_t tid, const char* file)
{
    char path[64];
    std::snprintf(path, sizeof(path), "task/%llu/%s", static_cast<unsigned long long>(tid), file);
    return path;
}

} // namespace

std::unique_ptr<ProcessMonitor> ProcessMonitor::Create(const ProcessInfo& process, ThreadLocations locations)
{
    if(!process.compatible)
    {
        return nullptr;
    }
    ProcDirectory directory = ProcDirectory::Open(process.pid);
    if(!directory.IsValid())
    {
        return nullptr;
    }
    // A null sampler, even with locations on, makes FindLocation answer "Unknown".
    std::unique_ptr<StackSampler> sampler =
        locations == ThreadLocations::On ? StackSampler::Create(process.pid) : nullptr;
    return std::unique_ptr<ProcessMonitor>(
        new ProcessMonitor(process, std::move(directory), locations, std::move(sampler)));
}

ProcessMonitor::ProcessMonitor(const ProcessInfo& process, ProcDirectory directory, ThreadLocations locations,
                               std::unique_ptr<StackSampler> sampler)
    : m_process(process)
    , m_directory(std::move(directory))
    , m_locations(locations)
    , m_sampler(std::move(sampler))
{
}

ProcessMonitor::~ProcessMonitor() = default;

void ProcessMonitor::Update()
{
    m_threads.clear();
    std::vector<uint64_t> tids;
    if(!m_directory.ListNumericEntries("task", tids))
    {
        // The process has ended: its history goes with it.
        m_cpu.clear();
        m_names.clear();
        return;
    }
    const uint64_t now = static_cast<uint64_t>(ReadPerformanceCounter());
    // m_lastNameRefresh starts at 0, so the first update refreshes; afterwards cached names are
    // reread at most once per 500 ms.
    const bool namesStale = static_cast<int64_t>(now) - m_lastNameRefresh > kNameRefreshInterval;
    if(namesStale)
    {
        m_lastNameRefresh = static_cast<int64_t>(now);
    }
    for(uint64_t tid : tids)
    {
        ProcDirectory::Stat stat;
        if(!m_directory.ReadStat(TaskPath(tid, "stat").c_str(), stat))
        {
            // Ended between the listing and this read.
            continue;
        }
        ThreadInfo info;
        info.tid = tid;
        auto name = m_names.find(tid);
        if(name == m_names.end() || namesStale)
        {
            name = m_names.insert_or_assign(tid, ReadThreadName(tid)).first;
        }
        info.name = name->second;
        info.location = FindLocation(tid);
        CpuState& state = m_cpu[tid];
        AdvanceCpu(state, now, ProcDirectory::TicksToNanoseconds(stat.userTicks + stat.kernelTicks));
        info.cpu = state.cpu;
        m_threads.push_back(std::move(info));
    }
    // Only listed threads keep their history: an id seen again later belongs to a new thread and starts from 0.
    const auto isListed = [this](uint64_t tid)
    {
        return std::any_of(m_threads.begin(), m_threads.end(),
                           [tid](const ThreadInfo& thread) { return thread.tid == tid; });
    };
    // Pruning runs after the loop so threads whose stat read failed also lose their history.
    std::erase_if(m_cpu, [&isListed](const auto& entry) { return !isListed(entry.first); });
    std::erase_if(m_names, [&isListed](const auto& entry) { return !isListed(entry.first); });
}

std::optional<ThreadInfo> ProcessMonitor::FindThread(uint64_t tid) const
{
    for(const ThreadInfo& thread : m_threads)
    {
        if(thread.tid == tid)
        {
            // Returns a copy, so it stays valid after the next Update.
            return thread;
        }
    }
    return std::nullopt;
}

void ProcessMonitor::AdvanceCpu(CpuState& state, uint64_t now, uint64_t cpuTime)
{
    // A lastTime of 0 marks a thread with no reading yet; this reading only sets the base.
    if(state.lastTime == 0)
    {
        state.lastTime = now;
        state.lastCpuTime = cpuTime;
        return;
    }
    if(now <= state.lastTime)
    {
        return;
    }
    const uint64_t elapsed = now - state.lastTime;
    // A processor time lower than the last reading counts as no progress rather than wrapping.
    const uint64_t pending = state.carry + (cpuTime > state.lastCpuTime ? cpuTime - state.lastCpuTime : 0);
    const uint64_t used = std::min(elapsed, pending);
    state.carry = pending - used;
    // Worked example: elapsed 5e8 ns gives a = 2 / (2 + 1) = 2/3; 3e8 ns used gives share 0.6, and
    // a previous 0.3 becomes 0.6 * 2/3 + 0.3 / 3 = 0.5. If a whole 2e8 ns tick lands in a 1e8 ns
    // interval, 1e8 ns is used and 1e8 ns carried.
    const double factor = 2.0 / (1e9 / static_cast<double>(elapsed) + 1.0);
    const double share = static_cast<double>(used) / static_cast<double>(elapsed);
    state.cpu = static_cast<float>(std::clamp(share * factor + (1.0 - factor) * state.cpu, 0.0, 1.0));
    state.lastTime = now;
    state.lastCpuTime = cpuTime;
}

String ProcessMonitor::MakeThreadName(const String& processName, std::string_view threadCommandName)
{
    // The kernel's first-thread name is the process name cut to 15 bytes: for
    // "compositor-service", a thread named "compositor-serv" shows as "compositor-service Thread",
    // while one named "render" shows as "render".
    const std::string_view defaultName = std::string_view(processName).substr(0, kCommandNameBytes);
    if(!threadCommandName.empty() && threadCommandName != defaultName)
    {
        return String(threadCommandName);
    }
    return String(processName + " Thread");
}

String ProcessMonitor::ReadThreadName(uint64_t tid) const
{
    std::string commandName;
    if(!m_directory.ReadText(TaskPath(tid, "comm").c_str(), commandName))
    {
        commandName.clear();
    }
    // The comm file ends in a newline, which would otherwise keep every name from matching the
    // default.
    if(!commandName.empty() && commandName.back() == '\n')
    {
        commandName.pop_back();
    }
    return MakeThreadName(m_process.name, commandName);
}

String ProcessMonitor::FindLocation(uint64_t tid)
{
    // The sampler walks only the threads added to it, so the thread is added just for this one
    // sample and removed right after.
    if(m_locations == ThreadLocations::Off || m_sampler == nullptr || !m_sampler->AddThread(tid))
    {
        return String(kUnknownLocation);
    }
    const SampleSet samples = m_sampler->SampleThreads();
    m_sampler->RemoveThread(tid);
    if(samples.GetStacks().empty() || samples.GetStacks().front().addresses.empty())
    {
        return String(kUnknownLocation);
    }
    // Only the innermost frame is named: the rest of the stack is not shown.
    return m_sampler->GetSymbolReader().Lookup(samples.GetStacks().front().addresses.back()).name;
}

} // namespace orle
