/*
 * Exercises Instance through its public calls: identifier allocation, output setup and start/stop,
 * event dispatch, activities and flows, state replay, the per-thread channel table and concurrent
 * use. RecordingOutput fakes write each call they receive into a shared EventJournal, and
 * LogCapture gathers the instance's log messages as level/text pairs, so tests assert on exact
 * call order and messages. The fixture builds a fresh Instance in SetUp and destroys it in
 * TearDown. The journal is held by shared_ptr outside the instance, so entries written while
 * outputs are destroyed can still be read after a reset. Outputs must be set up and started before
 * events if those events are to show up in the journal.
 */
#include "Instance/Instance.h"
#include "RecordingOutput.h"

#include "Platform/OsThread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using test::EventJournal;
using test::LogCapture;
using test::RecordedEvent;
using test::RecordingOutput;
using test::RecordingVisitor;
using Message = LogCapture::Message;
using OutputKind = Instance::OutputKind;

// Upper bound for every cross-thread promise wait, so a hang makes the test fail instead of
// blocking the run.
constexpr auto kGenerousTimeout = std::chrono::seconds(30);

// Sets up a recording output in the given slot of the instance; the instance owns it, the test keeps a pointer.
struct FakeOutput
{
    // Holds kInvalidId until SetupOutput returns an identifier, and keeps it when all identifiers
    // are in use.
    uint16_t id = Instance::kInvalidId;
    // Non-owning; set by the factory lambda and stays null if the factory is not called. Only
    // usable while the instance still holds this output, which is not the case after a replacement
    // or removal.
    RecordingOutput* output = nullptr;
};

// The factory lambda captures fake, journal and options by reference, so it is only valid during
// this call. With start set, the output is started and success is expected; tests that need a
// stopped or failing output pass false.
FakeOutput AddFakeOutput(Instance& instance, OutputKind kind, const std::shared_ptr<EventJournal>& journal,
                         RecordingOutput::Options options, bool start = true)
{
    FakeOutput fake;
    // The identifier the instance allocates is handed to the factory, so the recorder is tagged
    // with the same id the test later uses for StartOutput/StopOutput.
    fake.id = instance.SetupOutput(kind,
                                   [&fake, &journal, &options](uint16_t id)
                                   {
                                       auto output = std::make_unique<RecordingOutput>(id, journal, options);
                                       // The pointer is taken before the unique_ptr moves into the
                                       // instance, which becomes the owner.
                                       fake.output = output.get();
                                       return output;
                                   });
    if(start)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT_* can only be used in functions
        // returning void.
        EXPECT_TRUE(instance.StartOutput(fake.id));
    }
    return fake;
}

// The name becomes the prefix of journal summary entries such as "trace:AddMarker" or
// "first:Destroyed".
RecordingOutput::Options NamedOptions(const char* name)
{
    RecordingOutput::Options options;
    options.name = name;
    return options;
}

// Every message the instance logs carries this prefix, so expected messages are built through
// here.
std::string Prefixed(const char* text)
{
    return std::string("VtApi: ") + text;
}

class InstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Constructing the instance logs a level-0 creation message; the following Take discards
        // it so each test starts with an empty capture.
        m_instance = std::make_unique<Instance>();
        (void)m_log.Take();
    }

    // Resetting on an already reset pointer does nothing, which matters for tests that destroy the
    // instance themselves.
    void TearDown() override { m_instance.reset(); }

    // Declared before m_instance, so members are destroyed in the reverse order and the capture
    // outlives the instance.
    LogCapture m_log;
    // Shared with every RecordingOutput, so the journal survives the outputs being destroyed.
    std::shared_ptr<EventJournal> m_journal = std::make_shared<EventJournal>();
    std::unique_ptr<Instance> m_instance;
};

// ---------------------------------------------------------------------------------------------------------------
// Life cycle and identifiers

TEST(InstanceLifeTest, CreationAndDestructionAreReportedAsInformation)
{
    // Created before the instance, so both the creation and the destruction message land in this
    // capture.
    LogCapture log;
    {
        Instance instance;
    }
    // Level 0 is the information level here; the pair is level then prefixed text.
    EXPECT_EQ(log.Take(), (std::vector<Message>{{0, Prefixed("VtApi Instance created.")},
                                                {0, Prefixed("VtApi Instance destroyed.")}}));
}

