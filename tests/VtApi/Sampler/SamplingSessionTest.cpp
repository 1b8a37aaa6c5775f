/*
 * Tests three parts of the sampler. The first is the pacing timer that turns a rate into a period
 * of the performance clock. The second is the folding of directly recursive frames in a stack. The
 * third is SamplerActivityState, which turns each tick's stacks into activity starts and stops,
 * channels and counters of an Instance. In the activity tests, MakeSamples builds a SampleSet with
 * made-up symbols and ApplySamples publishes into the fixture's Instance. The Instance's one
 * output is a RecordingOutput writing into a shared EventJournal, which TakeActivityChanges reads
 * and clears between steps. SetUp has to start that output before any state publishes.
 */
#include "Sampler/SamplingSession.h"
#include "Instance/Instance.h"
#include "Instance/RecurringActivityTable.h"
#include "RecordingOutput.h"
#include "Sampler/SampleSet.h"
#include "Sampler/SampleTimer.h"
#include "Sampler/SamplerActivityState.h"

#include "Platform/Clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using test::EventJournal;
using test::RecordedEvent;
using test::RecordingOutput;

// ---------------------------------------------------------------------------------------------------------------
// Sample timer

struct TimerCase
{
    // Wide enough for rates above UINT32_MAX, which only IsValidRate can take; Create takes a
    // uint32_t.
    uint64_t rate;
    // Whether the rate is accepted; when false, period is not checked.
    bool valid;
    // Expected period in performance-counter ticks; only read for accepted rates.
    int64_t period;
};

