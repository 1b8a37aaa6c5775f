#include "TraceFile/ProfilerOutputGoogleTrace.h"

#include "Instance/ActivityChannel.h"
#include "Instance/ActivityRecord.h"
#include "Instance/Counter.h"
#include "Instance/Instance.h"
#include "Instance/LogFacility.h"
#include "Instance/RecurringActivityTable.h"

#include "Platform/OsThread.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace orle
{

namespace
{

// The format's line break. The file is opened in binary mode, so the carriage return is written here: trace files
// of this library end their lines with CR LF on every system.
constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kHeader = "{\r\n\t\"Recorder\": \"VtApi Trace Recorder\",\r\n\t\"traceEvents\":[\r\n";
constexpr std::string_view kFooter = "\t]\r\n}";

void AppendUnsigned(std::string& out, uint64_t value)
{
    char digits[24];
    const std::to_chars_result result = std::to_chars(digits, digits + sizeof(digits), value);
    out.append(digits, result.ptr);
}

// Nanoseconds as whole microseconds, truncated toward zero; times are signed on the format's side.
void AppendMicroseconds(std::string& out, uint64_t nanoseconds)
{
    char digits[24];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof(digits), int64_t(nanoseconds) / int64_t(1000));
    out.append(digits, result.ptr);
}

// Six significant digits in fixed or exponent form, whichever is shorter (0.5, 1.23457e+06), independent of the
// host program's locale. JSON has no form for NaN or infinity, so those become null.
void AppendCounterValue(std::string& out, float value)
{
    if(!std::isfinite(value))
    {
        out.append("null");
        return;
    }
    char digits[32];
    const std::to_chars_result result =
        std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::general, 6);
    out.append(digits, result.ptr);
}

// A JSON string's contents: quote and backslash are escaped, tab, line feed and carriage return get their short
// forms, and every other byte below 0x20 (which JSON does not allow raw) becomes \u00xx with lowercase hex digits.
// All other bytes are copied unchanged.
void AppendEscaped(std::string& out, std::string_view text)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    for(const char c : text)
    {
        const uint8_t byte = uint8_t(c);
        switch(c)
        {
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            default:
                if(byte < 0x20)
                {
                    const char escape[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
                    out.append(escape, sizeof(escape));
                }
                else
                {
                    out.push_back(c);
                }
                break;
        }
    }
}

