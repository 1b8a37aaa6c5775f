#pragma once

#include "Data/Store/ProfilerDataReader.h"
#include "Data/Store/ProfilerDataServer.h"
#include "State/Action.h"
#include "State/AsyncUpdateTrigger.h"
#include "State/ViewerClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orle
{

// Puts snapshots into the states that the store builds only with a GPU upload.
struct ProfilerDataReaderTestAccess
{
    static void MarkIncomplete(ProfilerDataReader& reader) { reader.m_incomplete = true; }
};

} // namespace orle

namespace orle::state_test
{

// A data server whose status, source name and reader the test sets, and which records every request it is handed.
// Thread-safe, as a running controller calls it on its own thread.
class FakeDataServer final : public ProfilerDataServer
{
public:
    explicit FakeDataServer(DataServerStatus status = DataServerStatus::Connected)
        : m_status(status)
    {
    }

    void SetRequest(const DataRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }

    [[nodiscard]] ProfilerDataReader GetReader() override
    {
        std::lock_guard lock(m_mutex);
        return m_reader;
    }

    [[nodiscard]] DataServerStatus GetStatus() override
    {
        std::lock_guard lock(m_mutex);
        return m_status;
    }

    [[nodiscard]] std::string GetSourceName() override
    {
        std::lock_guard lock(m_mutex);
        return m_sourceName;
    }

    void SetStatus(DataServerStatus status)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
    }

    void SetSourceName(std::string name)
    {
        std::lock_guard lock(m_mutex);
        m_sourceName = std::move(name);
    }

    void SetReader(ProfilerDataReader reader)
    {
        std::lock_guard lock(m_mutex);
        m_reader = std::move(reader);
    }

    [[nodiscard]] std::vector<DataRequest> GetRequests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    DataServerStatus m_status;
    std::string m_sourceName;
    ProfilerDataReader m_reader;
    std::vector<DataRequest> m_requests;
};

// An action that runs the test's function on the controller's thread.
class TestAction final : public Action
{
public:
    using Function = std::function<bool(StateSnapshot&)>;

    explicit TestAction(Function function)
        : m_function(std::move(function))
    {
    }

    [[nodiscard]] static std::unique_ptr<Action> Make(Function function)
    {
        return std::make_unique<TestAction>(std::move(function));
    }

    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override { return m_function(snapshot); }

private:
    Function m_function;
};

// Counts the GUI refreshes the controller asks for.
class CountingTrigger final : public AsyncUpdateTrigger
{
public:
    void TriggerAsyncUpdate() override { m_count.fetch_add(1); }

    [[nodiscard]] int GetCount() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
};

// Fixes the viewer's clock for its lifetime at a time the test moves.
class ScopedViewerClock
{
public:
    explicit ScopedViewerClock(int64_t now)
    {
        s_now.store(now);
        ViewerClock::Set([] { return s_now.load(); });
    }
    ~ScopedViewerClock() { ViewerClock::Set(nullptr); }

    ScopedViewerClock(const ScopedViewerClock&) = delete;
    ScopedViewerClock& operator=(const ScopedViewerClock&) = delete;

    void Set(int64_t now) { s_now.store(now); }

private:
    inline static std::atomic<int64_t> s_now{0};
};

} // namespace orle::state_test