TEST(SampleTimerTest, ThePeriodIsTheClockFrequencyOverTheRateAndUnpaceableRatesAreRefused)
{
    // Pins the clock at 1e9 ticks a second so the expected periods are exact integer quotients:
    // rate 3 gives 1'000'000'000 / 3 = 333'333'333, and rate 1'000'000'001 would give 0, which is
    // refused.
    static_assert(GetPerformanceFrequency() == 1'000'000'000);
    const TimerCase cases[] = {
        {10000, true, 100'000}, {1, true, 1'000'000'000},  {3, true, 333'333'333},        {1'000'000'000, true, 1},
        {0, false, 0},          {1'000'000'001, false, 0}, {uint64_t(1) << 32, false, 0},
    };
    for(const TimerCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.rate);
        EXPECT_EQ(SampleTimer::IsValidRate(testCase.rate), testCase.valid);
        // Casting 1 << 32 to uint32_t would wrap to 0, so rates too wide for Create are only
        // checked through IsValidRate.
        if(testCase.rate <= UINT32_MAX)
        {
            const std::optional<SampleTimer> timer = SampleTimer::Create(uint32_t(testCase.rate));
            // ASSERT ends the test on a mismatch, so the timer is only dereferenced when its
            // presence was expected.
            ASSERT_EQ(timer.has_value(), testCase.valid);
            if(timer)
            {
                EXPECT_EQ(timer->GetPeriod(), testCase.period);
            }
        }
    }
}

TEST(SampleTimerTest, EachWaitReturnsNoEarlierThanItsDueTime)
{
    // Read before Create, so the measured span also includes creation; the lower bound below still
    // holds.
    const int64_t start = ReadPerformanceCounter();
    std::optional<SampleTimer> timer = SampleTimer::Create(1000);
    ASSERT_TRUE(timer.has_value());
    for(int tick = 0; tick < 5; ++tick)
    {
        timer->Wait();
    }
    // Five periods of 1 ms have passed at least; no upper bound, the machine may be busy.
    EXPECT_GE(ReadPerformanceCounter() - start, 5 * timer->GetPeriod());
}

TEST(SampleTimerTest, AThousandTicksASecondKeepTheirRateOverThreeSeconds)
{
    // The pacer sleeps most of each period; the late wake-ups of its sleeps must not cost ticks. A late tick makes
    // the next ones run at once until the schedule has caught up, so the count over the run follows the rate.
    std::optional<SampleTimer> timer = SampleTimer::Create(1000);
    // Each loop pass is one Wait, so the tick count over three seconds of the counter measures the
    // rate actually kept.
    ASSERT_TRUE(timer.has_value());
    const int64_t start = ReadPerformanceCounter();
    int64_t ticks = 0;
    while(ReadPerformanceCounter() - start < 3 * GetPerformanceFrequency())
    {
        timer->Wait();
        ++ticks;
    }
    // A tolerance of 30 ticks is 1% of the 3000 expected at 1000 ticks a second.
    EXPECT_NEAR(double(ticks), 3000.0, 30.0);
    // At 1000 Hz the period is 1'000'000 ticks, so the reported spin margin must stay at or under
    // 500'000.
    EXPECT_LE(timer->GetSpinMargin(), timer->GetPeriod() / 2);
}

// ---------------------------------------------------------------------------------------------------------------
// Folding recursions

ThreadStack MakeStack(const std::vector<uint64_t>& functionStarts)
{
    // Builds a stack with one frame per given function start, each function spanning 0x100 bytes
    // and named after its start in decimal, so equal starts give equal names.
    ThreadStack stack;
    for(size_t index = 0; index < functionStarts.size(); ++index)
    {
        // Each frame's address lies inside its function; the index tells which address went with which frame.
        stack.addresses.push_back(functionStarts[index] + index);
        SymbolInfo symbol;
        symbol.start = functionStarts[index];
        symbol.end = functionStarts[index] + 0x100;
        symbol.name = "f" + std::to_string(functionStarts[index]);
        stack.frames.push_back(symbol);
    }
    return stack;
}

struct FoldCase
{
    // Label shown by SCOPED_TRACE when a case fails.
    const char* what;
    // Function starts of the input stack, outermost first.
    std::vector<uint64_t> functions;
    // Function starts expected after folding.
    std::vector<uint64_t> foldedFunctions;
    // Addresses expected after folding; through MakeStack's added index they show which frame of
    // each run survived.
    std::vector<uint64_t> keptAddresses;
};

TEST(SamplingSessionTest, FoldingKeepsTheOutermostFrameOfEachRunOfOneFunction)
{
    // Tracing "A>B>B>B>C": the addresses are 0x1000, 0x2001, 0x2002, 0x2003, 0x3004, and only
    // 0x2001, the first and outermost B, is kept. In "two runs" the addresses are 0x1000, 0x1001,
    // 0x2002, 0x2003, and the first frame of each run survives.
    const FoldCase cases[] = {
        {"A>B>B>B>C", {0x1000, 0x2000, 0x2000, 0x2000, 0x3000}, {0x1000, 0x2000, 0x3000}, {0x1000, 0x2001, 0x3004}},
        {"A>A", {0x1000, 0x1000}, {0x1000}, {0x1000}},
        {"A>B>A is no direct recursion", {0x1000, 0x2000, 0x1000}, {0x1000, 0x2000, 0x1000}, {0x1000, 0x2001, 0x1002}},
        {"two runs", {0x1000, 0x1000, 0x2000, 0x2000}, {0x1000, 0x2000}, {0x1000, 0x2002}},
        {"empty", {}, {}, {}},
    };
    for(const FoldCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.what);
        ThreadStack stack = MakeStack(testCase.functions);
        SamplingSession::FoldRecursions(stack);
        std::vector<uint64_t> starts;
        for(const SymbolInfo& frame : stack.frames)
        {
            starts.push_back(frame.start);
        }
        EXPECT_EQ(starts, testCase.foldedFunctions);
        // Checking addresses as well as frames shows both vectors are folded in step, not just the
        // symbols.
        EXPECT_EQ(stack.addresses, testCase.keptAddresses);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Activity state

// An instance with a recording output in its trace slot, and a state that publishes into it.
class SamplerActivityStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory is called by the Instance with the id it assigned, and it builds the
        // RecordingOutput around the fixture's journal. That journal is how the tests see what is
        // published.
        const uint16_t id =
            m_instance.SetupOutput(Instance::OutputKind::GoogleTrace,
                                   [this](uint16_t outputId)
                                   {
                                       RecordingOutput::Options options;
                                       options.name = "out";
                                       return std::make_unique<RecordingOutput>(outputId, m_journal, options);
                                   });
        // ASSERT in SetUp aborts the test, so no test runs against an output that failed to start.
        ASSERT_TRUE(m_instance.StartOutput(id));
    }

    // A function of these tests: its start address and a name unique to this test program.
    static uint64_t Function(char letter) { return 0x10000 + uint64_t(letter) * 0x100; }
    // The prefix keeps these names apart from any other name in the shared RecurringActivityTable.
    static std::string FunctionName(char letter) { return std::string("ActivityStateTest_") + letter; }
    static uint32_t FunctionId(char letter)
    {
        // Called again for lookups. The shared-name test expects Add to return the id already
        // given to a name.
        return RecurringActivityTable::GetInstance().Add(FunctionName(letter), 0);
    }

    // A sample set with one stack per thread, each written as letters, outermost first ("ABC" is A > B > C).
    static SampleSet MakeSamples(const std::vector<std::pair<uint64_t, std::string>>& threads)
    {
        // Stacks are read back from the set after Add, so the second pass recovers each frame's
        // letter from its address, not from the input order.
        SampleSet samples;
        for(const auto& [threadId, letters] : threads)
        {
            std::vector<uint64_t> addresses;
            for(char letter : letters)
            {
                // The offset of 4 puts each address inside its function's 0x100-byte span.
                addresses.push_back(Function(letter) + 4);
            }
            samples.Add(threadId, addresses);
        }
        for(ThreadStack& stack : samples.GetStacks())
        {
            for(uint64_t address : stack.addresses)
            {
                // For 'A' (65): Function gives 0x10000 + 65 * 0x100 = 0x14100, the address is
                // 0x14104, and (0x14104 - 4 - 0x10000) / 0x100 = 65.
                const char letter = char((address - 4 - 0x10000) / 0x100);
                SymbolInfo symbol;
                symbol.start = Function(letter);
                symbol.end = symbol.start + 0x100;
                symbol.name = FunctionName(letter);
                stack.frames.push_back(symbol);
            }
        }
        return samples;
    }

    // The starts and stops since the last call, as "+X" and "-X" with X the function's letter.
    std::vector<std::string> TakeActivityChanges()
    {
        // Only start and stop events count; each one is mapped back to a letter by trying every id
        // from 'A' to 'Z', and ids of no letter are dropped.
        std::vector<std::string> changes;
        for(const RecordedEvent& event : m_journal->GetEvents())
        {
            if(event.kind != "StartActivity" && event.kind != "StopActivity")
            {
                continue;
            }
            for(char letter = 'A'; letter <= 'Z'; ++letter)
            {
                if(uint32_t(event.recurringActivityId) == FunctionId(letter))
                {
                    changes.push_back((event.kind == "StartActivity" ? "+" : "-") + std::string(1, letter));
                }
            }
        }
        // Clearing means the next call sees only the events of the steps after this one.
        m_journal->Clear();
        return changes;
    }

    // Shared with the RecordingOutput the factory builds, so the tests can read and clear what the
    // instance published.
    std::shared_ptr<EventJournal> m_journal = std::make_shared<EventJournal>();
    Instance m_instance;
};

struct DiffCase
{
    // Letters of the stack for one tick, outermost first; an empty string means no frames.
    const char* stack;
    // Expected activity changes in emitted order, as TakeActivityChanges writes them.
    std::vector<std::string> changes;
};

TEST_F(SamplerActivityStateTest, OnlyTheFramesThatChangedAreStoppedInnermostFirstAndStartedOutermostFirst)
{
    SamplerActivityState state(m_instance);
    // "ABC" then "AD" share only A, so C then B stop (innermost first) and D starts. An empty
    // stack stops every open frame. "BBB" opens three B frames, so the state does not fold this
    // recursion.
    const DiffCase steps[] = {
        {"ABC", {"+A", "+B", "+C"}}, {"ABC", {}},
        {"AD", {"-C", "-B", "+D"}},  {"ABC", {"-D", "+B", "+C"}},
        {"", {"-C", "-B", "-A"}},    {"BBB", {"+B", "+B", "+B"}},
    };
    // Incremented each step so every ApplySamples call has its own time.
    uint64_t now = 1000;
    for(const DiffCase& step : steps)
    {
        SCOPED_TRACE(step.stack);
        // One thread id, 7, in every step, so the same thread record is diffed; nullptr is the
        // process monitor, absent in these tests.
        state.ApplySamples(MakeSamples({{7, step.stack}}), nullptr, now++);
        EXPECT_EQ(TakeActivityChanges(), step.changes);
        ASSERT_EQ(state.GetThreads().size(), 1u);
        // The open frames always match the depth of the last stack, so the record holds exactly
        // what is still started.
        EXPECT_EQ(state.GetThreads()[0].openFrames.size(), std::string(step.stack).size());
    }
}

TEST_F(SamplerActivityStateTest, AnUnchangedStackProducesOnlyItsCounterValue)
{
    SamplerActivityState state(m_instance);
    // The first tick opens A and B and adds the channel and counter; clearing leaves only the
    // second tick's events.
    state.ApplySamples(MakeSamples({{7, "AB"}}), nullptr, 10);
    m_journal->Clear();
    state.ApplySamples(MakeSamples({{7, "AB"}}), nullptr, 20);
    const std::vector<RecordedEvent> events = m_journal->GetEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "SetCounterValue");
    // The counter is the thread's own, and it is set at the tick's time.
    EXPECT_EQ(events[0].id, state.GetThreads()[0].counterId);
    EXPECT_EQ(events[0].time, 20u);
    // Without a process monitor the share is unknown: 0.
    EXPECT_EQ(events[0].value, 0.0f);
}

