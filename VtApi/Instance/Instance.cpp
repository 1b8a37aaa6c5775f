#include "Instance/Instance.h"

#include "Instance/EventGate.h"
#include "Instance/InstanceVisitor.h"
#include "Instance/LibraryTimeBase.h"
#include "Instance/LogFacility.h"
#include "Live/ProfilerOutputTCPHost.h"
#include "Sampler/SamplingServer.h"
#include "TraceFile/ProfilerOutputGoogleTrace.h"

#include "Platform/OsThread.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>

namespace orle
{

namespace
{

// The instances alive in this process (usually one; tests make more), so that a thread that ends can have its
// entries forgotten. Constant-initialised and never destroyed: a thread may end while the library's statics are
// being torn down.
pthread_mutex_t g_liveInstancesMutex = PTHREAD_MUTEX_INITIALIZER;
Instance* g_liveInstances = nullptr;

class LiveInstancesGuard
{
public:
    LiveInstancesGuard() { pthread_mutex_lock(&g_liveInstancesMutex); }
    ~LiveInstancesGuard() { pthread_mutex_unlock(&g_liveInstancesMutex); }
    LiveInstancesGuard(const LiveInstancesGuard&) = delete;
    LiveInstancesGuard& operator=(const LiveInstancesGuard&) = delete;
};

void OnThreadExit(void* value)
{
    Instance::ForgetThread(uint32_t(reinterpret_cast<uintptr_t>(value)));
}

// Reports the end of every thread that has a thread-table entry. A pthread key rather than a thread_local object
// with a destructor: glibc keeps a shared object with pending thread_local destructors loaded after dlclose, which
// would keep the old time base and recurring-activity table alive for a host that loads the library again. The key
// is deleted when the library is unloaded, so no thread calls into unloaded code.
class ThreadExitNotifier
{
public:
    ThreadExitNotifier() { m_valid = pthread_key_create(&m_key, &OnThreadExit) == 0; }
    ~ThreadExitNotifier()
    {
        if(m_valid)
        {
            pthread_key_delete(m_key);
        }
    }
    ThreadExitNotifier(const ThreadExitNotifier&) = delete;
    ThreadExitNotifier& operator=(const ThreadExitNotifier&) = delete;

