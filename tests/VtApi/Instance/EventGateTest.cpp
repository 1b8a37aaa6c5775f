/*
 * Tests the gate between event sections and writers. A Section marks its thread as inside an
 * event, and sections nest per thread. Synchronize and RunExclusive wait for sections on other
 * threads to end, and sections that start during an exclusive run wait for it. TryRunExclusive
 * refuses rather than waits, and a writer called from inside its own thread's event does not wait
 * for itself. Per-thread state is registered once and reused after its thread ends.
 */
#include "Instance/EventGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// This only bounds how long a failing test waits; a passing run returns as soon as the future is
// ready.
constexpr auto kGenerousTimeout = std::chrono::seconds(30);
// Long enough for a writer that ignores an event to have finished.
constexpr auto kSettle = std::chrono::milliseconds(50);

// A thread that enters an event section and stays inside until released.
class ThreadInsideEvent
{
public:
    // Returns only once the thread has entered its Section, so the caller always sees an event in
    // progress.
    ThreadInsideEvent()
    {
        m_thread = std::thread(
            [this]
            {
                EventGate::Section section;
                m_inside.set_value();
                m_release.get_future().wait();
            });
        EXPECT_EQ(m_inside.get_future().wait_for(kGenerousTimeout), std::future_status::ready);
    }
    // A joinable std::thread calls terminate when destroyed, so the destructor releases and joins
    // even if the test returned early.
    ~ThreadInsideEvent() { Release(); }
    ThreadInsideEvent(const ThreadInsideEvent&) = delete;
    ThreadInsideEvent& operator=(const ThreadInsideEvent&) = delete;

    void Release()
    {
        // The joinable check makes Release callable twice; setting the promise a second time would
        // throw.
        if(m_thread.joinable())
        {
            m_release.set_value();
            m_thread.join();
        }
    }

private:
    std::promise<void> m_inside;
    std::promise<void> m_release;
    std::thread m_thread;
};

TEST(EventGateTest, WritersWaitForAnEventInProgressAndTheTryFormRefusesInstead)
{
    ThreadInsideEvent event;
    // With another thread inside an event, the try form returns false and never runs the callback.
    EXPECT_FALSE(EventGate::TryRunExclusive([] { ADD_FAILURE() << "ran beside an event"; }));

    std::atomic<bool> synchronized{false};
    std::thread writer(
        [&synchronized]
        {
            EventGate::Synchronize();
            synchronized.store(true);
        });
    // After the settle time the writer must still be blocked inside Synchronize, which shows it
    // waits for the open section.
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(synchronized.load());
    event.Release();
    writer.join();
    EXPECT_TRUE(synchronized.load());

    bool ran = false;
    EXPECT_TRUE(EventGate::TryRunExclusive([&ran] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(EventGateTest, AnEventThatBeginsDuringAnExclusiveRunWaitsForItsEnd)
{
    std::promise<void> exclusive;
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    std::atomic<bool> writerDone{false};
    std::thread writer(
        [&]
        {
            EventGate::RunExclusive(
                [&]
                {
                    exclusive.set_value();
                    finished.wait();
                    writerDone.store(true);
                });
        });
    // From here, the writer is inside its exclusive run until finish is set.
    ASSERT_EQ(exclusive.get_future().wait_for(kGenerousTimeout), std::future_status::ready);

    std::atomic<bool> entered{false};
    bool writerDoneWhenEntered = false;
    std::thread event(
        [&]
        {
            // This Section must block until the exclusive run returns, so the flag it reads is
            // already true.
            EventGate::Section section;
            writerDoneWhenEntered = writerDone.load();
            entered.store(true);
        });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(entered.load());
    finish.set_value();
    writer.join();
    event.join();
    // join makes the plain bool written by the event thread visible here.
    EXPECT_TRUE(writerDoneWhenEntered);
}

TEST(EventGateTest, SectionsNestAndAWriterInsideAnEventOfItsOwnThreadDoesNotWaitForIt)
{
    ASSERT_FALSE(EventGate::IsInsideEvent());
    {
        EventGate::Section outer;
        {
            EventGate::Section inner;
            // nesting counts the sections open on this thread.
            EXPECT_EQ(outer.GetState().nesting, 2u);
        }
        EXPECT_TRUE(EventGate::IsInsideEvent());
        // A log callback of this event removing a channel: it must neither wait for itself nor leave the event.
        EventGate::Synchronize();
        bool ran = false;
        EXPECT_TRUE(EventGate::TryRunExclusive([&ran] { ran = true; }));
        EXPECT_TRUE(ran);
        // The writer calls left the section open with nesting back at 1, and sections stays odd
        // while the thread is inside an event.
        EXPECT_EQ(outer.GetState().nesting, 1u);
        EXPECT_EQ(outer.GetState().sections.load() % 2, 1u);
    }
    EXPECT_FALSE(EventGate::IsInsideEvent());
}

TEST(EventGateTest, TwoWritersInsideEventsOfTheirOwnThreadsDoNotWaitForEachOther)
{
    // Each thread is inside an event and synchronizes, as two log callbacks removing channels at once would.
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for(int i = 0; i < 2; ++i)
    {
        threads.emplace_back(
            [&done]
            {
                EventGate::Section section;
                // A hundred rounds on each thread make it likely that the two writers overlap; the
                // test finishes only if neither waits for the other's open section.
                for(int round = 0; round < 100; ++round)
                {
                    EventGate::Synchronize();
                }
                done.fetch_add(1);
            });
    }
    for(std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(done.load(), 2);
}

TEST(EventGateTest, TheStateOfAnEndedThreadIsReusedByTheNextThread)
{
    // Make sure this thread has its own state before counting.
    (void)EventGate::GetCurrentState();
    const auto runThread = []
    {
        std::thread thread([] { EventGate::Section section; });
        thread.join();
    };
    runThread();
    // The first thread's state is counted in the baseline; the twenty later threads must reuse it
    // rather than register new ones.
    const size_t registered = EventGate::GetRegisteredStateCount();
    for(int i = 0; i < 20; ++i)
    {
        runThread();
    }
    EXPECT_EQ(EventGate::GetRegisteredStateCount(), registered);
}

} // namespace
} // namespace orle