// Counters, channels and outputs draw from one sequence, so the kinds interleave: counter 0,
// channel 1, output 2, counter 3, thread channel 4.
TEST_F(InstanceTest, CountersChannelsAndOutputsShareOneSequenceFromZero)
{
    EXPECT_EQ(m_instance->AddCounter("Counter", 0), 0);
    EXPECT_EQ(m_instance->AddActivityChannel("Channel", 0), 1);
    EXPECT_EQ(AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"), false).id, 2);
    EXPECT_EQ(m_instance->AddCounter("Counter", 0), 3);
    EXPECT_EQ(m_instance->AddActivityChannelForCurrentThread("Thread", 0), 4);
}

// Fills every identifier with counters; the loop also checks that ids come out as 0, 1, 2, ... in
// order.
TEST_F(InstanceTest, WhenEveryIdentifierIsInUseAdditionsFailAndAFreedOneIsHandedOutAgain)
{
    for(uint32_t i = 0; i < IdentifierSequence::kCapacity; ++i)
    {
        ASSERT_EQ(m_instance->AddCounter("", 0), uint16_t(i));
    }
    (void)m_log.Take();

    // With the sequence full, each kind of addition returns kInvalidId and logs one level-2
    // message; the per-thread channel call reuses the channel message.
    EXPECT_EQ(m_instance->AddCounter("one too many", 0), Instance::kInvalidId);
    EXPECT_EQ(m_instance->AddActivityChannel("one too many", 0), Instance::kInvalidId);
    EXPECT_EQ(m_instance->AddActivityChannelForCurrentThread("one too many", 0), Instance::kInvalidId);
    EXPECT_EQ(AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"), false).id,
              Instance::kInvalidId);
    EXPECT_EQ(m_log.Take(),
              (std::vector<Message>{{2, Prefixed("Failed adding counter, all identifiers are in use.")},
                                    {2, Prefixed("Failed adding activity channel, all identifiers are in use.")},
                                    {2, Prefixed("Failed adding activity channel, all identifiers are in use.")},
                                    {2, Prefixed("Failed setting up output, all identifiers are in use.")}}));
    // Failed additions leave the counter count at capacity and put nothing into the thread table.
    EXPECT_EQ(m_instance->GetCounterCount(), size_t(IdentifierSequence::kCapacity));
    EXPECT_EQ(m_instance->GetThreadTableSize(), 0u);

    // The sequence has wrapped: the only free identifier is the one just given back.
    ASSERT_TRUE(m_instance->RemoveCounter(7));
    // Identifier 7 was freed by removing a counter and is taken by a channel, which shows the pool
    // is shared across kinds.
    EXPECT_EQ(m_instance->AddActivityChannel("Reuses 7", 0), 7);
}

// Counter gets 0 and channel gets 1; after both are freed, the next counter gets 2, not 0.
TEST_F(InstanceTest, RemovedCountersAndChannelsFreeTheirIdentifiers)
{
    const uint16_t counter = m_instance->AddCounter("Counter", 0);
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    // A reference to the instance's live sequence, so the IsInUse checks see the removals.
    const IdentifierSequence& ids = m_instance->GetIdentifierSequence();
    EXPECT_TRUE(ids.IsInUse(counter));
    EXPECT_TRUE(ids.IsInUse(channel));
    ASSERT_TRUE(m_instance->RemoveCounter(counter));
    ASSERT_TRUE(m_instance->RemoveActivityChannel(channel));
    EXPECT_FALSE(ids.IsInUse(counter));
    EXPECT_FALSE(ids.IsInUse(channel));
    // Freed identifiers come back only after the rest of the sequence.
    EXPECT_EQ(m_instance->AddCounter("Next", 0), 2);
}

// ---------------------------------------------------------------------------------------------------------------
// Output management

TEST_F(InstanceTest, SettingUpAnOutputKindAgainReplacesTheOldOne)
{
    // Both outputs use the GoogleTrace slot; the second setup takes a new identifier.
    const FakeOutput first = AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("first"));
    const FakeOutput second = AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("second"));
    EXPECT_NE(first.id, second.id);
    // Setting up the second output destroys the first one; that destruction is the only journal
    // entry.
    EXPECT_EQ(m_journal->GetSummary(), std::vector<std::string>{"first:Destroyed"});
    EXPECT_EQ(m_instance->GetOutput(OutputKind::GoogleTrace), second.output);
    // The replaced output's identifier is returned to the sequence.
    EXPECT_FALSE(m_instance->GetIdentifierSequence().IsInUse(first.id));
    (void)m_log.Take();

    // The old identifier no longer names an output, so starting it fails with a level-1 warning.
    EXPECT_FALSE(m_instance->StartOutput(first.id));
    EXPECT_EQ(m_log.Take(), (std::vector<Message>{{1, Prefixed("Cannot start output, no output with provided ID.")}}));
}

// Table-driven: only channel 0 exists, so 42 names nothing. Each case checks that the call reports
// failure and logs exactly the listed messages, with Take draining the capture between cases.
TEST_F(InstanceTest, UnknownIdentifiersFailWithTheirMessages)
{
    const uint16_t channel = m_instance->AddActivityChannel("Known", 0);
    (void)m_log.Take();
    struct Case
    {
        const char* call;
        // Returns true when the call reported failure, whatever form its result takes (bool or
        // invalid id).
        std::function<bool(Instance&)> failed;
        std::vector<Message> messages;
    };
    // RemoveOutput logs the stop warning before its own message, so removal stops the output
    // first. The StopActivity case puts the unknown channel 42 into the top 16 bits of the
    // activity id. The last case uses a known target channel with flow 99, which was never
    // started.
    const std::vector<Case> cases = {
        {"StartOutput",
         [](Instance& i) { return !i.StartOutput(42); },
         {{1, Prefixed("Cannot start output, no output with provided ID.")}}},
        {"StopOutput",
         [](Instance& i) { return !i.StopOutput(42); },
         {{1, Prefixed("Cannot stop output, no output with provided ID.")}}},
        {"RemoveOutput",
         [](Instance& i) { return !i.RemoveOutput(42); },
         {{1, Prefixed("Cannot stop output, no output with provided ID.")},
          {0, Prefixed("Failed removing output, no output by provided ID exists.")}}},
        {"SetCounterValue",
         [](Instance& i) { return !i.SetCounterValue(42, 1.0f, 0); },
         {{0, Prefixed("Failed setting counter value, no counter by provided ID exists.")}}},
        {"RemoveCounter",
         [](Instance& i) { return !i.RemoveCounter(42); },
         {{0, Prefixed("Failed removing counter, no counter by provided ID exists.")}}},
        {"RemoveActivityChannel",
         [](Instance& i) { return !i.RemoveActivityChannel(42); },
         {{0, Prefixed("Failed removing activity channel, invalid channelID provided.")}}},
        {"StartActivity",
         [](Instance& i) { return i.StartActivity(42, "A", 0, 0) == Instance::kInvalidActivityId; },
         {{0, Prefixed("Failed starting activity, invalid channelID provided.")}}},
        {"StartRecurringActivity",
         [](Instance& i) { return i.StartRecurringActivity(42, 0, 0) == Instance::kInvalidActivityId; },
         {{0, Prefixed("Failed starting activity, invalid channelID provided.")}}},
        {"StopActivity",
         [](Instance& i) { return !i.StopActivity((uint64_t(42) << 48) | 1, 0); },
         {{0, Prefixed("Failed stopping activity, invalid activityID provided.")}}},
        {"StartFlow",
         [](Instance& i) { return i.StartFlow(42) == Instance::kInvalidFlowId; },
         {{0, Prefixed("Failed starting flow, invalid sourceChannelID provided.")}}},
        {"StopFlow on an unknown channel",
         [](Instance& i) { return !i.StopFlow(0, 42); },
         {{0, Prefixed("Failed stopping flow, invalid targetChannelID provided.")}}},
        {"StopFlow of an unknown flow",
         [channel](Instance& i) { return !i.StopFlow(99, channel); },
         {{0, Prefixed("Failed stopping flow, invalid flowID provided.")}}},
    };
    // The call name streamed after each check identifies which case failed.
    for(const Case& testCase : cases)
    {
        EXPECT_TRUE(testCase.failed(*m_instance)) << testCase.call;
        EXPECT_EQ(m_log.Take(), testCase.messages) << testCase.call;
    }
}

