#pragma once

#include "Instance/ActivityChannel.h"
#include "Instance/Counter.h"
#include "Instance/FlowRecord.h"
#include "Instance/IdentifierSequence.h"
#include "Instance/ObjectTable.h"
#include "Instance/ProfilerOutput.h"
#include "Instance/ReaderWriterLock.h"
#include "Instance/SpinFlag.h"
#include "VtApi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orle
{

class InstanceVisitor;
class SamplingServer;

// The library's process-wide backend: what the exported functions work on, and what the viewer holds through
// IVtApiBackend. Every event the program reports updates the state here and goes at once, on the calling thread,
// to each output that is set up and running: the trace-file output first, then the TCP output.
//
// Owns the counters and activity channels (in maps, by shared reference), the open flows, the table from OS threads
// to their channels, at most one trace-file output and at most one TCP output. Points to nothing outside itself.
// Created by the first vtInitialize and destroyed after the final vtRelease (or by tests directly); every operation
// may be called from any thread.
//
// Events (counter values, activities, flows, markers, and the additions of counters and channels, which outputs
// receive like events) run inside an event section of the EventGate and find what they need through lock-free
// tables: the counter and channel tables and the published outputs. Threads reporting events on their own channels
// thus write only to their own thread's state and their channel. Everything else is management: it takes the
// outputs lock, the counters lock or the channels lock exclusively, withdraws from the tables what it is about to
// stop or drop, and waits for the gate (EventGate::Synchronize) before doing so. The state replay runs while no
// event is in progress (EventGate::TryRunExclusive), so each event lies wholly before or wholly after it.
//
// Lock order, outermost first: outputs lock -> counters lock or channels lock -> a channel's flag -> the outputs'
// own locks -> the recurring-activity table's mutex -> the identifier sequence's mutex -> the log facility's mutex.
// The flows flag and the threads flag are taken alone. Waiting for the gate holds at most the outputs lock or one
// map's lock, which events never take.
class Instance final : public IVtApiBackend
{
public:
    static constexpr uint16_t kInvalidId = 0xFFFF;
    static constexpr uint64_t kInvalidActivityId = ~uint64_t(0);
    static constexpr uint64_t kInvalidFlowId = ~uint64_t(0);
    // Longest trace-file path and TCP application name kept, in bytes (cut on a character boundary).
    static constexpr size_t kMaxPathBytes = 260;
    static constexpr size_t kMaxAppNameBytes = 64;
    // The thread table keeps this many entries without growing, and grows by kThreadTableGrowth entries.
    static constexpr size_t kThreadTableInitialCapacity = 64;
    static constexpr size_t kThreadTableGrowth = 16;

    // The two output slots, in dispatch order.
    enum class OutputKind : uint8_t
    {
        GoogleTrace = 0,
        TCP = 1,
    };
    // Builds an output, not running, with the identifier it is to have; null when it cannot be built.
    using OutputFactory = std::function<std::unique_ptr<ProfilerOutput>(uint16_t id)>;

    // Logs "VtApi Instance created.".
    Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // Stops the running activities at this moment (dispatched to the outputs that still run), logs "VtApi Instance
    // destroyed.", then destroys the channels, counters and outputs (the trace-file output completes its file).
    ~Instance();

    // Outputs. A set-up replaces the output of its kind and returns the new one's identifier (kInvalidId when none
    // is free); the output is not running yet.
    [[nodiscard]] uint16_t SetupGoogleTraceOutput(const char* path);
    // The live TCP output; the name is cut to kMaxAppNameBytes (a null name counts as empty).
    [[nodiscard]] uint16_t SetupTCPOutput(const char* appName);
    // The seam behind both set-ups (and the tests' fake outputs).
    [[nodiscard]] uint16_t SetupOutput(OutputKind kind, const OutputFactory& factory);
    // True when the output already ran or started now.
    [[nodiscard]] bool StartOutput(uint16_t outputId);
    // True for a known output, whether it ran or not.
    [[nodiscard]] bool StopOutput(uint16_t outputId);
    // True when every set-up output that was not running started (also when none is set up); tries all.
    [[nodiscard]] bool StartAllOutputs();
    // Always true.
    [[nodiscard]] bool StopAllOutputs();
    // Stops, then destroys the output.
    [[nodiscard]] bool RemoveOutput(uint16_t outputId);

    // Counters.
    [[nodiscard]] uint16_t AddCounter(std::string_view name, uint32_t color);
    [[nodiscard]] bool SetCounterValue(uint16_t counterId, float value, uint64_t time);
    [[nodiscard]] bool RemoveCounter(uint16_t counterId);

    // Channels. The per-thread channel is found by the calling thread's OS thread id; the entry is forgotten when
    // the channel is removed or the thread ends, so a later thread that gets the same id starts afresh.
    [[nodiscard]] uint16_t AddActivityChannel(std::string_view name, int32_t color);
    [[nodiscard]] uint16_t AddActivityChannelForCurrentThread(std::string_view name, int32_t color);
    [[nodiscard]] uint16_t GetChannelIDForCurrentThread();
    [[nodiscard]] uint16_t GetChannelIDForThread(uint32_t osThreadId);
    [[nodiscard]] bool RemoveActivityChannel(uint16_t channelId);

    // Activities; times in nanoseconds since the library was loaded.
    [[nodiscard]] uint64_t StartRecurringActivity(uint16_t channelId, int32_t recurringActivityId, uint64_t time);
    [[nodiscard]] uint64_t StartActivity(uint16_t channelId, std::string_view name, int32_t color, uint64_t time);
    [[nodiscard]] bool StopActivity(uint64_t activityId, uint64_t time);

    // Flows take their own time stamps.
    [[nodiscard]] uint64_t StartFlow(uint16_t sourceChannelId);
    [[nodiscard]] bool StopFlow(uint64_t flowId, uint16_t targetChannelId);

    // A null text counts as empty.
    void AddMarker(const char* text, uint64_t time);

    // The state replay: calls visitor.BeginReplay, then hands every counter (with its current value) and every channel
    // to visitor at one replay time, while no event is in progress. Never waits: false, having visited nothing, while
    // an event is in progress or another writer of the event gate runs; the caller tries again.
    [[nodiscard]] bool VisitState(InstanceVisitor& visitor);

    // The listen port of the running TCP output; none while it is not set up or not running.
    [[nodiscard]] std::optional<uint16_t> GetTCPOutputPort();

    // Slot 0 of IVtApiBackend: the sampling server, created on the first call; null only when it cannot be built.
    IVtApiSamplingServer* GetSamplingServer() override;

    // For tests and checks.
    [[nodiscard]] size_t GetCounterCount();
    [[nodiscard]] size_t GetChannelCount();
    [[nodiscard]] size_t GetOpenFlowCount();
    [[nodiscard]] size_t GetThreadTableSize();
    [[nodiscard]] ProfilerOutput* GetOutput(OutputKind kind);
    [[nodiscard]] const IdentifierSequence& GetIdentifierSequence() const { return m_ids; }
    // For tests of the dispatch rules: they can hold it to see what waits for it.
    [[nodiscard]] ReaderWriterLock& GetOutputsLockForTesting() { return m_outputsLock; }

    // Forgets the thread-table entries of an ended OS thread in every live instance. Called when a thread that has
    // an entry ends; safe when no instance is alive.
    static void ForgetThread(uint32_t osThreadId);

private:
    struct ThreadEntry
    {
        uint32_t osThreadId = 0;
        uint16_t channelId = kInvalidId;
    };

    // Hands a counter's or channel's identifier back to the sequence when the object dies, after the last event
    // that held it, so no live object ever shares its identifier.
    template <typename Object>
    struct IdReleasingDeleter
    {
        IdentifierSequence* ids = nullptr;
        void operator()(Object* object) const;
    };

    // Inside an event section: what the section may use until it ends.
    [[nodiscard]] RunningOutputs GetRunningOutputs() const;
    [[nodiscard]] ActivityChannel* FindChannel(uint16_t channelId) const { return m_channelTable.Find(channelId); }
    [[nodiscard]] bool HasChannel(uint16_t channelId);
    // Call with the outputs lock held exclusively.
    [[nodiscard]] std::unique_ptr<ProfilerOutput>* FindOutputSlot(uint16_t outputId);
    [[nodiscard]] size_t GetSlotIndex(const std::unique_ptr<ProfilerOutput>* slot) const;
    // Withdraws the output from events and waits until none uses it; Publish lets events see it again.
    void Withdraw(const std::unique_ptr<ProfilerOutput>* slot);
    void Publish(const std::unique_ptr<ProfilerOutput>* slot);
    void DestroyOutput(std::unique_ptr<ProfilerOutput>& slot);
    [[nodiscard]] uint64_t StartOnChannel(uint16_t channelId, std::string_view name, int32_t recurringActivityId,
                                          int32_t color, uint64_t time);
    void VisitStateExclusively(InstanceVisitor& visitor);
    void ForgetThreadEntries(uint32_t osThreadId);
    void ForgetChannelEntries(uint16_t channelId);

    // The one identifier sequence of outputs, counters and channels. Declared first: the maps' objects hand their
    // identifiers back when they die, after the members below them.
    IdentifierSequence m_ids;
    std::atomic<uint64_t> m_nextFlowId{0};

    // What events read, on cache lines that management alone writes: the set-up outputs in dispatch order (null
    // while an output is withdrawn), and the tables.
    alignas(64) std::array<std::atomic<ProfilerOutput*>, 2> m_publishedOutputs{};
    ObjectTable<Counter> m_counterTable;
    ObjectTable<ActivityChannel> m_channelTable;

    alignas(64) ReaderWriterLock m_outputsLock;
    std::unique_ptr<ProfilerOutput> m_traceOutput;
    std::unique_ptr<ProfilerOutput> m_tcpOutput;

    alignas(64) ReaderWriterLock m_countersLock;
    std::unordered_map<uint16_t, std::shared_ptr<Counter>> m_counters;

    alignas(64) ReaderWriterLock m_channelsLock;
    std::unordered_map<uint16_t, std::shared_ptr<ActivityChannel>> m_channels;

    alignas(64) SpinFlag m_flowsFlag;
    std::unordered_map<uint64_t, FlowRecord> m_flows;

    alignas(64) SpinFlag m_threadsFlag;
    std::vector<ThreadEntry> m_threads;

    // The list of live instances that thread ends are reported to, guarded by a process-wide mutex.
    Instance* m_nextLive = nullptr;

    // Created on first use and destroyed first in the destructor, while everything its session uses still exists.
    std::mutex m_samplingServerMutex;
    std::unique_ptr<SamplingServer> m_samplingServer;
};

} // namespace orle