// The trace format's named colours for the few colours 0x00BBGGRR that resemble them; null for every other colour.
// Only colours without blue have a name.
const char* GetColorName(int32_t color)
{
    const uint32_t bits = uint32_t(color);
    const uint32_t red = bits & 0xFF;
    const uint32_t green = (bits >> 8) & 0xFF;
    const uint32_t blue = (bits >> 16) & 0xFF;
    if(blue != 0)
    {
        return nullptr;
    }
    if(red > 200 && green > 200)
    {
        return "yellow";
    }
    if(red > 150 && green == 0)
    {
        return "terrible";
    }
    if(red == 0 && green > 100)
    {
        return "good";
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// ProfilerOutputGoogleTrace::IOThread::Batch

size_t ProfilerOutputGoogleTrace::IOThread::Batch::GetSize() const
{
    return counterValues.size() + activities.size() + flows.size() + markers.size();
}

void ProfilerOutputGoogleTrace::IOThread::Batch::Swap(Batch& other)
{
    counterValues.swap(other.counterValues);
    activities.swap(other.activities);
    flows.swap(other.flows);
    markers.swap(other.markers);
}

void ProfilerOutputGoogleTrace::IOThread::Batch::Clear()
{
    counterValues.clear();
    activities.clear();
    flows.clear();
    markers.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// ProfilerOutputGoogleTrace::IOThread

std::unique_ptr<ProfilerOutputGoogleTrace::IOThread> ProfilerOutputGoogleTrace::IOThread::Create(Instance& owner,
                                                                                                 const char* path)
{
    // "e": the descriptor is closed on exec, so a child the program starts does not keep the trace file open.
    std::FILE* file = std::fopen(path != nullptr ? path : "", "wbe");
    if(file == nullptr)
    {
        LogToCallback(VtLogLevel::Error, "Failed starting GoogleTrace output, file could not be opened.");
        return nullptr;
    }
    std::unique_ptr<IOThread> writer(new IOThread(file));

    // The header goes out before the replay queues anything, so the writer thread never writes ahead of it.
    writer->m_text.append(kHeader);
    writer->WriteText();

    // The caller holds the instance's outputs lock exclusively, so no producer can be inside an event: only a
    // replay by another output's thread can be in the way, and it is short.
    while(!owner.VisitState(*writer))
    {
        std::this_thread::yield();
    }
    return writer;
}

ProfilerOutputGoogleTrace::IOThread::IOThread(std::FILE* file)
    : m_file(file)
    , m_thread([this] { Run(); })
{
}

ProfilerOutputGoogleTrace::IOThread::~IOThread()
{
    {
        // Under the mutex, so the writer cannot miss the wake-up between testing the flag and waiting.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_running.exchange(false);
    }
    m_dataCondition.notify_all();
    m_thread.join();

    // The writer thread has ended after writing everything queued before this point; the metadata follows.
    FormatThreadMetadata();
    m_text.append(kFooter);
    WriteText();
    CloseFile();
}

template <typename Append>
void ProfilerOutputGoogleTrace::IOThread::Push(bool waitForRoom, Append&& append)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    if(waitForRoom)
    {
        m_roomCondition.wait(lock, [this] { return m_pending.GetSize() < kMaxPendingEvents; });
    }
    append(m_pending);
    m_dataCondition.notify_one();
}

void ProfilerOutputGoogleTrace::IOThread::PushCounterValue(uint16_t counterId, float value, uint64_t time)
{
    Push(true, [&](Batch& batch) { batch.counterValues.push_back({time, value, counterId}); });
}

void ProfilerOutputGoogleTrace::IOThread::PushActivity(uint16_t channelId, std::string_view name, int32_t color,
                                                       uint64_t start, uint64_t duration)
{
    // An activity that was already running when the output started is written from the replay time on; it keeps
    // its real stop, so what is left of it is shorter than its measured duration (or nothing at all).
    const uint64_t stop = start + duration;
    const uint64_t visibleStart = std::max(start, m_replayTime.load(std::memory_order_relaxed));
    const uint64_t visibleDuration = stop > visibleStart ? stop - visibleStart : 0;
    // The format counts in whole microseconds: a shorter activity would be written with a duration of 0.
    if(visibleDuration < 1000)
    {
        return;
    }
    // The name is copied before the queue mutex is taken, so producers never wait for each other's allocations.
    PendingActivity activity{visibleDuration, visibleStart, color, std::string(name), channelId};
    Push(true, [&](Batch& batch) { batch.activities.push_back(std::move(activity)); });
}

void ProfilerOutputGoogleTrace::IOThread::PushFlow(const FlowRecord& flow)
{
    Push(true, [&](Batch& batch) { batch.flows.push_back(flow); });
}

void ProfilerOutputGoogleTrace::IOThread::PushMarker(const char* text, uint64_t time)
{
    PendingMarker marker;
    marker.time = time;
    if(text != nullptr)
    {
        // Cut on a character boundary so that the file holds no broken UTF-8 sequence.
        const std::string_view kept =
            CutUtf8(std::string_view(text, strnlen(text, kMarkerTextBytes)), kMarkerTextBytes - 1);
        std::memcpy(marker.text, kept.data(), kept.size());
    }
    Push(true, [&](Batch& batch) { batch.markers.push_back(marker); });
}

void ProfilerOutputGoogleTrace::IOThread::SetCounterName(uint16_t counterId, std::string_view name)
{
    std::lock_guard<std::mutex> lock(m_namesMutex);
    m_counterNames[counterId] = std::string(name);
}

void ProfilerOutputGoogleTrace::IOThread::AddThreadName(uint16_t channelId, std::string_view name)
{
    std::lock_guard<std::mutex> lock(m_threadNamesMutex);
    m_threadNames.push_back({channelId, std::string(name)});
}

size_t ProfilerOutputGoogleTrace::IOThread::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_pending.GetSize();
}

void ProfilerOutputGoogleTrace::IOThread::SetReplayTime(uint64_t time)
{
    m_replayTime.store(time, std::memory_order_relaxed);
}

void ProfilerOutputGoogleTrace::IOThread::VisitActivity(uint64_t /*time*/, const ActivityChannel& /*channel*/,
                                                        const ActivityRecord& /*activity*/)
{
}

void ProfilerOutputGoogleTrace::IOThread::VisitActivityChannel(uint64_t time, ActivityChannel& channel)
{
    SetReplayTime(time);
    AddThreadName(channel.GetID(), channel.GetName());
}

void ProfilerOutputGoogleTrace::IOThread::VisitCounter(uint64_t time, const Counter& counter)
{
    SetReplayTime(time);
    SetCounterName(counter.GetID(), counter.GetName());
    // The replay runs while no event is in progress and must not wait for the writer, so it may queue past
    // the limit; it adds only one value per counter.
    const uint16_t counterId = counter.GetID();
    const float value = counter.GetValue();
    Push(false, [&](Batch& batch) { batch.counterValues.push_back({time, value, counterId}); });
}

void ProfilerOutputGoogleTrace::IOThread::Run()
{
    // Only a help for debuggers and process listings; a refused name changes nothing else.
    [[maybe_unused]] const bool named = SetCurrentOsThreadName("VtApiTraceFile");
    Batch batch;
    for(;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_dataCondition.wait(lock, [this] { return m_pending.GetSize() != 0 || !m_running.load(); });
            if(m_pending.GetSize() == 0)
            {
                // Stopped, and everything queued before the stop has been written.
                return;
            }
            batch.Swap(m_pending);
        }
        m_roomCondition.notify_all();
        FormatBatch(batch);
        WriteText();
        batch.Clear();
    }
}

