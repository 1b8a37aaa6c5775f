#pragma once

#include "Instance/InstanceVisitor.h"
#include "Instance/ProfilerOutput.h"

#include "Instance/FlowRecord.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orle
{

class Instance;

// The Chrome-trace file output: records the program's events into one JSON file in the trace event format (an
// object with a "traceEvents" array) that Vantrel and other trace viewers open. Counter values become "C" events,
// activities "X" events written when they stop, flows an "s"/"f" pair, markers "i" events, and the channels
// thread-name metadata written when the file is closed.
//
// Owned by the instance, which keeps at most one of it; it only points to that instance (for the state replay when
// it starts). While it runs it owns its writer, an IOThread, which owns the open file. The event operations run on
// the program's threads with the instance's locks held and only queue small records for the writer, so that no
// producer ever formats text or touches the disk; Start and Stop run with the instance's outputs lock held
// exclusively.
class ProfilerOutputGoogleTrace final : public ProfilerOutput
{
public:
    // Longest path kept; the buffer has one more byte for the terminating NUL.
    static constexpr size_t kMaxPathBytes = 260;

    // The writer thread and the file it owns, one per run of the output: every Start creates a new one, which
    // truncates the file and writes it again from the header, and Stop destroys it, which drains the queues, writes
    // the thread metadata and the footer and closes the file.
    //
    // Producers (any thread, through the output's event operations) append records to four queues under one mutex
    // and wait while kMaxPendingEvents records are pending, so a slow disk slows the program down instead of losing
    // events or growing without bound. The writer thread takes all four queues at once and formats the batch
    // outside the mutex. The state replay (the Visit operations) runs on the thread that starts the output. The
    // writer never takes a lock of the instance.
    class IOThread final : public InstanceVisitor
    {
    public:
        // Producers wait while this many events are pending (the replay queues without waiting).
        static constexpr size_t kMaxPendingEvents = 4096;
        // Marker texts are kept in a field of this size: at most one byte less, NUL-terminated.
        static constexpr size_t kMarkerTextBytes = 64;

        // Opens (creates or truncates) the file, writes the header, starts the writer thread and replays the
        // instance's state into it. Null, with an error through the log callback, when the file cannot be opened.
        [[nodiscard]] static std::unique_ptr<IOThread> Create(Instance& owner, const char* path);

        IOThread(const IOThread&) = delete;
        IOThread& operator=(const IOThread&) = delete;
        // Writes everything still queued, then the thread metadata and the footer, and closes the file.
        ~IOThread();

        void PushCounterValue(uint16_t counterId, float value, uint64_t time);
        // start and duration in nanoseconds. An activity that began before the replay is cut to begin at the replay
        // time; one that lasts less than a microsecond after that is dropped.
        void PushActivity(uint16_t channelId, std::string_view name, int32_t color, uint64_t start, uint64_t duration);
        void PushFlow(const FlowRecord& flow);
        // A null text counts as empty; it is cut to kMarkerTextBytes - 1 bytes on a character boundary.
        void PushMarker(const char* text, uint64_t time);

        // Remembers the counter's name for its counter lines, replacing an earlier one.
        void SetCounterName(uint16_t counterId, std::string_view name);
        // Remembers a channel for the thread metadata written at the end.
        void AddThreadName(uint16_t channelId, std::string_view name);

        // The number of events queued and not yet taken by the writer, at this moment.
        [[nodiscard]] size_t GetPendingCount() const;

        // Nothing: running activities are written when they stop, with their start moved to the replay time.
        void VisitActivity(uint64_t time, const ActivityChannel& channel, const ActivityRecord& activity) override;
        void VisitActivityChannel(uint64_t time, ActivityChannel& channel) override;
        void VisitCounter(uint64_t time, const Counter& counter) override;

    private:
        struct PendingCounterValue
        {
            uint64_t time = 0;
            float value = 0.0f;
            uint16_t counterId = 0;
        };

        struct PendingActivity
        {
            uint64_t duration = 0;
            uint64_t start = 0;
            int32_t color = 0;
            std::string name;
            uint16_t channelId = 0;
        };

        struct PendingMarker
        {
            uint64_t time = 0;
            char text[kMarkerTextBytes] = {};
        };

        struct ThreadName
        {
            uint16_t channelId = 0;
            std::string name;
        };

        // The four queues. The writer swaps a whole batch with the producers' one, so the vectors keep their
        // capacity from batch to batch and a push rarely allocates.
        struct Batch
        {
            std::vector<PendingCounterValue> counterValues;
            std::vector<PendingActivity> activities;
            std::vector<FlowRecord> flows;
            std::vector<PendingMarker> markers;

            [[nodiscard]] size_t GetSize() const;
            void Swap(Batch& other);
            void Clear();
        };

        struct FileCloser
        {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };

        explicit IOThread(std::FILE* file);

        // Queues one event: waits for room unless it comes from the replay, then wakes the writer.
        template <typename Append>
        void Push(bool waitForRoom, Append&& append);
        void SetReplayTime(uint64_t time);

        void Run();
        void FormatBatch(const Batch& batch);
        void FormatThreadMetadata();
        // Starts a line of the event array: a comma before every line but the first.
        void BeginLine();
        // Writes and flushes the formatted text, then forgets it. Reports the first failure of this writer.
        void WriteText();
        void CloseFile();
        void ReportWriteFailure();

        std::unique_ptr<std::FILE, FileCloser> m_file;
        // Text being formatted; used only by the writer thread, and by the thread that destroys the writer after the
        // writer thread has ended.
        std::string m_text;
        bool m_firstLine = true;
        // Once a write failed the file is useless: later batches are taken and dropped, and nothing more is reported.
        bool m_writeFailed = false;
        // Nanoseconds; set by the replay, 0 before it.
        std::atomic<uint64_t> m_replayTime{0};
        std::atomic<bool> m_running{true};

        mutable std::mutex m_queueMutex;
        Batch m_pending;
        std::condition_variable m_dataCondition;
        std::condition_variable m_roomCondition;

        std::mutex m_namesMutex;
        std::unordered_map<uint16_t, std::string> m_counterNames;

        std::mutex m_threadNamesMutex;
        // In the order the channels became known.
        std::vector<ThreadName> m_threadNames;

        // Last member: it starts after everything above is constructed and is joined in the destructor.
        std::thread m_thread;
    };

    // The path is copied, cut to kMaxPathBytes bytes; a null path counts as empty.
    ProfilerOutputGoogleTrace(Instance& owner, uint16_t id, const char* path);
    ~ProfilerOutputGoogleTrace() override;

    // Creates the writer (file, header, state replay); false when it already runs or the file cannot be opened.
    [[nodiscard]] bool Start() override;
    // Destroys the writer, which completes and closes the file.
    void Stop() override;

    void AddCounter(const Counter& counter) override;
    void SetCounterValue(uint16_t counterId, float value, uint64_t time) override;
    void AddActivityChannel(const ActivityChannel& channel) override;
    // Nothing: an activity is written when it stops.
    void StartActivity(uint16_t channelId, const ActivityRecord& activity) override;
    void StopActivity(const ActivityChannel& channel, const ActivityRecord& activity) override;
    void AddFlow(const FlowRecord& flow) override;
    void AddMarker(const char* text, uint64_t time) override;

    [[nodiscard]] const char* GetPath() const { return m_path; }
    // The running writer, or null while the output is stopped.
    [[nodiscard]] IOThread* GetWriter() const { return m_writer.get(); }

private:
    // Not owned: the instance owns this output.
    Instance* m_owner;
    char m_path[kMaxPathBytes + 1] = {};
    std::unique_ptr<IOThread> m_writer;
};

} // namespace orle
