/*
 * Runs one sampling session. Create checks the config, sets up and starts the instance's TCP
 * output under the session's name, builds the stack sampler and a process monitor, adds the
 * requested threads and then starts the sampling thread in Run. Each tick of Run does the
 * following in order: in all-threads mode it first matches the sampler's threads to the monitor's
 * listing; then it samples and resolves stacks, adds their stop times to the atomic totals, folds
 * recursions when asked, refreshes the monitor when due and hands the samples to the activity
 * state. The destructor ends and joins the thread before tearing down the parts the thread uses.
 */
#include "Sampler/SamplingSession.h"

#include "Instance/Instance.h"
#include "Instance/LibraryTimeBase.h"
#include "Sampler/ProcessMonitor.h"
#include "Sampler/SampleSet.h"
#include "Sampler/SampleTimer.h"
#include "Sampler/SamplerActivityState.h"
#include "Sampler/StackSampler.h"

#include <algorithm>
#include <optional>

namespace orle
{

SamplingSession::SamplingSession(Instance& instance, const SamplingSessionConfig& config)
    : m_instance(instance)
    , m_config(config)
{
    m_knownThreads.reserve(64);
}

std::unique_ptr<SamplingSession> SamplingSession::Create(Instance& instance, const SamplingSessionConfig& config)
{
    if(config.name.empty() || !SampleTimer::IsValidRate(config.sampleRateHz))
    {
        return nullptr;
    }
    std::unique_ptr<SamplingSession> session(new SamplingSession(instance, config));
    session->m_outputId = instance.SetupTCPOutput(session->m_config.name.c_str());
    // On any failure from here on, dropping the session runs the destructor. The destructor
    // removes the output whenever an id other than kInvalidId was stored.
    if(session->m_outputId == Instance::kInvalidId || !instance.StartOutput(session->m_outputId))
    {
        return nullptr;
    }
    session->m_sampler = StackSampler::Create(config.process.pid);
    if(session->m_sampler == nullptr)
    {
        return nullptr;
    }
    session->m_monitor = ProcessMonitor::Create(config.process, ThreadLocations::Off);
    if(session->m_monitor == nullptr)
    {
        return nullptr;
    }
    for(uint64_t threadId : config.threadIds)
    {
        // Checking HoldsThread first lets a thread id repeated in the request pass. A thread that
        // AddThread refuses because it is not alive fails the whole session.
        if(!session->m_sampler->HoldsThread(threadId) && !session->m_sampler->AddThread(threadId))
        {
            return nullptr;
        }
    }
    session->m_activities = std::make_unique<SamplerActivityState>(instance);
    // The first tick already names its threads and, in all-threads mode, finds them.
    session->m_monitor->Update();
    session->m_lastMonitorUpdate = LibraryTimeBase::NowNanoseconds();
    // The raw pointer stays valid for the thread's whole life, because the destructor joins the
    // thread before any member goes.
    session->m_thread = std::thread([raw = session.get()] { raw->Run(); });
    return session;
}

SamplingSession::~SamplingSession()
{
    // Run sees the cleared flag only after its current tick and timer wait, so the join may wait
    // up to one tick period.
    m_running.store(false);
    if(m_thread.joinable())
    {
        m_thread.join();
    }
    if(m_outputId != Instance::kInvalidId)
    {
        static_cast<void>(m_instance.RemoveOutput(m_outputId));
    }
    m_knownThreads.clear();
    m_monitor.reset();
    m_activities.reset();
    m_sampler.reset();
}

size_t SamplingSession::GetThreadCount() const
{
    return m_sampler != nullptr ? m_sampler->GetThreadCount() : 0;
}

SamplingSession::StopStatistics SamplingSession::GetStopStatistics() const
{
    StopStatistics statistics;
    statistics.stacks = m_stoppedStacks.load(std::memory_order_relaxed);
    statistics.atMostNanoseconds = m_stoppedAtMost.load(std::memory_order_relaxed);
    statistics.atLeastNanoseconds = m_stoppedAtLeast.load(std::memory_order_relaxed);
    return statistics;
}

void SamplingSession::FoldRecursions(ThreadStack& stack)
{
    // From the innermost frame outwards: an inner frame in the same function as the frame outside it goes.
    for(size_t index = stack.frames.size(); index-- > 1;)
    {
        if(stack.frames[index].start == stack.frames[index - 1].start)
        {
            stack.frames.erase(stack.frames.begin() + std::ptrdiff_t(index));
            // Addresses may be fewer than frames; only an address that exists at that index is
            // removed.
            if(index < stack.addresses.size())
            {
                stack.addresses.erase(stack.addresses.begin() + std::ptrdiff_t(index));
            }
        }
    }
}

void SamplingSession::Run()
{
    m_startTime.store(LibraryTimeBase::NowNanoseconds(), std::memory_order_relaxed);
    // The rate was checked in Create, so the timer exists.
    std::optional<SampleTimer> timer = SampleTimer::Create(m_config.sampleRateHz);
    while(m_running.load(std::memory_order_relaxed) && timer)
    {
        const int64_t now = LibraryTimeBase::NowNanoseconds();
        // An empty thread list means the session follows every thread of the process.
        if(m_config.threadIds.empty())
        {
            SynchroniseThreads();
        }
        SampleSet samples = m_sampler->SampleThreads();
        samples.Resolve(m_sampler->GetSymbolReader());
        int64_t atMost = 0;
        int64_t atLeast = 0;
        for(const ThreadStack& stack : samples.GetStacks())
        {
            atMost += stack.stoppedAtMostNanoseconds;
            atLeast += stack.stoppedAtLeastNanoseconds;
        }
        // The totals are taken before folding and are read from other threads through
        // GetStopStatistics.
        m_stoppedStacks.fetch_add(samples.GetStacks().size(), std::memory_order_relaxed);
        m_stoppedAtMost.fetch_add(atMost, std::memory_order_relaxed);
        m_stoppedAtLeast.fetch_add(atLeast, std::memory_order_relaxed);
        if(m_config.foldRecursions)
        {
            for(ThreadStack& stack : samples.GetStacks())
            {
                FoldRecursions(stack);
            }
        }
        // now is read at the start of the tick. With the 50 ms interval, the monitor is refreshed
        // on the first tick more than 50 ms after the last refresh.
        if(now - m_lastMonitorUpdate > kMonitorRefreshInterval)
        {
            m_monitor->Update();
            m_lastMonitorUpdate = now;
        }
        m_activities->ApplySamples(samples, m_monitor.get(), uint64_t(now));
        m_tickCount.fetch_add(1, std::memory_order_relaxed);
        timer->Wait();
    }
}

void SamplingSession::SynchroniseThreads()
{
    const std::vector<ThreadInfo>& listed = m_monitor->GetThreads();
    // When the listing holds the same thread ids in the same order as last time, nothing changes.
    // Any difference in order or membership leads to a full resync.
    if(std::equal(listed.begin(), listed.end(), m_knownThreads.begin(), m_knownThreads.end(),
                  [](const ThreadInfo& thread, uint64_t known) { return thread.tid == known; }))
    {
        return;
    }
    for(size_t index = m_knownThreads.size(); index-- > 0;)
    {
        const uint64_t known = m_knownThreads[index];
        const bool stillListed = std::any_of(listed.begin(), listed.end(),
                                             [known](const ThreadInfo& thread) { return thread.tid == known; });
        if(!stillListed)
        {
            m_sampler->RemoveThread(known);
        }
    }
    m_knownThreads.clear();
    // A thread that AddThread refused is still recorded as known, so an unchanged listing keeps
    // taking the early return and does not retry it.
    for(const ThreadInfo& thread : listed)
    {
        if(!m_sampler->HoldsThread(thread.tid))
        {
            // A thread that ended in between is skipped; it is gone from the next listing.
            static_cast<void>(m_sampler->AddThread(thread.tid));
        }
        m_knownThreads.push_back(thread.tid);
    }
}

} // namespace orle
