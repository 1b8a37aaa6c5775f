/*
 * Tests the sampling server as the host reaches it, through the instance's backend interface,
 * against a freshly started target child. Each test starts the child, takes one process listing so
 * the server knows the child's pid, and sends a JSON start request. It then either reads the TCP
 * stream with TestViewer and decodes the records into a StreamView, or polls GetSession for counts
 * and state. TearDown stops any session still running.
 */
#include "Instance/Instance.h"
#include "LiveTestPeers.h"
#include "Protocol/LiveRecord.h"
#include "SamplerChild.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using test::SamplerChild;
using test::TestViewer;
using test::WireRecord;

// Short names for the record types the tests look for.
constexpr uint8_t kCounterAdded = LiveRecord::kCounterAdded;
constexpr uint8_t kCounterValue = LiveRecord::kCounterValue;
constexpr uint8_t kChannelAdded = LiveRecord::kActivityChannelAdded;
constexpr uint8_t kRecurringDeclared = LiveRecord::kRecurringActivityDeclared;
constexpr uint8_t kRecurringStarted = LiveRecord::kRecurringActivityStarted;
constexpr uint8_t kActivityStopped = LiveRecord::kActivityStopped;

// One start call's result: the HTTP-like status, the text the server wrote back into the request
// buffer, and the TCP port it reported.
struct StartResult
{
    uint16_t status = 0;
    std::string text;
    uint16_t port = 0;
};

// What a stream said about the sampled threads, decoded from the wire records.
struct StreamView
{
    // Builds name-to-index maps in one pass over the records; if a name is declared twice, the
    // later record's index wins because map assignment overwrites.
    explicit StreamView(const std::vector<WireRecord>& records)
    {
        for(const WireRecord& record : records)
        {
            if(record.type == kRecurringDeclared)
            {
                // Recurring declarations carry the function name and its recurringIndex; channel
                // and counter additions carry a name and an id.
                functions[record.text] = record.recurringIndex;
            }
            else if(record.type == kChannelAdded)
            {
                channels[record.text] = record.id;
            }
            else if(record.type == kCounterAdded)
            {
                counters[record.text] = record.id;
            }
        }
    }

    // Returns nullopt for a name not yet declared, so ReadUntil predicates can test for it as a
    // bool before the record has arrived.
    [[nodiscard]] std::optional<uint16_t> Channel(const std::string& name) const
    {
        const auto found = channels.find(name);
        return found != channels.end() ? std::optional<uint16_t>(found->second) : std::nullopt;
    }

    [[nodiscard]] std::optional<uint32_t> Function(const std::string& name) const
    {
        const auto found = functions.find(name);
        return found != functions.end() ? std::optional<uint32_t>(found->second) : std::nullopt;
    }

    std::map<std::string, uint32_t> functions;
    std::map<std::string, uint16_t> channels;
    std::map<std::string, uint16_t> counters;
};

// Matches type and id together, because channel ids and counter ids share the same id field and
// only the type tells which one is meant.
size_t CountRecords(const std::vector<WireRecord>& records, uint8_t type, uint16_t id)
{
    return size_t(std::count_if(records.begin(), records.end(),
                                [&](const WireRecord& record) { return record.type == type && record.id == id; }));
}

