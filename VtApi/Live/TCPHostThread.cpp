#include "Live/TCPHostThread.h"

#include "Instance/ActivityChannel.h"
#include "Instance/ActivityRecord.h"
#include "Instance/Counter.h"
#include "Instance/EventGate.h"
#include "Instance/Instance.h"
#include "Instance/LogFacility.h"
#include "Instance/RecurringActivityTable.h"
#include "Live/LiveRecordWriter.h"
#include "Live/SocketUtils.h"

#include "Platform/Clock.h"
#include "Platform/OsThread.h"

#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <new>
#include <string>
#include <unistd.h>

namespace orle
{

namespace
{

// Announcements go to the viewers' port on this host and on the local network.
constexpr std::string_view kLoopbackHost = "127.0.0.1:";
constexpr std::string_view kBroadcastHost = "255.255.255.255:";

int64_t ElapsedNanoseconds(int64_t since)
{
    return CounterToNanoseconds(ReadPerformanceCounter() - since, GetPerformanceFrequency());
}

} // namespace

std::unique_ptr<TCPHostThread> TCPHostThread::Create(Instance& instance, std::string_view applicationName)
{
    return Create(instance, applicationName, Settings());
}

std::unique_ptr<TCPHostThread> TCPHostThread::Create(Instance& instance, std::string_view applicationName,
                                                     const Settings& settings)
{
    std::unique_ptr<TCPHostThread> host(new TCPHostThread(instance, settings));

    host->m_discovery = SocketUDP::CreateDiscoverySocket(DiscoveryDatagram::kProbePort);
    if(!host->m_discovery.IsValid())
    {
        LogToCallback(VtLogLevel::Error,
                      "Failed starting TCP output, discovery socket error: ", SocketUtils::GetLastSocketErrorText());
        return nullptr;
    }
    // Without broadcast only the loopback announcement goes out; discovery by probes still works.
    (void)host->m_discovery.SetBroadcast();

    host->m_listener = SocketTCP::CreateListenSocket("0");
    const std::optional<uint16_t> port = host->m_listener.GetLocalPort();
    if(!host->m_listener.IsValid() || !port.has_value())
    {
        LogToCallback(VtLogLevel::Error,
                      "Failed starting TCP output, listen socket error: ", SocketUtils::GetLastSocketErrorText());
        return nullptr;
    }
    host->m_port = *port;
    const std::string hostName = SocketUtils::GetHostName().value_or(std::string());
    host->m_helloLength = DiscoveryDatagramWriter::BuildHello(host->m_hello, hostName, applicationName, host->m_port,
                                                              uint64_t(::getpid()));

    TCPHostThread* raw = host.get();
    host->m_thread = std::thread([raw] { raw->Run(); });
    return host;
}

// One producing thread's queue: wire records back to back in a ring of bytes. A record never wraps: one that would
// not fit before the ring's end starts at its beginning, and the rest of the end is skipped (a length of 0 marks
// it when there is room for one). Positions count bytes since the ring was made and never wrap.
struct TCPHostThread::ProducerRing
{
    ProducerRing(const ThreadEventState& ownerState, uint64_t ownerIncarnation)
        : owner(&ownerState)
        , incarnation(ownerIncarnation)
        , bytes(new uint8_t[kRingBytes])
    {
    }

