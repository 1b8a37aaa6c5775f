/*
 * Tests SamplingServer without a TCP stream. The static ParseStartRequest is checked first on
 * tables of refused and accepted JSON requests, with no process involved. A fixture then starts a
 * target child with two spinning workers and checks the process and thread listings, the session
 * report, and the caller-buffer protocol. It also covers start requests that fail before a session
 * exists and answers taken from several threads at once. Listings must come before thread queries
 * or starts, because the server only knows processes from its last listing.
 */
#include "Sampler/SamplingServer.h"
#include "Instance/Instance.h"
#include "Sampler/SamplingSessionConfig.h"
#include "SamplerChild.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using test::SamplerChild;

// ---------------------------------------------------------------------------------------------------------------
// Start requests (no session is started: these never reach the TCP output)

struct RequestCase
{
    // The request text, the expected status, and the message ParseStartRequest returns for it.
    const char* request;
    uint16_t status;
    const char* message;
};

TEST(SamplingServerRequestTest, MalformedOrMistypedRequestsAreAnsweredWithTheirStatusAndText)
{
    const char* kNotParsable = "Request body not parsable json";
    const char* kInvalid = "Invalid json input";
    // Covers text that is not one JSON value (empty, cut short, trailing text, a second value), a
    // non-object, and missing or wrongly typed members. It also covers rates the timer cannot
    // pace. 4294977296 is 2^32 + 10000, which would become the default rate 10000 if cut to 32
    // bits, so it checks that range is tested before narrowing. A string pid is refused, while
    // string thread ids and rates are accepted in the next test.
    const RequestCase cases[] = {
        {"", 400, kNotParsable},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true", 400, kNotParsable},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true} x", 400, kNotParsable},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true} {}", 400, kNotParsable},
        {"[1, 2]", 400, kInvalid},
        {"{\"threadIDs\": [], \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": \"12\", \"threadIDs\": [], \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": -1, \"threadIDs\": [], \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": 1.5, \"threadIDs\": [], \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": 1, \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": 5, \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": []}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": 1}", 400, kInvalid},
        // Elements and rates of the wrong type are refused like the other members.
        {"{\"pid\": 1, \"threadIDs\": [true], \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [{}], \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [\"12x\"], \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [-3], \"foldRecursions\": true}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": null}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": [1]}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": \"fast\"}", 400, kInvalid},
        // Rates the timer cannot pace: zero, above the clock's frequency, beyond 32 bits.
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": 0}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": \"0\"}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": 1000000001}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": 4294967296}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": 4294977296}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": -5}", 400, kInvalid},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": 2.5}", 400, kInvalid},
    };
    for(const RequestCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.request);
        // A fresh configuration per case, so no case sees values a previous one filled in.
        SamplingSessionConfig config;
        const SamplingServer::ParsedRequest parsed = SamplingServer::ParseStartRequest(testCase.request, config);
        EXPECT_EQ(parsed.status, testCase.status);
        EXPECT_STREQ(parsed.message, testCase.message);
    }
}

struct AcceptedCase
{
    const char* request;
    uint64_t pid;
    std::vector<uint64_t> threadIds;
    bool fold;
    uint32_t rate;
};