// The sampling server reached as the host reaches it: through the instance's backend interface. Sessions sample a
// child whose workers spin in SamplerTargetOuter -> SamplerTargetMiddle -> SamplerTargetInner.
class SamplingLiveTest : public ::testing::Test
{
protected:
    // Starts the target with the given worker count and mode, then fetches the server from the
    // instance.
    void StartChild(int workers, const char* mode = nullptr)
    {
        m_child = SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, workers, mode);
        ASSERT_NE(m_child, nullptr);
        m_server = m_instance.GetSamplingServer();
        ASSERT_NE(m_server, nullptr);
        // The server only knows the processes of its last listing.
        size_t size = 0;
        // A zero-capacity call only reports the needed size, but it still takes a fresh listing,
        // which is what makes the child's pid known to StartSession.
        static_cast<void>(m_server->GetProcesses(nullptr, &size));
    }

    // The extra text goes in just before the closing brace, so it must start with a comma. For
    // example, fold true and ", \"sampleRateHz\": 1000" give {"pid": N, "threadIDs": [],
    // "foldRecursions": true, "sampleRateHz": 1000}.
    StartResult Start(const std::string& threadIds, bool fold, const char* extra = "")
    {
        const std::string request = "{\"pid\": " + std::to_string(m_child->GetPid()) + ", \"threadIDs\": [" +
                                    threadIds + "], \"foldRecursions\": " + (fold ? "true" : "false") + extra + "}";
        // StartSession writes its answer text back into the request buffer, so the buffer gets at
        // least 256 bytes even for a short request.
        std::vector<char> buffer(std::max<size_t>(request.size() + 1, 256), '\0');
        std::memcpy(buffer.data(), request.c_str(), request.size() + 1);
        size_t size = buffer.size();
        StartResult result;
        result.status = m_server->StartSession(buffer.data(), &size, &result.port);
        result.text = buffer.data();
        // On return, size holds the answer's length including its NUL.
        EXPECT_EQ(size, result.text.size() + 1);
        return result;
    }

    // Fixed 256 bytes are enough for the session object these tests read; a failed GetSession
    // leaves the document unparsable, and the test fails.
    rapidjson::Document Session()
    {
        std::vector<char> buffer(256);
        size_t size = buffer.size();
        EXPECT_TRUE(m_server->GetSession(buffer.data(), &size));
        rapidjson::Document document;
        document.Parse(buffer.data());
        EXPECT_TRUE(document.IsObject()) << buffer.data();
        return document;
    }

    uint64_t SampleCount() { return Session()["numSamples"].GetUint64(); }

    // Stops whatever session a test left running; the result is ignored because a test may have
    // stopped it already.
    void TearDown() override
    {
        if(m_server != nullptr)
        {
            static_cast<void>(m_server->StopSession());
        }
    }

    std::unique_ptr<SamplerChild> m_child;
    Instance m_instance;
    // Null until StartChild fetches it from m_instance.
    IVtApiSamplingServer* m_server = nullptr;
};

// Two workers, every thread (empty threadIDs), folded, at 1000 Hz.
TEST_F(SamplingLiveTest, AnAllThreadsSessionStreamsTheCallChainAsNestedActivitiesAndCpuCounters)
{
    StartChild(2);
    const StartResult started = Start("", true, ", \"sampleRateHz\": 1000");
    ASSERT_EQ(started.status, 200);
    EXPECT_EQ(started.text, "vtapi-sampler-target Sampler");
    ASSERT_NE(started.port, 0);

    TestViewer viewer(started.port);
    ASSERT_TRUE(viewer.IsConnected());
    // Enough ticks of the first worker for its stack to have been seen many times over, and a CPU share.
    const bool seen = viewer.ReadUntil(
        [](const std::vector<WireRecord>& records)
        {
            // Waits until the inner function and the worker's channel are declared, at least 50
            // CPU values have arrived for that worker, and one of them lies in (0, 100].
            const StreamView view(records);
            const auto counter = view.counters.find("%CPU SpinWorker0");
            return view.Function("SamplerTargetInner()") && view.Channel("SpinWorker0") &&
                   counter != view.counters.end() && CountRecords(records, kCounterValue, counter->second) >= 50 &&
                   std::any_of(records.begin(), records.end(),
                               [&](const WireRecord& record)
                               {
                                   // The spinning worker's share, once the monitor has CPU history.
                                   return record.type == kCounterValue && record.id == counter->second &&
                                          record.value > 0.0f && record.value <= 100.0f;
                               });
        });
    ASSERT_TRUE(seen);
    const std::vector<WireRecord>& records = viewer.GetRecords();
    EXPECT_EQ(viewer.GetMalformedCount(), 0u);
    const StreamView view(records);
    ASSERT_TRUE(view.Function("SamplerTargetOuter()"));
    ASSERT_TRUE(view.Function("SamplerTargetMiddle()"));
    EXPECT_TRUE(view.Channel("SpinWorker1"));
    EXPECT_TRUE(view.Channel("vtapi-sampler-target Thread"));
    const uint16_t channel = *view.Channel("SpinWorker0");

    // Replaying the starts and stops of the worker's channel: every stop ends the innermost open activity, and the
    // chain is open outermost first.
    std::vector<WireRecord> open;
    // Every stop carries the sequence of the start it ends, so the open starts are kept as a stack
    // and each stop must match the top.
    size_t starts = 0;
    for(const WireRecord& record : records)
    {
        if(record.id != channel)
        {
            continue;
        }
        if(record.type == kRecurringStarted)
        {
            open.push_back(record);
            ++starts;
        }
        else if(record.type == kActivityStopped)
        {
            ASSERT_FALSE(open.empty());
            EXPECT_EQ(record.sequence, open.back().sequence);
            open.pop_back();
        }
    }
    // After the replay, the starts still open are the worker's current stack, outermost first.
    std::vector<uint32_t> chain;
    for(const WireRecord& record : open)
    {
        chain.push_back(record.recurringIndex);
    }
    const std::vector<uint32_t> expectedTail = {*view.Function("SamplerTargetOuter()"),
                                                *view.Function("SamplerTargetMiddle()"),
                                                *view.Function("SamplerTargetInner()")};
    ASSERT_GE(chain.size(), expectedTail.size());
    // Only the last three entries are compared; any entries before them are not checked.
    EXPECT_TRUE(std::equal(expectedTail.begin(), expectedTail.end(), chain.end() - 3));
    // The stack hardly changes while the worker spins: far fewer starts than ticks.
    const size_t counterValues = CountRecords(records, kCounterValue, view.counters.at("%CPU SpinWorker0"));
    // For example, 100 CPU values allow at most 49 starts.
    EXPECT_LT(starts, counterValues / 2);
}

