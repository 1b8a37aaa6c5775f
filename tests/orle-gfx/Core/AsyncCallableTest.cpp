/*
 * Tests the main-thread context and deferred calls. A global environment builds the MainThread
 * singleton on the program's main thread and records the thread name and locale. CountingCallable
 * counts OnAsyncCall invocations and exposes the protected CancelAsyncCalls, and ActionTimer runs
 * a lambda when it fires. A callable either gets an explicit AsyncManager, pumped with
 * ProcessPendingCalls, or uses the main thread's manager, pumped with MainThread::Pump. The cases
 * check that a pump fires timers before deferred calls, runs one pending call per callable in the
 * order of first trigger, holds back other threads' triggers until it ends, and that cancelling
 * clears pending calls.
 */
#include "Core/AsyncCallable.h"

#include "Core/AsyncManager.h"
#include "Core/MainThread.h"
#include "Core/ObserverTimer.h"
#include "Platform/OsThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// Builds the main-thread context on the test program's main thread before any test runs, as the application does
// first thing, and keeps what the construction did to the thread so that the tests can check it whatever runs first.
class MainThreadEnvironment : public testing::Environment
{
public:
    // GoogleTest runs this before the first test. The static_cast discards the returned reference;
    // the call is made only so that the context gets built.
    void SetUp() override
    {
        static_cast<void>(MainThread::GetInstance());
        // The extra byte leaves room for the terminator. The name is copied into a string at once
        // because the buffer is local.
        char buffer[kMaxOsThreadNameBytes + 1];
        s_threadName = std::string(GetCurrentOsThreadName(buffer));
        // Passing nullptr only queries the current locale. A null result is stored as an empty
        // string, so the locale test fails with a readable message instead of crashing.
        const char* locale = std::setlocale(LC_ALL, nullptr);
        s_locale = locale != nullptr ? locale : "";
    }

    static inline std::string s_threadName;
    static inline std::string s_locale;
};

// Registering during static initialization puts the environment in place before the tests run;
// GoogleTest takes ownership of the object.
testing::Environment* const g_mainThreadEnvironment = testing::AddGlobalTestEnvironment(new MainThreadEnvironment);

// Counts its calls and runs an optional action during each.
class CountingCallable final : public AsyncCallable
{
public:
    // Without a manager, a trigger registers with the main thread's AsyncManager, as
    // CallableWithoutManagerUsesTheMainThreads checks.
    CountingCallable() = default;
    explicit CountingCallable(AsyncManager& manager)
        : AsyncCallable(manager)
    {
    }

    using AsyncCallable::CancelAsyncCalls;

    int m_calls = 0;
    std::function<void()> m_onCall;

protected:
    void OnAsyncCall() override
    {
        // The count is raised before the action runs, so the action sees a count that includes the
        // current call, which TriggerDuringItsOwnCallRunsAtTheNextPump relies on.
        ++m_calls;
        if(m_onCall)
        {
            m_onCall();
        }
    }
};

// A timer observer that runs an action each time it fires and stops itself before it goes.
class ActionTimer final : public ObserverTimer
{
public:
    // Stopping in the derived destructor keeps the timer from firing after m_onTimer has been
    // destroyed.
    ~ActionTimer() override { StopTimer(); }
    void OnTimer() override { m_onTimer(); }

    std::function<void()> m_onTimer;
};

TEST(MainThreadTest, OnlyTheThreadThatBuiltTheContextIsTheMainThread)
{
    EXPECT_TRUE(MainThread::GetInstance().IsMainThread());
    // Both values start at the opposite of what the test expects, so a thread body that never ran
    // fails both checks.
    bool isMainThreadElsewhere = true;
    MainThread* instanceElsewhere = nullptr;
    std::thread other(
        [&]()
        {
            instanceElsewhere = &MainThread::GetInstance();
            isMainThreadElsewhere = instanceElsewhere->IsMainThread();
        });
    other.join();
    EXPECT_FALSE(isMainThreadElsewhere);
    // Another thread gets the same singleton, not a per-thread instance.
    EXPECT_EQ(instanceElsewhere, &MainThread::GetInstance());
}