// With no outputs set up, starting and stopping all succeeds and logs nothing.
TEST_F(InstanceTest, StartingAllOutputsWithNoneSetUpSucceeds)
{
    EXPECT_TRUE(m_instance->StartAllOutputs());
    EXPECT_TRUE(m_instance->StopAllOutputs());
    EXPECT_TRUE(m_log.Take().empty());
}

// Neither output is started by the helper, so StartAllOutputs makes the first start call on both.
TEST_F(InstanceTest, StartingAllOutputsTriesEachAndFailsWhenOneFails)
{
    RecordingOutput::Options failing = NamedOptions("trace");
    failing.failStart = true;
    const FakeOutput trace = AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, failing, false);
    const FakeOutput tcp = AddFakeOutput(*m_instance, OutputKind::TCP, m_journal, NamedOptions("tcp"), false);

    // Reports false because trace failed, but tcp is still started: a failure does not stop the
    // loop over the outputs.
    EXPECT_FALSE(m_instance->StartAllOutputs());
    EXPECT_EQ(trace.output->GetStartCalls(), 1);
    EXPECT_FALSE(trace.output->IsRunning());
    EXPECT_EQ(tcp.output->GetStartCalls(), 1);
    EXPECT_TRUE(tcp.output->IsRunning());

    // The running output is not started again.
    EXPECT_FALSE(m_instance->StartAllOutputs());
    // The retry calls trace again and fails again, but tcp is already running and keeps its single
    // start call.
    EXPECT_EQ(tcp.output->GetStartCalls(), 1);
}

// The helper has already started the output once, so the explicit start finds it running and does
// not call it again.
TEST_F(InstanceTest, StartingARunningOutputAndStoppingAStoppedOneSucceedWithoutCallingIt)
{
    const FakeOutput trace = AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"));
    EXPECT_TRUE(m_instance->StartOutput(trace.id));
    EXPECT_EQ(trace.output->GetStartCalls(), 1);

    // Two stops give one Stop call on the output: the second finds it stopped. None of this is
    // logged.
    EXPECT_TRUE(m_instance->StopOutput(trace.id));
    EXPECT_TRUE(m_instance->StopOutput(trace.id));
    EXPECT_EQ(trace.output->GetStopCalls(), 1);
    EXPECT_FALSE(trace.output->IsRunning());
    EXPECT_TRUE(m_log.Take().empty());
}

// Removing a running output empties its slot, destroys the output, frees its identifier and logs
// nothing.
TEST_F(InstanceTest, RemovingAnOutputStopsAndDestroysIt)
{
    const FakeOutput trace = AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"));
    EXPECT_TRUE(m_instance->RemoveOutput(trace.id));
    EXPECT_EQ(m_instance->GetOutput(OutputKind::GoogleTrace), nullptr);
    EXPECT_EQ(m_journal->GetSummary(), std::vector<std::string>{"trace:Destroyed"});
    EXPECT_FALSE(m_instance->GetIdentifierSequence().IsInUse(trace.id));
    EXPECT_TRUE(m_log.Take().empty());
}

// A failed start keeps the output set up in its slot, just not running.
TEST_F(InstanceTest, FailingOutputStaysSetUpButStopped)
{
    RecordingOutput::Options failing = NamedOptions("trace");
    failing.failStart = true;
    const FakeOutput trace = AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, failing, false);
    EXPECT_FALSE(m_instance->StartOutput(trace.id));
    EXPECT_EQ(m_instance->GetOutput(OutputKind::GoogleTrace), trace.output);
    EXPECT_FALSE(trace.output->IsRunning());
}

// ---------------------------------------------------------------------------------------------------------------
// Dispatch

TEST_F(InstanceTest, EventsReachRunningOutputsTraceFirstThenTcp)
{
    (void)AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"));
    // Kept so the tcp output can be stopped later in the test.
    const FakeOutput tcp = AddFakeOutput(*m_instance, OutputKind::TCP, m_journal, NamedOptions("tcp"));

    const uint16_t counter = m_instance->AddCounter("Counter", 0);
    ASSERT_TRUE(m_instance->SetCounterValue(counter, 2.0f, 10));
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    const uint64_t activity = m_instance->StartActivity(channel, "A", 0, 20);
    const uint64_t flow = m_instance->StartFlow(channel);
    ASSERT_TRUE(m_instance->StopFlow(flow, channel));
    ASSERT_TRUE(m_instance->StopActivity(activity, 30));
    m_instance->AddMarker("Marker", 40);

    // For each event, trace receives it before tcp. StartFlow produces no entry; the flow is
    // dispatched as AddFlow when it stops.
    const std::vector<std::string> expected = {"trace:AddCounter",
                                               "tcp:AddCounter",
                                               "trace:SetCounterValue",
                                               "tcp:SetCounterValue",
                                               "trace:AddActivityChannel",
                                               "tcp:AddActivityChannel",
                                               "trace:StartActivity",
                                               "tcp:StartActivity",
                                               "trace:AddFlow",
                                               "tcp:AddFlow",
                                               "trace:StopActivity",
                                               "tcp:StopActivity",
                                               "trace:AddMarker",
                                               "tcp:AddMarker"};
    EXPECT_EQ(m_journal->GetSummary(), expected);

    // A stopped output receives nothing.
    m_journal->Clear();
    // Once tcp is stopped, only the running trace output receives the next marker.
    ASSERT_TRUE(m_instance->StopOutput(tcp.id));
    m_instance->AddMarker("Only trace", 50);
    EXPECT_EQ(m_journal->GetSummary(), std::vector<std::string>{"trace:AddMarker"});
}

