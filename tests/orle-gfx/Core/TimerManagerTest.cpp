/*
 * Tests the timer manager against a clock that the tests set by hand. Each test writes
 * FakeClock::nowNs, starts RecordingTimer observers with an interval in nanoseconds, calls Update,
 * and reads which timers fired and in what order from a shared string. The cases cover how ids are
 * handed out, when a timer comes due, firing order, changes made from inside a callback, a queue
 * that refuses timers, registration and stopping from other threads, and the process stopping when
 * an observer is destroyed while still registered.
 */
#include "Core/TimerManager.h"

#include "Core/ObserverTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// One millisecond in nanoseconds, the unit of FakeClock and of every interval passed to
// StartTimer; kSecond is a thousand of them.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSecond = 1'000 * kMs;

// The managers under test read this clock, so that the tests step time by hand.
struct FakeClock
{
    // Inline static, so every manager in every test reads the same time. SetUp resets it once per
    // test, and the tests that loop over cases set it again before each registration.
    static inline std::atomic<int64_t> nowNs{0};
    static int64_t Now() { return nowNs.load(); }
};

// A timer observer that records its firings under a name, runs an optional action, and stops itself before it goes.
class RecordingTimer final : public ObserverTimer
{
public:
    RecordingTimer() = default;
    RecordingTimer(char name, std::string* firings)
        : m_name(name)
        , m_firings(firings)
    {
    }
    // Stopping here unregisters the observer before the base destructor runs, so destroying a
    // started RecordingTimer does not reach the check that the death test expects.
    ~RecordingTimer() override { StopTimer(); }

    // The count rises before m_onTimer runs, so a callback that inspects the timer already sees
    // this firing. The name is appended only when a string was given; the default-built timers in
    // the thread test have none.
    void OnTimer() override
    {
        ++m_fireCount;
        if(m_firings != nullptr)
        {
            m_firings->push_back(m_name);
        }
        if(m_onTimer)
        {
            m_onTimer();
        }
    }

    char m_name = '?';
    // Not owned, and it must outlive the timer; each firing appends m_name to it.
    std::string* m_firings = nullptr;
    int m_fireCount = 0;
    // Lets a test change timers from inside a pass, such as starting or stopping others, or
    // stopping a timer from another thread.
    std::function<void()> m_onTimer;
};

// Does not stop itself, so that destroying it while registered reaches the base class's check.
class UnstoppedTimer final : public ObserverTimer
{
public:
    void OnTimer() override {}
};

class TimerManagerTest : public testing::Test
{
protected:
    // nowNs is static and outlives each test, so a time left by an earlier test would otherwise
    // shift every due time here.
    void SetUp() override { FakeClock::nowNs = 0; }

    // Pumps the manager at the given time.
    void PumpAt(int64_t nowNs)
    {
        FakeClock::nowNs = nowNs;
        m_manager.Update();
    }

    // The manager is given the fake clock's function, so Update judges due times by whatever nowNs
    // holds at the call.
    TimerManager m_manager{&FakeClock::Now};
    std::string m_firings;
};

// The first ids are 1 and 2. Stopping the first frees no id, so the third timer gets 3, and
// restarting the second gets 4. The count of 2 is the second and third timers.
TEST_F(TimerManagerTest, IdsStartAtOneIncreaseAndAreNeverReused)
{
    RecordingTimer first;
    RecordingTimer second;
    ASSERT_TRUE(first.StartTimer(m_manager, kSecond));
    ASSERT_TRUE(second.StartTimer(m_manager, kSecond));
    EXPECT_EQ(first.GetTimerId(), 1u);
    EXPECT_EQ(second.GetTimerId(), 2u);

    first.StopTimer();
    RecordingTimer third;
    ASSERT_TRUE(third.StartTimer(m_manager, kSecond));
    EXPECT_EQ(third.GetTimerId(), 3u);
    // Starting again replaces the timer under a new id.
    ASSERT_TRUE(second.StartTimer(m_manager, kSecond));
    EXPECT_EQ(second.GetTimerId(), 4u);
    EXPECT_EQ(second.GetTimerManager(), &m_manager);
    EXPECT_EQ(m_manager.GetTimerCount(), 2u);
}