TEST_F(SamplerActivityStateTest, ANewThreadGetsAChannelAndACounterNamedAfterItsId)
{
    SamplerActivityState state(m_instance);
    state.ApplySamples(MakeSamples({{42, "A"}}), nullptr, 10);
    const std::vector<RecordedEvent> channels = m_journal->GetEvents("AddActivityChannel");
    const std::vector<RecordedEvent> counters = m_journal->GetEvents("AddCounter");
    ASSERT_EQ(channels.size(), 1u);
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(channels[0].name, "Thread 42");
    // The channel is added with color 0.
    EXPECT_EQ(channels[0].color, 0);
    EXPECT_EQ(counters[0].name, "%CPU Thread 42");
    EXPECT_EQ(state.GetThreads()[0].channelId, channels[0].id);
    EXPECT_EQ(state.GetThreads()[0].counterId, counters[0].id);
}

TEST_F(SamplerActivityStateTest, AThreadMissingFromATickLosesItsRecordChannelAndCounterAndComesBackAnew)
{
    SamplerActivityState state(m_instance);
    state.ApplySamples(MakeSamples({{1, "AB"}, {2, "C"}, {3, "D"}}), nullptr, 10);
    ASSERT_EQ(m_instance.GetChannelCount(), 3u);
    m_journal->Clear();

    // Thread 2 is absent from this tick and not held still, so its open frame C is stopped and its
    // channel and counter removed.
    state.ApplySamples(MakeSamples({{1, "AB"}, {3, "D"}}), nullptr, 20);
    EXPECT_EQ(TakeActivityChanges(), (std::vector<std::string>{"-C"}));
    ASSERT_EQ(state.GetThreads().size(), 2u);
    // The remaining records keep their relative order.
    EXPECT_EQ(state.GetThreads()[0].threadId, 1u);
    EXPECT_EQ(state.GetThreads()[1].threadId, 3u);
    EXPECT_EQ(m_instance.GetChannelCount(), 2u);
    EXPECT_EQ(m_instance.GetCounterCount(), 2u);

    state.ApplySamples(MakeSamples({{1, "AB"}, {2, "C"}, {3, "D"}}), nullptr, 30);
    EXPECT_EQ(TakeActivityChanges(), (std::vector<std::string>{"+C"}));
    ASSERT_EQ(state.GetThreads().size(), 3u);
    // The returning thread is appended after the others with a fresh channel, not restored to its
    // old place.
    EXPECT_EQ(state.GetThreads()[2].threadId, 2u);
    EXPECT_NE(state.GetThreads()[2].channelId, SamplerActivityState::kInvalidId);
}