// The output is set up but not started, so every call still succeeds and updates the instance
// while nothing reaches the journal.
TEST_F(InstanceTest, EventsWhileNoOutputRunsOnlyUpdateTheState)
{
    const FakeOutput trace =
        AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"), false);
    const uint16_t counter = m_instance->AddCounter("Counter", 0);
    ASSERT_TRUE(m_instance->SetCounterValue(counter, 2.0f, 10));
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    (void)m_instance->StartActivity(channel, "A", 0, 20);
    m_instance->AddMarker("Marker", 40);
    EXPECT_TRUE(m_journal->GetEvents().empty());
    EXPECT_FALSE(trace.output->IsRunning());
}

// The recorder notes for each call whether EventGate reported being inside an event and how many
// shared holds the outputs lock had at that moment.
TEST_F(InstanceTest, EachEventIsDispatchedInsideAnEventSectionWithoutTheOutputsLock)
{
    RecordingOutput::Options options = NamedOptions("trace");
    // Handing the instance's outputs lock to the recorder is what lets it observe that lock during
    // dispatch.
    options.outputsLock = &m_instance->GetOutputsLockForTesting();
    (void)AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, options);

    const uint16_t counter = m_instance->AddCounter("Counter", 0);
    ASSERT_TRUE(m_instance->SetCounterValue(counter, 2.0f, 10));
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    const uint64_t activity = m_instance->StartActivity(channel, "A", 0, 20);
    ASSERT_TRUE(m_instance->StopActivity(activity, 30));
    ASSERT_TRUE(m_instance->StopFlow(m_instance->StartFlow(channel), channel));
    m_instance->AddMarker("Marker", 40);
    // Back on the calling thread after all events, the gate no longer reports an event in
    // progress.
    EXPECT_FALSE(EventGate::IsInsideEvent());

    for(const char* kind : {"AddCounter", "SetCounterValue", "AddActivityChannel", "StartActivity", "StopActivity",
                            "AddFlow", "AddMarker"})
    {
        // Each kind must be dispatched exactly once, inside an event and with zero shared holds on
        // the outputs lock.
        const std::vector<RecordedEvent> events = m_journal->GetEvents(kind);
        ASSERT_EQ(events.size(), 1u) << kind;
        EXPECT_TRUE(events[0].insideEvent) << kind;
        EXPECT_EQ(events[0].outputsLockShared, 0u) << kind;
    }
}

// Checks that ids, names, colours, values and times reach the output unchanged.
TEST_F(InstanceTest, EventsCarryTheirValuesToTheOutputs)
{
    (void)AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"));
    const uint16_t counter = m_instance->AddCounter("Queue length", 0x00FF00);
    ASSERT_TRUE(m_instance->SetCounterValue(counter, 4.5f, 1234));
    const uint16_t channel = m_instance->AddActivityChannel("Worker", 0x0000FF);
    // A recurring activity with recurring id 6, started at 2000 and stopped at 2500.
    const uint64_t recurring = m_instance->StartRecurringActivity(channel, 6, 2000);
    ASSERT_TRUE(m_instance->StopActivity(recurring, 2500));
    m_instance->AddMarker(nullptr, 3000);

    const RecordedEvent added = m_journal->GetEvents("AddCounter").at(0);
    EXPECT_EQ(added.id, counter);
    EXPECT_EQ(added.name, "Queue length");
    const RecordedEvent value = m_journal->GetEvents("SetCounterValue").at(0);
    EXPECT_EQ(value.id, counter);
    EXPECT_EQ(value.value, 4.5f);
    EXPECT_EQ(value.time, 1234u);
    const RecordedEvent channelAdded = m_journal->GetEvents("AddActivityChannel").at(0);
    EXPECT_EQ(channelAdded.id, channel);
    EXPECT_EQ(channelAdded.name, "Worker");
    EXPECT_EQ(channelAdded.color, 0x0000FF);
    // The stop event carries the activity id and recurring id, the start time stored at
    // StartActivity, and the stop time.
    const RecordedEvent stop = m_journal->GetEvents("StopActivity").at(0);
    EXPECT_EQ(stop.activityId, recurring);
    EXPECT_EQ(stop.recurringActivityId, 6);
    EXPECT_EQ(stop.startTime, 2000u);
    // stopTime is optional on the recorded event; here it is set to the value passed to
    // StopActivity.
    EXPECT_EQ(stop.stopTime, std::optional<uint64_t>(2500));
    // A null marker text arrives as the empty text.
    const RecordedEvent marker = m_journal->GetEvents("AddMarker").at(0);
    EXPECT_EQ(marker.name, "");
    EXPECT_EQ(marker.time, 3000u);
}

// ---------------------------------------------------------------------------------------------------------------
// Activities and flows

TEST_F(InstanceTest, StoppingAnActivityTwiceFailsSilentlyTheSecondTime)
{
    // The second stop of the same activity returns false but, unlike an unknown channel, logs
    // nothing.
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    const uint64_t activity = m_instance->StartActivity(channel, "A", 0, 1);
    EXPECT_TRUE(m_instance->StopActivity(activity, 2));
    EXPECT_FALSE(m_instance->StopActivity(activity, 3));
    EXPECT_TRUE(m_log.Take().empty());
}

// Once the channel is removed, its activity ids are treated as invalid and the stop logs a level-0
// message.
TEST_F(InstanceTest, ActivitiesOfARemovedChannelCannotBeStopped)
{
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    const uint64_t activity = m_instance->StartActivity(channel, "A", 0, 1);
    ASSERT_TRUE(m_instance->RemoveActivityChannel(channel));
    EXPECT_FALSE(m_instance->StopActivity(activity, 2));
    EXPECT_EQ(m_log.Take(),
              (std::vector<Message>{{0, Prefixed("Failed stopping activity, invalid activityID provided.")}}));
}

