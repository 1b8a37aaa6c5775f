#pragma once

#include "../../orle-gfx/Core/FileTestSupport.h"
#include "Data/Store/DataRequest.h"
#include "Data/Store/ProfilerData.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/Timespan.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orle::state_test
{

// A real session store in a temporary folder of its own, for tests that give the session state readers and hot
// paths the way the data server does. Activities are queued (Activity, RecurringActivity) and written by
// WriteQueued in time order, as a capture delivers them; anything else goes through the store's writers (Get).
// Read then builds a reader. The folder and everything in it go when the test ends.
class StateStore
{
public:
    StateStore()
        : m_store(ProfilerData::Create(File(m_folder / "session/")))
    {
    }

    // False when the folder or the store could not be created; a test asserts it before writing.
    [[nodiscard]] bool IsValid() const { return m_store != nullptr; }

    [[nodiscard]] ProfilerData& Get() { return *m_store; }

    // Queues a named activity on the channel from start to stop; without a stop it is still running.
    void Activity(uint16_t channelId, int64_t start, std::optional<int64_t> stop, std::string_view name)
    {
        Queue(channelId, start, stop, std::string(name), std::nullopt);
    }

    // Queues a recurring activity of a declared index (Get().AddRecurringActivity).
    void RecurringActivity(uint16_t channelId, int64_t start, std::optional<int64_t> stop, uint32_t recurringIndex)
    {
        Queue(channelId, start, stop, {}, recurringIndex);
    }

    // Writes the queued activities' starts and stops in time order. At one time, stops come before starts, an
    // inner activity stops before its parent and a parent starts before its child, so the nesting is the queued one.
    void WriteQueued()
    {
        std::stable_sort(m_events.begin(), m_events.end(),
                         [](const Event& a, const Event& b)
                         {
                             if(a.time != b.time)
                             {
                                 return a.time < b.time;
                             }
                             if(a.isStart != b.isStart)
                             {
                                 return !a.isStart;
                             }
                             // Stops: the later start is the inner one. Starts: the later stop is the outer one.
                             return a.otherTime > b.otherTime;
                         });
        for(const Event& event : m_events)
        {
            if(!event.isStart)
            {
                m_store->StopActivity(event.channelId, event.activityId, event.time);
            }
            else if(event.recurringIndex.has_value())
            {
                m_store->StartRecurringActivity(event.channelId, event.activityId, event.time, *event.recurringIndex);
            }
            else
            {
                m_store->StartActivity(event.channelId, event.activityId, event.time, event.name, 0);
            }
        }
        m_events.clear();
    }

    // A reader of the channels over span, without counters or markers.
    [[nodiscard]] ProfilerDataReader Read(std::vector<uint16_t> channelIds, Timespan span)
    {
        DataRequest request;
        request.span = span;
        request.channelIds = std::move(channelIds);
        return m_store->BuildReader(request);
    }

private:
    struct Event
    {
        int64_t time = 0;
        bool isStart = false;
        // The stop of a start (the largest time while running), the start of a stop.
        int64_t otherTime = 0;
        uint16_t channelId = 0;
        uint64_t activityId = 0;
        std::string name;
        std::optional<uint32_t> recurringIndex;
    };

    void Queue(uint16_t channelId, int64_t start, std::optional<int64_t> stop, std::string name,
               std::optional<uint32_t> recurringIndex)
    {
        const uint64_t id = m_nextActivityId++;
        const int64_t end = stop.value_or(std::numeric_limits<int64_t>::max());
        m_events.push_back(Event{start, true, end, channelId, id, std::move(name), recurringIndex});
        if(stop.has_value())
        {
            m_events.push_back(Event{*stop, false, start, channelId, id, {}, std::nullopt});
        }
    }

    // First, so that it outlives the store whose files lie in it.
    files_test::TemporaryFolder m_folder;
    std::unique_ptr<ProfilerData> m_store;
    std::vector<Event> m_events;
    uint64_t m_nextActivityId = 1;
};

} // namespace orle::state_test
