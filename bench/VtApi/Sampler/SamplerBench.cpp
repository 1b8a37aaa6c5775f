// Costs of the out-of-process sampler on a child whose workers spin in a known chain of calls: how many ticks per
// second one sampler can take of 1, 4 and 8 threads, and how long each sampled thread stands still per tick. The aim
// is 1 kHz on 8 threads with each thread stopped less than 5% of the time (50 us per tick). A thread's stop is known
// within bounds: it began between the interrupt and the sampler's sight of it, and ended at the release.
//
// BM_SampleAndResolve runs ticks back to back (walk, then symbol resolution, as a sampling session does every tick):
// its rate is the most one sampler can do. BM_PacedAt1kHz paces ticks at 1 kHz for two seconds with the session's
// own timer and reports the rate it achieved, each thread's stopped share, the workers' slowdown and the share of a
// processor the sampling thread used; its runs on 1, 4 and 8 workers are the side-by-side comparison. BM_Session runs a
// whole sampling session (sampler, monitor, activities and the live output) for two seconds at 1 kHz and unpaced; it
// starts the TCP output, so run the benchmarks inside a network namespace.

#include "SamplerChild.h"

#include "Instance/Instance.h"
#include "Sampler/SampleSet.h"
#include "Sampler/SampleTimer.h"
#include "Sampler/SamplingSession.h"
#include "Sampler/StackSampler.h"
#include "Sampler/SystemMonitor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

struct SampledChild
{
    std::unique_ptr<orle::test::SamplerChild> child;
    std::unique_ptr<orle::StackSampler> sampler;
};

SampledChild StartSampledChild(int workers)
{
    SampledChild sampled;
    sampled.child = orle::test::SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, workers);
    if(sampled.child == nullptr)
    {
        return sampled;
    }
    sampled.sampler = orle::StackSampler::Create(static_cast<uint64_t>(sampled.child->GetPid()));
    if(sampled.sampler != nullptr)
    {
        for(uint64_t tid : sampled.child->FindThreads("SpinWorker"))
        {
            static_cast<void>(sampled.sampler->AddThread(tid));
        }
        // The first tick loads the modules' tables; it is not what a running session pays.
        orle::SampleSet warmUp = sampled.sampler->SampleThreads();
        warmUp.Resolve(sampled.sampler->GetSymbolReader());
    }
    return sampled;
}

