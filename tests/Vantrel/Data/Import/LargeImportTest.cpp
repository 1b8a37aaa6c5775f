// Imports at the sizes profilers meet: many threads over minutes, every counter id in use, and a store that fails
// part-way. Every event must be kept, or the load must fail and say why.

#include "Data/Import/ChromeTraceImporter.h"
#include "Data/Import/ProfilerOutputCTraceClient.h"
#include "Data/Store/ProfilerData.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace orle::data_test
{
namespace
{

// The deadline only catches a load that never ends: on a busy machine the 65,535 counter files alone take minutes.
bool WaitForLoad(ProfilerDataServer& server)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    while(server.GetStatus() == DataServerStatus::FileReadingInProgress)
    {
        if(std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Writes a trace of the events one callback call at a time (each call returns one event's JSON, or an empty text
// when there are no more).
void WriteTrace(const std::string& path, const std::function<std::string(size_t)>& event)
{
    std::ofstream file(path);
    file << "{\"traceEvents\":[\n";
    for(size_t index = 0;; ++index)
    {
        const std::string text = event(index);
        if(text.empty())
        {
            break;
        }
        file << (index == 0 ? "" : ",\n") << text;
    }
    file << "\n]}\n";
}

// The record count a file's header gives, clamped to what the file holds; read with plain reads, so that counting
// tens of thousands of files costs no mappings.
template <typename Record>
uint64_t CountRecords(const File& path)
{
    std::ifstream file(path.GetPath(), std::ios::binary | std::ios::ate);
    const int64_t size = int64_t(file.tellg());
    uint64_t count = 0;
    file.seekg(8);
    file.read(reinterpret_cast<char*>(&count), sizeof(count));
    if(!file || size < int64_t(Record::kHeaderSize))
    {
        return 0;
    }
    return std::min<uint64_t>(count, (uint64_t(size) - Record::kHeaderSize) / sizeof(Record));
}

// The records of every activity and counter file of the store's segments.
std::pair<uint64_t, uint64_t> CountActivitiesAndCounterValues(ProfilerData& store)
{
    uint64_t activities = 0;
    uint64_t values = 0;
    const auto count = [&](ProfilerData::Segment& segment)
    {
        for(ProfilerData::Segment::ChannelFiles& channel : segment.GetChannelFiles())
        {
            activities += CountRecords<RecurringActivityRecord>(channel.recurring.GetPath()) +
                          CountRecords<NamedActivityRecord>(channel.named.GetPath());
        }
        for(ProfilerData::Segment::CounterFile& counter : segment.GetCounterFiles())
        {
            values += CountRecords<CounterValueRecord>(counter.file.GetPath());
        }
    };
    count(*store.GetGlobalSegment());
    for(const std::unique_ptr<ProfilerData::Segment>& segment : store.GetSegments())
    {
        count(*segment);
    }
    return {activities, values};
}

class LargeImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = ProfilerData::Create(File(m_folder / "session/"));
        ASSERT_NE(m_store, nullptr);
    }

    // Imports the trace at path into the store; the load's status.
    DataServerStatus Import(const std::string& path)
    {
        std::unique_ptr<ProfilerOutputCTraceClient> server =
            ProfilerOutputCTraceClient::Create(nullptr, *m_store, File(path));
        EXPECT_TRUE(WaitForLoad(*server));
        const DataServerStatus status = server->GetStatus();
        m_statusText = server->GetStatusText();
        return status;
    }

    TemporaryFolder m_folder;
    std::unique_ptr<ProfilerData> m_store;
    std::string m_statusText;
};

TEST_F(LargeImportTest, SixtyThreadsOverFiveMinutesKeepEveryActivity)
{
    constexpr size_t kThreads = 60;
    constexpr size_t kSeconds = 300;
    WriteTrace(m_folder / "threads.json",
               [](size_t index) -> std::string
               {
                   if(index >= kThreads * kSeconds)
                   {
                       return {};
                   }
                   const size_t thread = index % kThreads + 1;
                   const size_t second = index / kThreads;
                   return R"({"ph":"X","pid":1,"tid":)" + std::to_string(thread) + R"(,"ts":)" +
                          std::to_string(second * 1'000'000 + 100) + R"(,"dur":50,"name":"Step"})";
               });
    ASSERT_EQ(Import(m_folder / "threads.json"), DataServerStatus::FileLoaded);
    EXPECT_FALSE(m_store->IsFailed());
    EXPECT_EQ(m_store->GetChannels().size(), kThreads);
    EXPECT_EQ(CountActivitiesAndCounterValues(*m_store), std::make_pair(uint64_t(kThreads * kSeconds), uint64_t(0)));
}

TEST_F(LargeImportTest, EveryCounterIdInUseKeepsEveryValue)
{
    constexpr size_t kCounters = ChromeTraceImporter::kMaxCounters;
    WriteTrace(m_folder / "counters.json",
               [](size_t index) -> std::string
               {
                   if(index >= kCounters)
                   {
                       return {};
                   }
                   return R"({"ph":"C","pid":1,"ts":)" + std::to_string(1000 + index % 1000) + R"(,"name":"c)" +
                          std::to_string(index) + R"(","args":{"value":)" + std::to_string(index) + "}}";
               });
    ASSERT_EQ(Import(m_folder / "counters.json"), DataServerStatus::FileLoaded);
    EXPECT_FALSE(m_store->IsFailed());
    EXPECT_EQ(CountActivitiesAndCounterValues(*m_store), std::make_pair(uint64_t(0), uint64_t(kCounters)));
}

TEST_F(LargeImportTest, AnImportIntoAStoreThatFailsEndsAsFailedAndSaysWhy)
{
    // The second second needs a new "Markers.bin" of 8192 bytes, past the limit, as on a full disk.
    WriteTrace(m_folder / "trace.json",
               [](size_t index) -> std::string
               {
                   if(index >= 4)
                   {
                       return {};
                   }
                   return R"({"ph":"X","pid":1,"tid":1,"ts":)" + std::to_string(index * 600'000 + 10) +
                          R"(,"dur":5,"name":"Step"})";
               });
    LogRecorder log;
    DataServerStatus status = DataServerStatus::FileLoaded;
    {
        const FileSizeLimit limit(4096);
        status = Import(m_folder / "trace.json");
    }
    EXPECT_TRUE(m_store->IsFailed());
    EXPECT_EQ(status, DataServerStatus::FileReadingFailed);
    EXPECT_EQ(m_statusText, ChromeTraceImporter::kStoreFailedStatus);
    EXPECT_TRUE(HasLine(log, "ERRR", ChromeTraceImporter::kStoreFailedMessage));
}

} // namespace
} // namespace orle::data_test
