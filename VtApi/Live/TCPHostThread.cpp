#include "Live/TCPHostThread.h"

#include "Instance/ActivityChannel.h"
#include "Instance/ActivityRecord.h"
#include "Instance/Counter.h"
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

TCPHostThread::TCPHostThread(Instance& instance, const Settings& settings)
    : m_instance(instance)
    , m_settings(settings)
    , m_batch(kBatchRecords)
    , m_sendBuffer(kBatchRecords * kSlotBytes)
    , m_queue(2 * kSlotCount)
    , m_orderedToken(m_queue)
    , m_pool(new uint8_t[kSlotCount * kSlotBytes])
    , m_freeSlots(new uint8_t*[kSlotCount])
{
    // Filled so that a stray read of a slot never sees leftovers of other memory as plausible data.
    std::memset(m_pool.get(), 0xFF, kSlotCount * kSlotBytes);
    // The first slots are taken first.
    for(size_t i = 0; i < kSlotCount; ++i)
    {
        m_freeSlots[i] = m_pool.get() + (kSlotCount - 1 - i) * kSlotBytes;
    }
    m_freeTop = kSlotCount;
    m_freeSlotCount.store(kSlotCount, std::memory_order_relaxed);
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
    // Records queued after the thread's last pass; replayed records may live on the heap.
    DiscardQueued(SIZE_MAX);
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
    uint8_t* slot = TakeSlot();
    if(slot == nullptr)
    {
        return false;
    }
    build(slot);
    return Enqueue(path, slot);
}

template <typename Build>
void TCPHostThread::PushFromReplay(QueuePath path, Build&& build)
{
    uint8_t* slot = PopFreeSlot();
    if(slot == nullptr)
    {
        // Only this thread returns slots to the pool, so waiting here would wait forever; a state larger than the
        // pool borrows heap slots for the replay, freed once sent.
        slot = new(std::nothrow) uint8_t[kSlotBytes];
        if(slot == nullptr)
        {
            // Out of memory: the viewer misses this record rather than the program losing its host thread.
            return;
        }
    }
    build(slot);
    (void)Enqueue(path, slot);
}

bool TCPHostThread::Enqueue(QueuePath path, uint8_t* slot)
{
    bool queued = false;
    if(path == QueuePath::Ordered)
    {
        std::lock_guard<SpinFlag> orderedLock(m_ordered.flag);
        queued = m_queue.enqueue(m_orderedToken, slot);
    }
    else
    {
        queued = m_queue.enqueue(slot);
    }
    if(!queued)
    {
        // The queue could not grow: the record is lost, its slot is not.
        ReturnSlots(&slot, 1);
        return false;
    }
    WakeHost();
    return true;
}

void TCPHostThread::WakeHost()
{
    // The host wakes by itself every millisecond, which is soon enough for a viewer; a producer wakes it early only
    // when a full batch is waiting, so that a busy program does not pay a system call per record. The exchange lets
    // one producer do it.
    // Counting the queue reads every producer's indices, so each thread looks only at every 64th of its records.
    thread_local uint32_t t_recordsSinceLook = 0;
    if(!m_hostWaiting.load(std::memory_order_relaxed) || (++t_recordsSinceLook & 63u) != 0)
    {
        return;
    }
    if(m_queue.size_approx() >= kBatchRecords && m_hostWaiting.exchange(false, std::memory_order_acq_rel))
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakeCondition.notify_one();
    }
}

bool TCPHostThread::PushCounterAdded(uint16_t counterId, uint32_t color, std::string_view name)
{
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot) { LiveRecordWriter::WriteCounterAdded(slot, counterId, int32_t(color), name); });
}

bool TCPHostThread::PushCounterValue(uint16_t counterId, uint64_t time, float value)
{
    time = ClampToViewer(time);
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot) { LiveRecordWriter::WriteCounterValue(slot, counterId, time, value); });
}

bool TCPHostThread::PushActivityChannelAdded(uint16_t channelId, int32_t color, std::string_view name)
{
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot) { LiveRecordWriter::WriteActivityChannelAdded(slot, channelId, color, name); });
}

bool TCPHostThread::PushRecurringActivityStart(uint16_t channelId, uint64_t activityId, uint64_t startTime,
                                               int32_t recurringIndex)
{
    startTime = ClampToViewer(startTime);
    return Push(
        QueuePath::Ordered, [&](uint8_t* slot)
        { LiveRecordWriter::WriteRecurringActivityStarted(slot, channelId, activityId, startTime, recurringIndex); });
}

