#pragma once

#include "Core/RecursiveLock.h"
#include "Core/Thread.h"
#include "Core/WaitableEvent.h"
#include "Data/Live/HostAddress.h"
#include "Data/Live/InstrumentationSlot.h"
#include "Data/Store/DataRequest.h"
#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/ProfilerDataServer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace orle
{

class ProfilerData;
class SocketTCP;
class TCPReadThread;
class TransferManager;

// The viewer's data server for a live session: connects to an instrumented program's TCP output, frames its record
// stream into the session store and serves the views' data requests from that store while the stream runs and
// after it has ended.
//
// Owns the connected socket, the read thread (TCPReadThread, which only moves bytes into a buffer), the framing
// state, the current request, the published snapshot and the five receive statistics. Points to the session store,
// which the application creates before the client and destroys after it. Two threads: the read thread, and this
// object's own processing thread "TCP Data Processor", the store's one writer, which frames and dispatches records,
// builds and publishes snapshots, keeps the statistics, watches the disk floor and reports the status. SetRequest,
// GetReader, GetStatus and the statistics may be called from any thread; Disconnect from the GUI thread.
//
// Ending a session never closes the descriptor from another thread: the user's disconnect, the disk floor, a
// failed store and a malformed record only shut the socket down, which wakes the read thread; it records the end
// and wakes the processing thread, which closes every activity still running at the latest time seen. The
// descriptor is closed by the destructor after the read thread has ended. Snapshots carry the GPU upload of the
// requested activities (the store's UpdateReader) through the engine's transfer manager, when one is given; an
// incomplete snapshot (upload budget spent) makes the processing thread build again at once.
class ProfilerOutputTCPClient : public ProfilerDataServer, public Thread
{
public:
    enum Statistic : size_t
    {
        kActivitiesPerSecond = 0,
        kBytesInTotal,
        kBytesInCounters,
        kBytesInActivities,
        kBytesInMarkers,
        kStatisticCount,
    };

    static constexpr uint64_t kDefaultDiskFloorBytes = 1ull << 30;

    // What one pass dispatched: activities stopped and started, bytes received, and the bytes (each record's length
    // less its two length bytes) of counter values, of activity starts and stops, and of markers and flows.
    struct PassCounts
    {
        uint64_t activitiesStopped = 0;
        uint64_t activitiesStarted = 0;
        uint64_t bytesReceived = 0;
        uint64_t counterBytes = 0;
        uint64_t activityBytes = 0;
        uint64_t markerBytes = 0;
    };

    // Frames received chunks into records (LiveRecord) and has LiveRecordDecoder hand each to the store's writer for
    // its type. A record split between two chunks is assembled in the kept bytes (at most one record, at most
    // LiveRecord::kMaxRecordBytes); the records that lie whole in a chunk are decoded in place. A malformed record
    // (length below 3 or above LiveRecord::kMaxRecordBytes, below its type's fixed part, or of an unknown type)
    // cannot be skipped, because the stream has no other record boundary: it is logged, nothing is dispatched from
    // then on and Process returns false. Processing thread only.
    class Framing
    {
    public:
        explicit Framing(ProfilerData& store)
            : m_store(store)
        {
        }

        // Frames size bytes after the kept ones and adds to counts. False once the stream is broken.
        [[nodiscard]] bool Process(const uint8_t* data, size_t size, PassCounts& counts);

        [[nodiscard]] bool IsBroken() const { return m_broken; }
        [[nodiscard]] size_t GetKeptByteCount() const { return m_kept.size(); }

    private:
        // Decodes one whole record (length field included) into a store call and counts it. False when it is
        // malformed.
        [[nodiscard]] bool Dispatch(const uint8_t* record, size_t length, PassCounts& counts);
        void Break(size_t length, int type);

        ProfilerData& m_store; // not owned
        std::vector<uint8_t> m_kept;
        bool m_broken = false;
    };

    // The sum of the counts of the last second: pairs older than now less one second are dropped as new ones come.
    class StatisticWindow
    {
    public:
        // Adds (now, count) and returns the sum of the counts not older than one second.
        int64_t Add(int64_t nowNs, int64_t count);

    private:
        std::deque<std::pair<int64_t, int64_t>> m_entries;
        int64_t m_sum = 0;
    };

    // Connects to the program at address and starts reading. Null, creating nothing, when the connection cannot
    // be made (the socket layer logs why). diskFloorBytes: capture stops when the session drive has less free.
    // transfers (not owned, outliving the client) uploads the snapshots' activities; null builds them without GPU
    // data.
    [[nodiscard]] static std::unique_ptr<ProfilerOutputTCPClient>
    Create(ProfilerData& store, const HostAddress& address, uint64_t diskFloorBytes = kDefaultDiskFloorBytes,
           TransferManager* transfers = nullptr);

    ~ProfilerOutputTCPClient() override;

    // Stores the views' request; wakes the processing thread when it differs from the current one.
    void SetRequest(const DataRequest& request) override;
    // A copy of the newest published snapshot.
    [[nodiscard]] ProfilerDataReader GetReader() override;
    // Connected until the connection ends; the live client never reports ConnectionFailed.
    [[nodiscard]] DataServerStatus GetStatus() override { return DataServerStatus(m_status.load()); }
    // Empty, but for a capture the session store stopped (a file that could not be created, mapped or grown): then
    // kStoreFailedText, so that the status DiskFull is not taken for a full disk.
    [[nodiscard]] std::string GetStatusText() override;

    static constexpr const char* kStoreFailedText = "The session store failed; capture stopped.";

    // The user's disconnect: ProfilingStopped whatever the status was, and the socket is shut down. Returns the
    // previous status.
    DataServerStatus Disconnect();

    [[nodiscard]] const InstrumentationSlot& GetStatistic(Statistic statistic) const { return m_statistics[statistic]; }
    // Totals since the connection was made, for tests and the benchmark; read after WaitUntilEnded or from the
    // processing thread's point of view only approximately.
    [[nodiscard]] uint64_t GetTotalActivitiesStopped() const { return m_totalStopped.load(); }
    [[nodiscard]] uint64_t GetTotalActivitiesStarted() const { return m_totalStarted.load(); }
    [[nodiscard]] uint64_t GetTotalBytesReceived() const { return m_totalBytes.load(); }
    [[nodiscard]] const HostAddress& GetServerAddress() const { return m_address; }

    // Changes the free-space floor of the session drive; checked after the next snapshot build. Any thread.
    void SetDiskSpaceFloor(uint64_t bytes) { m_diskFloorBytes.store(bytes); }

    // Waits until the processing thread has handled the end of the connection (status set, running activities
    // closed). False when the time ran out.
    [[nodiscard]] bool WaitUntilEnded(uint32_t timeoutMs) { return m_endHandled.WaitFor(timeoutMs); }

protected:
    void Run() override;

private:
    ProfilerOutputTCPClient(ProfilerData& store, const HostAddress& address, std::unique_ptr<SocketTCP> socket,
                            uint64_t diskFloorBytes, TransferManager* transfers);

    // Stops capture: status from 0 to newStatus (or any to newStatus when force), and the socket shut down.
    void StopCapture(DataServerStatus newStatus, bool force);
    void UpdateStatistics(const PassCounts& counts);
    void CloseRunningActivities();

    ProfilerData& m_store;        // not owned
    TransferManager* m_transfers; // not owned, may be null
    const HostAddress m_address;
    std::atomic<uint64_t> m_diskFloorBytes;
    RecursiveLock m_clientLock{"orle::ProfilerOutputTCPClient"};
    std::atomic<bool> m_requestChanged{true};
    DataRequest m_request;
    ProfilerDataReader m_reader;
    std::string m_statusText; // under m_clientLock
    std::atomic<int32_t> m_status{int32_t(DataServerStatus::Connected)};
    std::unique_ptr<SocketTCP> m_socket;
    std::unique_ptr<TCPReadThread> m_readThread;
    Framing m_framing;
    std::vector<uint8_t> m_framingBuffer;
    bool m_captureStopped = false;
    bool m_endDone = false;
    WaitableEvent m_endHandled{EventReset::Manual};
    std::array<InstrumentationSlot, kStatisticCount> m_statistics;
    std::array<StatisticWindow, kStatisticCount> m_windows;
    std::atomic<uint64_t> m_totalStopped{0};
    std::atomic<uint64_t> m_totalStarted{0};
    std::atomic<uint64_t> m_totalBytes{0};
};

} // namespace orle
