#pragma once

#include "Instance/InstanceVisitor.h"
#include "Instance/SpinFlag.h"
#include "Live/DiscoveryDatagramWriter.h"
#include "Live/SocketTCP.h"
#include "Live/SocketUDP.h"

#include <concurrentqueue/concurrentqueue.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace orle
{

class Instance;

// The engine of the live TCP output: the program's threads turn each event into one wire record (LiveRecord, written by
// LiveRecordWriter) in a slot of a fixed pool and queue it; this object's own thread sends the queued records to the
// one connected viewer in batches, answers discovery probes and accepts a viewer while none is connected, and replays
// the instance's state to a viewer that has just connected. Without a viewer, events are dropped at once.
//
// Owns the record pool (16 MiB, cut into 1024-byte slots), the lock-free queue of filled slots, the discovery
// socket (UDP port 9960, shared with other programs), the listening socket, the viewer's connection and the host
// thread. Points to the instance that owns its output (for the replay only). Producer operations run on any
// program thread, with the instance's locks held as the output contract says; the Visit operations run on the host
// thread inside the instance's replay; everything else of the sockets and the queue's consumer side belongs to the
// host thread. Created and destroyed by ProfilerOutputTCPHost (never from its own thread).
//
// A slow viewer slows the program down: when the pool is empty, producers wait in 1 ms steps. It can never stop it
// for good: a send that makes no progress for the stall limit (5 s), or a pool that stays empty that long, drops
// the viewer, its queued records go back to the pool, and events are dropped again until the next viewer.
//
// "Viewer connected", which producers test before queuing, is switched on inside the replay while the instance's
// event lock is held exclusively. Every counter, channel and activity event holds that lock shared from its state
// change to its dispatch, so each such event lies either wholly before the replay (it is part of the replayed state
// and was not queued) or wholly after it (it is queued): none is sent twice and none is lost.
class TCPHostThread final : public InstanceVisitor
{
public:
    static constexpr size_t kSlotBytes = 1024;
    static constexpr size_t kSlotCount = 16384;
    // Records taken from the queue and sent with one call, at most. Large batches keep the host thread's system
    // calls few when several program threads emit millions of records per second.
    static constexpr size_t kBatchRecords = 1024;
    static constexpr size_t kRecordsDrainedPerFailedReplay = 1024;
    static constexpr int64_t kDefaultStallLimitNanoseconds = 5'000'000'000;
    static constexpr int kIdleWaitMilliseconds = 1;
    static constexpr int kPoolWaitMilliseconds = 1;
    static constexpr int kGoodbyePauseMilliseconds = 100;
    // How long a stopping output keeps sending what was queued before the stop to a viewer that reads.
    static constexpr int kDrainLimitMilliseconds = 1000;

    struct Settings
    {
        // How long a send may make no progress, and the pool may stay empty, before the viewer is dropped.
        int64_t stallLimitNanoseconds = kDefaultStallLimitNanoseconds;
    };

    // Builds the pool and the queue, creates the discovery socket (broadcast allowed) and the listening socket on a
    // port the system chooses, and starts the thread, which announces the program. Null, with an error through the
    // log callback, when a socket cannot be created. The name is cut to 64 bytes.
    [[nodiscard]] static std::unique_ptr<TCPHostThread> Create(Instance& instance, std::string_view applicationName,
                                                               const Settings& settings);
    [[nodiscard]] static std::unique_ptr<TCPHostThread> Create(Instance& instance, std::string_view applicationName);

    TCPHostThread(const TCPHostThread&) = delete;
    TCPHostThread& operator=(const TCPHostThread&) = delete;
    // Stops the thread, which drops a viewer (even one that stopped reading), sends the goodbyes and pauses 100 ms.
    ~TCPHostThread();

    // The listening port, announced in hellos and goodbyes.
    [[nodiscard]] uint16_t GetPort() const { return m_port; }

    // Producer operations: false, doing nothing, while no viewer is connected; otherwise queue one record. Starts
    // and stops go through one ordered path, so the viewer receives them in the order they were queued; the other
    // records keep their order per calling thread.
    bool PushCounterAdded(uint16_t counterId, uint32_t color, std::string_view name);
    bool PushCounterValue(uint16_t counterId, uint64_t time, float value);
    bool PushActivityChannelAdded(uint16_t channelId, int32_t color, std::string_view name);
    bool PushRecurringActivityStart(uint16_t channelId, uint64_t activityId, uint64_t startTime,
                                    int32_t recurringIndex);
    bool PushActivityStart(uint16_t channelId, uint64_t activityId, uint64_t startTime, int32_t color,
                           std::string_view name);
    bool PushActivityStop(uint16_t channelId, uint64_t activityId, uint64_t stopTime);
    bool PushFlow(uint64_t startTime, uint64_t endTime, uint16_t sourceChannelId, uint16_t targetChannelId,
                  uint8_t sourceDepth, uint8_t targetDepth);
    // The text is cut to 63 bytes on a character boundary.
    bool PushMarker(uint64_t time, std::string_view text);

    // The replay, on the host thread under the instance's exclusive event lock.
    void BeginReplay(uint64_t time) override;
    void VisitActivity(uint64_t time, const ActivityChannel& channel, const ActivityRecord& activity) override;
    void VisitActivityChannel(uint64_t time, ActivityChannel& channel) override;
    void VisitCounter(uint64_t time, const Counter& counter) override;

    // For tests and checks, at this moment.
    [[nodiscard]] bool IsViewerConnected() const { return m_viewerConnected.load(std::memory_order_acquire); }
    [[nodiscard]] size_t GetFreeSlotCount() const { return m_freeSlotCount.load(std::memory_order_relaxed); }
    // Viewers accepted and viewers dropped since the start.
    [[nodiscard]] uint32_t GetViewerCount() const { return m_viewerCount.load(std::memory_order_relaxed); }
    [[nodiscard]] uint32_t GetDroppedViewerCount() const { return m_droppedCount.load(std::memory_order_relaxed); }

private:
    // A time stamped before the viewer's replay (a producer that stamps a batch of events before it emits them)
    // reaches the viewer as the replay time, like the activities the replay showed: its time line starts at the
    // replay, and an activity must not start before the ones the replay showed around it.
    [[nodiscard]] uint64_t ClampToViewer(uint64_t time) const
    {
        return std::max(time, m_replayTime.load(std::memory_order_relaxed));
    }

    // Records 7, 8 and 9 share one ordered path (the explicit producer); the others use the calling thread's own.
    enum class QueuePath : uint8_t
    {
        Ordered,
        CallingThread,
    };

    // Large blocks: fewer block switches per record at high rates, and the queue's memory is made at start.
    struct QueueTraits : moodycamel::ConcurrentQueueDefaultTraits
    {
        static constexpr size_t BLOCK_SIZE = 256;
        static constexpr size_t IMPLICIT_INITIAL_INDEX_SIZE = 256;
        static constexpr size_t EXPLICIT_INITIAL_INDEX_SIZE = 256;
    };
    using RecordQueue = moodycamel::ConcurrentQueue<uint8_t*, QueueTraits>;

    TCPHostThread(Instance& instance, const Settings& settings);

    // A producer's record: a slot (waiting while the pool is empty), built in place, queued.
    template <typename Build>
    bool Push(QueuePath path, Build&& build);
    // A replayed record: never waits, since only this thread frees slots; takes a heap slot when the pool is empty.
    template <typename Build>
    void PushFromReplay(QueuePath path, Build&& build);
    bool Enqueue(QueuePath path, uint8_t* slot);
    void WakeHost();

    [[nodiscard]] uint8_t* PopFreeSlot();
    // Waits in 1 ms steps; null when the viewer went away or the pool stayed empty for the stall limit.
    [[nodiscard]] uint8_t* TakeSlot();
    void ReturnSlots(uint8_t* const* slots, size_t count);
    [[nodiscard]] bool IsPoolSlot(const uint8_t* slot) const;
    // Takes every queued record and returns it unsent; at most limit records.
    void DiscardQueued(size_t limit);

    void Run();
    void Poll();
    void AnswerProbes();
    void AcceptViewer();
    void ReplayState();
    void SendBatch(uint8_t* const* slots, size_t count);
    void DrainToViewer();
    [[nodiscard]] bool SendRecurringEntries();
    [[nodiscard]] bool SendToViewer(const uint8_t* data, size_t length);
    void DropViewer();
    void WaitForWork();
    void Announce(const uint8_t* datagram, size_t length);

    // Not owned: the instance owns the output that owns this object.
    Instance& m_instance;
    const Settings m_settings;
    std::atomic<bool> m_running{true};

    SocketUDP m_discovery;
    SocketTCP m_listener;
    uint16_t m_port = 0;
    DiscoveryDatagramWriter::HelloBuffer m_hello{};
    size_t m_helloLength = 0;

    // Host thread only.
    SocketTCP m_viewer;
    uint32_t m_recurringSent = 0;
    std::vector<uint8_t*> m_batch;
    std::vector<uint8_t> m_sendBuffer;
    // Set while a stopping output drains its queue; sends then go on until the deadline instead of ending at once.
    bool m_draining = false;
    std::chrono::steady_clock::time_point m_drainDeadline;

    alignas(64) std::atomic<bool> m_viewerConnected{false};
    // When the viewer's replay ran: the viewer's time line starts there (see ClampToViewer). Set under the
    // instance's exclusive event lock, so an event that follows the replay reads the new value.
    std::atomic<uint64_t> m_replayTime{0};
    std::atomic<bool> m_dropRequested{false};
    std::atomic<uint32_t> m_viewerCount{0};
    std::atomic<uint32_t> m_droppedCount{0};

    alignas(64) std::atomic<bool> m_hostWaiting{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;

    // A flag alone on its cache line: producers exchange it for every record, and a neighbour that the host thread
    // reads (the pool's address, say) would bounce the line between the cores on every exchange.
    struct alignas(64) PaddedFlag
    {
        SpinFlag flag;
    };

    // The queue before its token: the token must die first.
    RecordQueue m_queue;
    moodycamel::ProducerToken m_orderedToken;
    PaddedFlag m_ordered;

    // The free slots as a stack of pointers beside the pool rather than a list threaded through the slots: taking
    // a slot then reads no cold slot memory while the flag is held, which keeps the flag's hold short when many
    // threads emit at once.
    std::unique_ptr<uint8_t[]> m_pool;
    PaddedFlag m_poolLock;
    std::unique_ptr<uint8_t*[]> m_freeSlots;
    size_t m_freeTop = 0;
    std::atomic<size_t> m_freeSlotCount{0};

    // Last member: started after everything above is built, joined in the destructor.
    std::thread m_thread;
};

} // namespace orle