TEST(MainThreadTest, BuildingTheContextNamesTheThreadAndSetsAUtf8Locale)
{
    // The values come from SetUp, so the result does not depend on which test ran first.
    EXPECT_EQ(MainThreadEnvironment::s_threadName, "MainThread");
    EXPECT_TRUE(MainThreadEnvironment::s_locale == "en_US.UTF-8" || MainThreadEnvironment::s_locale == "C.UTF-8")
        << MainThreadEnvironment::s_locale;
}

TEST(MainThreadTest, PumpFiresTimersBeforeDeferredCalls)
{
    std::vector<std::string> events;
    CountingCallable callable;
    callable.m_onCall = [&]()
    {
        events.push_back("call");
    };
    ActionTimer timer;
    timer.m_onTimer = [&]()
    {
        events.push_back("timer");
    };

    // The call is requested before the timer exists; the pump order, not the registration order, decides.
    callable.TriggerAsyncCall();
    // With a zero argument, the timer must fire within this very Pump for the expected sequence to
    // appear.
    ASSERT_TRUE(timer.StartTimer(0));
    MainThread::GetInstance().Pump();

    EXPECT_EQ(events, (std::vector<std::string>{"timer", "call"}));
    EXPECT_EQ(callable.GetPendingCallCount(), 0);
}

// A trigger made inside a timer callback still runs in the same Pump, because the deferred calls
// are processed after the timers.
TEST(MainThreadTest, CallRequestedByATimerRunsInTheSamePump)
{
    std::vector<std::string> events;
    CountingCallable callable;
    callable.m_onCall = [&]()
    {
        events.push_back("call");
    };
    ActionTimer timer;
    timer.m_onTimer = [&]()
    {
        events.push_back("timer");
        callable.TriggerAsyncCall();
    };
    ASSERT_TRUE(timer.StartTimer(0));
    MainThread::GetInstance().Pump();
    timer.StopTimer();

    EXPECT_EQ(events, (std::vector<std::string>{"timer", "call"}));
    EXPECT_EQ(callable.GetPendingCallCount(), 0);
}

TEST(MainThreadTest, CallableWithoutManagerUsesTheMainThreads)
{
    CountingCallable callable;
    callable.TriggerAsyncCall();
    EXPECT_TRUE(MainThread::GetInstance().GetAsyncManager().HasObserver(&callable));
    MainThread::GetInstance().Pump();
    EXPECT_EQ(callable.m_calls, 1);
    EXPECT_FALSE(MainThread::GetInstance().GetAsyncManager().HasObserver(&callable));
}

TEST(MainThreadDeathTest, PumpOnAnotherThreadStopsTheProcess)
{
    // The threadsafe style re-executes the test binary for the death test. The child builds its
    // own context on its main thread, so the std::thread below is not the main thread there
    // either.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other([]() { MainThread::GetInstance().Pump(); });
            other.join();
        },
        "Pump called on a thread other than the main thread");
}

TEST(AsyncCallableTest, EachTriggerFromAnotherThreadRunsOnceOnConsecutivePumps)
{
    struct Case
    {
        int triggers;
        std::vector<int> callsAfterEachPump;
    };
    // Each case pumps once more than it triggers. For example, 3 triggers give 1, 2, 3, 3: one
    // pending call runs per pump, and the last pump shows nothing is left.
    const Case cases[] = {
        {0, {0, 0}},
        {1, {1, 1, 1}},
        {3, {1, 2, 3, 3}},
    };
    for(const Case& c : cases)
    {
        // A fresh manager per case keeps pending state from leaking between cases.
        AsyncManager manager;
        CountingCallable callable(manager);
        std::thread renderThread(
            [&]()
            {
                for(int trigger = 0; trigger < c.triggers; ++trigger)
                {
                    callable.TriggerAsyncCall();
                }
            });
        // Joining before the pumps ensures every trigger is registered first; the manager holds
        // the callable only when at least one trigger happened.
        renderThread.join();
        EXPECT_EQ(manager.HasObserver(&callable), c.triggers > 0) << c.triggers;

        std::vector<int> callsAfterEachPump;
        for(size_t pump = 0; pump < c.callsAfterEachPump.size(); ++pump)
        {
            manager.ProcessPendingCalls();
            callsAfterEachPump.push_back(callable.m_calls);
        }
        EXPECT_EQ(callsAfterEachPump, c.callsAfterEachPump) << c.triggers;
        EXPECT_FALSE(manager.HasObserver(&callable)) << c.triggers;
        EXPECT_EQ(callable.GetPendingCallCount(), 0) << c.triggers;
    }
}

