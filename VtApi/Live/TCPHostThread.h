#pragma once

#include "Instance/InstanceVisitor.h"
#include "Instance/SpinFlag.h"
#include "Live/DiscoveryDatagramWriter.h"
#include "Live/SocketTCP.h"
#include "Live/SocketUDP.h"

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
#include <utility>
#include <vector>

namespace orle
{

class Instance;

// The engine of the live TCP output: the program's threads turn each event into one wire record (LiveRecord, written by
// LiveRecordWriter) in a queue of their own and go on; this object's own thread sends the queued records to the one
// connected viewer in batches, answers discovery probes and accepts a viewer while none is connected, and replays
// the instance's state to a viewer that has just connected. Without a viewer, events are dropped at once.
//
// Queues. Each producing thread has a ring of kRingBytes that only it writes and only the host thread reads, made on
// the thread's first record and freed once the thread has ended and its ring is sent, so that threads reporting
// events at the same time share nothing. Two rare kinds of record take a shared, locked queue instead:
// declarations (counter and channel additions), which other threads' records refer to, and stops issued on another
// thread than their activity's start. Each pass of the host thread takes the late stops first, then notes how far
// every ring is filled, then takes the declarations, and sends the declarations, the rings up to the noted points
// and the late stops, in that order. A record that another one depends on was queued before it, so it is either
// sent in an earlier pass or placed ahead of it in the same one: every record referring to a channel or counter
// follows its declaration, and every stop follows its start.
//
// Owns the rings, the two shared queues, the discovery socket (UDP port 9960, shared with other programs), the
// listening socket, the viewer's connection and the host thread. Points to the instance that owns its output (for
// the replay only). Producer operations run on any program thread inside an event section (see EventGate); the
// Visit operations run on the host thread inside the instance's replay; everything else of the sockets and the
// queues' consumer side belongs to the host thread. Created and destroyed by ProfilerOutputTCPHost (never from its
// own thread), and destroyed only when no producer is inside it.
//
// A slow viewer slows the program down: when a thread's ring (or a shared queue) is full, the thread waits in 1 ms
// steps. It can never stop it for good: a send that makes no progress for the stall limit (5 s), or a queue that
// stays full that long, drops the viewer, its queued records are discarded, and events are dropped again until the
// next viewer.
//
// "Viewer connected", which producers test before queuing, is switched on inside the replay, which runs while no
// event is in progress, after the queues are emptied. So each event lies either wholly before the replay (it is part
// of the replayed state and was not queued) or wholly after it (it is queued): none is sent twice and none is lost.
class TCPHostThread final : public InstanceVisitor
{
public:
    // Each producing thread's ring; a power of two.
    static constexpr size_t kRingBytes = size_t(512) * 1024;
    // A producer wakes a waiting host thread once its ring holds this much.
    static constexpr size_t kWakeBytes = kRingBytes / 4;
    // Each shared queue holds at most this much before its producers wait.
    static constexpr size_t kSharedQueueBytes = size_t(1) << 20;
    // The host thread sends in pieces of at most this size.
    static constexpr size_t kSendBufferBytes = size_t(256) * 1024;
    static constexpr int64_t kDefaultStallLimitNanoseconds = 5'000'000'000;
    static constexpr int kIdleWaitMilliseconds = 1;
    static constexpr int kQueueWaitMilliseconds = 1;
    static constexpr int kGoodbyePauseMilliseconds = 100;
    // How long a stopping output keeps sending what was queued before the stop to a viewer that reads.
    static constexpr int kDrainLimitMilliseconds = 1000;

    struct Settings
    {
        // How long a send may make no progress, and a queue may stay full, before the viewer is dropped.
        int64_t stallLimitNanoseconds = kDefaultStallLimitNanoseconds;
        // The viewer connection's send buffer; 0 leaves the system's choice. Tests shrink it to make a stuck viewer
        // hold the host thread up early.
        int sendBufferBytes = 0;
    };