// Channel a has no open activity and b has two nested ones (Outer, then Inner). The flow records
// source depth 0 and target depth 1.
TEST_F(InstanceTest, FlowDepthsAreTheNestingLevelsOfBothEnds)
{
    (void)AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"));
    const uint16_t a = m_instance->AddActivityChannel("A", 0);
    const uint16_t b = m_instance->AddActivityChannel("B", 0);
    (void)m_instance->StartActivity(b, "Outer", 0, 1);
    (void)m_instance->StartActivity(b, "Inner", 0, 2);

    // The first flow of a fresh instance gets id 0.
    const uint64_t flow = m_instance->StartFlow(a);
    EXPECT_EQ(flow, 0u);
    EXPECT_EQ(m_instance->GetOpenFlowCount(), 1u);
    // Starting a flow is not dispatched.
    EXPECT_TRUE(m_journal->GetEvents("AddFlow").empty());
    // Stopping the flow on b is what dispatches AddFlow with both ends.
    ASSERT_TRUE(m_instance->StopFlow(flow, b));

    const std::vector<RecordedEvent> flows = m_journal->GetEvents("AddFlow");
    ASSERT_EQ(flows.size(), 1u);
    const FlowRecord& record = flows[0].flow;
    EXPECT_EQ(record.flowId, flow);
    EXPECT_EQ(record.sourceChannelId, a);
    EXPECT_EQ(record.sourceDepth, 0);
    EXPECT_EQ(record.targetChannelId, b);
    EXPECT_EQ(record.targetDepth, 1);
    // The start time is taken at StartFlow and the end time at StopFlow, so start is not after
    // end.
    EXPECT_LE(record.startTime, record.endTime);
    EXPECT_EQ(m_instance->GetOpenFlowCount(), 0u);

    // A flow stops at most once.
    EXPECT_FALSE(m_instance->StopFlow(flow, b));
    // The flow was removed from the open set on its first stop, so the second stop logs an invalid
    // flowID.
    EXPECT_EQ(m_log.Take(), (std::vector<Message>{{0, Prefixed("Failed stopping flow, invalid flowID provided.")}}));
}

// Flow ids are 0, 1 and 2 in start order; unstopped flows all stay open, giving a count of 3.
TEST_F(InstanceTest, FlowIdsCountUpFromZero)
{
    const uint16_t channel = m_instance->AddActivityChannel("A", 0);
    EXPECT_EQ(m_instance->StartFlow(channel), 0u);
    EXPECT_EQ(m_instance->StartFlow(channel), 1u);
    EXPECT_EQ(m_instance->StartFlow(channel), 2u);
    EXPECT_EQ(m_instance->GetOpenFlowCount(), 3u);
}

// Outer and Inner are still open at destruction; Stopped is not.
TEST_F(InstanceTest, DestructionStopsRunningActivitiesAtOneTimeThenDestroysTcpBeforeTrace)
{
    (void)AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, NamedOptions("trace"));
    (void)AddFakeOutput(*m_instance, OutputKind::TCP, m_journal, NamedOptions("tcp"));
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    const uint64_t outer = m_instance->StartActivity(channel, "Outer", 0, 1);
    const uint64_t inner = m_instance->StartActivity(channel, "Inner", 0, 2);
    const uint64_t stopped = m_instance->StartActivity(channel, "Stopped", 0, 3);
    ASSERT_TRUE(m_instance->StopActivity(stopped, 4));
    // Cleared so the journal holds only what destruction produces.
    m_journal->Clear();
    (void)m_log.Take();

    // Destroyed here rather than in TearDown, so its effects can be checked.
    m_instance.reset();

    // Inner is stopped before Outer, each on trace then tcp. After that tcp is destroyed, then
    // trace. The already stopped activity gets no second stop.
    const std::vector<std::string> expected = {"trace:StopActivity", "tcp:StopActivity", "trace:StopActivity",
                                               "tcp:StopActivity",   "tcp:Destroyed",    "trace:Destroyed"};
    EXPECT_EQ(m_journal->GetSummary(), expected);
    const std::vector<RecordedEvent> stops = m_journal->GetEvents("StopActivity");
    ASSERT_EQ(stops.size(), 4u);
    // Entries 0 and 1 are the trace and tcp stops of inner, and entry 2 is trace's stop of outer.
    EXPECT_EQ(stops[0].activityId, inner);
    EXPECT_EQ(stops[2].activityId, outer);
    // Both open activities receive the same stop time.
    EXPECT_EQ(stops[0].stopTime, stops[2].stopTime);
    // Only the destruction message is logged; the forced stops produce no messages.
    EXPECT_EQ(m_log.Take(), (std::vector<Message>{{0, Prefixed("VtApi Instance destroyed.")}}));
}

// ---------------------------------------------------------------------------------------------------------------
// State replay

TEST_F(InstanceTest, ReplayOfAnEmptyInstanceSucceedsWithoutVisits)
{
    // With no counters or channels, replay succeeds and calls the visitor for nothing.
    RecordingVisitor visitor(m_journal);
    EXPECT_TRUE(m_instance->VisitState(visitor));
    EXPECT_TRUE(m_journal->GetEvents().empty());
}

// Two counters, one set twice and one never set. One channel holds three activities, of which
// Stopped ends before the replay.
TEST_F(InstanceTest, ReplayShowsCountersWithTheirLastValuesAndChannelsWithRunningActivities)
{
    const uint16_t set = m_instance->AddCounter("Set", 0);
    const uint16_t neverSet = m_instance->AddCounter("Never set", 0);
    ASSERT_TRUE(m_instance->SetCounterValue(set, 1.5f, 1));
    ASSERT_TRUE(m_instance->SetCounterValue(set, 2.5f, 2));
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    const uint64_t outer = m_instance->StartActivity(channel, "Outer", 0, 3);
    const uint64_t stopped = m_instance->StartActivity(channel, "Stopped", 0, 4);
    const uint64_t inner = m_instance->StartActivity(channel, "Inner", 0, 5);
    ASSERT_TRUE(m_instance->StopActivity(stopped, 6));

    RecordingVisitor visitor(m_journal);
    ASSERT_TRUE(m_instance->VisitState(visitor));

    const std::vector<RecordedEvent> events = m_journal->GetEvents();
    // Two counters, one channel and its two still open activities give 5 visits.
    ASSERT_EQ(events.size(), 5u);
    // Counters first (in the map's order), then the channel with its activities, oldest first.
    std::map<uint16_t, float> counterValues;
    for(size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(events[i].kind, "VisitCounter");
        counterValues[events[i].id] = events[i].value;
    }
    // A counter reports its last value (2.5 after 1.5); the never-set one reports 0.0.
    EXPECT_EQ(counterValues, (std::map<uint16_t, float>{{set, 2.5f}, {neverSet, 0.0f}}));
    EXPECT_EQ(events[2].kind, "VisitActivityChannel");
    EXPECT_EQ(events[2].id, channel);
    // Running activities come oldest first; Stopped is left out.
    EXPECT_EQ(events[3].activityId, outer);
    EXPECT_EQ(events[4].activityId, inner);
    for(const RecordedEvent& event : events)
    {
        // Every visit in one replay carries the same time value.
        EXPECT_EQ(event.time, events[0].time);
    }
}