TEST(AsyncCallableTest, TriggerDuringItsOwnCallRunsAtTheNextPump)
{
    AsyncManager manager;
    CountingCallable callable(manager);
    callable.m_onCall = [&]()
    {
        // Re-triggering only on the first call keeps the callable from requeuing itself on every
        // pump.
        if(callable.m_calls == 1)
        {
            callable.TriggerAsyncCall();
        }
    };
    callable.TriggerAsyncCall();

    manager.ProcessPendingCalls();
    EXPECT_EQ(callable.m_calls, 1);
    EXPECT_TRUE(manager.HasObserver(&callable));
    EXPECT_EQ(callable.GetPendingCallCount(), 1);

    manager.ProcessPendingCalls();
    EXPECT_EQ(callable.m_calls, 2);
    EXPECT_FALSE(manager.HasObserver(&callable));
}

// The triggers come in the order second, first, second. The first pump runs each callable once in
// first-trigger order, "21", and the second pending call of second waits for the next pump, "212".
TEST(AsyncCallableTest, PendingCallablesRunInTheOrderOfTheirFirstTrigger)
{
    AsyncManager manager;
    std::string order;
    CountingCallable first(manager);
    CountingCallable second(manager);
    first.m_onCall = [&]()
    {
        order += '1';
    };
    second.m_onCall = [&]()
    {
        order += '2';
    };
    second.TriggerAsyncCall();
    first.TriggerAsyncCall();
    second.TriggerAsyncCall();

    manager.ProcessPendingCalls();
    EXPECT_EQ(order, "21");
    manager.ProcessPendingCalls();
    EXPECT_EQ(order, "212");
}

TEST(AsyncCallableTest, TriggerFromAnotherThreadDuringAPumpWaitsForThePump)
{
    AsyncManager manager;
    CountingCallable running(manager);
    CountingCallable requested(manager);
    std::atomic<bool> triggered{false};
    // Starting at true makes the test fail if the call never ran.
    bool triggeredDuringPump = true;
    std::thread renderThread;
    running.m_onCall = [&]()
    {
        renderThread = std::thread(
            [&]()
            {
                requested.TriggerAsyncCall();
                triggered = true;
            });
        // The manager's lock, not the sleep, keeps the trigger out, so the check cannot fail by chance.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        triggeredDuringPump = triggered.load();
    };
    running.TriggerAsyncCall();

    manager.ProcessPendingCalls();
    // The join must come after the pump: the trigger blocks on the manager's lock until
    // ProcessPendingCalls returns, so joining inside the call would deadlock.
    renderThread.join();
    EXPECT_FALSE(triggeredDuringPump);
    EXPECT_EQ(requested.m_calls, 0);
    EXPECT_TRUE(manager.HasObserver(&requested));

    manager.ProcessPendingCalls();
    EXPECT_EQ(requested.m_calls, 1);
}

TEST(AsyncCallableTest, CancelledCallsAreNeverRunAndALaterTriggerRunsAgain)
{
    AsyncManager manager;
    CountingCallable callable(manager);
    // Two pending calls both go away with one cancel, and the manager drops the callable.
    callable.TriggerAsyncCall();
    callable.TriggerAsyncCall();
    callable.CancelAsyncCalls();
    EXPECT_EQ(callable.GetPendingCallCount(), 0);
    EXPECT_FALSE(manager.HasObserver(&callable));
    manager.ProcessPendingCalls();
    EXPECT_EQ(callable.m_calls, 0);

    callable.TriggerAsyncCall();
    EXPECT_TRUE(manager.HasObserver(&callable));
    manager.ProcessPendingCalls();
    EXPECT_EQ(callable.m_calls, 1);
    EXPECT_FALSE(manager.HasObserver(&callable));

    // Cancelled again with a call pending, the callable may be destroyed at the end of the scope.
    callable.TriggerAsyncCall();
    callable.CancelAsyncCalls();
    EXPECT_EQ(callable.GetPendingCallCount(), 0);
}

// The manager is declared first, so it is destroyed after the callable, whose destructor finds the
// pending trigger and stops the process.
TEST(AsyncCallableDeathTest, DestroyingACallableWithPendingCallsStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            AsyncManager manager;
            CountingCallable callable(manager);
            callable.TriggerAsyncCall();
        },
        "destroyed with pending calls");
}

} // namespace
} // namespace orle
