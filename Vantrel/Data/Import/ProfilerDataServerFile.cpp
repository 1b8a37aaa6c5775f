/*
 * Runs the file server's thread. Run loads the file once through the derived Load and publishes
 * the outcome for GetStatus. It then loops, building a snapshot for the newest request each time
 * the wake event is set, or at once while the last snapshot was incomplete. SetRequest and
 * GetReader exchange the request and the snapshot with the state controller under m_lock, while
 * builds run outside it. m_loadAttempted is stored with release only after m_loaded and m_fileTime
 * are written.
 */
#include "Data/Import/ProfilerDataServerFile.h"

#include "Core/Logger.h"
#include "Data/Store/ProfilerData.h"

#include <cstdlib>
#include <utility>

namespace orle
{

ProfilerDataServerFile::ProfilerDataServerFile(TransferManager* transfers, ProfilerData& store, File path)
    : Thread(String("File data server"))
    , m_transfers(transfers)
    , m_store(store)
    , m_path(std::move(path))
{
}

ProfilerDataServerFile::~ProfilerDataServerFile()
{
    StopServer();
}

void ProfilerDataServerFile::StartServer()
{
    Start();
}

void ProfilerDataServerFile::StopServer()
{
    if(!StopAndWait(kNoTimeout))
    {
        StopOrTerminate(0);
    }
}

void ProfilerDataServerFile::SetRequest(const DataRequest& request)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if(request == m_request)
    {
        return;
    }
    m_request = request;
    // Set under the lock after the request was stored, so the loop cannot miss it.
    GetWakeEvent().Set();
}

ProfilerDataReader ProfilerDataServerFile::GetReader()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_reader;
}

DataServerStatus ProfilerDataServerFile::GetStatus()
{
    // The acquire pairs with the release store in Run, so once this reads true, m_loaded and
    // m_fileTime are visible as Run wrote them; that is why the relaxed load below is enough.
    if(!m_loadAttempted.load(std::memory_order_acquire))
    {
        return DataServerStatus::FileReadingInProgress;
    }
    if(!m_loaded.load(std::memory_order_relaxed))
    {
        return DataServerStatus::FileReadingFailed;
    }
    const std::optional<DateTime> now = m_path.GetModificationTime();
    if(!now)
    {
        // With no readable time now, the data counts as loaded only if no time could be read at
        // load either.
        return m_fileTime == DateTime() ? DataServerStatus::FileLoaded : DataServerStatus::FileChanged;
    }
    // llabs counts moves in both directions: 1500 ms apart stays loaded, 2500 ms earlier or later
    // reports changed.
    return std::llabs(m_fileTime.MillisecondsTo(*now)) > kChangeMilliseconds ? DataServerStatus::FileChanged
                                                                             : DataServerStatus::FileLoaded;
}

ProfilerDataReader ProfilerDataServerFile::BuildSnapshot(ProfilerData& store, const DataRequest& request)
{
    return store.UpdateReader(request, m_transfers);
}

void ProfilerDataServerFile::Run()
{
    if(IsStopRequested())
    {
        // A stop before the load still marks the attempt, so GetStatus reports failure instead of
        // staying in progress.
        m_loadAttempted.store(true, std::memory_order_release);
        return;
    }
    const bool loaded = Load(m_store, m_path);
    if(loaded)
    {
        m_fileTime = m_path.GetModificationTime().value_or(DateTime());
        m_loaded.store(true, std::memory_order_relaxed);
    }
    m_loadAttempted.store(true, std::memory_order_release);
    if(!loaded)
    {
        return;
    }
    bool incomplete = false;
    while(!IsStopRequested())
    {
        // After an incomplete snapshot the wait is skipped, so the upload continues without a new
        // request.
        if(!incomplete)
        {
            GetWakeEvent().Wait();
        }
        if(IsStopRequested())
        {
            return;
        }
        DataRequest request;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Only the copy is taken under the lock; the build runs unlocked, so SetRequest and
            // GetReader never wait for it.
            request = m_request;
        }
        ProfilerDataReader reader = BuildSnapshot(m_store, request);
        incomplete = reader.IsIncomplete();
        std::lock_guard<std::mutex> guard(m_lock);
        m_reader = std::move(reader);
    }
}

} // namespace orle
