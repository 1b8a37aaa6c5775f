/*
 * Tests for Subject, run once with each lock type, that check its observer list: insertion order,
 * ignored duplicates, removal of absent observers, and which observers a notification reaches when
 * observers add or remove others, or themselves, from inside their own call. The fixture gives
 * twelve listeners named 'A' to 'L' that all append their name to one shared string, so a
 * notification's call order reads as a string such as "ABC". A listener's one-shot action is what
 * changes the list during a notification, and ReadOrder then runs a second, action-free
 * notification to read the order that remains. One more test checks that RecursiveLock holds
 * another thread's AddObserver back until a notification ends.
 */
#include "Core/Subject.h"

#include "Core/DummyLock.h"
#include "Core/RecursiveLock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

// An observer named by one letter that appends its name to a shared record when called, and runs a one-shot action
// (adding or removing observers) during its first call.
class NamedListener
{
public:
    // Takes the text by value so each call gets its own copy; m_texts keeps text and number
    // joined, so "value " and 7 give "value 7".
    void OnEvent(std::string text, int number)
    {
        m_calls->push_back(m_name);
        m_texts.push_back(text + std::to_string(number));
        if(m_action)
        {
            // The action is moved out and m_action reset before it runs, so it fires only on the
            // first call even if the action leads to this listener being called again; a
            // moved-from std::function is not guaranteed to be empty, hence the explicit reset.
            std::function<void()> action = std::move(m_action);
            m_action = nullptr;
            action();
        }
    }

    char m_name = '?';
    // Must point at a live string before OnEvent runs, which writes through it without a check.
    std::string* m_calls = nullptr;
    std::vector<std::string> m_texts;
    std::function<void()> m_action;
};

template <typename Lock>
class SubjectTest : public testing::Test
{
protected:
    SubjectTest()
    {
        for(size_t index = 0; index < m_listeners.size(); ++index)
        {
            // Names follow array position, index 0 is 'A' and index 11 is 'L', which Get relies
            // on.
            m_listeners[index].m_name = static_cast<char>('A' + index);
            m_listeners[index].m_calls = &m_calls;
        }
    }

    // Maps a name back to its array slot ('C' - 'A' gives 2); only 'A' to 'L' are in range, and
    // nothing checks this.
    NamedListener* Get(char name) { return &m_listeners[static_cast<size_t>(name - 'A')]; }

    void AddAll(const std::string& names)
    {
        for(const char name : names)
        {
            m_subject.AddObserver(Get(name));
        }
    }

    // The names of the observers in list order, read through a notification without actions.
    std::string ReadOrder()
    {
        m_calls.clear();
        m_subject.Notify(&NamedListener::OnEvent, std::string("read"), 0);
        return m_calls;
    }

    std::string m_calls;
    std::array<NamedListener, 12> m_listeners;
    Subject<NamedListener, Lock> m_subject;
};

using LockTypes = testing::Types<DummyLock, RecursiveLock>;
TYPED_TEST_SUITE(SubjectTest, LockTypes);

TYPED_TEST(SubjectTest, NotifyCallsEveryObserverPresentAtItsTurnExactlyOnce)
{
    struct Change
    {
        bool add;
        char target;
    };
    struct Case
    {
        const char* name;
        const char* initial;
        char actor;
        std::vector<Change> changes;
        const char* expectedCalls;
        const char* expectedOrderAfter;
    };
    const Case cases[] = {
        {"no changes", "ABC", 0, {}, "ABC", "ABC"},
        {"empty list", "", 0, {}, "", ""},
        {"first removes second", "ABC", 'A', {{false, 'B'}}, "AC", "AC"},
        {"first adds a new observer", "ABC", 'A', {{true, 'D'}}, "ABCD", "ABCD"},
        {"observer removes itself", "ABC", 'B', {{false, 'B'}}, "ABC", "AC"},
        {"last removes one already called", "ABC", 'C', {{false, 'A'}}, "ABC", "BC"},
        {"adding a duplicate changes nothing", "ABC", 'A', {{true, 'C'}}, "ABC", "ABC"},
        {"removed and added again before its turn", "ABC", 'A', {{false, 'B'}, {true, 'B'}}, "ACB", "ACB"},
        {"itself removed and added again", "ABC", 'A', {{false, 'A'}, {true, 'A'}}, "ABC", "BCA"},
        {"first removes all others", "ABC", 'A', {{false, 'B'}, {false, 'C'}}, "A", "A"},
        {"more than eight observers", "ABCDEFGHIJ", 'J', {{true, 'K'}, {false, 'C'}}, "ABCDEFGHIJK", "ABDEFGHIJK"},
    };
    for(const Case& c : cases)
    {
        // A fresh fixture per case would need a test per case; clearing the list keeps the cases in one table.
        for(NamedListener& listener : this->m_listeners)
        {
            // Removes all twelve, present or not, relying on removal of an absent observer
            // changing nothing; clearing the actions drops any left unfired.
            this->m_subject.RemoveObserver(&listener);
            listener.m_action = nullptr;
        }
        this->AddAll(c.initial);
        // An actor of 0 means no observer acts, so the notification only reads the list.
        if(c.actor != 0)
        {
            // The reference to c is used only during the Notify below, in this iteration, while c
            // still lives.
            this->Get(c.actor)->m_action = [this, &c]()
            {
                for(const Change& change : c.changes)
                {
                    if(change.add)
                    {
                        this->m_subject.AddObserver(this->Get(change.target));
                    }
                    else
                    {
                        this->m_subject.RemoveObserver(this->Get(change.target));
                    }
                }
            };
        }
        this->m_calls.clear();
        // Traced example, "removed and added again before its turn": A removes B and appends it
        // after C, so the calls read "ACB" and B is called once at its new place; in "itself
        // removed and added again" A moves to the end but is not called twice, giving "ABC" and
        // then the order "BCA".
        this->m_subject.Notify(&NamedListener::OnEvent, std::string("event"), 1);
        EXPECT_EQ(this->m_calls, c.expectedCalls) << c.name;
        EXPECT_EQ(this->ReadOrder(), c.expectedOrderAfter) << c.name;
    }
}