// An unfolded session at the default rate; the port comes from the instance's TCP output instead
// of the start result.
TEST_F(SamplingLiveTest, TheSessionReportsGrowingTicksRefusesASecondSessionAndStopsItsStream)
{
    StartChild(2);
    ASSERT_EQ(Start("", false).status, 200);
    const std::optional<uint16_t> port = m_instance.GetTCPOutputPort();
    ASSERT_TRUE(port.has_value());
    TestViewer viewer(*port);
    ASSERT_TRUE(viewer.IsConnected());

    ASSERT_TRUE(test::WaitFor([this] { return SampleCount() > 0; }));
    const uint64_t first = SampleCount();
    ASSERT_TRUE(test::WaitFor([this, first] { return SampleCount() > first; }));
    const rapidjson::Document session = Session();
    EXPECT_TRUE(session["active"].GetBool());
    EXPECT_TRUE(session["uptime"].IsInt64());
    // Two SpinWorkers plus the target's main thread.
    EXPECT_EQ(session["numThreads"].GetUint64(), 3u);

    // A second start while one session runs is refused. The running session keeps sampling on the
    // same port.
    const StartResult second = Start("", true);
    EXPECT_EQ(second.status, 403);
    EXPECT_EQ(second.text, "Session already in progress");
    const uint64_t afterRefusal = SampleCount();
    EXPECT_TRUE(test::WaitFor([this, afterRefusal] { return SampleCount() > afterRefusal; }));
    EXPECT_EQ(m_instance.GetTCPOutputPort(), port);

    // After the stop, the stream closes, the TCP output and all channels and counters are gone,
    // and a second stop reports false.
    EXPECT_TRUE(m_server->StopSession());
    EXPECT_TRUE(viewer.WaitForClose());
    EXPECT_FALSE(Session()["active"].GetBool());
    EXPECT_EQ(m_instance.GetOutput(Instance::OutputKind::TCP), nullptr);
    EXPECT_EQ(m_instance.GetChannelCount(), 0u);
    EXPECT_EQ(m_instance.GetCounterCount(), 0u);
    EXPECT_FALSE(m_server->StopSession());
}