    // Producer side: written by the owning thread alone.
    alignas(64) std::atomic<uint64_t> writePosition{0};
    // The producer's last look at readPosition.
    uint64_t knownReadPosition = 0;
    // Host side.
    alignas(64) std::atomic<uint64_t> readPosition{0};
    // Whose ring it is: once the state's incarnation moves on, its thread has ended and writes no more.
    const ThreadEventState* const owner;
    const uint64_t incarnation;
    const std::unique_ptr<uint8_t[]> bytes;
};

namespace
{

std::atomic<uint64_t> g_nextHostGeneration{1};

} // namespace

TCPHostThread::TCPHostThread(Instance& instance, const Settings& settings)
    : m_instance(instance)
    , m_settings(settings)
    , m_generation(g_nextHostGeneration.fetch_add(1, std::memory_order_relaxed))
    , m_sendBuffer(kSendBufferBytes)
{
    m_declarations.bytes.reserve(kSharedQueueBytes);
    m_lateStops.bytes.reserve(kSharedQueueBytes);
    m_takenDeclarations.reserve(kSharedQueueBytes);
    m_takenLateStops.reserve(kSharedQueueBytes);
}

TCPHostThread::~TCPHostThread()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_running.store(false, std::memory_order_release);
    }
    m_wakeCondition.notify_all();
    if(m_thread.joinable())
    {
        m_thread.join();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Producers

template <typename Build>
bool TCPHostThread::Push(QueuePath path, Build&& build)
{
    if(!m_viewerConnected.load(std::memory_order_acquire))
    {
        return false;
    }
    switch(path)
    {
        case QueuePath::CallingThread:
            return PushToRing(build);
        case QueuePath::Declarations:
            return PushToSharedQueue(m_declarations, build);
        case QueuePath::LateStops:
            return PushToSharedQueue(m_lateStops, build);
    }
    return false;
}

TCPHostThread::ProducerRing* TCPHostThread::GetRing()
{
    ThreadEventState& state = EventGate::GetCurrentState();
    if(state.producerOwner == m_generation)
    {
        return static_cast<ProducerRing*>(state.producer);
    }
    return FindOrMakeRing();
}

TCPHostThread::ProducerRing* TCPHostThread::FindOrMakeRing()
{
    ThreadEventState& state = EventGate::GetCurrentState();
    const uint64_t incarnation = state.incarnation.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(m_ringsMutex);
    ProducerRing* ring = nullptr;
    // The thread may have had a ring here before another host took its cache entry (tests run several instances).
    for(const std::unique_ptr<ProducerRing>& candidate : m_rings)
    {
        if(candidate->owner == &state && candidate->incarnation == incarnation)
        {
            ring = candidate.get();
            break;
        }
    }
    if(ring == nullptr)
    {
        try
        {
            m_rings.push_back(std::make_unique<ProducerRing>(state, incarnation));
        }
        catch(const std::bad_alloc&)
        {
            // Out of memory: this record is lost, the program goes on.
            return nullptr;
        }
        ring = m_rings.back().get();
    }
    state.producerOwner = m_generation;
    state.producer = ring;
    return ring;
}

template <typename Build>
bool TCPHostThread::PushToRing(Build&& build)
{
    ProducerRing* ring = GetRing();
    if(ring == nullptr)
    {
        return false;
    }
    uint64_t write = ring->writePosition.load(std::memory_order_relaxed);
    size_t offset = size_t(write & (kRingBytes - 1));
    // Room for the longest record, and for the skipped end when the longest would not fit before it.
    const size_t tail = kRingBytes - offset;
    const size_t needed =
        tail >= LiveRecord::kMaxRecordBytes ? LiveRecord::kMaxRecordBytes : tail + LiveRecord::kMaxRecordBytes;
    if(write + needed - ring->knownReadPosition > kRingBytes)
    {
        ring->knownReadPosition = ring->readPosition.load(std::memory_order_acquire);
        const int64_t waitStart = ReadPerformanceCounter();
        while(write + needed - ring->knownReadPosition > kRingBytes)
        {
            WakeHost();
            if(!WaitForRoom(waitStart))
            {
                return false;
            }
            ring->knownReadPosition = ring->readPosition.load(std::memory_order_acquire);
        }
    }
    uint8_t* bytes = ring->bytes.get();
    if(tail < LiveRecord::kMaxRecordBytes)
    {
        if(tail >= LiveRecord::kLengthBytes)
        {
            const uint16_t skip = 0;
            std::memcpy(bytes + offset, &skip, sizeof(skip));
        }
        write += tail;
        offset = 0;
    }
    const uint16_t length = build(bytes + offset);
    write += length;
    ring->writePosition.store(write, std::memory_order_release);
    if(write - ring->knownReadPosition > kWakeBytes)
    {
        // Looks at the host's side only once the ring seems to fill up, and wakes the host when it really does.
        ring->knownReadPosition = ring->readPosition.load(std::memory_order_acquire);
        if(write - ring->knownReadPosition > kWakeBytes)
        {
            WakeHost();
        }
    }
    return true;
}

template <typename Build>
bool TCPHostThread::PushToSharedQueue(SharedQueue& queue, Build&& build)
{
    const int64_t waitStart = ReadPerformanceCounter();
    for(;;)
    {
        {
            std::lock_guard<SpinFlag> lock(queue.flag);
            const size_t used = queue.bytes.size();
            if(used + LiveRecord::kMaxRecordBytes <= kSharedQueueBytes)
            {
                // Within the reserved capacity: no allocation.
                queue.bytes.resize(used + LiveRecord::kMaxRecordBytes);
                const uint16_t length = build(queue.bytes.data() + used);
                queue.bytes.resize(used + length);
                return true;
            }
        }
        WakeHost();
        if(!WaitForRoom(waitStart))
        {
            return false;
        }
    }
}

bool TCPHostThread::WaitForRoom(int64_t waitStart)
{
    // The viewer reads slower than the program emits: hold this thread back rather than lose the event, but not
    // beyond the stall limit, and not once the viewer is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(kQueueWaitMilliseconds));
    if(!m_viewerConnected.load(std::memory_order_acquire))
    {
        return false;
    }
    if(ElapsedNanoseconds(waitStart) >= m_settings.stallLimitNanoseconds)
    {
        m_dropRequested.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

void TCPHostThread::WakeHost()
{
    // The host wakes by itself every millisecond, which is soon enough for a viewer; a producer wakes it early only
    // when its queue fills up, so that a busy program does not pay a system call per record. The exchange lets one
    // producer do it.
    if(m_hostWaiting.load(std::memory_order_relaxed) && m_hostWaiting.exchange(false, std::memory_order_acq_rel))
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakeCondition.notify_one();
    }
}

bool TCPHostThread::PushCounterAdded(uint16_t counterId, uint32_t color, std::string_view name)
{
    return Push(QueuePath::Declarations, [&](uint8_t* slot)
                { return LiveRecordWriter::WriteCounterAdded(slot, counterId, int32_t(color), name); });
}

bool TCPHostThread::PushCounterValue(uint16_t counterId, uint64_t time, float value)
{
    time = ClampToViewer(time);
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot) { return LiveRecordWriter::WriteCounterValue(slot, counterId, time, value); });
}