// The onEvent hook blocks the producer thread inside the StartActivity dispatch. That holds the
// event section open while the main thread tries to replay.
TEST_F(InstanceTest, ReplayFailsWhileAnEventHoldsTheEventLockAndSucceedsAfterwards)
{
    std::promise<void> inside;
    std::promise<void> release;
    // Shared so the hook can be copied into the options by value and waited on from the producer
    // thread.
    std::shared_future<void> released = release.get_future().share();
    RecordingOutput::Options options = NamedOptions("trace");
    options.onEvent = [&inside, released](const RecordedEvent& event)
    {
        if(event.kind == "StartActivity")
        {
            // Tells the main thread the dispatch is in progress; the hook then waits there until
            // release.
            inside.set_value();
            released.wait();
        }
    };
    (void)AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, options);
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);

    // StartActivity runs on its own thread because the hook blocks it.
    std::thread producer([this, channel] { (void)m_instance->StartActivity(channel, "Held", 0, 1); });
    // ASSERT with a timeout so a hook that is not reached fails the test instead of hanging it.
    ASSERT_EQ(inside.get_future().wait_for(kGenerousTimeout), std::future_status::ready);

    auto visits = std::make_shared<EventJournal>();
    RecordingVisitor visitor(visits);
    // The replay returns false at once instead of waiting, and visits nothing.
    EXPECT_FALSE(m_instance->VisitState(visitor));
    EXPECT_TRUE(visits->GetEvents().empty());

    release.set_value();
    // Joining ensures the held event has finished before the replay is retried.
    producer.join();
    EXPECT_TRUE(m_instance->VisitState(visitor));
    EXPECT_EQ(visits->GetEvents("VisitActivityChannel").size(), 1u);
    // The activity started by the held event is now running and appears in the replay.
    EXPECT_EQ(visits->GetEvents("VisitActivity").size(), 1u);
}

// The channel must exist so that VisitActivityChannel is called and can try the nested replay.
TEST_F(InstanceTest, ReplayFailsWhileAnotherReplayRuns)
{
    const uint16_t channel = m_instance->AddActivityChannel("Channel", 0);
    (void)channel;
    // A visitor that tries a second replay from inside the first one.
    class NestingVisitor final : public InstanceVisitor
    {
    public:
        explicit NestingVisitor(Instance& instance)
            : m_instance(instance)
        {
        }
        void VisitActivity(uint64_t, const ActivityChannel&, const ActivityRecord&) override {}
        void VisitActivityChannel(uint64_t, ActivityChannel&) override
        {
            RecordingVisitor inner(std::make_shared<EventJournal>());
            // The optional stays empty if this callback does not run, so the later check also
            // proves the callback was called.
            m_nestedResult = m_instance.VisitState(inner);
        }
        void VisitCounter(uint64_t, const Counter&) override {}
        std::optional<bool> m_nestedResult;

    private:
        Instance& m_instance;
    };
    NestingVisitor visitor(*m_instance);
    ASSERT_TRUE(m_instance->VisitState(visitor));
    // The outer replay succeeds while the replay attempted from inside it returns false.
    EXPECT_EQ(visitor.m_nestedResult, std::optional<bool>(false));
}

// ---------------------------------------------------------------------------------------------------------------
// Thread table

TEST_F(InstanceTest, ThreadGetsItsChannelBackWithAWarningAndAnotherThreadGetsItsOwn)
{
    // The thread's channel is found again by GetChannelIDForCurrentThread.
    const uint16_t mine = m_instance->AddActivityChannelForCurrentThread("Main", 0);
    EXPECT_EQ(m_instance->GetChannelIDForCurrentThread(), mine);
    // Adding again from the same thread returns the existing id and logs a level-1 warning.
    EXPECT_EQ(m_instance->AddActivityChannelForCurrentThread("Main again", 0), mine);
    EXPECT_EQ(m_log.Take(), (std::vector<Message>{
                                {1, Prefixed("Re-adding activity channel for same thread, returning the same ID.")}}));

    uint16_t other = Instance::kInvalidId;
    uint16_t otherBefore = 0;
    // A second thread has no entry at first and then gets its own, distinct channel.
    std::thread thread(
        [&]
        {
            otherBefore = m_instance->GetChannelIDForCurrentThread();
            other = m_instance->AddActivityChannelForCurrentThread("Other", 0);
        });
    thread.join();
    EXPECT_EQ(otherBefore, Instance::kInvalidId);
    EXPECT_NE(other, Instance::kInvalidId);
    EXPECT_NE(other, mine);
    // Two channels in all: the repeated add from the main thread did not create one.
    EXPECT_EQ(m_instance->GetChannelCount(), 2u);
}

