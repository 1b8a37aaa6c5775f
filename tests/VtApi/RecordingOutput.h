#pragma once

#include "Instance/ActivityChannel.h"
#include "Instance/ActivityRecord.h"
#include "Instance/Counter.h"
#include "Instance/EventGate.h"
#include "Instance/FlowRecord.h"
#include "Instance/InstanceVisitor.h"
#include "Instance/LogFacility.h"
#include "Instance/ProfilerOutput.h"
#include "Instance/ReaderWriterLock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orle::test
{

// One event as an output or a visitor received it.
struct RecordedEvent
{
    // Which output received it ("trace", "tcp", ...), so that the dispatch order across outputs can be checked.
    std::string output;
    // "AddCounter", "SetCounterValue", "AddActivityChannel", "StartActivity", "StopActivity", "AddFlow", "AddMarker",
    // or for visitors "VisitCounter", "VisitActivityChannel", "VisitActivity".
    std::string kind;
    // Counter or channel identifier.
    uint16_t id = 0xFFFF;
    std::string name;
    float value = 0.0f;
    uint64_t time = 0;
    uint64_t activityId = 0;
    int32_t recurringActivityId = -1;
    int32_t color = 0;
    uint64_t startTime = 0;
    std::optional<uint64_t> stopTime;
    FlowRecord flow;
    // Shared holders of the instance's outputs lock at the moment of the dispatch, and whether the dispatching
    // thread was inside an event section.
    uint32_t outputsLockShared = 0;
    bool insideEvent = false;
};

// A journal several outputs and visitors append to, in the order events arrive. Outlives the instance in tests that
// look at what the instance's destruction dispatched.
class EventJournal
{
public:
    void Append(RecordedEvent event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    [[nodiscard]] std::vector<RecordedEvent> GetEvents() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    [[nodiscard]] std::vector<RecordedEvent> GetEvents(const std::string& kind) const
    {
        std::vector<RecordedEvent> matching;
        for(const RecordedEvent& event : GetEvents())
        {
            if(event.kind == kind)
            {
                matching.push_back(event);
            }
        }
        return matching;
    }

    [[nodiscard]] std::vector<std::string> GetSummary() const
    {
        std::vector<std::string> summary;
        for(const RecordedEvent& event : GetEvents())
        {
            summary.push_back(event.output + ":" + event.kind);
        }
        return summary;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};

// A fake output that records every event into a journal. It may be told to refuse Start, and to call a hook inside
// each event (to block a producer at a known point, for example). When given the instance's locks, it notes how
// many shared holders each had at the moment of the dispatch.
class RecordingOutput final : public ProfilerOutput
{
public:
    struct Options
    {
        std::string name = "output";
        bool failStart = false;
        // Not owned; may be null.
        ReaderWriterLock* outputsLock = nullptr;
        // Called inside every event, after it was recorded.
        std::function<void(const RecordedEvent&)> onEvent;
    };

    RecordingOutput(uint16_t id, std::shared_ptr<EventJournal> journal, Options options)
        : ProfilerOutput(id)
        , m_journal(std::move(journal))
        , m_options(std::move(options))
    {
    }

    ~RecordingOutput() override { Record(MakeEvent("Destroyed")); }

    [[nodiscard]] bool Start() override
    {
        ++m_startCalls;
        if(m_options.failStart)
        {
            return false;
        }
        SetRunning(true);
        return true;
    }

    void Stop() override
    {
        ++m_stopCalls;
        SetRunning(false);
    }

    void AddCounter(const Counter& counter) override
    {
        RecordedEvent event = MakeEvent("AddCounter");
        event.id = counter.GetID();
        event.name = counter.GetName();
        event.value = counter.GetValue();
        Record(std::move(event));
    }

    void SetCounterValue(uint16_t counterId, float value, uint64_t time) override
    {
        RecordedEvent event = MakeEvent("SetCounterValue");
        event.id = counterId;
        event.value = value;
        event.time = time;
        Record(std::move(event));
    }

    void AddActivityChannel(const ActivityChannel& channel) override
    {
        RecordedEvent event = MakeEvent("AddActivityChannel");
        event.id = channel.GetID();
        event.name = channel.GetName();
        event.color = channel.GetColor();
        Record(std::move(event));
    }

    void StartActivity(uint16_t channelId, const ActivityRecord& activity) override
    {
        RecordedEvent event = MakeActivityEvent("StartActivity", activity);
        event.id = channelId;
        Record(std::move(event));
    }

    void StopActivity(const ActivityChannel& channel, const ActivityRecord& activity) override
    {
        RecordedEvent event = MakeActivityEvent("StopActivity", activity);
        event.id = channel.GetID();
        Record(std::move(event));
    }

    void AddFlow(const FlowRecord& flow) override
    {
        RecordedEvent event = MakeEvent("AddFlow");
        event.flow = flow;
        Record(std::move(event));
    }

    void AddMarker(const char* text, uint64_t time) override
    {
        RecordedEvent event = MakeEvent("AddMarker");
        event.name = text;
        event.time = time;
        Record(std::move(event));
    }

    [[nodiscard]] int GetStartCalls() const { return m_startCalls; }
    [[nodiscard]] int GetStopCalls() const { return m_stopCalls; }

private:
    RecordedEvent MakeEvent(const char* kind) const
    {
        RecordedEvent event;
        event.output = m_options.name;
        event.kind = kind;
        if(m_options.outputsLock != nullptr)
        {
            event.outputsLockShared = m_options.outputsLock->GetSharedCount();
        }
        event.insideEvent = EventGate::IsInsideEvent();
        return event;
    }

    RecordedEvent MakeActivityEvent(const char* kind, const ActivityRecord& activity) const
    {
        RecordedEvent event = MakeEvent(kind);
        event.activityId = activity.activityId;
        event.recurringActivityId = activity.recurringActivityId;
        event.name = std::string(activity.name.View());
        event.color = activity.color;
        event.startTime = activity.startTime;
        event.stopTime = activity.stopTime;
        return event;
    }

    void Record(RecordedEvent event)
    {
        m_journal->Append(event);
        if(m_options.onEvent)
        {
            m_options.onEvent(event);
        }
    }

    std::shared_ptr<EventJournal> m_journal;
    Options m_options;
    int m_startCalls = 0;
    int m_stopCalls = 0;
};

// A state-replay visitor that records what it is shown; it asks each channel for its running activities, like the
// outputs' threads do.
class RecordingVisitor final : public InstanceVisitor
{
public:
    explicit RecordingVisitor(std::shared_ptr<EventJournal> journal, bool visitActivities = true)
        : m_journal(std::move(journal))
        , m_visitActivities(visitActivities)
    {
    }

    void VisitActivity(uint64_t time, const ActivityChannel& channel, const ActivityRecord& activity) override
    {
        RecordedEvent event;
        event.output = "visitor";
        event.kind = "VisitActivity";
        event.id = channel.GetID();
        event.time = time;
        event.activityId = activity.activityId;
        event.name = std::string(activity.name.View());
        event.startTime = activity.startTime;
        m_journal->Append(std::move(event));
    }

    void VisitActivityChannel(uint64_t time, ActivityChannel& channel) override
    {
        RecordedEvent event;
        event.output = "visitor";
        event.kind = "VisitActivityChannel";
        event.id = channel.GetID();
        event.name = channel.GetName();
        event.time = time;
        m_journal->Append(std::move(event));
        if(m_visitActivities)
        {
            channel.VisitActivities(time, *this);
        }
    }

    void VisitCounter(uint64_t time, const Counter& counter) override
    {
        RecordedEvent event;
        event.output = "visitor";
        event.kind = "VisitCounter";
        event.id = counter.GetID();
        event.name = counter.GetName();
        event.value = counter.GetValue();
        event.time = time;
        m_journal->Append(std::move(event));
    }

private:
    std::shared_ptr<EventJournal> m_journal;
    bool m_visitActivities;
};

// Captures the library's messages through the log facility for the lifetime of the object (one at a time).
class LogCapture
{
public:
    struct Message
    {
        int32_t level = -1;
        std::string text;
        bool operator==(const Message&) const = default;
    };

    LogCapture()
    {
        {
            std::lock_guard<std::mutex> lock(GetMutex());
            GetMessages().clear();
        }
        SetLogCallback(&LogCapture::Receive);
    }
    ~LogCapture() { SetLogCallback(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<Message> Take()
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        std::vector<Message> messages = std::move(GetMessages());
        GetMessages().clear();
        return messages;
    }

private:
    static void Receive(int32_t level, const char* text)
    {
        std::lock_guard<std::mutex> lock(GetMutex());
        GetMessages().push_back(Message{level, text});
    }

    static std::mutex& GetMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    static std::vector<Message>& GetMessages()
    {
        static std::vector<Message> messages;
        return messages;
    }
};

} // namespace orle::test