TEST_F(SamplingLiveTest, ASessionOnChosenThreadsSamplesOnlyThose)
{
    StartChild(2);
    // FindThreads reads the child's /proc task names, so exactly one thread carries this name.
    const std::vector<uint64_t> workers = m_child->FindThreads("SpinWorker1");
    ASSERT_EQ(workers.size(), 1u);
    // A thread id given as text counts like a number.
    const StartResult started = Start("\"" + std::to_string(workers[0]) + "\"", true);
    ASSERT_EQ(started.status, 200);
    ASSERT_TRUE(test::WaitFor([this] { return SampleCount() > 0; }));
    // Only the chosen thread is sampled, so one thread and, later, one channel.
    EXPECT_EQ(Session()["numThreads"].GetUint64(), 1u);
    EXPECT_TRUE(test::WaitFor([this] { return m_instance.GetChannelCount() == 1; }));
}

TEST_F(SamplingLiveTest, AThreadThatCannotBeSampledFailsTheSessionAndLeavesNoOutput)
{
    StartChild(1);
    // 2^40 lies far above Linux's limit on thread ids, so no such thread exists in the child.
    const StartResult started = Start(std::to_string(uint64_t(1) << 40), true);
    EXPECT_EQ(started.status, 500);
    EXPECT_EQ(started.text, "Failed creating session");
    EXPECT_EQ(m_instance.GetOutput(Instance::OutputKind::TCP), nullptr);
    EXPECT_FALSE(Session()["active"].GetBool());
}

// Whether the session folds recursions, and whether the first stack should then show one
// SamplerTargetRecurse activity.
struct FoldCase
{
    bool fold;
    bool expectOneRecursionFrame;
};

// The "deep" mode with no SpinWorkers leaves only the DeepWorker spinning at a depth of 300
// recursions. Both cases run on the same child, one after the other.
TEST_F(SamplingLiveTest, FoldingRecursionsShowsADirectlyRecursiveChainAsOneActivity)
{
    StartChild(0, "deep");
    const FoldCase cases[] = {{true, true}, {false, false}};
    for(const FoldCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.fold);
        const std::vector<uint64_t> deep = m_child->FindThreads("DeepWorker");
        ASSERT_EQ(deep.size(), 1u);
        const StartResult started = Start(std::to_string(deep[0]), testCase.fold);
        ASSERT_EQ(started.status, 200);
        TestViewer viewer(started.port);
        ASSERT_TRUE(viewer.IsConnected());
        // Waits for the DeepWorker channel, the declared recursion function, at least one start on
        // the channel, and more than two CPU values for that thread.
        ASSERT_TRUE(viewer.ReadUntil(
            [](const std::vector<WireRecord>& records)
            {
                const StreamView view(records);
                const std::optional<uint16_t> channel = view.Channel("DeepWorker");
                return channel && view.Function("SamplerTargetRecurse(int)") &&
                       CountRecords(records, kRecurringStarted, *channel) > 0 &&
                       CountRecords(records, kCounterValue, view.counters.at("%CPU DeepWorker")) > 2;
            }));
        const StreamView view(viewer.GetRecords());
        const uint16_t channel = *view.Channel("DeepWorker");
        const uint32_t recurse = *view.Function("SamplerTargetRecurse(int)");
        // The activities the first sampled stack opened all start at the tick's one time stamp.
        uint64_t firstTime = ~uint64_t(0);
        for(const WireRecord& record : viewer.GetRecords())
        {
            if(record.type == kRecurringStarted && record.id == channel)
            {
                firstTime = std::min(firstTime, record.time);
            }
        }
        size_t recursionFrames = 0;
        for(const WireRecord& record : viewer.GetRecords())
        {
            if(record.type == kRecurringStarted && record.id == channel && record.time == firstTime &&
               record.recurringIndex == recurse)
            {
                ++recursionFrames;
            }
        }
        // SamplerTargetRecurse(300) down to (0) makes 301 frames. Folded, they open one activity;
        // unfolded, each opens its own, and the test asks only for more than 100.
        if(testCase.expectOneRecursionFrame)
        {
            EXPECT_EQ(recursionFrames, 1u);
        }
        else
        {
            EXPECT_GT(recursionFrames, 100u);
        }
        // Must stop before the next case, since a second start is refused while a session runs.
        ASSERT_TRUE(m_server->StopSession());
    }
}

} // namespace
} // namespace orle