bool TCPHostThread::PushActivityStart(uint16_t channelId, uint64_t activityId, uint64_t startTime, int32_t color,
                                      std::string_view name)
{
    startTime = ClampToViewer(startTime);
    return Push(QueuePath::Ordered, [&](uint8_t* slot)
                { LiveRecordWriter::WriteActivityStarted(slot, channelId, activityId, startTime, color, name); });
}

bool TCPHostThread::PushActivityStop(uint16_t channelId, uint64_t activityId, uint64_t stopTime)
{
    stopTime = ClampToViewer(stopTime);
    return Push(QueuePath::Ordered,
                [&](uint8_t* slot) { LiveRecordWriter::WriteActivityStopped(slot, channelId, activityId, stopTime); });
}

bool TCPHostThread::PushFlow(uint64_t startTime, uint64_t endTime, uint16_t sourceChannelId, uint16_t targetChannelId,
                             uint8_t sourceDepth, uint8_t targetDepth)
{
    startTime = ClampToViewer(startTime);
    endTime = ClampToViewer(endTime);
    return Push(QueuePath::CallingThread,
                [&](uint8_t* slot) {
                    LiveRecordWriter::WriteFlow(slot, startTime, endTime, sourceChannelId, targetChannelId, sourceDepth,
                                                targetDepth);
                });
}

bool TCPHostThread::PushMarker(uint64_t time, std::string_view text)
{
    time = ClampToViewer(time);
    return Push(QueuePath::CallingThread, [&](uint8_t* slot) { LiveRecordWriter::WriteMarker(slot, time, text); });
}

// ---------------------------------------------------------------------------------------------------------------
// Replay

void TCPHostThread::BeginReplay(uint64_t time)
{
    m_replayTime.store(time, std::memory_order_relaxed);
    // No producer is inside a counter, channel or activity event now. Whatever is still queued belongs to the time
    // before this viewer (a marker or flow of a producer that saw the previous viewer) and is not sent.
    DiscardQueued(SIZE_MAX);
    m_dropRequested.store(false, std::memory_order_relaxed);
    m_viewerConnected.store(true, std::memory_order_release);
}

void TCPHostThread::VisitCounter(uint64_t time, const Counter& counter)
{
    PushFromReplay(QueuePath::CallingThread,
                   [&](uint8_t* slot) {
                       LiveRecordWriter::WriteCounterAdded(slot, counter.GetID(), int32_t(counter.GetColor()),
                                                           counter.GetName());
                   });
    PushFromReplay(QueuePath::CallingThread, [&](uint8_t* slot)
                   { LiveRecordWriter::WriteCounterValue(slot, counter.GetID(), time, counter.GetValue()); });
}

void TCPHostThread::VisitActivityChannel(uint64_t time, ActivityChannel& channel)
{
    PushFromReplay(
        QueuePath::CallingThread, [&](uint8_t* slot)
        { LiveRecordWriter::WriteActivityChannelAdded(slot, channel.GetID(), channel.GetColor(), channel.GetName()); });
    channel.VisitActivities(time, *this);
}

void TCPHostThread::VisitActivity(uint64_t time, const ActivityChannel& channel, const ActivityRecord& activity)
{
    // A replayed activity is shown as starting when the viewer connected.
    if(activity.recurringActivityId != -1)
    {
        PushFromReplay(QueuePath::Ordered,
                       [&](uint8_t* slot)
                       {
                           LiveRecordWriter::WriteRecurringActivityStarted(slot, channel.GetID(), activity.activityId,
                                                                           time, activity.recurringActivityId);
                       });
    }
    else
    {
        PushFromReplay(QueuePath::Ordered,
                       [&](uint8_t* slot)
                       {
                           LiveRecordWriter::WriteActivityStarted(slot, channel.GetID(), activity.activityId, time,
                                                                  activity.color, activity.name);
                       });
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Pool

uint8_t* TCPHostThread::PopFreeSlot()
{
    std::lock_guard<SpinFlag> poolLock(m_poolLock.flag);
    if(m_freeTop == 0)
    {
        return nullptr;
    }
    m_freeSlotCount.store(m_freeTop - 1, std::memory_order_relaxed);
    return m_freeSlots[--m_freeTop];
}

uint8_t* TCPHostThread::TakeSlot()
{
    uint8_t* slot = PopFreeSlot();
    if(slot != nullptr)
    {
        return slot;
    }
    // The viewer reads slower than the program emits: hold this thread back rather than lose the event, but not
    // beyond the stall limit, and not once the viewer is gone.
    const int64_t waitStart = ReadPerformanceCounter();
    for(;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPoolWaitMilliseconds));
        if(!m_viewerConnected.load(std::memory_order_acquire))
        {
            return nullptr;
        }
        slot = PopFreeSlot();
        if(slot != nullptr)
        {
            return slot;
        }
        if(ElapsedNanoseconds(waitStart) >= m_settings.stallLimitNanoseconds)
        {
            m_dropRequested.store(true, std::memory_order_release);
            return nullptr;
        }
    }
}