// Accepted forms: whitespace around the object, thread ids as numbers, numeric strings or integral
// floats, a pid in exponent notation (1e2 gives 100), and both uint64 maxima. Without
// sampleRateHz, the rate is 10000; 1000000000 is the highest rate accepted.
TEST(SamplingServerRequestTest, WellFormedRequestsFillTheConfiguration)
{
    const AcceptedCase cases[] = {
        {" \t\r\n{\"pid\": 12, \"threadIDs\": [], \"foldRecursions\": false} \n", 12, {}, false, 10000},
        {"{\"pid\": 12, \"threadIDs\": [3, \"4\", 5.0], \"foldRecursions\": true}", 12, {3, 4, 5}, true, 10000},
        {"{\"pid\": 1e2, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": 1}", 100, {}, true, 1},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": \"250\"}", 1, {}, true, 250},
        {"{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": 1000000000}",
         1,
         {},
         true,
         1000000000},
        {"{\"pid\": 18446744073709551615, \"threadIDs\": [18446744073709551615], \"foldRecursions\": true}",
         18446744073709551615ull,
         {18446744073709551615ull},
         true,
         10000},
    };
    for(const AcceptedCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.request);
        SamplingSessionConfig config;
        const SamplingServer::ParsedRequest parsed = SamplingServer::ParseStartRequest(testCase.request, config);
        ASSERT_EQ(parsed.status, 200);
        EXPECT_EQ(parsed.pid, testCase.pid);
        EXPECT_EQ(config.threadIds, testCase.threadIds);
        EXPECT_EQ(config.foldRecursions, testCase.fold);
        EXPECT_EQ(config.sampleRateHz, testCase.rate);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The server on a live child (sessions that would start the TCP output are tested in the live tests)

// Calls an answering operation with the grow-and-retry protocol and returns the answer.
template <typename Call>
std::string Ask(Call call)
{
    // The first call gets an empty buffer and size 0. Each refusal leaves the needed size in size,
    // the buffer grows to it, and the call is retried. A listing can grow between calls, hence
    // several attempts.
    std::vector<char> buffer;
    size_t size = 0;
    for(int attempt = 0; attempt < 10; ++attempt)
    {
        size = buffer.size();
        if(call(buffer.data(), &size))
        {
            return std::string(buffer.data());
        }
        buffer.resize(size);
    }
    ADD_FAILURE() << "the answer never fitted";
    return {};
}

// Reports a parse failure with the text that failed and still returns the document.
rapidjson::Document Parse(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// Sends a start request in a buffer of the given capacity (at least the request's size) and returns the status,
// the size and the buffer's text.
struct StartResult
{
    // Status, the size the call left behind, and the buffer's text after the call.
    uint16_t status = 0;
    size_t size = 0;
    std::string text;
};

// The default capacity of 0 gives a buffer that just holds the request and its NUL. The port is
// ignored here.
StartResult Start(SamplingServer& server, const std::string& request, size_t capacity = 0)
{
    std::vector<char> buffer(std::max(capacity, request.size() + 1), '\0');
    std::memcpy(buffer.data(), request.c_str(), request.size() + 1);
    StartResult result;
    result.size = buffer.size();
    uint16_t port = 0;
    result.status = server.StartSession(buffer.data(), &result.size, &port);
    result.text = buffer.data();
    return result;
}

class SamplingServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every fixture test samples or lists this child with its two spinning workers.
        m_child = SamplerChild::Start(VTAPI_SAMPLER_TARGET_PATH, 2);
        ASSERT_NE(m_child, nullptr);
    }

    std::string Processes()
    {
        return Ask([this](char* json, size_t* size) { return m_server.GetProcesses(json, size); });
    }

    std::string Threads(uint64_t pid)
    {
        return Ask([this, pid](char* json, size_t* size) { return m_server.GetThreads(pid, json, size); });
    }

    std::string Session()
    {
        return Ask([this](char* json, size_t* size) { return m_server.GetSession(json, size); });
    }

    std::unique_ptr<SamplerChild> m_child;
    // Declared before m_server, so the instance exists when the server is built from it and
    // outlives it.
    Instance m_instance;
    SamplingServer m_server{m_instance};
};

// Every entry must have all four typed members. The test process itself never appears, and the
// child must appear as sampleable under its program name.
TEST_F(SamplingServerTest, TheProcessListHasTheSampleableChildAndLeavesOutTheCaller)
{
    const rapidjson::Document processes = Parse(Processes());
    ASSERT_TRUE(processes.IsArray());
    bool childFound = false;
    for(const rapidjson::Value& process : processes.GetArray())
    {
        ASSERT_TRUE(process["pid"].IsUint64());
        ASSERT_TRUE(process["inapt"].IsBool());
        ASSERT_TRUE(process["name"].IsString());
        ASSERT_TRUE(process["cpu"].IsNumber());
        EXPECT_NE(process["pid"].GetUint64(), uint64_t(getpid()));
        if(process["pid"].GetUint64() == uint64_t(m_child->GetPid()))
        {
            childFound = true;
            EXPECT_FALSE(process["inapt"].GetBool());
            EXPECT_STREQ(process["name"].GetString(), "vtapi-sampler-target");
        }
    }
    EXPECT_TRUE(childFound);
}