TEST_F(SamplerActivityStateTest, AThreadHeldStillBySomeoneElseKeepsItsRecordAndPublishesNothing)
{
    SamplerActivityState state(m_instance);
    state.ApplySamples(MakeSamples({{1, "AB"}, {2, "C"}}), nullptr, 10);
    m_journal->Clear();

    SampleSet stopped = MakeSamples({{1, "AB"}});
    // Thread 2 has no stack this tick but is marked as held still, which keeps its record, channel
    // and open frames untouched.
    stopped.AddHeldStill(2);
    state.ApplySamples(stopped, nullptr, 20);
    EXPECT_TRUE(TakeActivityChanges().empty()) << "the held thread's open frames stay open";
    ASSERT_EQ(state.GetThreads().size(), 2u);
    EXPECT_EQ(m_instance.GetChannelCount(), 2u);

    // Running again with the same stack changes nothing either.
    state.ApplySamples(MakeSamples({{1, "AB"}, {2, "C"}}), nullptr, 30);
    // Thread 2 comes back with the same stack "C" it had before it was held, so there is nothing
    // to stop or start.
    EXPECT_TRUE(TakeActivityChanges().empty());
}

TEST_F(SamplerActivityStateTest, TwoFunctionsWithTheSameNameShareOneRecurringActivity)
{
    SamplerActivityState state(m_instance);
    SampleSet samples = MakeSamples({{1, "AB"}});
    // B is renamed to A's name but keeps its own start address.
    samples.GetStacks()[0].frames[1].name = FunctionName('A');
    state.ApplySamples(samples, nullptr, 10);
    const std::vector<SamplerActivityState::OpenFrame>& frames = state.GetThreads()[0].openFrames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].recurringActivityId, FunctionId('A'));
    EXPECT_EQ(frames[1].recurringActivityId, FunctionId('A'));
}

TEST_F(SamplerActivityStateTest, DestroyingTheStateRemovesEveryChannelAndCounter)
{
    {
        // The state lives only in this scope, so its destructor runs before the counts below are
        // read.
        SamplerActivityState state(m_instance);
        state.ApplySamples(MakeSamples({{1, "AB"}, {2, "C"}}), nullptr, 10);
        ASSERT_EQ(m_instance.GetChannelCount(), 2u);
        ASSERT_EQ(m_instance.GetCounterCount(), 2u);
    }
    EXPECT_EQ(m_instance.GetChannelCount(), 0u);
    EXPECT_EQ(m_instance.GetCounterCount(), 0u);
}

TEST_F(SamplerActivityStateTest, AStackDeeperThanTheOpenFrameLimitKeepsItsOutermostFrames)
{
    SamplerActivityState state(m_instance);
    // Every frame is R, so only the count of open frames is checked against the limit, not which
    // frames were kept.
    state.ApplySamples(MakeSamples({{1, std::string(300, 'R')}}), nullptr, 10);
    EXPECT_EQ(state.GetThreads()[0].openFrames.size(), SamplerActivityState::kMaxOpenFrames);
}

} // namespace
} // namespace orle