void ProfilerOutputGoogleTrace::IOThread::BeginLine()
{
    if(!m_firstLine)
    {
        m_text.push_back(',');
    }
    m_firstLine = false;
    m_text.append("\t\t");
}

void ProfilerOutputGoogleTrace::IOThread::FormatBatch(const Batch& batch)
{
    if(m_writeFailed)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_namesMutex);
        for(const PendingCounterValue& counterValue : batch.counterValues)
        {
            const auto name = m_counterNames.find(counterValue.counterId);
            BeginLine();
            m_text.append("{\"ph\":\"C\", \"pid\":1, \"name\":\"");
            if(name != m_counterNames.end())
            {
                AppendEscaped(m_text, name->second);
            }
            m_text.append("\", \"id\":");
            AppendUnsigned(m_text, counterValue.counterId);
            m_text.append(", \"ts\":");
            AppendMicroseconds(m_text, counterValue.time);
            m_text.append(", \"args\":{\"value\":");
            AppendCounterValue(m_text, counterValue.value);
            m_text.append("}}");
            m_text.append(kLineBreak);
        }
    }
    for(const PendingActivity& activity : batch.activities)
    {
        BeginLine();
        m_text.append("{\"cat\":\"Info\", \"ph\":\"X\", \"pid\":1, \"tid\":");
        AppendUnsigned(m_text, activity.channelId);
        m_text.append(", \"ts\":");
        AppendMicroseconds(m_text, activity.start);
        m_text.append(", \"dur\":");
        AppendMicroseconds(m_text, activity.duration);
        m_text.append(", \"name\":\"");
        AppendEscaped(m_text, activity.name);
        m_text.push_back('"');
        if(const char* colorName = GetColorName(activity.color))
        {
            m_text.append(", \"cname\":\"");
            m_text.append(colorName);
            m_text.push_back('"');
        }
        m_text.push_back('}');
        m_text.append(kLineBreak);
    }
    for(const FlowRecord& flow : batch.flows)
    {
        BeginLine();
        m_text.append("{\"ph\":\"s\", \"pid\":1, \"cat\":\"Flows\", \"name\":\"Flow\", \"id\":");
        AppendUnsigned(m_text, flow.flowId);
        m_text.append(", \"tid\":");
        AppendUnsigned(m_text, flow.sourceChannelId);
        m_text.append(", \"ts\":");
        AppendMicroseconds(m_text, flow.startTime);
        m_text.push_back('}');
        m_text.append(kLineBreak);
        BeginLine();
        m_text.append("{\"ph\":\"f\", \"bp\":\"e\", \"pid\":1, \"cat\":\"Flows\", \"name\":\"Flow\", \"id\":");
        AppendUnsigned(m_text, flow.flowId);
        m_text.append(", \"tid\":");
        AppendUnsigned(m_text, flow.targetChannelId);
        m_text.append(", \"ts\":");
        AppendMicroseconds(m_text, flow.endTime);
        m_text.push_back('}');
        m_text.append(kLineBreak);
    }
    for(const PendingMarker& marker : batch.markers)
    {
        BeginLine();
        m_text.append("{\"ph\":\"i\", \"pid\":1, \"s\":\"p\", \"name\":\"");
        AppendEscaped(m_text, std::string_view(marker.text, strnlen(marker.text, sizeof(marker.text))));
        m_text.append("\", \"ts\":");
        AppendMicroseconds(m_text, marker.time);
        m_text.push_back('}');
        m_text.append(kLineBreak);
    }
}

void ProfilerOutputGoogleTrace::IOThread::FormatThreadMetadata()
{
    std::lock_guard<std::mutex> lock(m_threadNamesMutex);
    // Viewers order the rows by the sort index: alphabetical by name, bytes compared as unsigned values. Channels
    // with equal names keep the order in which they became known.
    std::stable_sort(m_threadNames.begin(), m_threadNames.end(),
                     [](const ThreadName& a, const ThreadName& b) { return a.name < b.name; });
    uint64_t sortIndex = 0;
    for(const ThreadName& threadName : m_threadNames)
    {
        BeginLine();
        m_text.append("{\"ph\":\"M\", \"pid\":1, \"name\":\"thread_sort_index\", \"tid\":");
        AppendUnsigned(m_text, threadName.channelId);
        m_text.append(", \"args\":{\"sort_index\":");
        AppendUnsigned(m_text, sortIndex++);
        m_text.append("}}");
        m_text.append(kLineBreak);
        BeginLine();
        m_text.append("{\"ph\":\"M\", \"pid\":1, \"name\":\"thread_name\", \"tid\":");
        AppendUnsigned(m_text, threadName.channelId);
        m_text.append(", \"args\":{\"name\":\"");
        AppendEscaped(m_text, threadName.name);
        m_text.append("\"}}");
        m_text.append(kLineBreak);
    }
}