// The thread registers a channel and exits before the checks run.
TEST_F(InstanceTest, EndedThreadsEntryIsForgottenSoAThreadWithItsIdStartsAfresh)
{
    uint32_t endedThreadId = 0;
    uint16_t channel = Instance::kInvalidId;
    std::thread thread(
        [&]
        {
            // The OS id is recorded while the thread is alive, so the entry can be looked up after
            // it ends.
            endedThreadId = GetCurrentOsThreadId();
            channel = m_instance->AddActivityChannelForCurrentThread("Short-lived", 0);
        });
    thread.join();
    ASSERT_NE(channel, Instance::kInvalidId);

    // After the thread exits, its table entry is gone: the lookup gives kInvalidId and the table
    // is empty.
    EXPECT_EQ(m_instance->GetChannelIDForThread(endedThreadId), Instance::kInvalidId);
    EXPECT_EQ(m_instance->GetThreadTableSize(), 0u);
    // The channel itself belongs to the program and stays.
    EXPECT_EQ(m_instance->GetChannelCount(), 1u);
}

// Removing the channel also clears the current thread's entry.
TEST_F(InstanceTest, RemovingAThreadsChannelForgetsItsEntry)
{
    const uint16_t first = m_instance->AddActivityChannelForCurrentThread("Main", 0);
    ASSERT_TRUE(m_instance->RemoveActivityChannel(first));
    EXPECT_EQ(m_instance->GetChannelIDForCurrentThread(), Instance::kInvalidId);
    (void)m_log.Take();

    // Adding again creates a new channel without the repeat warning and stores a new entry, so the
    // table size is 1.
    const uint16_t second = m_instance->AddActivityChannelForCurrentThread("Main", 0);
    EXPECT_NE(second, Instance::kInvalidId);
    EXPECT_NE(second, first);
    EXPECT_TRUE(m_log.Take().empty());
    EXPECT_EQ(m_instance->GetChannelIDForCurrentThread(), second);
    EXPECT_EQ(m_instance->GetThreadTableSize(), 1u);
}

// The thread registers in one instance that is destroyed while the thread still runs. The thread
// ends while a second instance is alive.
TEST(InstanceThreadExitTest, ThreadEndingAfterItsInstanceIsGoneIsHarmless)
{
    std::promise<void> registered;
    std::promise<void> instanceGone;
    // Captured by value so the thread holds its own copy of the shared state.
    std::shared_future<void> gone = instanceGone.get_future().share();
    auto instance = std::make_unique<Instance>();
    std::thread thread(
        [&instance, &registered, gone]
        {
            (void)instance->AddActivityChannelForCurrentThread("Outlives its instance", 0);
            registered.set_value();
            gone.wait();
        });
    ASSERT_EQ(registered.get_future().wait_for(kGenerousTimeout), std::future_status::ready);
    // Destroys the instance while its registered thread is still running.
    instance.reset();

    // A second instance is alive when the thread ends; the thread was never in its table.
    Instance later;
    // Only the main thread registers in the later instance, so that instance's table still holds
    // exactly one entry after the other thread ends.
    const uint16_t channel = later.AddActivityChannelForCurrentThread("Main", 0);
    instanceGone.set_value();
    thread.join();
    EXPECT_EQ(later.GetChannelIDForCurrentThread(), channel);
    EXPECT_EQ(later.GetThreadTableSize(), 1u);
}

TEST_F(InstanceTest, ThreadTableGrowsPastItsInitialCapacity)
{
    // More threads than kThreadTableInitialCapacity plus kThreadTableGrowth, all registered at the
    // same time.
    constexpr size_t kThreads = Instance::kThreadTableInitialCapacity + Instance::kThreadTableGrowth + 3;
    std::vector<std::thread> threads;
    std::vector<uint16_t> channels(kThreads, Instance::kInvalidId);
    std::promise<void> allRegistered;
    std::shared_future<void> proceed = allRegistered.get_future().share();
    // fetch_add returns the previous value, so adding 1 detects the last thread to register, which
    // fulfils everyoneIn.
    std::atomic<size_t> registeredCount{0};
    std::promise<void> everyoneIn;
    for(size_t i = 0; i < kThreads; ++i)
    {
        threads.emplace_back(
            [&, i]
            {
                channels[i] = m_instance->AddActivityChannelForCurrentThread("Worker", 0);
                if(registeredCount.fetch_add(1) + 1 == kThreads)
                {
                    everyoneIn.set_value();
                }
                // Every thread stays alive until the main thread has checked the table size, so
                // all entries exist together.
                proceed.wait();
            });
    }
    ASSERT_EQ(everyoneIn.get_future().wait_for(kGenerousTimeout), std::future_status::ready);
    // One entry per live thread.
    EXPECT_EQ(m_instance->GetThreadTableSize(), kThreads);
    allRegistered.set_value();
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    // Once every thread has exited, all their entries have been removed.
    EXPECT_EQ(m_instance->GetThreadTableSize(), 0u);
    // Each thread received a distinct channel id.
    EXPECT_EQ(std::set<uint16_t>(channels.begin(), channels.end()).size(), kThreads);
}

// ---------------------------------------------------------------------------------------------------------------
// Sampling server and concurrency

TEST_F(InstanceTest, TheSamplingServerIsCreatedOnceAndNoTcpPortExistsWithoutATcpOutput)
{
    // The sampling server is created on first request and the same pointer comes back on the next
    // call.
    IVtApiSamplingServer* server = m_instance->GetSamplingServer();
    EXPECT_NE(server, nullptr);
    EXPECT_EQ(m_instance->GetSamplingServer(), server);
    // No TCP output is set up, so no port is reported.
    EXPECT_FALSE(m_instance->GetTCPOutputPort().has_value());
}