    // Creates the discovery socket (broadcast allowed) and the listening socket on a port the system chooses, and
    // starts the thread, which announces the program. Null, with an error through the log callback, when a socket
    // cannot be created. The name is cut to 64 bytes.
    [[nodiscard]] static std::unique_ptr<TCPHostThread> Create(Instance& instance, std::string_view applicationName,
                                                               const Settings& settings);
    [[nodiscard]] static std::unique_ptr<TCPHostThread> Create(Instance& instance, std::string_view applicationName);

    TCPHostThread(const TCPHostThread&) = delete;
    TCPHostThread& operator=(const TCPHostThread&) = delete;
    // Stops the thread, which drops a viewer (even one that stopped reading), sends the goodbyes and pauses 100 ms.
    ~TCPHostThread();

    // The listening port, announced in hellos and goodbyes.
    [[nodiscard]] uint16_t GetPort() const { return m_port; }

    // Producer operations: false, doing nothing, while no viewer is connected; otherwise queue one record. The
    // records of one thread keep their order.
    bool PushCounterAdded(uint16_t counterId, uint32_t color, std::string_view name);
    bool PushCounterValue(uint16_t counterId, uint64_t time, float value);
    bool PushActivityChannelAdded(uint16_t channelId, int32_t color, std::string_view name);
    bool PushRecurringActivityStart(uint16_t channelId, uint64_t activityId, uint64_t startTime,
                                    int32_t recurringIndex);
    bool PushActivityStart(uint16_t channelId, uint64_t activityId, uint64_t startTime, int32_t color,
                           std::string_view name);
    // startedOnThisThread: whether the calling thread queued the activity's start; when not, the stop goes through
    // the late queue so that it follows the start.
    bool PushActivityStop(uint16_t channelId, uint64_t activityId, uint64_t stopTime, bool startedOnThisThread);
    bool PushFlow(uint64_t startTime, uint64_t endTime, uint16_t sourceChannelId, uint16_t targetChannelId,
                  uint8_t sourceDepth, uint8_t targetDepth);
    // The text is cut to 63 bytes on a character boundary.
    bool PushMarker(uint64_t time, std::string_view text);

    // The replay, on the host thread while no event is in progress.
    void BeginReplay(uint64_t time) override;
    void VisitActivity(uint64_t time, const ActivityChannel& channel, const ActivityRecord& activity) override;
    void VisitActivityChannel(uint64_t time, ActivityChannel& channel) override;
    void VisitCounter(uint64_t time, const Counter& counter) override;

    // For tests and checks, at this moment.
    [[nodiscard]] bool IsViewerConnected() const { return m_viewerConnected.load(std::memory_order_acquire); }
    // Bytes queued and not yet taken by the host thread, in all queues.
    [[nodiscard]] size_t GetQueuedBytes();
    // Producer rings that exist.
    [[nodiscard]] size_t GetRingCount();
    // Viewers accepted and viewers dropped since the start.
    [[nodiscard]] uint32_t GetViewerCount() const { return m_viewerCount.load(std::memory_order_relaxed); }
    [[nodiscard]] uint32_t GetDroppedViewerCount() const { return m_droppedCount.load(std::memory_order_relaxed); }

private:
    struct ProducerRing;

    // A queue several threads share, under a flag; the host thread swaps its bytes out.
    struct alignas(64) SharedQueue
    {
        SpinFlag flag;
        std::vector<uint8_t> bytes;
    };

    // Where a record goes.
    enum class QueuePath : uint8_t
    {
        CallingThread,
        Declarations,
        LateStops,
    };

    // A time stamped before the viewer's replay (a producer that stamps a batch of events before it emits them)
    // reaches the viewer as the replay time, like the activities the replay showed: its time line starts at the
    // replay, and an activity must not start before the ones the replay showed around it.
    [[nodiscard]] uint64_t ClampToViewer(uint64_t time) const
    {
        return std::max(time, m_replayTime.load(std::memory_order_relaxed));
    }