bool TCPHostThread::PushActivityChannelAdded(uint16_t channelId, int32_t color, std::string_view name)
{
    return Push(QueuePath::Declarations, [&](uint8_t* slot)
                { return LiveRecordWriter::WriteActivityChannelAdded(slot, channelId, color, name); });
}

bool TCPHostThread::PushRecurringActivityStart(uint16_t channelId, uint64_t activityId, uint64_t startTime,
                                               int32_t recurringIndex)
{
    startTime = ClampToViewer(startTime);
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot) {
                    return LiveRecordWriter::WriteRecurringActivityStarted(slot, channelId, activityId, startTime,
                                                                           recurringIndex);
                });
}

bool TCPHostThread::PushActivityStart(uint16_t channelId, uint64_t activityId, uint64_t startTime, int32_t color,
                                      std::string_view name)
{
    startTime = ClampToViewer(startTime);
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot) {
                    return LiveRecordWriter::WriteActivityStarted(slot, channelId, activityId, startTime, color, name);
                });
}

bool TCPHostThread::PushActivityStop(uint16_t channelId, uint64_t activityId, uint64_t stopTime,
                                     bool startedOnThisThread)
{
    stopTime = ClampToViewer(stopTime);
    return Push(startedOnThisThread ? QueuePath::CallingThread : QueuePath::LateStops, [&](uint8_t* slot)
                { return LiveRecordWriter::WriteActivityStopped(slot, channelId, activityId, stopTime); });
}

bool TCPHostThread::PushFlow(uint64_t startTime, uint64_t endTime, uint16_t sourceChannelId, uint16_t targetChannelId,
                             uint8_t sourceDepth, uint8_t targetDepth)
{
    startTime = ClampToViewer(startTime);
    endTime = ClampToViewer(endTime);
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot)
                {
                    return LiveRecordWriter::WriteFlow(slot, startTime, endTime, sourceChannelId, targetChannelId,
                                                       sourceDepth, targetDepth);
                });
}

bool TCPHostThread::PushMarker(uint64_t time, std::string_view text)
{
    time = ClampToViewer(time);
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot) { return LiveRecordWriter::WriteMarker(slot, time, text); });
}

// ---------------------------------------------------------------------------------------------------------------
// Replay

template <typename Build>
void TCPHostThread::PushFromReplay(Build&& build)
{
    // The host thread alone uses this buffer, and sends it before anything queued after the replay.
    const size_t used = m_replayBytes.size();
    try
    {
        m_replayBytes.resize(used + LiveRecord::kMaxRecordBytes);
    }
    catch(const std::bad_alloc&)
    {
        // Out of memory: the viewer misses this record rather than the program losing its host thread.
        return;
    }
    m_replayBytes.resize(used + build(m_replayBytes.data() + used));
}

