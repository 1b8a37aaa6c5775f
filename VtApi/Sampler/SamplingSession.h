#pragma once

#include "Sampler/SamplingSessionConfig.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace orle
{

class Instance;
class ProcessMonitor;
class SamplerActivityState;
class StackSampler;
struct ThreadStack;

// One running sampling of another process: a thread that, at the configured rate, takes the call stacks of the
// chosen threads and publishes them through the library's own instance as an instrumented program would (one channel
// and one "%CPU" counter per thread, one recurring activity per function). The session sets up and starts the
// instance's TCP output under its name, so a viewer connects to it like to any instrumented program.
//
// Owns its configuration, the stack sampler, the process monitor (without locations), the activity state and the
// sampling thread. Points to the instance (not owned), which must outlive it. Created and destroyed by the sampling
// server's caller; while the thread runs, only the thread touches the sampler, monitor and activity state. The tick
// count, start time and thread count may be read from any thread.
class SamplingSession
{
public:
    // The process monitor is refreshed when the last refresh is more than this long ago, in nanoseconds.
    static constexpr int64_t kMonitorRefreshInterval = 50'000'000;

    // None when the config has no name or a sample rate the timer cannot pace, or when the TCP output, the sampler,
    // the process monitor or one of the requested threads cannot be set up; what was set up is undone.
    [[nodiscard]] static std::unique_ptr<SamplingSession> Create(Instance& instance,
                                                                 const SamplingSessionConfig& config);
    // Stops and joins the sampling thread, then removes the TCP output, the channels and the counters.
    ~SamplingSession();

    SamplingSession(const SamplingSession&) = delete;
    SamplingSession& operator=(const SamplingSession&) = delete;

    // Removes each inner frame that is in the same function as the frame just outside it, with its address: each run
    // of frames in one function keeps its outermost frame.
    static void FoldRecursions(ThreadStack& stack);

    [[nodiscard]] const SamplingSessionConfig& GetConfig() const { return m_config; }
    // Nanoseconds on the library's clock when the sampling thread started; 0 before.
    [[nodiscard]] int64_t GetStartTime() const { return m_startTime.load(std::memory_order_relaxed); }
    [[nodiscard]] uint64_t GetTickCount() const { return m_tickCount.load(std::memory_order_relaxed); }
    [[nodiscard]] size_t GetThreadCount() const;
    [[nodiscard]] uint16_t GetOutputId() const { return m_outputId; }

    // How long the sampled threads stood still, summed over every stack of every tick so far (each stop is known
    // within bounds, see ThreadStack). For the benchmarks and for checks of a running session.
    struct StopStatistics
    {
        uint64_t stacks = 0;
        int64_t atMostNanoseconds = 0;
        int64_t atLeastNanoseconds = 0;
    };
    [[nodiscard]] StopStatistics GetStopStatistics() const;

private:
    SamplingSession(Instance& instance, const SamplingSessionConfig& config);

    void Run();
    // All-threads mode: makes the sampler hold exactly the threads the process monitor lists.
    void SynchroniseThreads();

    Instance& m_instance;
    SamplingSessionConfig m_config;
    uint16_t m_outputId = 0xFFFF;
    std::unique_ptr<StackSampler> m_sampler;
    std::unique_ptr<SamplerActivityState> m_activities;
    std::unique_ptr<ProcessMonitor> m_monitor;
    std::vector<uint64_t> m_knownThreads;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<int64_t> m_startTime{0};
    int64_t m_lastMonitorUpdate = 0;
    std::atomic<uint64_t> m_tickCount{0};
    std::atomic<uint64_t> m_stoppedStacks{0};
    std::atomic<int64_t> m_stoppedAtMost{0};
    std::atomic<int64_t> m_stoppedAtLeast{0};
};

} // namespace orle