// The processor time a process has used, in seconds (user and system time from its stat file).
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t nameEnd = text.rfind(')');
    if(nameEnd == std::string::npos)
    {
        return 0.0;
    }
    std::istringstream fields(text.substr(nameEnd + 2));
    std::string field;
    double ticks = 0.0;
    // After the name: the state is field 3 of the file, user time field 14 and system time field 15.
    for(int index = 3; index <= 15 && fields >> field; ++index)
    {
        if(index == 14 || index == 15)
        {
            ticks += std::stod(field);
        }
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The processor time the calling thread has used, in seconds.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The stop times of all stacks: each thread stood still for at least its lower and at most its upper bound.
struct StopTotals
{
    int64_t atMost = 0;
    int64_t atLeast = 0;
    int64_t maxAtMost = 0;
    int64_t stacks = 0;
};

// Adds one tick's stacks to the totals; false when a thread was missing.
bool Account(const orle::SampleSet& samples, size_t expected, StopTotals& totals)
{
    for(const orle::ThreadStack& stack : samples.GetStacks())
    {
        totals.atMost += stack.stoppedAtMostNanoseconds;
        totals.atLeast += stack.stoppedAtLeastNanoseconds;
        totals.maxAtMost = std::max(totals.maxAtMost, stack.stoppedAtMostNanoseconds);
        ++totals.stacks;
    }
    return samples.GetStacks().size() == expected;
}

void Report(benchmark::State& state, const StopTotals& totals)
{
    const double stacks = static_cast<double>(std::max<int64_t>(totals.stacks, 1));
    const double meanAtMost = static_cast<double>(totals.atMost) / stacks;
    const double meanAtLeast = static_cast<double>(totals.atLeast) / stacks;
    state.counters["stop_us_min"] = meanAtLeast / 1000.0;
    state.counters["stop_us_max"] = meanAtMost / 1000.0;
    state.counters["stop_us_worst"] = static_cast<double>(totals.maxAtMost) / 1000.0;
    // The share of its time a thread stands still when sampled 1000 times per second, from both bounds.
    state.counters["share_1kHz_min"] = meanAtLeast * 1000.0 / 1e9;
    state.counters["share_1kHz_max"] = meanAtMost * 1000.0 / 1e9;
}

void BM_SampleAndResolve(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    SampledChild sampled = StartSampledChild(workers);
    if(sampled.sampler == nullptr)
    {
        state.SkipWithError("The sampled child could not be started.");
        return;
    }
    StopTotals totals;
    for(auto _ : state)
    {
        orle::SampleSet samples = sampled.sampler->SampleThreads();
        samples.Resolve(sampled.sampler->GetSymbolReader());
        if(!Account(samples, static_cast<size_t>(workers), totals))
        {
            state.SkipWithError("A tick missed a thread.");
            break;
        }
    }
    state.counters["ticks_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    Report(state, totals);
}
BENCHMARK(BM_SampleAndResolve)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PacedAt1kHz(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int workers = static_cast<int>(state.range(0));
    SampledChild sampled = StartSampledChild(workers);
    if(sampled.sampler == nullptr)
    {
        state.SkipWithError("The sampled child could not be started.");
        return;
    }
    constexpr auto kRun = std::chrono::seconds(2);
    StopTotals totals;
    int64_t ticks = 0;
    double seconds = 0.0;
    double samplerCpuSeconds = 0.0;
    double childCpuSeconds = 0.0;
    double childSpinSeconds = 0.0;
    for(auto _ : state)
    {
        // Paced by the session's own timer, so that the sampler thread's processor use is what a session pays.
        std::optional<orle::SampleTimer> timer = orle::SampleTimer::Create(1000);
        const double cpuBefore = ThreadCpuSeconds();
        const double childCpuBefore = ProcessCpuSeconds(sampled.child->GetPid());
        const Clock::time_point start = Clock::now();
        while(Clock::now() - start < kRun)
        {
            orle::SampleSet samples = sampled.sampler->SampleThreads();
            samples.Resolve(sampled.sampler->GetSymbolReader());
            static_cast<void>(Account(samples, static_cast<size_t>(workers), totals));
            ++ticks;
            timer->Wait();
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        seconds += elapsed;
        samplerCpuSeconds += ThreadCpuSeconds() - cpuBefore;
        childCpuSeconds += ProcessCpuSeconds(sampled.child->GetPid()) - childCpuBefore;
        childSpinSeconds += elapsed * workers;
    }
    state.counters["achieved_hz"] = static_cast<double>(ticks) / seconds;
    // The share of one processor the sampling thread used: the walks, the resolution and the pacing together.
    state.counters["sampler_cpu_share"] = samplerCpuSeconds / seconds;
    // How much slower the child's spinning workers ran than unsampled on free processors: the time they could have
    // run over the time they did (stopped by the sampler, or sharing a processor with it).
    state.counters["slowdown"] = childSpinSeconds / std::max(childCpuSeconds, 1e-9);
    Report(state, totals);
}
BENCHMARK(BM_PacedAt1kHz)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

// A sampling session on the child's workers: the rate it achieved and the stop per sampled thread and tick.
void BM_Session(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    const uint32_t rate = static_cast<uint32_t>(state.range(1));
    std::unique_ptr<orle::test::SamplerChild> child =
        orle::test::SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, workers);
    if(child == nullptr)
    {
        state.SkipWithError("The sampled child could not be started.");
        return;
    }
    orle::SystemMonitor system;
    system.Update();
    const orle::ProcessInfo* process = system.FindProcess(static_cast<uint64_t>(child->GetPid()));
    if(process == nullptr)
    {
        state.SkipWithError("The sampled child is not listed.");
        return;
    }
    orle::SamplingSessionConfig config;
    config.process = *process;
    config.name = "SamplerBench";
    config.threadIds = child->FindThreads("SpinWorker");
    config.foldRecursions = true;
    config.sampleRateHz = rate;
    orle::Instance instance;
    constexpr auto kRun = std::chrono::seconds(2);
    double hz = 0.0;
    orle::SamplingSession::StopStatistics stops;
    for(auto _ : state)
    {
        std::unique_ptr<orle::SamplingSession> session = orle::SamplingSession::Create(instance, config);
        if(session == nullptr)
        {
            state.SkipWithError("The session could not be created (run inside a network namespace).");
            return;
        }
        // The first ticks load the modules' tables; they are not what a running session pays.
        while(session->GetTickCount() < 10)
        {
            std::this_thread::yield();
        }
        const uint64_t firstTicks = session->GetTickCount();
        const orle::SamplingSession::StopStatistics first = session->GetStopStatistics();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kRun);
        const uint64_t ticks = session->GetTickCount() - firstTicks;
        const orle::SamplingSession::StopStatistics last = session->GetStopStatistics();
        hz = static_cast<double>(ticks) /
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stops.stacks = last.stacks - first.stacks;
        stops.atMostNanoseconds = last.atMostNanoseconds - first.atMostNanoseconds;
        stops.atLeastNanoseconds = last.atLeastNanoseconds - first.atLeastNanoseconds;
    }
    state.counters["achieved_hz"] = hz;
    const double stacks = static_cast<double>(std::max<uint64_t>(stops.stacks, 1));
    state.counters["stop_us_min"] = static_cast<double>(stops.atLeastNanoseconds) / stacks / 1000.0;
    state.counters["stop_us_max"] = static_cast<double>(stops.atMostNanoseconds) / stacks / 1000.0;
}
// Arguments: sampled threads, ticks per second (1e9 runs the ticks back to back).
BENCHMARK(BM_Session)
    ->Args({1, 1000})
    ->Args({4, 1000})
    ->Args({8, 1000})
    ->Args({1, 1000000000})
    ->Args({4, 1000000000})
    ->Args({8, 1000000000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