TEST_F(SamplingServerTest, TheThreadListNamesTheChildsThreadsWithLocationsAndCpuShares)
{
    static_cast<void>(Processes());
    // The second listing has CPU history; the spinning workers use a share above 0 by then.
    static_cast<void>(Threads(uint64_t(m_child->GetPid())));
    // A pause between the listings, so the spinning workers have used measurable CPU time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const rapidjson::Document threads = Parse(Threads(uint64_t(m_child->GetPid())));
    ASSERT_TRUE(threads.IsArray());
    // The main thread plus the two workers, listed main thread first and then the workers in
    // order.
    ASSERT_EQ(threads.Size(), 3u);
    std::vector<std::string> names;
    for(const rapidjson::Value& thread : threads.GetArray())
    {
        ASSERT_TRUE(thread["tid"].IsUint64());
        ASSERT_TRUE(thread["location"].IsString());
        ASSERT_TRUE(thread["cpu"].IsNumber());
        ASSERT_TRUE(thread["name"].IsString());
        const std::string name = thread["name"].GetString();
        names.push_back(name);
        if(name.starts_with("SpinWorker"))
        {
            EXPECT_STREQ(thread["location"].GetString(), "SamplerTargetInner()");
            EXPECT_GT(thread["cpu"].GetDouble(), 0.0);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"vtapi-sampler-target Thread", "SpinWorker0", "SpinWorker1"}));
}

TEST_F(SamplingServerTest, AnUnknownOrUnlistedPidHasNoThreads)
{
    // Nothing listed yet: even the child is unknown.
    EXPECT_EQ(Threads(uint64_t(m_child->GetPid())), "[]");
    static_cast<void>(Processes());
    // The calling process is left out of the listing and stays unknown even after it; the all-ones
    // pid is never listed.
    EXPECT_EQ(Threads(uint64_t(getpid())), "[]");
    EXPECT_EQ(Threads(~uint64_t(0)), "[]");
}

TEST_F(SamplingServerTest, AnIdleServerReportsNoSessionAndHasNoneToStop)
{
    // With no session, the answer is just the inactive flag, and there is nothing to stop.
    EXPECT_EQ(Session(), "{\"active\":false}");
    EXPECT_FALSE(m_server.StopSession());
}

struct BufferCase
{
    // Label shown in the trace for each case.
    const char* what;
    // Capacity relative to the needed size.
    int64_t capacityDelta;
    // Whether the call should succeed and copy the answer.
    bool copied;
};

// Uses the idle session answer of 16 characters, so needed is 17: the "one byte short" case passes
// 16, and the zero case passes 0.
TEST_F(SamplingServerTest, AnswersFollowTheCallerBufferSizeProtocol)
{
    const std::string answer = Session();
    const size_t needed = answer.size() + 1;
    const BufferCase cases[] = {
        {"zero capacity", -int64_t(needed), false},
        {"one byte short (no room for the NUL)", -1, false},
        {"exact", 0, true},
        {"larger", 100, true},
    };
    for(const BufferCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.what);
        const size_t capacity = size_t(int64_t(needed) + testCase.capacityDelta);
        // One extra '#' past the capacity shows any write beyond it; on refusal, the whole buffer
        // must stay '#'.
        std::vector<char> buffer(capacity + 1, '#');
        size_t size = capacity;
        EXPECT_EQ(m_server.GetSession(buffer.data(), &size), testCase.copied);
        // The needed size is reported whether or not the answer fitted.
        EXPECT_EQ(size, needed);
        if(testCase.copied)
        {
            EXPECT_EQ(std::string(buffer.data()), answer);
        }
        else
        {
            EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(capacity + 1, '#'));
        }
    }
    // The process list grows and shrinks with the machine: a zero-capacity call gives the size to ask with.
    size_t size = 0;
    EXPECT_FALSE(m_server.GetProcesses(nullptr, &size));
    EXPECT_GT(size, 2u);
    // Null pointers are refused, not followed.
    EXPECT_FALSE(m_server.GetSession(nullptr, nullptr));
    // Start requests with null pointers get the bad-request status.
    EXPECT_EQ(m_server.StartSession(nullptr, nullptr, nullptr), 400);
}