void ProfilerOutputGoogleTrace::IOThread::WriteText()
{
    if(!m_writeFailed && !m_text.empty())
    {
        // Flushed per batch: the file on disk stays close to the program's progress, and a full disk shows up here
        // rather than only when the file is closed.
        if(std::fwrite(m_text.data(), 1, m_text.size(), m_file.get()) != m_text.size() ||
           std::fflush(m_file.get()) != 0)
        {
            ReportWriteFailure();
        }
    }
    m_text.clear();
}

void ProfilerOutputGoogleTrace::IOThread::CloseFile()
{
    if(std::fclose(m_file.release()) != 0 && !m_writeFailed)
    {
        ReportWriteFailure();
    }
}

void ProfilerOutputGoogleTrace::IOThread::ReportWriteFailure()
{
    m_writeFailed = true;
    LogToCallback(VtLogLevel::Error, "Failed writing GoogleTrace output, the file could not be written.");
}

// ---------------------------------------------------------------------------------------------------------------
// ProfilerOutputGoogleTrace

ProfilerOutputGoogleTrace::ProfilerOutputGoogleTrace(Instance& owner, uint16_t id, const char* path)
    : ProfilerOutput(id)
    , m_owner(&owner)
{
    if(path != nullptr)
    {
        std::memcpy(m_path, path, strnlen(path, kMaxPathBytes));
    }
}

ProfilerOutputGoogleTrace::~ProfilerOutputGoogleTrace()
{
    Stop();
}

bool ProfilerOutputGoogleTrace::Start()
{
    if(m_writer != nullptr)
    {
        LogToCallback(VtLogLevel::Warning, "Failed starting GoogleTrace output, it is already running.");
        return false;
    }
    m_writer = IOThread::Create(*m_owner, m_path);
    if(m_writer == nullptr)
    {
        return false;
    }
    SetRunning(true);
    return true;
}

void ProfilerOutputGoogleTrace::Stop()
{
    m_writer.reset();
    SetRunning(false);
}

void ProfilerOutputGoogleTrace::AddCounter(const Counter& counter)
{
    if(m_writer != nullptr)
    {
        m_writer->SetCounterName(counter.GetID(), counter.GetName());
    }
}

void ProfilerOutputGoogleTrace::SetCounterValue(uint16_t counterId, float value, uint64_t time)
{
    if(m_writer != nullptr)
    {
        m_writer->PushCounterValue(counterId, value, time);
    }
}

void ProfilerOutputGoogleTrace::AddActivityChannel(const ActivityChannel& channel)
{
    if(m_writer != nullptr)
    {
        m_writer->AddThreadName(channel.GetID(), channel.GetName());
    }
}

void ProfilerOutputGoogleTrace::StartActivity(uint16_t /*channelId*/, const ActivityRecord& /*activity*/) {}

void ProfilerOutputGoogleTrace::StopActivity(const ActivityChannel& channel, const ActivityRecord& activity)
{
    if(m_writer == nullptr)
    {
        return;
    }
    const uint64_t duration = activity.stopTime.has_value() ? *activity.stopTime - activity.startTime : 0;
    if(activity.recurringActivityId == -1)
    {
        m_writer->PushActivity(channel.GetID(), activity.name, activity.color, activity.startTime, duration);
        return;
    }
    // The copy is taken under the table's mutex and released before queueing: the two locks are never held at once.
    const std::optional<RecurringActivityTable::Entry> entry =
        RecurringActivityTable::GetInstance().Get(uint32_t(activity.recurringActivityId));
    if(entry.has_value())
    {
        m_writer->PushActivity(channel.GetID(), entry->name, entry->color, activity.startTime, duration);
    }
}

void ProfilerOutputGoogleTrace::AddFlow(const FlowRecord& flow)
{
    if(m_writer != nullptr)
    {
        m_writer->PushFlow(flow);
    }
}

void ProfilerOutputGoogleTrace::AddMarker(const char* text, uint64_t time)
{
    if(m_writer != nullptr)
    {
        m_writer->PushMarker(text, time);
    }
}

} // namespace orle