void TCPHostThread::BeginReplay(uint64_t time)
{
    m_replayTime.store(time, std::memory_order_relaxed);
    // No producer is inside an event now. Whatever is still queued belongs to the time before this viewer (records
    // of producers that saw the previous viewer) and is not sent.
    DiscardQueued();
    m_replayBytes.clear();
    m_dropRequested.store(false, std::memory_order_relaxed);
    m_viewerConnected.store(true, std::memory_order_release);
}

void TCPHostThread::VisitCounter(uint64_t time, const Counter& counter)
{
    PushFromReplay(
        [&](uint8_t* slot) {
            return LiveRecordWriter::WriteCounterAdded(slot, counter.GetID(), int32_t(counter.GetColor()),
                                                       counter.GetName());
        });
    PushFromReplay([&](uint8_t* slot)
                   { return LiveRecordWriter::WriteCounterValue(slot, counter.GetID(), time, counter.GetValue()); });
}

void TCPHostThread::VisitActivityChannel(uint64_t time, ActivityChannel& channel)
{
    PushFromReplay(
        [&](uint8_t* slot) {
            return LiveRecordWriter::WriteActivityChannelAdded(slot, channel.GetID(), channel.GetColor(),
                                                               channel.GetName());
        });
    channel.VisitActivities(time, *this);
}

