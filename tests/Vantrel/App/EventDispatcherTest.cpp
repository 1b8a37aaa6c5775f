/*
 * Exercises EventDispatcher, which queues UIEvents posted from any thread and pulls the trigger
 * once per post. When DrainEvents runs, it hands the queued events to a UIEventHandler in post
 * order and ends each drain with OnEventsDrained. The tests cover the routing of each known kind,
 * opening a saved session from a queued CLICommand, and dropping unknown or leftover events. They
 * also check per-thread order under concurrent posting and that Actions are forwarded to a
 * StateController only while one is set. The observer types report their destruction and
 * application through bool references owned by the test, so those flags must outlive the objects.
 */
#include "App/EventDispatcher.h"

#include "../../orle-gfx/Core/FileTestSupport.h"
#include "../State/ControllerTestSupport.h"
#include "../State/StateStoreSupport.h"
#include "App/UIEvents.h"
#include "EventTestSupport.h"
#include "State/StateController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orle::events_test
{
namespace
{

using state_test::CountingTrigger;

// An event of a kind the dispatcher does not know, which tells when it is destroyed.
struct UnknownEvent : UIEvent
{
    // The flag is held by reference and must outlive the event; its destructor is the only way the
    // test sees the dispatcher release the event.
    explicit UnknownEvent(bool& destroyedFlag)
        : destroyed(destroyedFlag)
    {
    }
    ~UnknownEvent() override { destroyed = true; }

    bool& destroyed;
};

// A known kind that tells when it is destroyed.
struct ObservedCloseSession : MenuCloseSession
{
    explicit ObservedCloseSession(bool& destroyedFlag)
        : destroyed(destroyedFlag)
    {
    }
    ~ObservedCloseSession() override { destroyed = true; }

    bool& destroyed;
};

// An action that tells when it is applied and when it is destroyed.
class ObservedAction final : public Action
{
public:
    ObservedAction(bool& appliedFlag, bool& destroyedFlag)
        : m_applied(appliedFlag)
        , m_destroyed(destroyedFlag)
    {
    }
    // Setting the flag on destruction lets a test tell a dropped action (destroyed, never applied)
    // from one that ran (applied, then destroyed).
    ~ObservedAction() override { m_destroyed = true; }

    // Always reports success; the tests only check whether the action ran.
    [[nodiscard]] bool Apply(StateSnapshot&) override
    {
        m_applied = true;
        return true;
    }

private:
    bool& m_applied;
    bool& m_destroyed;
};

class EventDispatcherTest : public ::testing::Test
{
protected:
    // Each test drains into m_handler, which records every call as a string.
    void SetUp() override { m_dispatcher.SetEventHandler(&m_handler); }

    CountingTrigger m_trigger;
    RecordingHandler m_handler;
    // Declared after m_trigger and m_handler, so both are constructed before the dispatcher and
    // outlive it, including while it destroys events still left in its queue.
    EventDispatcher m_dispatcher{m_trigger};
};

TEST_F(EventDispatcherTest, EachKindReachesItsHandlerInPostOrderAndEveryPostWakesTheGuiThread)
{
    const HostAddress endpoint(IPv4Address::FromText("127.0.0.1"), 50123);
    m_dispatcher.Post(std::make_unique<SaveSessionDialogSave>("capture", true));
    m_dispatcher.Post(std::make_unique<PreferencesWindowChanged>());
    m_dispatcher.Post(std::make_unique<TimelineVulkanViewChanged>(GfxOutputID{3, 2}));
    m_dispatcher.Post(std::make_unique<MenuCloseSession>());
    m_dispatcher.Post(std::make_unique<MenuDisconnectSession>());
    m_dispatcher.Post(std::make_unique<RESTSamplingStarted>(endpoint, "Sampled"));
    m_dispatcher.Post(std::make_unique<SourceSelectionCompleted>(
        AvailableDataSource(AvailableDataSource::Kind::TraceFile, "/traces/t.json")));
    m_dispatcher.Post(std::make_unique<SourceSelectionTraceFileDeleted>("/traces/old.vtr"));
    m_dispatcher.Post(std::make_unique<SourceSelectionToggleExampleRunning>());
    m_dispatcher.Post(std::make_unique<SourceSelectionLaunchSampler>());
    // Posting alone counts one trigger per event and calls no handler method; handling waits for
    // DrainEvents.
    EXPECT_EQ(m_trigger.GetCount(), 10);
    EXPECT_TRUE(m_handler.GetCalls().empty());

    m_dispatcher.DrainEvents();

    const std::vector<std::string> expected = {
        "SaveSession capture archive",
        "PreferencesChanged",
        "VulkanViewChanged 3/2",
        "CloseSession",
        "DisconnectSession",
        "SamplingStarted 127.0.0.1:50123 Sampled",
        "SelectionCompleted 1 /traces/t.json",
        "TraceFileDeleted /traces/old.vtr",
        "ToggleExampleRunning",
        "LaunchSampler",
        "Drained",
    };
    // There is one entry per event in post order, then "Drained". Describe prints the TraceFile
    // kind as 1.
    EXPECT_EQ(m_handler.GetCalls(), expected);
}

TEST_F(EventDispatcherTest, ASavedSessionNamedOnTheCommandLineOpensInTheSameDrain)
{
    files_test::TemporaryFolder folder;
    ASSERT_FALSE(folder.GetPath().empty());
    folder.WriteFile("run.vtr", "PK");

    m_dispatcher.Post(std::make_unique<CLICommand>(std::vector<std::string>{"-t", folder / "run.vtr"}));
    m_dispatcher.DrainEvents();

    // The CLICommand names an existing .vtr, so the same drain yields a SavedSession selection
    // (kind 0) before "Drained", with no handler call for the command itself.
    const std::vector<std::string> expected = {"SelectionCompleted 0 " + (folder / "run.vtr"), "Drained"};
    EXPECT_EQ(m_handler.GetCalls(), expected);
}

TEST_F(EventDispatcherTest, AnEventOfAnUnknownKindIsDestroyedWithoutEffect)
{
    bool destroyed = false;
    m_dispatcher.Post(std::make_unique<UnknownEvent>(destroyed));
    m_dispatcher.DrainEvents();

    EXPECT_TRUE(destroyed);
    // An unknown kind gets no handler call, yet the drain still ends with "Drained".
    EXPECT_EQ(m_handler.GetCalls(), std::vector<std::string>{"Drained"});
}

TEST_F(EventDispatcherTest, EventsStillQueuedAtTeardownAreDestroyedUnhandled)
{
    bool destroyed = false;
    {
        // This local dispatcher is destroyed at the closing brace without a drain, so its queued
        // event must be freed with no handler call.
        EventDispatcher dispatcher(m_trigger);
        dispatcher.SetEventHandler(&m_handler);
        dispatcher.Post(std::make_unique<ObservedCloseSession>(destroyed));
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(m_handler.GetCalls().empty());
}

TEST_F(EventDispatcherTest, PostsFromOtherThreadsKeepEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kPostsPerThread = 200;
    std::vector<std::thread> posters;
    for(int thread = 0; thread < kThreads; ++thread)
    {
        posters.emplace_back(
            [this, thread]
            {
                for(int post = 0; post < kPostsPerThread; ++post)
                {
                    m_dispatcher.Post(std::make_unique<SourceSelectionTraceFileDeleted>(std::to_string(thread) + " " +
                                                                                        std::to_string(post)));
                }
            });
    }
    // Drain while the posters run, as the GUI thread would.
    const size_t total = size_t(kThreads * kPostsPerThread);
    // Each delivered post adds one call and each drain adds one "Drained", so the drains are
    // subtracted. The loop ends once all 800 posts are delivered, possibly while posters still
    // run.
    size_t handled = 0;
    while(handled < total)
    {
        m_dispatcher.DrainEvents();
        handled = m_handler.GetCalls().size() -
                  size_t(std::count(m_handler.GetCalls().begin(), m_handler.GetCalls().end(), "Drained"));
        std::this_thread::yield();
    }
    for(std::thread& poster : posters)
    {
        poster.join();
    }
    m_dispatcher.DrainEvents();

    // nextPost holds the post number expected next from each thread; after thread 2's post 5 it
    // expects 6, so any reordering within one thread fails.
    std::vector<int> nextPost(kThreads, 0);
    for(const std::string& call : m_handler.GetCalls())
    {
        if(call == "Drained")
        {
            continue;
        }
        int thread = -1;
        int post = -1;
        ASSERT_EQ(std::sscanf(call.c_str(), "TraceFileDeleted %d %d", &thread, &post), 2) << call;
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << call;
        EXPECT_EQ(post, nextPost[size_t(thread)]) << call;
        nextPost[size_t(thread)] = post + 1;
    }
    EXPECT_EQ(nextPost, std::vector<int>(kThreads, kPostsPerThread));
    // 800 posts gave exactly 800 wake-ups, none lost or merged across threads.
    EXPECT_EQ(m_trigger.GetCount(), kThreads * kPostsPerThread);
}

TEST_F(EventDispatcherTest, AnActionPostedWithoutASessionIsDestroyedUnapplied)
{
    bool applied = false;
    bool destroyed = false;
    // With no StateController set, PostAction destroys the action at once without applying it.
    m_dispatcher.PostAction(std::make_unique<ObservedAction>(applied, destroyed));

    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(applied);
}

TEST_F(EventDispatcherTest, ActionsReachTheRunningSessionUntilItIsClosed)
{
    state_test::StateStore store;
    ASSERT_TRUE(store.IsValid());
    state_test::FakeDataServer server;
    CountingTrigger controllerTrigger;
    const state_test::ScopedViewerClock clock(1'000'000'000);
    StateController controller(store.Get(), server, controllerTrigger, "test source");

    // Once a controller is set, a posted action waits until Update applies it and then destroys
    // it.
    m_dispatcher.SetStateController(&controller);
    bool applied = false;
    bool destroyed = false;
    m_dispatcher.PostAction(std::make_unique<ObservedAction>(applied, destroyed));
    EXPECT_FALSE(destroyed);
    controller.Update();
    EXPECT_TRUE(applied);
    EXPECT_TRUE(destroyed);

    // Closing the session resets the controller; an action posted after that is dropped.
    m_dispatcher.SetStateController(nullptr);
    bool appliedAfterClose = false;
    bool destroyedAfterClose = false;
    m_dispatcher.PostAction(std::make_unique<ObservedAction>(appliedAfterClose, destroyedAfterClose));
    EXPECT_TRUE(destroyedAfterClose);
    // Running Update again shows the dropped action never reached the controller.
    controller.Update();
    EXPECT_FALSE(appliedAfterClose);
}

} // namespace
} // namespace orle::events_test
