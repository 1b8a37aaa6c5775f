/*
 * Turns each of the instance's event operations into one producer call on the running
 * TCPHostThread, and owns that thread between Start and Stop. The constructor keeps a cut copy of
 * the application name in a zero-filled array, so the copy always stays terminated. Start passes
 * that name, the owner and the settings to TCPHostThread::Create. The event operations discard the
 * push results and use m_host without checking it, so they require a running host.
 */
#include "Live/ProfilerOutputTCPHost.h"

#include "Instance/ActivityChannel.h"
#include "Instance/ActivityRecord.h"
#include "Instance/Counter.h"
#include "Instance/EventGate.h"
#include "Instance/FlowRecord.h"
#include "Instance/LogFacility.h"

#include "Platform/OsThread.h"

#include <cstring>
#include <string_view>

namespace orle
{

ProfilerOutputTCPHost::ProfilerOutputTCPHost(Instance& owner, uint16_t id, const char* applicationName,
                                             const TCPHostThread::Settings& settings)
    : ProfilerOutput(id)
    , m_owner(&owner)
    , m_settings(settings)
{
    // The cut keeps at most kMaxApplicationNameBytes bytes. The array has one byte more and starts
    // zeroed, so the byte after the copy is the terminator.
    const std::string_view cut = CutUtf8(
        applicationName != nullptr ? std::string_view(applicationName) : std::string_view(), kMaxApplicationNameBytes);
    if(!cut.empty())
    {
        std::memcpy(m_applicationName, cut.data(), cut.size());
    }
}

ProfilerOutputTCPHost::~ProfilerOutputTCPHost()
{
    // The host thread is torn down even when Stop was never called.
    m_host.reset();
}

bool ProfilerOutputTCPHost::Start()
{
    if(m_host != nullptr)
    {
        LogToCallback(VtLogLevel::Warning, "Failed starting TCP output, it is already running.");
        return false;
    }
    m_host = TCPHostThread::Create(*m_owner, m_applicationName, m_settings);
    if(m_host == nullptr)
    {
        return false;
    }
    // The output is marked running only after Create has succeeded. A failed start leaves it
    // stopped with m_host null.
    SetRunning(true);
    return true;
}

void ProfilerOutputTCPHost::Stop()
{
    // The instance withdraws the output from events and waits for them before it stops it: no producer is inside
    // an event operation while the host thread goes away.
    SetRunning(false);
    m_host.reset();
}

void ProfilerOutputTCPHost::AddCounter(const Counter& counter)
{
    (void)m_host->PushCounterAdded(counter.GetID(), counter.GetColor(), counter.GetName());
}

void ProfilerOutputTCPHost::SetCounterValue(uint16_t counterId, float value, uint64_t time)
{
    (void)m_host->PushCounterValue(counterId, time, value);
}

void ProfilerOutputTCPHost::AddActivityChannel(const ActivityChannel& channel)
{
    (void)m_host->PushActivityChannelAdded(channel.GetID(), channel.GetColor(), channel.GetName());
}

void ProfilerOutputTCPHost::StartActivity(uint16_t channelId, const ActivityRecord& activity)
{
    // A recurringActivityId of -1 marks a one-off activity. A recurring start sends its index
    // instead of a color and a name.
    if(activity.recurringActivityId != -1)
    {
        (void)m_host->PushRecurringActivityStart(channelId, activity.activityId, activity.startTime,
                                                 activity.recurringActivityId);
        return;
    }
    (void)m_host->PushActivityStart(channelId, activity.activityId, activity.startTime, activity.color, activity.name);
}

void ProfilerOutputTCPHost::StopActivity(const ActivityChannel& channel, const ActivityRecord& activity)
{
    // The activity's start thread is compared with the calling thread's gate state, which tells
    // the host whether the stop came on the starting thread. A missing stop time is sent as 0.
    const bool startedOnThisThread = activity.startThread == &EventGate::GetCurrentState();
    (void)m_host->PushActivityStop(channel.GetID(), activity.activityId, activity.stopTime.value_or(0),
                                   startedOnThisThread);
}

void ProfilerOutputTCPHost::AddFlow(const FlowRecord& flow)
{
    (void)m_host->PushFlow(flow.startTime, flow.endTime, flow.sourceChannelId, flow.targetChannelId, flow.sourceDepth,
                           flow.targetDepth);
}

void ProfilerOutputTCPHost::AddMarker(const char* text, uint64_t time)
{
    (void)m_host->PushMarker(time, text != nullptr ? std::string_view(text) : std::string_view());
}

std::optional<uint16_t> ProfilerOutputTCPHost::GetPort() const
{
    if(m_host == nullptr)
    {
        return std::nullopt;
    }
    return m_host->GetPort();
}

} // namespace orle