    TCPHostThread(Instance& instance, const Settings& settings);

    // A producer's record, built in place by build (which returns its length, at most LiveRecord::kMaxRecordBytes).
    template <typename Build>
    bool Push(QueuePath path, Build&& build);
    template <typename Build>
    bool PushToRing(Build&& build);
    template <typename Build>
    bool PushToSharedQueue(SharedQueue& queue, Build&& build);
    // A replayed record, into the replay's own buffer.
    template <typename Build>
    void PushFromReplay(Build&& build);
    // The calling thread's ring for this host; null when it cannot be made.
    [[nodiscard]] ProducerRing* GetRing();
    [[nodiscard]] ProducerRing* FindOrMakeRing();
    // One wait step of a producer whose queue is full: false when it must give the record up (no viewer any more,
    // or the stall limit passed, which asks for the viewer to be dropped).
    [[nodiscard]] bool WaitForRoom(int64_t waitStart);
    void WakeHost();
    // Empties every queue unsent (a viewer went away or a new one is about to get its replay).
    void DiscardQueued();

    void Run();
    void Poll();
    void AnswerProbes();
    void AcceptViewer();
    void ReplayState();
    // One pass over the queues (see the class comment); returns the bytes it took.
    size_t Forward();
    void SnapshotRings();
    void AppendToSend(const uint8_t* data, size_t length);
    void AppendRing(ProducerRing& ring, uint64_t writePosition);
    void FlushSend();
    void DrainToViewer();
    [[nodiscard]] bool SendRecurringEntries();
    [[nodiscard]] bool SendToViewer(const uint8_t* data, size_t length);
    void DropViewer();
    void WaitForWork();
    void Announce(const uint8_t* datagram, size_t length);

    // Not owned: the instance owns the output that owns this object.
    Instance& m_instance;
    const Settings m_settings;
    // Tells this host's rings from those of earlier hosts in the threads' caches; unique in the process.
    const uint64_t m_generation;
    std::atomic<bool> m_running{true};

    SocketUDP m_discovery;
    SocketTCP m_listener;
    uint16_t m_port = 0;
    DiscoveryDatagramWriter::HelloBuffer m_hello{};
    size_t m_helloLength = 0;

    // Host thread only.
    SocketTCP m_viewer;
    uint32_t m_recurringSent = 0;
    std::vector<uint8_t> m_sendBuffer;
    size_t m_sendLength = 0;
    std::vector<uint8_t> m_replayBytes;
    std::vector<uint8_t> m_takenDeclarations;
    std::vector<uint8_t> m_takenLateStops;
    std::vector<std::pair<ProducerRing*, uint64_t>> m_ringSnapshot;
    // Set while a stopping output drains its queues; sends then go on until the deadline instead of ending at once.
    bool m_draining = false;
    std::chrono::steady_clock::time_point m_drainDeadline;

    alignas(64) std::atomic<bool> m_viewerConnected{false};
    // When the viewer's replay ran: the viewer's time line starts there (see ClampToViewer). Set while no event is
    // in progress, so an event that follows the replay reads the new value.
    std::atomic<uint64_t> m_replayTime{0};
    std::atomic<bool> m_dropRequested{false};
    std::atomic<uint32_t> m_viewerCount{0};
    std::atomic<uint32_t> m_droppedCount{0};

    alignas(64) std::atomic<bool> m_hostWaiting{false};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;

    SharedQueue m_declarations;
    SharedQueue m_lateStops;

    // The rings, added by producers and removed by the host thread.
    std::mutex m_ringsMutex;
    std::vector<std::unique_ptr<ProducerRing>> m_rings;

    // Last member: started after everything above is built, joined in the destructor.
    std::thread m_thread;
};

} // namespace orle