bool TCPHostThread::IsPoolSlot(const uint8_t* slot) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(slot);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(m_pool.get());
    return address >= begin && address < begin + kSlotCount * kSlotBytes;
}

void TCPHostThread::ReturnSlots(uint8_t* const* slots, size_t count)
{
    std::lock_guard<SpinFlag> poolLock(m_poolLock.flag);
    for(size_t i = 0; i < count; ++i)
    {
        if(IsPoolSlot(slots[i]))
        {
            m_freeSlots[m_freeTop++] = slots[i];
        }
        else
        {
            // A slot the replay borrowed from the heap.
            delete[] slots[i];
        }
    }
    m_freeSlotCount.store(m_freeTop, std::memory_order_relaxed);
}

void TCPHostThread::DiscardQueued(size_t limit)
{
    std::array<uint8_t*, 64> slots{};
    size_t discarded = 0;
    while(discarded < limit)
    {
        const size_t count = m_queue.try_dequeue_bulk(slots.data(), std::min(slots.size(), limit - discarded));
        if(count == 0)
        {
            break;
        }
        ReturnSlots(slots.data(), count);
        discarded += count;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Host thread

void TCPHostThread::Run()
{
    (void)SetCurrentOsThreadName("VtApi TCP host");
    Announce(m_hello.data(), m_helloLength);

    uint8_t** slots = m_batch.data();
    while(m_running.load(std::memory_order_acquire))
    {
        const size_t count = m_queue.try_dequeue_bulk(slots, m_batch.size());
        if(!m_viewer.IsValid())
        {
            ReturnSlots(slots, count);
            Poll();
        }
        else
        {
            if(count > 0)
            {
                SendBatch(slots, count);
            }
            ReturnSlots(slots, count);
            if(m_viewer.IsValid() && m_dropRequested.load(std::memory_order_acquire))
            {
                DropViewer();
            }
        }
        if(count > 0 && m_viewer.IsValid())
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

// The stop holds the instance's outputs lock, so no producer adds to the queue any more: what it holds are the
// last events before the stop (the final stops of a releasing program among them). A viewer that reads receives
// them all; one that does not holds the stop up for kDrainLimitMilliseconds at most.
void TCPHostThread::DrainToViewer()
{
    m_drainDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainLimitMilliseconds);
    m_draining = true;
    uint8_t** slots = m_batch.data();
    while(m_viewer.IsValid())
    {
        const size_t count = m_queue.try_dequeue_bulk(slots, m_batch.size());
        if(count == 0)
        {
            break;
        }
        SendBatch(slots, count);
        ReturnSlots(slots, count);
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
    if(m_running.load(std::memory_order_acquire) && m_queue.size_approx() == 0)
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
            return;
        }
        DiscardQueued(kRecordsDrainedPerFailedReplay);
        std::this_thread::yield();
    }
    // Stopping before the replay could run: the viewer never saw anything.
    DropViewer();
}

void TCPHostThread::SendBatch(uint8_t* const* slots, size_t count)
{
    // Declarations of recurring activities go first, so that every start in the batch names a known index.
    if(!SendRecurringEntries())
    {
        DropViewer();
        return;
    }
    size_t length = 0;
    for(size_t i = 0; i < count; ++i)
    {
        uint16_t recordLength = 0;
        std::memcpy(&recordLength, slots[i], sizeof(recordLength));
        std::memcpy(m_sendBuffer.data() + length, slots[i], recordLength);
        length += recordLength;
    }
    if(!SendToViewer(m_sendBuffer.data(), length))
    {
        DropViewer();
    }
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
    DiscardQueued(SIZE_MAX);
}

} // namespace orle
