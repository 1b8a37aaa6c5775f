#include "State/StateController.h"

#include "Data/Store/HotPath.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataServer.h"
#include "Data/Store/SessionRecords.h"
#include "State/AsyncUpdateTrigger.h"
#include "State/HotPathSpan.h"
#include "State/MakeWritable.h"
#include "State/StateTheme.h"
#include "State/ViewerClock.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace orle
{

namespace
{

// A file source shows its first ten seconds while it loads.
constexpr int64_t kLoadingEndTime = 10'000'000'000;
// A finished import shows at most its first minute.
constexpr int64_t kLoadedSpanLimit = 60'000'000'000;

bool IsFileStatus(DataServerStatus status)
{
    return status >= DataServerStatus::FileReadingInProgress && status <= DataServerStatus::FileChanged;
}

// The store holds data once its first time is not after its last; while empty they hold the largest and smallest
// 64-bit values, which must never enter arithmetic.
bool StoreHasData(const ProfilerData& store)
{
    return store.GetEarliestTime() <= store.GetLatestTime();
}

// True when the hot path has a root for every channel the reader's request named.
bool HasAllRoots(const HotPath& hotPath, const ProfilerDataReader& reader)
{
    const auto& roots = hotPath.GetRoots();
    return std::all_of(reader.GetRequest().channelIds.begin(), reader.GetRequest().channelIds.end(),
                       [&roots](uint16_t channelId) { return roots.contains(channelId); });
}

int64_t ClipInto(int64_t value, Timespan range)
{
    if(value > range.end)
    {
        return range.end;
    }
    return value < range.begin ? range.begin : value;
}

} // namespace

StateController::StateController(ProfilerData& store, ProfilerDataServer& dataServer, AsyncUpdateTrigger& updateTrigger,
                                 std::string sourceDescription)
    : Thread("StateController")
    , m_store(store)
    , m_dataServer(dataServer)
    , m_updateTrigger(updateTrigger)
{
    const DataServerStatus status = m_dataServer.GetStatus();
    DataServerState* dataServerState = MakeWritable(m_working.dataServer);
    dataServerState->name = std::move(sourceDescription);
    dataServerState->status = int32_t(status);
    if(IsFileStatus(status))
    {
        TimelineState* timeline = MakeWritable(m_working.timeline);
        timeline->paused = true;
        timeline->endTime = kLoadingEndTime;
    }
    // Consumers always find a current snapshot, also before the first step.
    m_guiSlot.Publish(std::make_unique<StateSnapshot>(m_working));
    m_renderSlot.Publish(std::make_unique<StateSnapshot>(m_working));
    static_cast<void>(m_guiSlot.TakeNewest());
    static_cast<void>(m_renderSlot.TakeNewest());
    m_updateTrigger.TriggerAsyncUpdate();
}

StateController::~StateController()
{
    // The owner stops the thread first; stopping again here costs nothing and keeps the base's contract when it
    // did not.
    static_cast<void>(StopAndWait(kNoTimeout));
}

void StateController::PushAction(std::unique_ptr<Action> action)
{
    if(action == nullptr)
    {
        return;
    }
    {
        ScopedRecursiveLock lock(&m_queueLock);
        m_queue.push_back(std::move(action));
    }
    GetWakeEvent().Set();
}

void StateController::Run()
{
    while(!IsStopRequested())
    {
        static_cast<void>(GetWakeEvent().WaitFor(kStepIntervalMs));
        if(IsStopRequested())
        {
            break;
        }
        Update();
    }
}

void StateController::Update()
{
    ApplyActions();
    const int64_t now = ViewerClock::Now();
    UpdateClockOffset(now);
    RequestData(now);
    m_working.reader = m_dataServer.GetReader();
    UpdateStatus(now);
    UpdateRowHeights();
    UpdateHotPath();
    Publish();
}

void StateController::ApplyActions()
{
    // The queue is taken out under the lock and applied outside it, so that a long action (a box selection over
    // many activities) never keeps a posting thread (the render thread) waiting. Arrival order is kept.
    std::deque<std::unique_ptr<Action>> actions;
    {
        ScopedRecursiveLock lock(&m_queueLock);
        actions.swap(m_queue);
    }
    for(std::unique_ptr<Action>& action : actions)
    {
        // A refused action has changed nothing worth reporting; it is dropped like an applied one.
        static_cast<void>(action->Apply(m_working));
        action.reset();
    }
}

void StateController::UpdateClockOffset(int64_t now)
{
    // Each candidate is the true offset less the delay with which the last data reached the store, so the largest
    // seen is the closest. While the store is empty its last time is a placeholder and gives no candidate.
    if(!StoreHasData(m_store))
    {
        return;
    }
    const int64_t candidate = int64_t(uint64_t(m_store.GetLatestTime()) - uint64_t(now));
    if(!m_clockOffsetMeasured || candidate > m_working.clockOffset)
    {
        m_working.clockOffset = candidate;
        m_clockOffsetMeasured = true;
    }
}

void StateController::RequestData(int64_t now)
{
    const TimelineState& timeline = *m_working.timeline;
    DataRequest request;
    request.span = timeline.GetVisibleSpan(now, m_working.clockOffset);
    for(const Metric& row : m_working.session->metrics->rows)
    {
        if(const Metric::CounterIds* counters = row.GetCounterIds())
        {
            request.counterIds.insert(request.counterIds.end(), counters->begin(), counters->end());
        }
    }
    for(const Metric& row : m_working.session->metrics->rows)
    {
        if(const uint16_t* channelId = row.GetChannelId())
        {
            request.channelIds.push_back(*channelId);
        }
    }
    request.markersWanted = timeline.markersVisible;
    m_dataServer.SetRequest(request);
}

void StateController::UpdateStatus(int64_t now)
{
    const DataServerStatus status = m_dataServer.GetStatus();
    if(status == DataServerStatus::Connected)
    {
        return;
    }
    const int32_t previousStatus = m_working.dataServer->status;
    std::string sourceName = m_dataServer.GetSourceName();
    if(int32_t(status) != previousStatus || sourceName != m_working.dataServer->sourceName)
    {
        DataServerState* dataServerState = MakeWritable(m_working.dataServer);
        dataServerState->status = int32_t(status);
        dataServerState->sourceName = std::move(sourceName);
    }

    const bool hasData = StoreHasData(m_store);
    if(!m_working.timeline->paused)
    {
        // A source that stops delivering freezes the view at its last data; without any, where the view stands.
        TimelineState* timeline = MakeWritable(m_working.timeline);
        timeline->endTime = hasData ? m_store.GetLatestTime() : SaturatingAdd(now, m_working.clockOffset);
        timeline->paused = true;
    }
    // A finished import shows its first minute at most, once: when the load is seen to end, or at the first step
    // when it ended before the controller was made. An import of one instant shows the default span from there, as
    // a span of zero could not be drawn; one without data keeps the loading view.
    if(status == DataServerStatus::FileLoaded && !m_importFramed)
    {
        m_importFramed = true;
        if(!hasData)
        {
            return;
        }
        const int64_t first = m_store.GetEarliestTime();
        const int64_t length = SaturatingSubtract(m_store.GetLatestTime(), first);
        const int64_t span = length > 0 ? std::min(length, kLoadedSpanLimit) : TimelineState::kDefaultSpan;
        TimelineState* timeline = MakeWritable(m_working.timeline);
        timeline->paused = true;
        timeline->endTime = SaturatingAdd(first, span);
        timeline->span = span;
    }
}

void StateController::UpdateRowHeights()
{
    const std::span<const LiveChannelRecord> channels = m_working.reader.GetChannelTable();
    if(channels.empty())
    {
        return;
    }
    std::unordered_map<uint16_t, uint8_t> maximumDepths;
    for(const LiveChannelRecord& channel : channels)
    {
        maximumDepths[channel.channelId] = channel.maximumDepth;
    }
    const int64_t activityHeight = StateTheme::GetActivityHeight();
    const int64_t minMetricHeight = StateTheme::GetMinMetricHeight();
    const std::vector<Metric>& rows = m_working.session->metrics->rows;
    for(size_t index = 0; index < rows.size(); ++index)
    {
        const uint16_t* channelId = rows[index].GetChannelId();
        if(channelId == nullptr)
        {
            continue;
        }
        const auto found = maximumDepths.find(*channelId);
        if(found == maximumDepths.end())
        {
            continue;
        }
        const int64_t wanted = activityHeight * found->second + 1;
        if(wanted > rows[index].height)
        {
            // Heights only grow here; the index stays valid, as nothing else changes the list meanwhile.
            MetricsState* metrics = MakeWritable(MakeWritable(m_working.session)->metrics);
            metrics->rows[index].height = int32_t(std::min<int64_t>(std::max(wanted, minMetricHeight), INT32_MAX));
        }
    }
}

void StateController::UpdateHotPath()
{
    if(m_pendingHotPath.IsValid() && m_pendingHotPath.IsReady())
    {
        std::optional<std::shared_ptr<HotPath>> result = m_pendingHotPath.Get();
        MakeWritable(m_working.hotPath)->hotPath = result ? std::move(*result) : nullptr;
    }
    if(m_working.session->view != ViewKind::HotPath)
    {
        if(m_working.hotPath->hotPath != nullptr)
        {
            HotPathState* hotPath = MakeWritable(m_working.hotPath);
            hotPath->hotPath.reset();
            hotPath->windowStart = 0;
            hotPath->windowEnd = 0;
        }
        return;
    }
    // One computation at a time: a new one starts once the pending one has delivered, so that a tree that takes
    // longer than a step to build is never abandoned for the next one.
    if(m_pendingHotPath.IsValid() || m_working.reader.IsIncomplete())
    {
        return;
    }
    const std::optional<Timespan> span = FindHotPathSpan(m_working);
    if(!span)
    {
        return;
    }
    const std::shared_ptr<const HotPath>& current = m_working.hotPath->hotPath;
    if(current != nullptr && current->GetSpan() == *span && HasAllRoots(*current, m_working.reader))
    {
        return;
    }

    // The window keeps its distance from both ends of the axis; the old tree stays shown until the new one is in.
    HotPathState* hotPath = MakeWritable(m_working.hotPath);
    const int64_t length = SaturatingSubtract(span->end, span->begin);
    if(current != nullptr)
    {
        const int64_t oldLength = SaturatingSubtract(current->GetSpan().end, current->GetSpan().begin);
        const int64_t start = ClipInto(SaturatingAdd(hotPath->windowStart, span->begin), *span);
        const int64_t end = ClipInto(
            std::max(start, SaturatingSubtract(span->end, SaturatingSubtract(oldLength, hotPath->windowEnd))), *span);
        hotPath->windowStart = SaturatingSubtract(start, span->begin);
        hotPath->windowEnd = SaturatingSubtract(end, span->begin);
    }
    else
    {
        hotPath->windowStart = 0;
        hotPath->windowEnd = length;
    }
    m_pendingHotPath = HotPath::Create(*span, m_working.reader, m_working.reader.GetRequest().channelIds);
}

void StateController::Publish()
{
    m_guiSlot.Publish(std::make_unique<StateSnapshot>(m_working));
    m_renderSlot.Publish(std::make_unique<StateSnapshot>(m_working));
    m_updateTrigger.TriggerAsyncUpdate();
}

} // namespace orle