void TCPHostThread::VisitActivity(uint64_t time, const ActivityChannel& channel, const ActivityRecord& activity)
{
    // A replayed activity is shown as starting when the viewer connected.
    if(activity.recurringActivityId != -1)
    {
        PushFromReplay(
            [&](uint8_t* slot)
            {
                return LiveRecordWriter::WriteRecurringActivityStarted(slot, channel.GetID(), activity.activityId, time,
                                                                       activity.recurringActivityId);
            });
    }
    else
    {
        PushFromReplay(
            [&](uint8_t* slot)
            {
                return LiveRecordWriter::WriteActivityStarted(slot, channel.GetID(), activity.activityId, time,
                                                              activity.color, activity.name);
            });
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Queues, host side

void TCPHostThread::DiscardQueued()
{
    {
        std::lock_guard<std::mutex> lock(m_ringsMutex);
        for(const std::unique_ptr<ProducerRing>& ring : m_rings)
        {
            ring->readPosition.store(ring->writePosition.load(std::memory_order_acquire), std::memory_order_release);
        }
    }
    for(SharedQueue* queue : {&m_declarations, &m_lateStops})
    {
        std::lock_guard<SpinFlag> lock(queue->flag);
        queue->bytes.clear();
    }
}

size_t TCPHostThread::GetQueuedBytes()
{
    size_t queued = 0;
    {
        std::lock_guard<std::mutex> lock(m_ringsMutex);
        for(const std::unique_ptr<ProducerRing>& ring : m_rings)
        {
            queued += size_t(ring->writePosition.load(std::memory_order_acquire) -
                             ring->readPosition.load(std::memory_order_acquire));
        }
    }
    for(SharedQueue* queue : {&m_declarations, &m_lateStops})
    {
        std::lock_guard<SpinFlag> lock(queue->flag);
        queued += queue->bytes.size();
    }
    return queued;
}

size_t TCPHostThread::GetRingCount()
{
    std::lock_guard<std::mutex> lock(m_ringsMutex);
    return m_rings.size();
}

void TCPHostThread::SnapshotRings()
{
    m_ringSnapshot.clear();
    std::lock_guard<std::mutex> lock(m_ringsMutex);
    std::erase_if(m_rings,
                  [this](const std::unique_ptr<ProducerRing>& ring)
                  {
                      // The owner's last records happen before its incarnation moves on, so a ring whose owner has
                      // ended and that holds nothing more is done with.
                      const bool ended = ring->owner->incarnation.load(std::memory_order_acquire) != ring->incarnation;
                      const uint64_t write = ring->writePosition.load(std::memory_order_acquire);
                      if(ended && write == ring->readPosition.load(std::memory_order_relaxed))
                      {
                          return true;
                      }
                      m_ringSnapshot.emplace_back(ring.get(), write);
                      return false;
                  });
}

size_t TCPHostThread::Forward()
{
    // Late stops first, then how far the rings are, then the declarations: see the class comment.
    {
        std::lock_guard<SpinFlag> lock(m_lateStops.flag);
        m_takenLateStops.swap(m_lateStops.bytes);
    }
    SnapshotRings();
    {
        std::lock_guard<SpinFlag> lock(m_declarations.flag);
        m_takenDeclarations.swap(m_declarations.bytes);
    }
    // Declarations of recurring activities go first, so that every start names a known index.
    if(m_viewer.IsValid() && !SendRecurringEntries())
    {
        DropViewer();
    }
    size_t taken = m_takenDeclarations.size() + m_takenLateStops.size();
    AppendToSend(m_takenDeclarations.data(), m_takenDeclarations.size());
    for(const auto& [ring, write] : m_ringSnapshot)
    {
        taken += size_t(write - ring->readPosition.load(std::memory_order_relaxed));
        AppendRing(*ring, write);
    }
    AppendToSend(m_takenLateStops.data(), m_takenLateStops.size());
    FlushSend();
    m_takenDeclarations.clear();
    m_takenLateStops.clear();
    return taken;
}

void TCPHostThread::AppendRing(ProducerRing& ring, uint64_t writePosition)
{
    const uint8_t* bytes = ring.bytes.get();
    uint64_t read = ring.readPosition.load(std::memory_order_relaxed);
    while(read < writePosition)
    {
        if(m_sendBuffer.size() - m_sendLength < LiveRecord::kMaxRecordBytes)
        {
            FlushSend();
        }
        const size_t offset = size_t(read & (kRingBytes - 1));
        const size_t tail = kRingBytes - offset;
        // The records from here up to the ring's end, a skipped end, the noted fill or the room in the send buffer
        // go in one piece.
        const size_t limit = std::min({size_t(writePosition - read), tail, m_sendBuffer.size() - m_sendLength});
        size_t span = 0;
        while(limit - span >= LiveRecord::kLengthBytes)
        {
            const size_t length = LiveRecord::ReadLength(bytes + offset + span);
            if(length == 0 || length > limit - span)
            {
                break;
            }
            span += length;
        }
        if(span == 0)
        {
            // The skipped end of the ring.
            read += tail;
            continue;
        }
        AppendToSend(bytes + offset, span);
        read += span;
        // Copied: the producer may reuse the piece, also while the host is held up sending it.
        ring.readPosition.store(read, std::memory_order_release);
    }
    ring.readPosition.store(read, std::memory_order_release);
}

void TCPHostThread::AppendToSend(const uint8_t* data, size_t length)
{
    while(length > 0)
    {
        if(m_sendLength == m_sendBuffer.size())
        {
            FlushSend();
        }
        const size_t piece = std::min(length, m_sendBuffer.size() - m_sendLength);
        std::memcpy(m_sendBuffer.data() + m_sendLength, data, piece);
        m_sendLength += piece;
        data += piece;
        length -= piece;
    }
}

void TCPHostThread::FlushSend()
{
    const size_t length = m_sendLength;
    m_sendLength = 0;
    // Without a viewer (none connected, or dropped during this pass) the bytes are taken and thrown away.
    if(length > 0 && m_viewer.IsValid() && !SendToViewer(m_sendBuffer.data(), length))
    {
        DropViewer();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Host thread

void TCPHostThread::Run()
{
    (void)SetCurrentOsThreadName("VtApi TCP host");
    Announce(m_hello.data(), m_helloLength);

    while(m_running.load(std::memory_order_acquire))
    {
        size_t taken = 0;
        if(!m_viewer.IsValid())
        {
            // Records of producers that saw the last viewer just before it went: nobody receives them.
            DiscardQueued();
            Poll();
        }
        else
        {
            taken = Forward();
            if(m_viewer.IsValid() && m_dropRequested.load(std::memory_order_acquire))
            {
                DropViewer();
            }
        }
        if(taken > 0 && m_viewer.IsValid())
        {
            continue;
        }
        WaitForWork();
    }

    if(m_viewer.IsValid() && !m_dropRequested.load(std::memory_order_acquire))
    {
        DrainToViewer();
    }
    if(m_viewer.IsValid())
    {
        DropViewer();
    }
    const DiscoveryDatagramWriter::GoodbyeBuffer goodbye = DiscoveryDatagramWriter::BuildGoodbye(m_port);
    Announce(goodbye.data(), goodbye.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(kGoodbyePauseMilliseconds));
}

// The output stops only once no producer is inside it, so no producer adds to the queues any more: what they hold
// are the last events before the stop (the final stops of a releasing program among them). A viewer that reads
// receives them all; one that does not holds the stop up for kDrainLimitMilliseconds at most.
void TCPHostThread::DrainToViewer()
{
    m_drainDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainLimitMilliseconds);
    m_draining = true;
    while(m_viewer.IsValid() && Forward() > 0)
    {
    }
    m_draining = false;
}

void TCPHostThread::Announce(const uint8_t* datagram, size_t length)
{
    // A failed announcement is not fatal: viewers also find the program by probing.
    const std::string port = std::to_string(DiscoveryDatagram::kAnnouncementPort);
    (void)m_discovery.SendTo(datagram, length, std::string(kLoopbackHost) + port);
    (void)m_discovery.SendTo(datagram, length, std::string(kBroadcastHost) + port);
}

void TCPHostThread::WaitForWork()
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_hostWaiting.store(true, std::memory_order_seq_cst);
    if(m_running.load(std::memory_order_acquire))
    {
        m_wakeCondition.wait_for(lock, std::chrono::milliseconds(kIdleWaitMilliseconds));
    }
    m_hostWaiting.store(false, std::memory_order_relaxed);
}

void TCPHostThread::Poll()
{
    if(m_discovery.IsReadable())
    {
        AnswerProbes();
        return;
    }
    if(m_listener.IsReadable())
    {
        AcceptViewer();
    }
}

void TCPHostThread::AnswerProbes()
{
    uint8_t datagram[SocketUDP::kReceiveBufferBytes];
    size_t length = 0;
    sockaddr_in sender{};
    while(m_discovery.ReceiveFrom(datagram, sizeof(datagram), length, sender))
    {
        if(DiscoveryDatagram::IsProbe(datagram, length))
        {
            (void)m_discovery.SendTo(m_hello.data(), m_helloLength, sender);
        }
    }
}

void TCPHostThread::AcceptViewer()
{
    std::string peer;
    SocketTCP viewer = SocketTCP::Accept(m_listener, peer);
    if(!viewer.IsValid())
    {
        return;
    }
    m_viewer = std::move(viewer);
    if(m_settings.sendBufferBytes > 0)
    {
        (void)m_viewer.SetSendBufferSize(m_settings.sendBufferBytes);
    }
    m_recurringSent = 0;
    m_viewerCount.fetch_add(1, std::memory_order_relaxed);
    ReplayState();
}

void TCPHostThread::ReplayState()
{
    while(m_running.load(std::memory_order_acquire))
    {
        // Succeeds only while no event is in progress; BeginReplay then lets producers queue.
        if(m_instance.VisitState(*this))
        {
            // The replay goes first, after the recurring declarations its starts may name.
            if(!SendRecurringEntries() || !SendToViewer(m_replayBytes.data(), m_replayBytes.size()))
            {
                DropViewer();
            }
            m_replayBytes.clear();
            m_replayBytes.shrink_to_fit();
            return;
        }
        std::this_thread::yield();
    }
    // Stopping before the replay could run: the viewer never saw anything.
    DropViewer();
}

bool TCPHostThread::SendRecurringEntries()
{
    RecurringActivityTable& table = RecurringActivityTable::GetInstance();
    const uint32_t count = table.GetCount();
    uint8_t record[LiveRecord::kMaxRecordBytes];
    // The table only grows, so each viewer receives every entry once, in index order.
    for(; m_recurringSent < count; ++m_recurringSent)
    {
        const std::optional<RecurringActivityTable::Entry> entry = table.Get(m_recurringSent);
        if(!entry.has_value())
        {
            break;
        }
        const uint16_t length =
            LiveRecordWriter::WriteRecurringActivityDeclared(record, m_recurringSent, entry->color, entry->name);
        if(!SendToViewer(record, length))
        {
            return false;
        }
    }
    return true;
}

bool TCPHostThread::SendToViewer(const uint8_t* data, size_t length)
{
    const SocketTCP::SendOutcome outcome =
        m_viewer.SendAll(data, length, m_settings.stallLimitNanoseconds,
                         [this]
                         {
                             const bool sending = m_running.load(std::memory_order_acquire) ||
                                                  (m_draining && std::chrono::steady_clock::now() < m_drainDeadline);
                             return sending && !m_dropRequested.load(std::memory_order_acquire);
                         });
    return outcome == SocketTCP::SendOutcome::Sent;
}

void TCPHostThread::DropViewer()
{
    // Producers stop queuing first; what they queued meanwhile is taken back below or on the next passes.
    m_viewerConnected.store(false, std::memory_order_release);
    m_viewer.Close();
    m_recurringSent = 0;
    m_dropRequested.store(false, std::memory_order_relaxed);
    m_droppedCount.fetch_add(1, std::memory_order_relaxed);
    DiscardQueued();
}

} // namespace orle