TEST_F(SamplingServerTest, StartRequestsThatFailBeforeASessionLeaveTheServerIdle)
{
    const std::string childRequest =
        "{\"pid\": " + std::to_string(m_child->GetPid()) + ", \"threadIDs\": [], \"foldRecursions\": true}";
    // Before any listing the child is unknown.
    StartResult result = Start(m_server, childRequest);
    EXPECT_EQ(result.status, 400);
    // The answer replaces the request in the buffer, and size is its length plus the NUL.
    EXPECT_EQ(result.text, "Requested process doesn't exist (anymore?)");
    EXPECT_EQ(result.size, result.text.size() + 1);

    // Even after a listing, the calling process cannot be sampled, since listings leave it out.
    static_cast<void>(Processes());
    result =
        Start(m_server, "{\"pid\": " + std::to_string(getpid()) + ", \"threadIDs\": [], \"foldRecursions\": true}");
    EXPECT_EQ(result.status, 400);
    EXPECT_EQ(result.text, "Requested process doesn't exist (anymore?)");

    // A request that fails parsing gets the parse message.
    result = Start(m_server, "{\"pid\": 1, \"threadIDs\": [], \"foldRecursions\": true, \"sampleRateHz\": 0}");
    EXPECT_EQ(result.status, 400);
    EXPECT_EQ(result.text, "Invalid json input");

    // None of the failures started a session or a TCP output.
    EXPECT_EQ(Session(), "{\"active\":false}");
    EXPECT_EQ(m_instance.GetOutput(Instance::OutputKind::TCP), nullptr);
}

TEST_F(SamplingServerTest, AnErrorTextLongerThanTheBufferLeavesTheRequestAndReportsSizeZero)
{
    // "{}" fits in 3 bytes; "Invalid json input" does not.
    const StartResult result = Start(m_server, "{}", 3);
    EXPECT_EQ(result.status, 400);
    // When the message does not fit, size becomes 0 instead of the needed size, and the buffer
    // keeps the request.
    EXPECT_EQ(result.size, 0u);
    EXPECT_EQ(result.text, "{}");
}

TEST_F(SamplingServerTest, OperationsCalledFromSeveralThreadsAtOnceEachGetAWholeAnswer)
{
    // A listing first, so the even callers' thread queries find the child.
    static_cast<void>(Processes());
    const uint64_t pid = uint64_t(m_child->GetPid());
    // Atomic because the callers count failures at the same time.
    std::atomic<int> malformed{0};
    std::vector<std::thread> callers;
    for(int caller = 0; caller < 4; ++caller)
    {
        callers.emplace_back(
            [&, caller]
            {
                for(int call = 0; call < 10; ++call)
                {
                    // Even callers list the child's threads, odd callers list the processes, and
                    // every caller asks for the session too; each answer must parse as a whole
                    // JSON array.
                    const std::string answer = caller % 2 == 0 ? Threads(pid) : Processes();
                    rapidjson::Document document;
                    document.Parse(answer.c_str());
                    if(document.HasParseError() || !document.IsArray())
                    {
                        ++malformed;
                    }
                    static_cast<void>(Session());
                }
            });
    }
    for(std::thread& caller : callers)
    {
        caller.join();
    }
    EXPECT_EQ(malformed.load(), 0);
}

} // namespace
} // namespace orle