TYPED_TEST(SubjectTest, AddingAnObserverThatIsPresentLeavesOneEntry)
{
    // The second 'A' is ignored, and so is the add below; the existing entry keeps its first
    // place, so the order stays "AB" rather than "BA".
    this->AddAll("ABA");
    this->m_subject.AddObserver(this->Get('A'));
    EXPECT_EQ(this->m_subject.GetObserverCount(), 2u);
    EXPECT_EQ(this->ReadOrder(), "AB");
}

TYPED_TEST(SubjectTest, RemovingKeepsTheOrderOfTheOthers)
{
    this->AddAll("ABCD");
    this->m_subject.RemoveObserver(this->Get('B'));
    EXPECT_FALSE(this->m_subject.HasObserver(this->Get('B')));
    EXPECT_EQ(this->ReadOrder(), "ACD");
}

TYPED_TEST(SubjectTest, RemovingAnAbsentObserverChangesNothing)
{
    this->AddAll("AB");
    this->m_subject.RemoveObserver(this->Get('C'));
    EXPECT_EQ(this->m_subject.GetObserverCount(), 2u);
    EXPECT_EQ(this->ReadOrder(), "AB");
}

TYPED_TEST(SubjectTest, NotifyGivesEveryObserverTheSameArguments)
{
    this->AddAll("ABC");
    // A temporary string would be moved away from the later observers if the arguments were forwarded.
    this->m_subject.Notify(&NamedListener::OnEvent, std::string("value "), 7);
    for(const char name : std::string("ABC"))
    {
        EXPECT_EQ(this->Get(name)->m_texts, std::vector<std::string>{"value 7"}) << name;
    }
}

// Runs only with RecursiveLock, since it expects Notify to hold a lock that AddObserver on another
// thread must wait for.
TEST(SubjectRecursiveLockTest, AnotherThreadAddingDuringNotifyWaitsUntilTheNotificationIsOver)
{
    std::string calls;
    NamedListener first;
    first.m_name = 'A';
    first.m_calls = &calls;
    NamedListener late;
    late.m_name = 'B';
    late.m_calls = &calls;
    Subject<NamedListener, RecursiveLock> subject;
    subject.AddObserver(&first);

    std::atomic<bool> added{false};
    std::thread other;
    // Starts true so the check fails if the action never ran.
    bool addedDuringNotify = true;
    first.m_action = [&]()
    {
        other = std::thread(
            [&]()
            {
                subject.AddObserver(&late);
                added = true;
            });
        // The other thread gets time to reach the lock; the lock, not the sleep, keeps it out, so the assertion
        // below cannot fail by chance on a slow machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        addedDuringNotify = added.load();
    };
    subject.Notify(&NamedListener::OnEvent, std::string("event"), 1);
    // Joined only after Notify returns: joining inside the action would wait on a thread that
    // itself waits for the lock Notify holds.
    other.join();

    EXPECT_FALSE(addedDuringNotify);
    // 'B' was added after the notification, so only 'A' was called, yet 'B' is in the list
    // afterwards.
    EXPECT_EQ(calls, "A");
    EXPECT_TRUE(subject.HasObserver(&late));
}

} // namespace
} // namespace orle