// Four producers each run 3000 rounds on their own thread channel. In each round they open an
// activity, open a recurring one inside it, set a shared counter and stop both. A manager thread
// meanwhile keeps starting the output, replaying and stopping it.
TEST_F(InstanceTest, ProducersOnTheirOwnChannelsRunAlongsideOutputStartsStopsAndReplays)
{
    constexpr int kProducers = 4;
    constexpr int kPairs = 3000;
    RecordingOutput::Options options = NamedOptions("trace");
    const FakeOutput trace = AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, options, false);
    const uint16_t counter = m_instance->AddCounter("Counter", 0);

    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    std::atomic<int> failures{0};
    for(int p = 0; p < kProducers; ++p)
    {
        producers.emplace_back(
            [&, p]
            {
                // The producer index serves as the channel colour.
                const uint16_t channel = m_instance->AddActivityChannelForCurrentThread("Producer", p);
                for(int i = 0; i < kPairs; ++i)
                {
                    const uint64_t outer = m_instance->StartActivity(channel, "Outer", 0, uint64_t(i));
                    // The inner activity is stopped first, at i+1, and the outer one at i+2, so
                    // each stop time is later than its start time i.
                    const uint64_t inner = m_instance->StartRecurringActivity(channel, 0, uint64_t(i));
                    if(!m_instance->SetCounterValue(counter, float(i), uint64_t(i)) ||
                       !m_instance->StopActivity(inner, uint64_t(i) + 1) ||
                       !m_instance->StopActivity(outer, uint64_t(i) + 2))
                    {
                        // Any false result from a set or stop counts as a failure; zero failures
                        // are expected.
                        failures.fetch_add(1);
                    }
                }
            });
    }
    // Output management and replays keep interrupting the producers; writers must not be starved.
    std::thread manager(
        [&]
        {
            int round = 0;
            // Runs until all producers have joined.
            while(producing.load())
            {
                EXPECT_TRUE(m_instance->StartOutput(trace.id));
                RecordingVisitor visitor(std::make_shared<EventJournal>());
                (void)m_instance->VisitState(visitor);
                EXPECT_TRUE(m_instance->StopOutput(trace.id));
                // Yields every 16 rounds so the manager loop does not hog a core.
                if(++round % 16 == 0)
                {
                    std::this_thread::yield();
                }
            }
        });
    for(std::thread& producer : producers)
    {
        producer.join();
    }
    producing.store(false);
    manager.join();

    EXPECT_EQ(failures.load(), 0);
    // Only stops that happened while the output was running are journaled; each must carry a stop
    // time later than its start.
    for(const RecordedEvent& stop : m_journal->GetEvents("StopActivity"))
    {
        ASSERT_TRUE(stop.stopTime.has_value());
        EXPECT_GT(*stop.stopTime, stop.startTime);
    }
    // The producer threads have exited, so their table entries are gone.
    EXPECT_EQ(m_instance->GetThreadTableSize(), 0u);
}

// Four slots of channels and counters are replaced 300 times while six producers keep using
// whatever id they last loaded. Calls on an id that was just removed may fail, and their results
// are ignored; the checks are the final counts and the consistency of the journal.
TEST_F(InstanceTest, ChannelsAndCountersRemovedWhileThreadsReportOnThemAreNeverUsedAfterwards)
{
    constexpr int kProducers = 6;
    constexpr int kSlots = 4;
    constexpr int kReplacements = 300;
    RecordingOutput::Options options = NamedOptions("trace");
    (void)AddFakeOutput(*m_instance, OutputKind::GoogleTrace, m_journal, options);
    // The channels and counters in use, replaced one by one while the producers report on them.
    std::array<std::atomic<uint16_t>, kSlots> channels{};
    // Each slot is an atomic so the replacing thread and the producers can exchange and load ids
    // concurrently.
    std::array<std::atomic<uint16_t>, kSlots> counters{};
    for(int i = 0; i < kSlots; ++i)
    {
        // The slot index is also used as the channel and counter colour.
        channels[size_t(i)].store(m_instance->AddActivityChannel("Shared", i));
        counters[size_t(i)].store(m_instance->AddCounter("Shared", uint32_t(i)));
    }

    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    for(int p = 0; p < kProducers; ++p)
    {
        producers.emplace_back(
            [&, p]
            {
                // Each producer's timestamps strictly increase.
                uint64_t time = 0;
                // Starting i at p puts the producers on different slots from their first round.
                for(int i = p; producing.load(); ++i)
                {
                    // The flow goes from this slot's channel to the next slot's, so both ends may
                    // be replaced mid-call.
                    const size_t slot = size_t(i % kSlots);
                    // Loaded once per round; the channel may be removed before or during the calls
                    // that follow.
                    const uint16_t channel = channels[slot].load();
                    // Long enough to need a heap block: the record must not outlive its channel either.
                    const uint64_t activity =
                        m_instance->StartActivity(channel, "A name longer than the inline buffer", 0, ++time);
                    (void)m_instance->SetCounterValue(counters[slot].load(), float(i), ++time);
                    (void)m_instance->StopFlow(m_instance->StartFlow(channel), channels[(slot + 1) % kSlots].load());
                    (void)m_instance->StopActivity(activity, ++time);
                }
            });
    }
    // Slots are replaced round-robin, r % 4, so each slot is replaced 75 times.
    for(int r = 0; r < kReplacements; ++r)
    {
        const size_t slot = size_t(r % kSlots);
        // exchange publishes the new id before the old one is removed, so producers that load
        // afterwards see the new id.
        const uint16_t oldChannel = channels[slot].exchange(m_instance->AddActivityChannel("Shared", r));
        const uint16_t oldCounter = counters[slot].exchange(m_instance->AddCounter("Shared", uint32_t(r)));
        // Each old id is still valid when removed, so both removals are expected to succeed.
        EXPECT_TRUE(m_instance->RemoveActivityChannel(oldChannel));
        EXPECT_TRUE(m_instance->RemoveCounter(oldCounter));
    }
    producing.store(false);
    for(std::thread& producer : producers)
    {
        producer.join();
    }
    // Each replacement adds one channel and one counter and removes one of each, leaving kSlots of
    // each.
    EXPECT_EQ(m_instance->GetChannelCount(), size_t(kSlots));
    EXPECT_EQ(m_instance->GetCounterCount(), size_t(kSlots));
    // Every stop that reached the output belongs to a start that reached it first.
    std::set<uint64_t> started;
    // Walks the journal in dispatch order.
    for(const RecordedEvent& event : m_journal->GetEvents())
    {
        if(event.kind == "StartActivity")
        {
            // A false second member from insert means the same activity id was started twice.
            EXPECT_TRUE(started.insert(event.activityId).second);
        }
        else if(event.kind == "StopActivity")
        {
            // Erasing exactly one entry means this stop matches an earlier, still unmatched start.
            EXPECT_EQ(started.erase(event.activityId), 1u);
        }
    }
}

} // namespace
} // namespace orle