TEST_F(TimerManagerTest, TimerFiresAtTheFirstPumpAtOrAfterItsDueTime)
{
    struct Case
    {
        const char* name;
        uint64_t intervalNs;
        int64_t registeredAtNs;
        std::vector<int64_t> pumpsAtNs;
        std::string expectedFirings; // one character per pump: 'x' fired, '.' did not
    };
    // In the missed-periods case, the timer registered at 0 with a 1 s interval fires once at 5 s,
    // and the next due time is 6 s, so 5.5 s does not fire. In the last case, the pump at
    // 4'000'000'000 s (4e18 ns) is still inside int64 and still not due.
    const Case cases[] = {
        {"interval 0 fires at every pump", 0, 0, {0, 500 * kMs, 1 * kSecond, 1500 * kMs}, "xxxx"},
        // Registered between two pumps half a second apart: due at 1.2 s, fired at 1.5 s, next due 2.5 s.
        {"one second between half-second pumps",
         uint64_t(kSecond),
         200 * kMs,
         {500 * kMs, 1000 * kMs, 1500 * kMs, 2000 * kMs, 2500 * kMs, 3000 * kMs, 3500 * kMs, 4000 * kMs},
         "..x.x.x."},
        {"a pump exactly at the due time fires", uint64_t(kSecond), 0, {999 * kMs, kSecond}, ".x"},
        {"missed periods are not caught up", uint64_t(kSecond), 0, {5 * kSecond, 5500 * kMs, 6 * kSecond}, "x.x"},
        {"an interval beyond the clock's range never comes due",
         UINT64_MAX,
         kSecond,
         {2 * kSecond, 4'000'000'000 * kSecond},
         ".."},
    };
    for(const Case& c : cases)
    {
        // Each case gets a fresh manager so that ids and timers from earlier cases do not carry
        // over. The timer is declared after it, so the timer is destroyed first.
        TimerManager manager(&FakeClock::Now);
        RecordingTimer timer;
        FakeClock::nowNs = c.registeredAtNs;
        ASSERT_TRUE(timer.StartTimer(manager, c.intervalNs)) << c.name;
        std::string firings;
        for(const int64_t pumpAtNs : c.pumpsAtNs)
        {
            const int before = timer.m_fireCount;
            FakeClock::nowNs = pumpAtNs;
            manager.Update();
            // Comparing the count before and after each pump yields one character per pump,
            // whatever the timer did earlier.
            firings += timer.m_fireCount > before ? 'x' : '.';
        }
        EXPECT_EQ(firings, c.expectedFirings) << c.name;
        timer.StopTimer();
    }
}

// C is registered first, so both passes run C, A, B, not alphabetical order.
TEST_F(TimerManagerTest, TimersFireInRegistrationOrder)
{
    RecordingTimer a('A', &m_firings);
    RecordingTimer b('B', &m_firings);
    RecordingTimer c('C', &m_firings);
    ASSERT_TRUE(c.StartTimer(m_manager, 0));
    ASSERT_TRUE(a.StartTimer(m_manager, 0));
    ASSERT_TRUE(b.StartTimer(m_manager, 0));
    PumpAt(0);
    PumpAt(kSecond);
    EXPECT_EQ(m_firings, "CABCAB");
}

// The stop comes before any Update, so the timer never reaches a pass. The observer is cleared to
// id 0 with no manager, and nothing fires at either pump.
TEST_F(TimerManagerTest, TimerStoppedWhileStillQueuedNeverFires)
{
    RecordingTimer timer('A', &m_firings);
    ASSERT_TRUE(timer.StartTimer(m_manager, 0));
    timer.StopTimer();
    EXPECT_EQ(timer.GetTimerId(), 0u);
    EXPECT_EQ(timer.GetTimerManager(), nullptr);
    EXPECT_EQ(m_manager.GetTimerCount(), 0u);
    PumpAt(0);
    PumpAt(kSecond);
    EXPECT_EQ(m_firings, "");
}

TEST_F(TimerManagerTest, CallbacksThatChangeTimersAffectTheCurrentPassAsRegistered)
{
    struct Case
    {
        const char* name;
        // What A's first firing does to the others ('+' starts, '-' stops), e.g. "-B" or "+D".
        std::string actionOfA;
        std::string expectedFirstPass;
        std::string expectedSecondPass;
    };
    // With "-A", A stopping itself still lets B and C run in that pass, and A is gone from the
    // next. With "+C", restarting the running C replaces it, so the first pass skips C and the
    // second runs it in its new place.
    const Case cases[] = {
        {"first stops the second", "-B", "AC", "AC"},
        {"no changes", "", "ABC", "ABC"},
        {"first stops itself", "-A", "ABC", "BC"},
        {"a timer started during the pass waits for the next pass", "+D", "ABC", "ABCD"},
        // Stopping drains the queue into the list in the middle of the pass; the new timer still waits.
        {"started and another stopped during the pass", "+D-C", "AB", "ABD"},
        {"first restarts the third", "+C", "AB", "ABC"},
    };
    for(const Case& c : cases)
    {
        // The fixture resets the clock only once per test, and the previous case left it at one
        // second.
        FakeClock::nowNs = 0;
        TimerManager manager(&FakeClock::Now);
        std::string firings;
        RecordingTimer a('A', &firings);
        RecordingTimer b('B', &firings);
        RecordingTimer cTimer('C', &firings);
        RecordingTimer d('D', &firings);
        RecordingTimer* byName[] = {&a, &b, &cTimer, &d};
        ASSERT_TRUE(a.StartTimer(manager, 0));
        ASSERT_TRUE(b.StartTimer(manager, 0));
        ASSERT_TRUE(cTimer.StartTimer(manager, 0));
        // A acts only on its first firing, so the second pass shows only the state that the action
        // left.
        bool done = false;
        a.m_onTimer = [&]()
        {
            if(done)
            {
                return;
            }
            done = true;
            // The action is read in pairs of sign and letter. For "-B" at index 0, the target is
            // byName['B' - 'A'], which is b, and it is stopped. A trailing odd character is
            // ignored.
            for(size_t index = 0; index + 1 < c.actionOfA.size(); index += 2)
            {
                RecordingTimer* target = byName[c.actionOfA[index + 1] - 'A'];
                if(c.actionOfA[index] == '+')
                {
                    // A failing ASSERT here returns only from the lambda, not from the test.
                    ASSERT_TRUE(target->StartTimer(manager, 0));
                }
                else
                {
                    target->StopTimer();
                }
            }
        };
        manager.Update();
        EXPECT_EQ(firings, c.expectedFirstPass) << c.name;
        firings.clear();
        FakeClock::nowNs = kSecond;
        manager.Update();
        EXPECT_EQ(firings, c.expectedSecondPass) << c.name;
    }
}

TEST_F(TimerManagerTest, StoppingAnObserverThatWasNeverStartedChangesNothing)
{
    RecordingTimer running('A', &m_firings);
    ASSERT_TRUE(running.StartTimer(m_manager, 0));
    RecordingTimer idle('B', &m_firings);
    idle.StopTimer();
    EXPECT_EQ(idle.GetTimerId(), 0u);
    EXPECT_EQ(idle.GetTimerManager(), nullptr);
    // Stopping the idle observer leaves the running timer registered, so the count stays 1 and A
    // still fires.
    EXPECT_EQ(m_manager.GetTimerCount(), 1u);
    PumpAt(0);
    EXPECT_EQ(m_firings, "A");
}

TEST_F(TimerManagerTest, RestartingReplacesTheTimer)
{
    RecordingTimer timer('A', &m_firings);
    ASSERT_TRUE(timer.StartTimer(m_manager, 0));
    ASSERT_TRUE(timer.StartTimer(m_manager, kSecond));
    // Only the replacement is counted. The interval-0 timer is gone, which is why the pump at 500
    // ms does not fire.
    EXPECT_EQ(m_manager.GetTimerCount(), 1u);
    // The replacement counts its interval from its own registration at time 0.
    PumpAt(500 * kMs);
    PumpAt(kSecond);
    EXPECT_EQ(m_firings, "A");
}

TEST_F(TimerManagerTest, TimerThatCannotBeQueuedGetsIdZeroAndLeavesTheObserverStopped)
{
    RecordingTimer refused('A', &m_firings);
    // The manager refuses to queue from here on, so both StartTimer and a direct AddTimer fail
    // with 0.
    m_manager.SetRefuseQueueingForTesting(true);
    EXPECT_FALSE(refused.StartTimer(m_manager, 0));
    EXPECT_EQ(refused.GetTimerId(), 0u);
    EXPECT_EQ(refused.GetTimerManager(), nullptr);
    EXPECT_EQ(m_manager.AddTimer(0, &refused), 0u);
    EXPECT_EQ(m_manager.GetTimerCount(), 0u);
    PumpAt(0);
    EXPECT_EQ(m_firings, "");

    // Once the queue takes timers again, ids go on increasing past the refused ones.
    m_manager.SetRefuseQueueingForTesting(false);
    ASSERT_TRUE(refused.StartTimer(m_manager, 0));
    // Each refused attempt still used up an id: 1 by StartTimer and 2 by AddTimer, so this one
    // gets 3.
    EXPECT_EQ(refused.GetTimerId(), 3u);
    PumpAt(kSecond);
    EXPECT_EQ(m_firings, "A");
}

TEST_F(TimerManagerTest, RunningTimerRestartedIntoARefusingQueueEndsStopped)
{
    RecordingTimer timer('A', &m_firings);
    ASSERT_TRUE(timer.StartTimer(m_manager, 0));
    m_manager.SetRefuseQueueingForTesting(true);
    // The failed restart has already removed the old registration, so the observer ends with no
    // timer at all rather than keeping its old one.
    EXPECT_FALSE(timer.StartTimer(m_manager, 0));
    EXPECT_EQ(timer.GetTimerId(), 0u);
    EXPECT_EQ(timer.GetTimerManager(), nullptr);
    EXPECT_EQ(m_manager.GetTimerCount(), 0u);
    PumpAt(0);
    EXPECT_EQ(m_firings, "");
}

TEST_F(TimerManagerTest, TimersRegisteredFromManyThreadsGetDistinctIdsAndAllFire)
{
    constexpr int kThreads = 4;
    constexpr int kTimersPerThread = 100;
    // 400 timers are built up front. Each thread then starts only its own block of 100, so the
    // threads share only m_manager.
    std::vector<std::unique_ptr<RecordingTimer>> timers;
    for(int index = 0; index < kThreads * kTimersPerThread; ++index)
    {
        timers.push_back(std::make_unique<RecordingTimer>());
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for(int thread = 0; thread < kThreads; ++thread)
    {
        threads.emplace_back(
            [&, thread]()
            {
                for(int index = 0; index < kTimersPerThread; ++index)
                {
                    if(!timers[size_t(thread * kTimersPerThread + index)]->StartTimer(m_manager, 0))
                    {
                        ++failures;
                    }
                }
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    ASSERT_EQ(failures.load(), 0);

    std::set<uint32_t> ids;
    for(const auto& timer : timers)
    {
        ids.insert(timer->GetTimerId());
    }
    // Exactly 400 distinct ids, with the smallest 1 and the largest 400, means ids 1 to 400 were
    // each handed out once, with no gaps or duplicates.
    EXPECT_EQ(ids.size(), size_t(kThreads * kTimersPerThread));
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), uint32_t(kThreads * kTimersPerThread));

    PumpAt(0);
    // All intervals are 0, so one pump at time 0 fires every timer exactly once.
    EXPECT_TRUE(std::all_of(timers.begin(), timers.end(), [](const auto& timer) { return timer->m_fireCount == 1; }));
}

TEST_F(TimerManagerTest, StopFromAnotherThreadDuringAPassWaitsUntilThePassIsOver)
{
    RecordingTimer a('A', &m_firings);
    RecordingTimer b('B', &m_firings);
    ASSERT_TRUE(a.StartTimer(m_manager, 0));
    ASSERT_TRUE(b.StartTimer(m_manager, 0));
    std::atomic<bool> stopped{false};
    bool stoppedDuringPass = true;
    std::thread other;
    // While A's callback runs, another thread tries to stop B. The expectation is that the stop
    // finishes only after the pass, so B still fires ("AB") and only A remains registered.
    a.m_onTimer = [&]()
    {
        other = std::thread(
            [&]()
            {
                b.StopTimer();
                stopped = true;
            });
        // The manager's lock, not the sleep, keeps the stop out, so the check cannot fail by chance.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stoppedDuringPass = stopped.load();
    };
    PumpAt(0);
    // The thread is created inside the callback, so it is joined only after the pump returns.
    other.join();
    EXPECT_FALSE(stoppedDuringPass);
    EXPECT_EQ(m_firings, "AB");
    EXPECT_EQ(m_manager.GetTimerCount(), 1u);
    a.m_onTimer = nullptr;
}

TEST(TimerManagerDeathTest, DestroyingARegisteredObserverStopsTheProcess)
{
    // The "threadsafe" style runs the death statement in a freshly started copy of the test
    // program instead of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The manager is declared first, so the timer is destroyed while still registered. The regex
    // is matched against the dying process's error output.
    EXPECT_DEATH(
        {
            TimerManager manager(&FakeClock::Now);
            UnstoppedTimer timer;
            static_cast<void>(timer.StartTimer(manager, 0));
        },
        "destroyed while its timer is registered");
}

} // namespace
} // namespace orle