    // The key's value is the thread's id (never 0), handed to OnThreadExit when the thread ends. Without a key (the
    // process ran out of them) entries are still forgotten when their channel is removed.
    void Watch(uint32_t osThreadId)
    {
        if(m_valid && pthread_getspecific(m_key) == nullptr)
        {
            pthread_setspecific(m_key, reinterpret_cast<void*>(uintptr_t(osThreadId)));
        }
    }

private:
    pthread_key_t m_key{};
    bool m_valid = false;
};

ThreadExitNotifier g_threadExitNotifier;

uint64_t Now()
{
    return uint64_t(LibraryTimeBase::NowNanoseconds());
}

} // namespace

template <typename Object>
void Instance::IdReleasingDeleter<Object>::operator()(Object* object) const
{
    const uint16_t id = object->GetID();
    delete object;
    ids->Release(id);
}

Instance::Instance()
{
    m_threads.reserve(kThreadTableInitialCapacity);
    {
        LiveInstancesGuard guard;
        m_nextLive = g_liveInstances;
        g_liveInstances = this;
    }
    LogToCallback(VtLogLevel::Information, "VtApi Instance created.");
}

Instance::~Instance()
{
    {
        LiveInstancesGuard guard;
        for(Instance** link = &g_liveInstances; *link != nullptr; link = &(*link)->m_nextLive)
        {
            if(*link == this)
            {
                *link = m_nextLive;
                break;
            }
        }
    }

    // The sampling server goes first: its session's thread stops, and its output, channels and counters are removed
    // while everything they use still exists.
    {
        std::lock_guard<std::mutex> lock(m_samplingServerMutex);
        m_samplingServer.reset();
    }
    {
        const uint64_t time = Now();
        EventGate::Section section;
        std::shared_lock<ReaderWriterLock> channelsLock(m_channelsLock);
        const RunningOutputs outputs = GetRunningOutputs();
        for(const auto& [id, channel] : m_channels)
        {
            channel->StopAllActivities(time, outputs);
        }
    }
    LogToCallback(VtLogLevel::Information, "VtApi Instance destroyed.");
    // The members go in reverse order of declaration: thread table, flows, channels, counters, then the TCP output
    // and last the trace-file output, whose writer completes the file.
}

// ---------------------------------------------------------------------------------------------------------------
// Outputs

uint16_t Instance::SetupGoogleTraceOutput(const char* path)
{
    char pathBuffer[kMaxPathBytes + 1] = {};
    const std::string_view cut = CutUtf8(path != nullptr ? std::string_view(path) : std::string_view(), kMaxPathBytes);
    std::memcpy(pathBuffer, cut.data(), cut.size());
    return SetupOutput(OutputKind::GoogleTrace, [this, &pathBuffer](uint16_t id)
                       { return std::make_unique<ProfilerOutputGoogleTrace>(*this, id, pathBuffer); });
}

uint16_t Instance::SetupTCPOutput(const char* appName)
{
    char nameBuffer[kMaxAppNameBytes + 1] = {};
    const std::string_view cut =
        CutUtf8(appName != nullptr ? std::string_view(appName) : std::string_view(), kMaxAppNameBytes);
    if(!cut.empty())
    {
        std::memcpy(nameBuffer, cut.data(), cut.size());
    }
    return SetupOutput(OutputKind::TCP, [this, &nameBuffer](uint16_t id)
                       { return std::make_unique<ProfilerOutputTCPHost>(*this, id, nameBuffer); });
}

uint16_t Instance::SetupOutput(OutputKind kind, const OutputFactory& factory)
{
    uint16_t id = kInvalidId;
    {
        std::lock_guard<ReaderWriterLock> outputsLock(m_outputsLock);
        std::unique_ptr<ProfilerOutput>& slot = kind == OutputKind::GoogleTrace ? m_traceOutput : m_tcpOutput;
        // There is never more than one output of a kind; the replaced one stops in its destructor and its
        // identifier becomes unknown (and free).
        Withdraw(&slot);
        DestroyOutput(slot);
        id = m_ids.Acquire();
        if(id != kInvalidId)
        {
            std::unique_ptr<ProfilerOutput> output;
            try
            {
                output = factory(id);
            }
            catch(...)
            {
                m_ids.Release(id);
                throw;
            }
            if(output == nullptr)
            {
                // The factory has reported why.
                m_ids.Release(id);
                return kInvalidId;
            }
            slot = std::move(output);
            Publish(&slot);
        }
    }
    if(id == kInvalidId)
    {
        LogToCallback(VtLogLevel::Error, "Failed setting up output, all identifiers are in use.");
    }
    return id;
}

bool Instance::StartOutput(uint16_t outputId)
{
    bool found = false;
    bool result = false;
    {
        std::lock_guard<ReaderWriterLock> outputsLock(m_outputsLock);
        std::unique_ptr<ProfilerOutput>* slot = FindOutputSlot(outputId);
        if(slot != nullptr)
        {
            found = true;
            result = (*slot)->IsRunning() || (*slot)->Start();
        }
    }
    if(!found)
    {
        LogToCallback(VtLogLevel::Warning, "Cannot start output, no output with provided ID.");
    }
    return result;
}

bool Instance::StopOutput(uint16_t outputId)
{
    bool found = false;
    {
        std::lock_guard<ReaderWriterLock> outputsLock(m_outputsLock);
        std::unique_ptr<ProfilerOutput>* slot = FindOutputSlot(outputId);
        if(slot != nullptr)
        {
            found = true;
            if((*slot)->IsRunning())
            {
                // No event is inside the output while it stops.
                Withdraw(slot);
                (*slot)->Stop();
                Publish(slot);
            }
        }
    }
    if(!found)
    {
        LogToCallback(VtLogLevel::Warning, "Cannot stop output, no output with provided ID.");
    }
    return found;
}

bool Instance::StartAllOutputs()
{
    std::lock_guard<ReaderWriterLock> outputsLock(m_outputsLock);
    bool result = true;
    // Both are attempted even when the first fails.
    for(std::unique_ptr<ProfilerOutput>* slot : {&m_traceOutput, &m_tcpOutput})
    {
        if(*slot != nullptr && !(*slot)->IsRunning())
        {
            const bool started = (*slot)->Start();
            result = result && started;
        }
    }
    return result;
}

bool Instance::StopAllOutputs()
{
    std::lock_guard<ReaderWriterLock> outputsLock(m_outputsLock);
    for(std::unique_ptr<ProfilerOutput>* slot : {&m_traceOutput, &m_tcpOutput})
    {
        if(*slot != nullptr && (*slot)->IsRunning())
        {
            Withdraw(slot);
            (*slot)->Stop();
            Publish(slot);
        }
    }
    return true;
}

bool Instance::RemoveOutput(uint16_t outputId)
{
    // An unknown identifier reports its stop failure too.
    (void)StopOutput(outputId);
    bool found = false;
    {
        std::lock_guard<ReaderWriterLock> outputsLock(m_outputsLock);
        std::unique_ptr<ProfilerOutput>* slot = FindOutputSlot(outputId);
        if(slot != nullptr)
        {
            found = true;
            Withdraw(slot);
            DestroyOutput(*slot);
        }
    }
    if(!found)
    {
        LogToCallback(VtLogLevel::Information, "Failed removing output, no output by provided ID exists.");
    }
    return found;
}

std::unique_ptr<ProfilerOutput>* Instance::FindOutputSlot(uint16_t outputId)
{
    for(std::unique_ptr<ProfilerOutput>* slot : {&m_traceOutput, &m_tcpOutput})
    {
        if(*slot != nullptr && (*slot)->GetID() == outputId)
        {
            return slot;
        }
    }
    return nullptr;
}

size_t Instance::GetSlotIndex(const std::unique_ptr<ProfilerOutput>* slot) const
{
    return slot == &m_traceOutput ? 0 : 1;
}

void Instance::Withdraw(const std::unique_ptr<ProfilerOutput>* slot)
{
    if(m_publishedOutputs[GetSlotIndex(slot)].exchange(nullptr, std::memory_order_acq_rel) != nullptr)
    {
        EventGate::Synchronize();
    }
}

void Instance::Publish(const std::unique_ptr<ProfilerOutput>* slot)
{
    m_publishedOutputs[GetSlotIndex(slot)].store(slot->get(), std::memory_order_release);
}

void Instance::DestroyOutput(std::unique_ptr<ProfilerOutput>& slot)
{
    if(slot == nullptr)
    {
        return;
    }
    const uint16_t id = slot->GetID();
    slot.reset();
    m_ids.Release(id);
}

RunningOutputs Instance::GetRunningOutputs() const
{
    RunningOutputs outputs{};
    for(size_t i = 0; i < outputs.size(); ++i)
    {
        ProfilerOutput* output = m_publishedOutputs[i].load(std::memory_order_acquire);
        outputs[i] = output != nullptr && output->IsRunning() ? output : nullptr;
    }
    return outputs;
}

ProfilerOutput* Instance::GetOutput(OutputKind kind)
{
    std::shared_lock<ReaderWriterLock> outputsLock(m_outputsLock);
    return kind == OutputKind::GoogleTrace ? m_traceOutput.get() : m_tcpOutput.get();
}

std::optional<uint16_t> Instance::GetTCPOutputPort()
{
    std::shared_lock<ReaderWriterLock> outputsLock(m_outputsLock);
    // The slot may hold another kind of output in tests.
    const auto* tcpOutput = dynamic_cast<const ProfilerOutputTCPHost*>(m_tcpOutput.get());
    return tcpOutput != nullptr ? tcpOutput->GetPort() : std::nullopt;
}

IVtApiSamplingServer* Instance::GetSamplingServer()
{
    // Called by the host through the backend interface: nothing may escape.
    try
    {
        std::lock_guard<std::mutex> lock(m_samplingServerMutex);
        if(m_samplingServer == nullptr)
        {
            m_samplingServer = std::make_unique<SamplingServer>(*this);
        }
        return m_samplingServer.get();
    }
    catch(...)
    {
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Counters

uint16_t Instance::AddCounter(std::string_view name, uint32_t color)
{
    const uint16_t id = m_ids.Acquire();
    if(id == kInvalidId)
    {
        LogToCallback(VtLogLevel::Error, "Failed adding counter, all identifiers are in use.");
        return kInvalidId;
    }
    std::unique_ptr<Counter, IdReleasingDeleter<Counter>> owned;
    try
    {
        owned = std::unique_ptr<Counter, IdReleasingDeleter<Counter>>(new Counter(id, std::string(name), color),
                                                                      IdReleasingDeleter<Counter>{&m_ids});
    }
    catch(...)
    {
        m_ids.Release(id);
        throw;
    }
    const std::shared_ptr<Counter> counter(std::move(owned));

    // An event: the replay sees the counter or the outputs receive its addition, never both and never neither.
    EventGate::Section section;
    {
        std::lock_guard<ReaderWriterLock> countersLock(m_countersLock);
        m_counters[id] = counter;
        m_counterTable.Publish(id, counter.get());
    }
    for(ProfilerOutput* output : GetRunningOutputs())
    {
        if(output != nullptr)
        {
            output->AddCounter(*counter);
        }
    }
    return id;
}

bool Instance::SetCounterValue(uint16_t counterId, float value, uint64_t time)
{
    {
        EventGate::Section section;
        Counter* counter = m_counterTable.Find(counterId);
        if(counter != nullptr)
        {
            counter->SetValue(value);
            for(ProfilerOutput* output : GetRunningOutputs())
            {
                if(output != nullptr)
                {
                    output->SetCounterValue(counterId, value, time);
                }
            }
            return true;
        }
    }
    LogToCallback(VtLogLevel::Information, "Failed setting counter value, no counter by provided ID exists.");
    return false;
}

bool Instance::RemoveCounter(uint16_t counterId)
{
    // The counter dies (and frees its identifier) outside the lock, or later when an event still holds it.
    std::shared_ptr<Counter> removed;
    {
        std::lock_guard<ReaderWriterLock> countersLock(m_countersLock);
        const auto found = m_counters.find(counterId);
        if(found != m_counters.end())
        {
            removed = std::move(found->second);
            m_counters.erase(found);
            m_counterTable.Withdraw(counterId);
        }
    }
    // No event that found the counter in the table still uses it when the reference is dropped.
    EventGate::Synchronize();
    if(removed == nullptr)
    {
        LogToCallback(VtLogLevel::Information, "Failed removing counter, no counter by provided ID exists.");
        return false;
    }
    return true;
}

size_t Instance::GetCounterCount()
{
    std::shared_lock<ReaderWriterLock> countersLock(m_countersLock);
    return m_counters.size();
}

// ---------------------------------------------------------------------------------------------------------------
// Channels

uint16_t Instance::AddActivityChannel(std::string_view name, int32_t color)
{
    const uint16_t id = m_ids.Acquire();
    if(id == kInvalidId)
    {
        LogToCallback(VtLogLevel::Error, "Failed adding activity channel, all identifiers are in use.");
        return kInvalidId;
    }
    std::unique_ptr<ActivityChannel, IdReleasingDeleter<ActivityChannel>> owned;
    try
    {
        owned = std::unique_ptr<ActivityChannel, IdReleasingDeleter<ActivityChannel>>(
            new ActivityChannel(id, name, color), IdReleasingDeleter<ActivityChannel>{&m_ids});
    }
    catch(...)
    {
        m_ids.Release(id);
        throw;
    }
    const std::shared_ptr<ActivityChannel> channel(std::move(owned));

    EventGate::Section section;
    {
        std::lock_guard<ReaderWriterLock> channelsLock(m_channelsLock);
        m_channels[id] = channel;
        m_channelTable.Publish(id, channel.get());
    }
    for(ProfilerOutput* output : GetRunningOutputs())
    {
        if(output != nullptr)
        {
            output->AddActivityChannel(*channel);
        }
    }
    return id;
}

uint16_t Instance::AddActivityChannelForCurrentThread(std::string_view name, int32_t color)
{
    const uint32_t osThreadId = GetCurrentOsThreadId();
    const uint16_t existing = GetChannelIDForThread(osThreadId);
    if(existing != kInvalidId)
    {
        LogToCallback(VtLogLevel::Warning, "Re-adding activity channel for same thread, returning the same ID.");
        return existing;
    }
    const uint16_t id = AddActivityChannel(name, color);
    if(id == kInvalidId)
    {
        return kInvalidId;
    }
    {
        std::lock_guard<SpinFlag> threadsLock(m_threadsFlag);
        if(m_threads.size() == m_threads.capacity())
        {
            m_threads.reserve(m_threads.capacity() + kThreadTableGrowth);
        }
        m_threads.push_back(ThreadEntry{osThreadId, id});
    }
    // A removal of the new channel that ran before the entry was appended could not forget it: if the channel is
    // gone now, forget the entry here. If it is still there, a later removal forgets the entry itself.
    if(!HasChannel(id))
    {
        ForgetChannelEntries(id);
    }
    g_threadExitNotifier.Watch(osThreadId);
    return id;
}

uint16_t Instance::GetChannelIDForCurrentThread()
{
    return GetChannelIDForThread(GetCurrentOsThreadId());
}

uint16_t Instance::GetChannelIDForThread(uint32_t osThreadId)
{
    std::lock_guard<SpinFlag> threadsLock(m_threadsFlag);
    for(const ThreadEntry& entry : m_threads)
    {
        if(entry.osThreadId == osThreadId && entry.channelId != kInvalidId)
        {
            return entry.channelId;
        }
    }
    return kInvalidId;
}

bool Instance::RemoveActivityChannel(uint16_t channelId)
{
    // Held until the thread entries are gone, so the identifier cannot be handed to a new channel in between.
    std::shared_ptr<ActivityChannel> removed;
    {
        std::lock_guard<ReaderWriterLock> channelsLock(m_channelsLock);
        const auto found = m_channels.find(channelId);
        if(found != m_channels.end())
        {
            removed = std::move(found->second);
            m_channels.erase(found);
            m_channelTable.Withdraw(channelId);
        }
    }
    if(removed == nullptr)
    {
        LogToCallback(VtLogLevel::Information, "Failed removing activity channel, invalid channelID provided.");
        return false;
    }
    ForgetChannelEntries(channelId);
    // No event that found the channel in the table still uses it when the reference is dropped.
    EventGate::Synchronize();
    return true;
}

void Instance::ForgetThread(uint32_t osThreadId)
{
    LiveInstancesGuard guard;
    for(Instance* instance = g_liveInstances; instance != nullptr; instance = instance->m_nextLive)
    {
        instance->ForgetThreadEntries(osThreadId);
    }
}

void Instance::ForgetThreadEntries(uint32_t osThreadId)
{
    std::lock_guard<SpinFlag> threadsLock(m_threadsFlag);
    std::erase_if(m_threads, [osThreadId](const ThreadEntry& entry) { return entry.osThreadId == osThreadId; });
}

void Instance::ForgetChannelEntries(uint16_t channelId)
{
    std::lock_guard<SpinFlag> threadsLock(m_threadsFlag);
    std::erase_if(m_threads, [channelId](const ThreadEntry& entry) { return entry.channelId == channelId; });
}

bool Instance::HasChannel(uint16_t channelId)
{
    std::shared_lock<ReaderWriterLock> channelsLock(m_channelsLock);
    return m_channels.find(channelId) != m_channels.end();
}

size_t Instance::GetChannelCount()
{
    std::shared_lock<ReaderWriterLock> channelsLock(m_channelsLock);
    return m_channels.size();
}

size_t Instance::GetThreadTableSize()
{
    std::lock_guard<SpinFlag> threadsLock(m_threadsFlag);
    return m_threads.size();
}

// ---------------------------------------------------------------------------------------------------------------
// Activities

uint64_t Instance::StartRecurringActivity(uint16_t channelId, int32_t recurringActivityId, uint64_t time)
{
    return StartOnChannel(channelId, std::string_view(), recurringActivityId, 0, time);
}

uint64_t Instance::StartActivity(uint16_t channelId, std::string_view name, int32_t color, uint64_t time)
{
    return StartOnChannel(channelId, name, -1, color, time);
}

uint64_t Instance::StartOnChannel(uint16_t channelId, std::string_view name, int32_t recurringActivityId, int32_t color,
                                  uint64_t time)
{
    {
        EventGate::Section section;
        ActivityChannel* channel = FindChannel(channelId);
        if(channel != nullptr)
        {
            const RunningOutputs outputs = GetRunningOutputs();
            if(recurringActivityId == -1)
            {
                return channel->StartActivity(name, color, time, outputs);
            }
            return channel->StartRecurringActivity(recurringActivityId, time, outputs);
        }
    }
    LogToCallback(VtLogLevel::Information, "Failed starting activity, invalid channelID provided.");
    return kInvalidActivityId;
}

bool Instance::StopActivity(uint64_t activityId, uint64_t time)
{
    {
        EventGate::Section section;
        ActivityChannel* channel = FindChannel(uint16_t(activityId >> 48));
        if(channel != nullptr)
        {
            return channel->StopActivity(activityId, time, GetRunningOutputs());
        }
    }
    LogToCallback(VtLogLevel::Information, "Failed stopping activity, invalid activityID provided.");
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Flows and markers

uint64_t Instance::StartFlow(uint16_t sourceChannelId)
{
    FlowRecord flow;
    {
        EventGate::Section section;
        const ActivityChannel* source = FindChannel(sourceChannelId);
        if(source != nullptr)
        {
            flow.sourceDepth = source->GetFlowDepth();
            flow.flowId = m_nextFlowId.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if(flow.flowId == kInvalidFlowId)
    {
        LogToCallback(VtLogLevel::Information, "Failed starting flow, invalid sourceChannelID provided.");
        return kInvalidFlowId;
    }
    flow.sourceChannelId = sourceChannelId;
    flow.startTime = Now();
    {
        std::lock_guard<SpinFlag> flowsLock(m_flowsFlag);
        m_flows[flow.flowId] = flow;
    }
    return flow.flowId;
}

bool Instance::StopFlow(uint64_t flowId, uint16_t targetChannelId)
{
    if(!HasChannel(targetChannelId))
    {
        LogToCallback(VtLogLevel::Information, "Failed stopping flow, invalid targetChannelID provided.");
        return false;
    }
    std::optional<FlowRecord> flow;
    {
        std::lock_guard<SpinFlag> flowsLock(m_flowsFlag);
        const auto found = m_flows.find(flowId);
        if(found != m_flows.end())
        {
            flow = found->second;
            m_flows.erase(found);
        }
    }
    if(!flow.has_value())
    {
        LogToCallback(VtLogLevel::Information, "Failed stopping flow, invalid flowID provided.");
        return false;
    }
    flow->targetChannelId = targetChannelId;
    flow->endTime = Now();

    EventGate::Section section;
    // The target may have been removed meanwhile: its depth is then 0.
    const ActivityChannel* target = FindChannel(targetChannelId);
    flow->targetDepth = target != nullptr ? target->GetFlowDepth() : uint8_t(0);
    for(ProfilerOutput* output : GetRunningOutputs())
    {
        if(output != nullptr)
        {
            output->AddFlow(*flow);
        }
    }
    return true;
}

size_t Instance::GetOpenFlowCount()
{
    std::lock_guard<SpinFlag> flowsLock(m_flowsFlag);
    return m_flows.size();
}

void Instance::AddMarker(const char* text, uint64_t time)
{
    const char* markerText = text != nullptr ? text : "";
    EventGate::Section section;
    for(ProfilerOutput* output : GetRunningOutputs())
    {
        if(output != nullptr)
        {
            output->AddMarker(markerText, time);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// State replay

bool Instance::VisitState(InstanceVisitor& visitor)
{
    // Never waits: the caller may be an output's thread that its owner is joining while holding the outputs lock.
    return EventGate::TryRunExclusive([&] { VisitStateExclusively(visitor); });
}

void Instance::VisitStateExclusively(InstanceVisitor& visitor)
{
    const uint64_t time = Now();
    visitor.BeginReplay(time);
    {
        std::shared_lock<ReaderWriterLock> countersLock(m_countersLock);
        for(const auto& [id, counter] : m_counters)
        {
            visitor.VisitCounter(time, *counter);
        }
    }
    {
        std::shared_lock<ReaderWriterLock> channelsLock(m_channelsLock);
        for(const auto& [id, channel] : m_channels)
        {
            visitor.VisitActivityChannel(time, *channel);
        }
    }
}

} // namespace orle
