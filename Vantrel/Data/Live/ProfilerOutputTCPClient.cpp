/*
 * Runs the live client's processing thread, which takes the bytes the read thread gathered, frames
 * them into records for the session store, updates the per-second statistics and rebuilds and
 * publishes the snapshot when the request changed, bytes arrived or the last build was incomplete.
 * Framing carries at most one partial record from one chunk to the next and stops for good at the
 * first malformed record. Create starts the thread only once the client is fully built. The
 * destructor shuts the socket down, stops the processing thread and drops the read thread, and
 * only then closes the descriptor. Status changes happen only from Connected, except for forced
 * stops and Disconnect.
 */
#include "Data/Live/ProfilerOutputTCPClient.h"

#include "Core/Logger.h"
#include "Core/ProcessTimeBase.h"
#include "Data/Live/LiveRecordDecoder.h"
#include "Data/Live/SocketTCP.h"
#include "Data/Live/TCPReadThread.h"
#include "Data/Store/ProfilerData.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace orle
{

namespace
{

// Display names of the statistics, in the order of the Statistic enum; the constructor builds
// m_statistics from them by index.
constexpr const char* kStatisticNames[ProfilerOutputTCPClient::kStatisticCount] = {
    "Activities per second", "KB/S in (Total)", "KB/S in (Counters)", "KB/S in (Activities)", "KB/S in (Markers)",
};

} // namespace

// ---- Framing ----

void ProfilerOutputTCPClient::Framing::Break(size_t length, int type)
{
    // Once broken, every later Process call returns false at once, and the kept bytes are released
    // because they can never be completed.
    m_broken = true;
    m_kept.clear();
    m_kept.shrink_to_fit();
    Logger::GetInstance().Log(LogLevel::ERRR,
                              FormatFunctionPrefix("orle::ProfilerOutputTCPClient::ProcessReceivedData"),
                              "Malformed record (length ", uint64_t(length), ", type ", int64_t(type),
                              "); the stream cannot be read any further.");
}

bool ProfilerOutputTCPClient::Framing::Process(const uint8_t* data, size_t size, PassCounts& counts)
{
    if(m_broken)
    {
        return false;
    }
    // Every received byte counts toward the total, including bytes of a record that later turns
    // out to be malformed.
    counts.bytesReceived += size;
    size_t offset = 0;

    // The record that straddles the previous chunk and this one: only its own bytes are copied.
    if(!m_kept.empty())
    {
        // The kept bytes may not yet hold the whole length field. The missing length bytes are
        // taken from this chunk, and if the chunk is too short for that, they stay kept and the
        // pass ends.
        if(m_kept.size() < LiveRecord::kLengthBytes)
        {
            const size_t take = std::min<size_t>(LiveRecord::kLengthBytes - m_kept.size(), size);
            m_kept.insert(m_kept.end(), data, data + take);
            offset += take;
            if(m_kept.size() < LiveRecord::kLengthBytes)
            {
                return true;
            }
        }
        const size_t length = LiveRecord::ReadLength(m_kept.data());
        if(!LiveRecord::IsPlausibleLength(length))
        {
            Break(length, -1);
            return false;
        }
        // Only the rest of this one record is taken, so the next record's bytes stay in data for
        // the loop below. Example: length 40, 10 bytes kept, a 100-byte chunk at offset 0: take =
        // min(30, 100) = 30, which leaves 70 bytes for the loop.
        const size_t take = std::min(length - m_kept.size(), size - offset);
        m_kept.insert(m_kept.end(), data + offset, data + offset + take);
        offset += take;
        if(m_kept.size() < length)
        {
            return true;
        }
        if(!Dispatch(m_kept.data(), length, counts))
        {
            return false;
        }
        // Clearing after dispatch means the loop starts with no straddling record.
        m_kept.clear();
    }

    // Records that lie whole in this chunk are decoded where they are.
    while(size - offset >= LiveRecord::kLengthBytes)
    {
        const size_t length = LiveRecord::ReadLength(data + offset);
        if(!LiveRecord::IsPlausibleLength(length))
        {
            // The type is the record's third byte. It is logged only when the chunk holds it, and
            // otherwise -1 is logged.
            Break(length, size - offset >= 3 ? int(data[offset + 2]) : -1);
            return false;
        }
        if(size - offset < length)
        {
            // A record whose tail is in a later chunk ends the loop, and its head is kept below.
            break;
        }
        if(!Dispatch(data + offset, length, counts))
        {
            return false;
        }
        offset += length;
    }
    // Keeps the leftover bytes, which are less than one record and may be only part of a length
    // field. An empty leftover clears the kept bytes.
    m_kept.assign(data + offset, data + size);
    return true;
}

bool ProfilerOutputTCPClient::Framing::Dispatch(const uint8_t* record, size_t length, PassCounts& counts)
{
    // The type byte is read before decoding so that Break can log it when decoding fails.
    const uint8_t type = record[2];
    if(!LiveRecordDecoder::Decode(record, length, m_store))
    {
        Break(length, type);
        return false;
    }
    // The byte statistics count only the body. Example: a 12-byte counter record adds 10 to
    // counterBytes.
    const uint64_t bodyBytes = length - LiveRecord::kLengthBytes;
    switch(type)
    {
        case LiveRecord::kCounterValue:
            counts.counterBytes += bodyBytes;
            break;
        case LiveRecord::kRecurringActivityStarted:
        case LiveRecord::kActivityStarted:
            counts.activityBytes += bodyBytes;
            ++counts.activitiesStarted;
            break;
        case LiveRecord::kActivityStopped:
            counts.activityBytes += bodyBytes;
            ++counts.activitiesStopped;
            break;
        case LiveRecord::kMarker:
        case LiveRecord::kFlow:
            counts.markerBytes += bodyBytes;
            break;
        // Other decodable types belong to no category; they are still counted in bytesReceived.
        default:
            break;
    }
    return true;
}

// ---- Statistics ----

int64_t ProfilerOutputTCPClient::StatisticWindow::Add(int64_t nowNs, int64_t count)
{
    m_entries.emplace_back(nowNs, count);
    m_sum += count;
    // Drops from the front while the oldest pair is more than one second older than nowNs; a pair
    // exactly one second old stays. Example: pairs at 0 s and 0.5 s, then an add at 1.2 s drops
    // the first pair, so the sum is the 0.5 s count plus the new count.
    while(!m_entries.empty() && m_entries.front().first < nowNs - 1'000'000'000)
    {
        m_sum -= m_entries.front().second;
        m_entries.pop_front();
    }
    return m_sum;
}

// ---- Client ----

std::unique_ptr<ProfilerOutputTCPClient> ProfilerOutputTCPClient::Create(ProfilerData& store,
                                                                         const HostAddress& address,
                                                                         uint64_t diskFloorBytes,
                                                                         TransferManager* transfers)
{
    std::unique_ptr<SocketTCP> socket = SocketTCP::CreateClientSocket(address);
    if(socket == nullptr)
    {
        // The socket layer has already logged the failure, and neither a client nor a thread
        // exists.
        return nullptr;
    }
    std::unique_ptr<ProfilerOutputTCPClient> client(
        new ProfilerOutputTCPClient(store, address, std::move(socket), diskFloorBytes, transfers));
    // Started only now that the object is whole, because Run uses every member.
    client->Start();
    return client;
}

ProfilerOutputTCPClient::ProfilerOutputTCPClient(ProfilerData& store, const HostAddress& address,
                                                 std::unique_ptr<SocketTCP> socket, uint64_t diskFloorBytes,
                                                 TransferManager* transfers)
    : Thread("TCP Data Processor")
    , m_store(store)
    , m_transfers(transfers)
    , m_address(address)
    , m_diskFloorBytes(diskFloorBytes)
    , m_socket(std::move(socket))
    , m_framing(store)
    , m_statistics{InstrumentationSlot(kStatisticNames[0]), InstrumentationSlot(kStatisticNames[1]),
                   InstrumentationSlot(kStatisticNames[2]), InstrumentationSlot(kStatisticNames[3]),
                   InstrumentationSlot(kStatisticNames[4])}
{
    // The read thread gets the processing thread's wake event, so received data and the end of the
    // connection wake Run.
    m_readThread = std::make_unique<TCPReadThread>(*m_socket, GetWakeEvent());
}

ProfilerOutputTCPClient::~ProfilerOutputTCPClient()
{
    // The shutdown wakes the read thread; the processing thread, which takes the read thread's data, ends before the
    // read thread goes, and the descriptor is closed only once both have ended.
    m_socket->Shutdown();
    (void)StopAndWait(kNoTimeout);
    // The read thread goes only after StopAndWait, because Run uses m_readThread until it returns.
    m_readThread.reset();
    m_socket->Close();
}

void ProfilerOutputTCPClient::SetRequest(const DataRequest& request)
{
    ScopedRecursiveLock hold(&m_clientLock);
    // Only a request that differs sets m_requestChanged and wakes the thread, which rebuilds the
    // snapshot on its next pass. An equal request is still stored as the caller's latest copy.
    if(!(request == m_request))
    {
        m_request = request;
        m_requestChanged.store(true);
        GetWakeEvent().Set();
        return;
    }
    m_request = request;
}

std::string ProfilerOutputTCPClient::GetStatusText()
{
    ScopedRecursiveLock hold(&m_clientLock);
    return m_statusText;
}

ProfilerDataReader ProfilerOutputTCPClient::GetReader()
{
    ScopedRecursiveLock hold(&m_clientLock);
    return m_reader;
}

DataServerStatus ProfilerOutputTCPClient::Disconnect()
{
    // An exchange rather than a compare: the user's disconnect replaces any earlier status, such
    // as NetworkError, and reports that earlier status to the caller.
    const int32_t previous = m_status.exchange(int32_t(DataServerStatus::ProfilingStopped));
    m_socket->Shutdown();
    return DataServerStatus(previous);
}

void ProfilerOutputTCPClient::StopCapture(DataServerStatus newStatus, bool force)
{
    // Forced stops (disk floor, failed store) overwrite any status. Other stops change it only
    // from Connected, so an earlier reason such as a user's disconnect is kept.
    if(force)
    {
        m_status.store(int32_t(newStatus));
    }
    else
    {
        int32_t expected = int32_t(DataServerStatus::Connected);
        m_status.compare_exchange_strong(expected, int32_t(newStatus));
    }
    // From here on, Run decodes no more bytes and skips the store and disk checks. The shutdown
    // wakes the read thread, which then records the end.
    m_captureStopped = true;
    m_socket->Shutdown();
}

void ProfilerOutputTCPClient::UpdateStatistics(const PassCounts& counts)
{
    // All five windows share one timestamp. Counts are added on every pass, even zero counts, so
    // old counts age out while no bytes arrive. Activities per second counts stopped activities.
    const int64_t now = ProcessTimeBase::NowNanoseconds();
    const int64_t values[kStatisticCount] = {int64_t(counts.activitiesStopped), int64_t(counts.bytesReceived),
                                             int64_t(counts.counterBytes), int64_t(counts.activityBytes),
                                             int64_t(counts.markerBytes)};
    for(size_t index = 0; index < kStatisticCount; ++index)
    {
        m_statistics[index].SetValue(m_windows[index].Add(now, values[index]));
    }
    m_totalStopped.fetch_add(counts.activitiesStopped);
    m_totalStarted.fetch_add(counts.activitiesStarted);
    m_totalBytes.fetch_add(counts.bytesReceived);
}

void ProfilerOutputTCPClient::CloseRunningActivities()
{
    // Every activity still running is stopped at the latest time in the store. The stops are
    // collected first and applied after the walk, so the store does not change while its channels
    // are being walked.
    const int64_t latest = m_store.GetLatestTime();
    std::vector<std::pair<uint16_t, uint64_t>> toStop;
    for(const auto& [channelId, state] : m_store.GetChannels())
    {
        // Innermost first.
        for(auto running = state.running.rbegin(); running != state.running.rend(); ++running)
        {
            toStop.emplace_back(channelId, running->activityId);
        }
    }
    for(const auto& [channelId, activityId] : toStop)
    {
        m_store.StopActivity(channelId, activityId, latest);
    }
}

void ProfilerOutputTCPClient::Run()
{
    // An incomplete snapshot (upload budget spent) is built again at once, without waiting for new bytes.
    bool incomplete = false;
    while(!IsStopRequested())
    {
        PassCounts counts;
        // Read before the take: the read thread appends its last bytes before it records the end, so once the end
        // is seen here, this take holds everything and no stop can arrive after the running activities are closed.
        const bool connectionEnded = m_readThread->HasEnded();
        m_readThread->TakeReceivedData(m_framingBuffer);
        const bool bytesArrived = !m_framingBuffer.empty();
        // After a stop, bytes still taken from the read thread are dropped without being decoded.
        if(bytesArrived && !m_captureStopped)
        {
            if(!m_framing.Process(m_framingBuffer.data(), m_framingBuffer.size(), counts))
            {
                // A malformed record sets NetworkError only if nothing else had already ended the
                // capture.
                StopCapture(DataServerStatus::NetworkError, false);
            }
        }
        UpdateStatistics(counts);

        // m_captureStopped keeps this branch from repeating on later passes. The status text lets
        // a caller tell this DiskFull apart from a full drive.
        if(m_store.IsFailed() && !m_captureStopped)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::ProfilerOutputTCPClient::Run"),
                                      kStoreFailedText);
            {
                ScopedRecursiveLock hold(&m_clientLock);
                m_statusText = kStoreFailedText;
            }
            StopCapture(DataServerStatus::DiskFull, true);
        }

        // m_requestChanged starts true, so the first pass always builds a snapshot.
        if(m_requestChanged.exchange(false) || bytesArrived || incomplete)
        {
            DataRequest request;
            {
                ScopedRecursiveLock hold(&m_clientLock);
                request = m_request;
            }
            // The build runs outside the client lock, so GetReader and SetRequest are not held up
            // by it; only publishing the snapshot below takes the lock.
            ProfilerDataReader reader = m_store.UpdateReader(request, m_transfers);
            incomplete = reader.IsIncomplete();
            // The disk floor is checked after each build, and only while the capture is running.
            if(!m_captureStopped && m_store.GetFolder().GetDriveAvailableSpace() < m_diskFloorBytes.load())
            {
                Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::ProfilerOutputTCPClient::Run"),
                                          "Less than ", m_diskFloorBytes.load(),
                                          " bytes free on the session drive; capture stopped.");
                StopCapture(DataServerStatus::DiskFull, true);
            }
            ScopedRecursiveLock hold(&m_clientLock);
            m_reader = std::move(reader);
        }

        // The end is handled once: m_endDone prevents a second close of the activities, and
        // m_endHandled stays set (manual reset) so that every WaitUntilEnded caller is released.
        if(connectionEnded && !m_endDone)
        {
            const int32_t readStatus = m_readThread->GetReadStatus();
            // A peer close is reported as ApplicationUnavailable and a read error as NetworkError.
            // The status changes only if it is still Connected, so an earlier stop reason or a
            // user's disconnect stays.
            const DataServerStatus ended = readStatus == int32_t(SocketTCP::ReadStatus::Closed)
                                               ? DataServerStatus::ApplicationUnavailable
                                               : DataServerStatus::NetworkError;
            int32_t expected = int32_t(DataServerStatus::Connected);
            m_status.compare_exchange_strong(expected, int32_t(ended));
            CloseRunningActivities();
            m_endDone = true;
            m_endHandled.Set();
        }
        // While the snapshot is incomplete, the loop runs again without waiting; otherwise it
        // sleeps until the wake event is set.
        if(!incomplete)
        {
            GetWakeEvent().Wait();
        }
    }
}

} // namespace orle
