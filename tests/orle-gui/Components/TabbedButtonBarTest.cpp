/*
 * Checks that a TabbedButtonBar tells its registered observers about tab changes. Each
 * RecordingObserver appends "name:index" to one log that the fixture shares among three observers,
 * and it reads the index at the moment it is called. SetUp points every observer at the fixture's
 * bar so that each call can also check which bar was passed. Each test compares the log with the
 * exact calls and order it expects.
 */
#include "Components/TabbedButtonBar.h"

#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

// Records each call as its name and the tab the bar shows at that moment, in a log shared by all observers.
class RecordingObserver final : public TabbedButtonBarObserver
{
public:
    RecordingObserver(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }

    void TabChanged(TabbedButtonBar& bar) override
    {
        // expectedBar is set in SetUp, so a call carrying any other bar fails here.
        EXPECT_EQ(&bar, expectedBar);
        m_log.push_back(m_name + ":" + std::to_string(bar.getCurrentTabIndex()));
        // onCall lets a test act in the middle of a notification, for example by removing this
        // observer from the bar.
        if(onCall)
        {
            onCall();
        }
    }

    const TabbedButtonBar* expectedBar = nullptr;
    std::function<void()> onCall;

private:
    std::string m_name;
    // This is a reference, so the log must outlive the observer. The fixture declares m_log before
    // its observers, so the log is built before they bind to it.
    std::vector<std::string>& m_log;
};

class TabbedButtonBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for(RecordingObserver* observer : {&m_first, &m_second, &m_third})
        {
            observer->expectedBar = &m_bar;
        }
    }

    void AddTabs()
    {
        m_bar.addTab("Timeline", juce::Colours::black, -1);
        m_bar.addTab("Hot Path", juce::Colours::black, -1);
    }

    TabbedButtonBar m_bar{juce::TabbedButtonBar::TabsAtTop};
    std::vector<std::string> m_log;
    RecordingObserver m_first{"first", m_log};
    RecordingObserver m_second{"second", m_log};
    RecordingObserver m_third{"third", m_log};
};

TEST_F(TabbedButtonBarTest, ASwitchCallsEveryObserverOnceWithTheBar)
{
    AddTabs();
    m_bar.AddObserver(&m_first);
    m_bar.AddObserver(&m_second);
    // Moving from tab 0 to tab 1 is a change, so each observer logs the index as already updated:
    // "first:1", then "second:1" in the order they were added.
    m_bar.setCurrentTabIndex(1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"first:1", "second:1"}));

    // Choosing the current tab again is no change.
    m_bar.setCurrentTabIndex(1);
    EXPECT_EQ(m_log.size(), 2u);
}

TEST_F(TabbedButtonBarTest, AddingTheFirstTabIsAChangeOnlyForObserversAlreadyRegistered)
{
    m_bar.AddObserver(&m_first);
    // Adding the first tab makes tab 0 current, which is logged as "first:0". Adding the second
    // tab later leaves the selection alone, so second is never called.
    m_bar.addTab("Timeline", juce::Colours::black, -1);
    m_bar.AddObserver(&m_second);
    m_bar.addTab("Hot Path", juce::Colours::black, -1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"first:0"}));
}

TEST_F(TabbedButtonBarTest, AnObserverRemovingItselfDuringTheCallDisturbsNobody)
{
    AddTabs();
    // Removing second during its own call must still let third be called on that pass. On the next
    // switch only first and third are called, as the log on the last line shows.
    m_second.onCall = [this]
    {
        m_bar.RemoveObserver(&m_second);
    };
    for(RecordingObserver* observer : {&m_first, &m_second, &m_third})
    {
        m_bar.AddObserver(observer);
    }
    m_bar.setCurrentTabIndex(1);
    m_bar.setCurrentTabIndex(0);
    EXPECT_EQ(m_log, (std::vector<std::string>{"first:1", "second:1", "third:1", "first:0", "third:0"}));
}

} // namespace
} // namespace orle
