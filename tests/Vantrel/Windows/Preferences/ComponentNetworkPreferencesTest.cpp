/*
 * Tests the Network preferences page: the networking switch, and a list of adapter buttons rebuilt
 * on a 2500 ms timer from the host's adapters, where unticking a button adds its name to the
 * config's ignoredAdapters, writes the file and posts PreferencesChanged. SetUp gives the host
 * three adapters whose names equal their descriptions. Tests adjust the config, build the page
 * through MakePage, and call timerCallback directly instead of waiting for the timer. Shown reads
 * the buttons back as name, text, tick and enabled state; Button finds one by component name, and
 * PostedChanges counts PreferencesChanged events on the host's sink.
 */
#include "PreferencesTestSupport.h"

#include "App/UIEvents.h"
#include "Windows/Preferences/ComponentNetworkPreferences.h"
#include "Windows/Preferences/PreferencesWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orle::preferences_test
{
namespace
{

// One adapter button as the test sees it.
struct ShownAdapter
{
    std::string name;
    std::string text;
    bool on = false;
    bool enabled = false;

    bool operator==(const ShownAdapter&) const = default;
};

// Prints an adapter as {name, text, on/off, enabled/disabled} when a comparison fails.
void PrintTo(const ShownAdapter& adapter, std::ostream* out)
{
    *out << "{" << adapter.name << ", " << adapter.text << ", " << (adapter.on ? "on" : "off") << ", "
         << (adapter.enabled ? "enabled" : "disabled") << "}";
}

class ComponentNetworkPreferencesTest : public PreferencesTest
{
protected:
    void SetUp() override
    {
        PreferencesTest::SetUp();
        m_host->adapters = {MakeAdapter("Localhost", "Localhost"), MakeAdapter("eth0", "eth0"),
                            MakeAdapter("wlan0", "wlan0")};
    }

    void TearDown() override
    {
        m_page.reset();
        PreferencesTest::TearDown();
    }

    // Kept separate from SetUp so that a test can change the config or the adapters before the
    // page reads them.
    void MakePage()
    {
        m_page = std::make_unique<ComponentNetworkPreferences>(*m_host);
        m_page->setSize(376, 290);
    }

    // The order follows GetAdapterButtons, so the expected vectors also check the order of the
    // buttons.
    [[nodiscard]] std::vector<ShownAdapter> Shown() const
    {
        std::vector<ShownAdapter> shown;
        for(const juce::ToggleButton* button : m_page->GetAdapterButtons())
        {
            shown.push_back({button->getName().toStdString(), button->getButtonText().toStdString(),
                             button->getToggleState(), button->isEnabled()});
        }
        return shown;
    }

    // Matches on the component name, which holds the adapter name; descriptions may repeat.
    [[nodiscard]] juce::ToggleButton& Button(const std::string& name) const
    {
        for(juce::ToggleButton* button : m_page->GetAdapterButtons())
        {
            if(button->getName() == juce::String(name))
            {
                return *button;
            }
        }
        // Records a failure and returns the networking toggle so the caller still has a reference,
        // letting the rest of the test run instead of dereferencing nothing.
        ADD_FAILURE() << "no button for " << name;
        return m_page->GetNetworkingToggle();
    }

    void Click(juce::Button& button)
    {
        button.triggerClick();
        DispatchMessages();
    }

    [[nodiscard]] size_t PostedChanges() const { return m_host->sink.CountOf<PreferencesWindow::PreferencesChanged>(); }

    std::unique_ptr<ComponentNetworkPreferences> m_page;
};

TEST_F(ComponentNetworkPreferencesTest, TheFirstTickBuildsOneButtonPerAdapterLocalhostFirst)
{
    m_host->config.ignoredAdapters = {"wlan0"};
    MakePage();
    EXPECT_EQ(m_page->GetNetworkingToggle().getButtonText(), "Enable Networking");
    EXPECT_TRUE(m_page->GetNetworkingToggle().getToggleState());
    EXPECT_EQ(m_page->GetAdaptersLabel().getText(), "Active Adapters");
    // Until the first tick there are no adapter buttons, only the running timer.
    EXPECT_TRUE(m_page->isTimerRunning());
    EXPECT_EQ(m_page->getTimerInterval(), 2500);
    EXPECT_TRUE(Shown().empty());

    m_page->timerCallback();
    // Buttons appear in the host's order with Localhost first. wlan0 is unticked because it is
    // ignored, and every button is enabled because networking is on.
    EXPECT_EQ(Shown(), (std::vector<ShownAdapter>{{"Localhost", "Localhost", true, true},
                                                  {"eth0", "eth0", true, true},
                                                  {"wlan0", "wlan0", false, true}}));
    // The stack gives each row its width and 24 pixels.
    EXPECT_EQ(Button("eth0").getHeight(), 24);
    EXPECT_GT(Button("eth0").getWidth(), 0);
    // Building the buttons from the record posts nothing.
    EXPECT_EQ(PostedChanges(), 0U);
}

TEST_F(ComponentNetworkPreferencesTest, UntickingAnAdapterIgnoresItAndTickingTakesItBack)
{
    MakePage();
    m_page->timerCallback();

    Click(Button("Localhost"));
    // Unticking adds the adapter's name, writes an IgnoredAdapter element, and posts exactly one
    // change.
    EXPECT_EQ(m_host->config.ignoredAdapters, std::vector<std::string>{"Localhost"});
    EXPECT_NE(ReadConfigFile().find("<IgnoredAdapter id=\"Localhost\"/>"), std::string::npos) << ReadConfigFile();
    EXPECT_EQ(PostedChanges(), 1U);

    Click(Button("Localhost"));
    // Ticking removes the entry and the element again; across both clicks the sink holds only the
    // two change events.
    EXPECT_TRUE(m_host->config.ignoredAdapters.empty());
    EXPECT_EQ(ReadConfigFile().find("IgnoredAdapter"), std::string::npos);
    EXPECT_EQ(PostedChanges(), 2U);
    EXPECT_EQ(m_host->sink.events.size(), 2U);
}

TEST_F(ComponentNetworkPreferencesTest, AVanishedAdapterLosesItsButtonAndKeepsItsEntry)
{
    MakePage();
    m_page->timerCallback();
    Click(Button("eth0"));
    Click(Button("wlan0"));
    Click(Button("wlan0")); // back on: only the button remembers it, the record has no entry
    // eth0 and wlan0 are ignored, then wlan0 is ticked again, so the list holds eth0 alone.
    ASSERT_EQ(m_host->config.ignoredAdapters, std::vector<std::string>{"eth0"});

    m_host->adapters = {MakeAdapter("Localhost", "Localhost"), MakeAdapter("wlan0", "wlan0")};
    m_page->timerCallback();
    // The eth0 button goes away with the adapter, but its ignored entry stays in the record.
    EXPECT_EQ(Shown(),
              (std::vector<ShownAdapter>{{"Localhost", "Localhost", true, true}, {"wlan0", "wlan0", true, true}}));
    EXPECT_EQ(m_host->config.ignoredAdapters, std::vector<std::string>{"eth0"});

    // Back again: a new button, still ignored.
    m_host->adapters.push_back(MakeAdapter("eth0", "eth0"));
    m_page->timerCallback();
    // A returning adapter gets a button at the end, unticked because the record still ignores it.
    EXPECT_EQ(Shown(), (std::vector<ShownAdapter>{{"Localhost", "Localhost", true, true},
                                                  {"wlan0", "wlan0", true, true},
                                                  {"eth0", "eth0", false, true}}));
}

// The configuration stores adapter names; descriptions may repeat or change, so they identify nothing.
TEST_F(ComponentNetworkPreferencesTest, ButtonsFollowTheAdapterNameNotItsDescription)
{
    // Two adapters share the description "Ethernet", so only their names can tell them apart.
    m_host->adapters = {MakeAdapter("Localhost", "Localhost"), MakeAdapter("enp1s0", "Ethernet"),
                        MakeAdapter("enp2s0", "Ethernet")};
    MakePage();
    m_page->timerCallback();
    ASSERT_EQ(Shown().size(), 3U);
    Click(Button("enp2s0"));
    EXPECT_EQ(m_host->config.ignoredAdapters, std::vector<std::string>{"enp2s0"});
    // The button's address is kept to prove that a changed description updates the button in place
    // instead of replacing it.
    juce::ToggleButton* kept = &Button("enp1s0");

    m_host->adapters[1].description = "Ethernet (renamed)";
    m_page->timerCallback();
    EXPECT_EQ(Shown(), (std::vector<ShownAdapter>{{"Localhost", "Localhost", true, true},
                                                  {"enp1s0", "Ethernet (renamed)", true, true},
                                                  {"enp2s0", "Ethernet", false, true}}));
    EXPECT_EQ(&Button("enp1s0"), kept);

    // Another adapter under a known description is a new adapter.
    m_host->adapters = {MakeAdapter("Localhost", "Localhost"), MakeAdapter("enp3s0", "Ethernet")};
    m_page->timerCallback();
    EXPECT_EQ(Shown(),
              (std::vector<ShownAdapter>{{"Localhost", "Localhost", true, true}, {"enp3s0", "Ethernet", true, true}}));
}

TEST_F(ComponentNetworkPreferencesTest, WithNetworkingOffTheAdaptersAreGreyedUntilItIsSwitchedOn)
{
    m_host->config.networkingEnabled = false;
    m_host->config.ignoredAdapters = {"eth0"};
    // The record is saved with networking off and eth0 ignored before the page is built.
    ASSERT_TRUE(m_host->config.Save());
    MakePage();
    EXPECT_FALSE(m_page->GetNetworkingToggle().getToggleState());
    m_page->timerCallback();
    // With networking off, the buttons are disabled but their ticks still follow the ignored list.
    EXPECT_EQ(Shown(), (std::vector<ShownAdapter>{{"Localhost", "Localhost", true, false},
                                                  {"eth0", "eth0", false, false},
                                                  {"wlan0", "wlan0", true, false}}));

    // A state changed by hand and not saved is rebuilt from the record.
    Button("wlan0").setToggleState(false, juce::dontSendNotification);
    // Switching networking on writes the flag, enables every button, and resets wlan0's tick from
    // the record.
    Click(m_page->GetNetworkingToggle());
    EXPECT_TRUE(m_host->config.networkingEnabled);
    EXPECT_NE(ReadConfigFile().find("networkingEnabled=\"true\""), std::string::npos);
    EXPECT_EQ(Shown(), (std::vector<ShownAdapter>{{"Localhost", "Localhost", true, true},
                                                  {"eth0", "eth0", false, true},
                                                  {"wlan0", "wlan0", true, true}}));
    // One PreferencesChanged event for each switch of the networking toggle.
    EXPECT_EQ(PostedChanges(), 1U);

    Click(m_page->GetNetworkingToggle());
    EXPECT_FALSE(m_host->config.networkingEnabled);
    EXPECT_NE(ReadConfigFile().find("networkingEnabled=\"false\""), std::string::npos);
    // Switching off disables every button again, whatever its tick.
    for(const ShownAdapter& adapter : Shown())
    {
        EXPECT_FALSE(adapter.enabled) << adapter.name;
    }
    EXPECT_EQ(PostedChanges(), 2U);
}

TEST_F(ComponentNetworkPreferencesTest, LaysItsRowsOutAndPaintsTheListArea)
{
    MakePage();
    struct Case
    {
        int height;
        juce::Rectangle<int> list;
    };
    // The list starts at 118 (label 90 + 24 + 4) and fills the rest of the height: 290 - 118 =
    // 172. At height 100 it keeps y = 118 and has zero height instead of a negative one.
    for(const Case& testCase : {Case{290, {0, 118, 376, 172}}, Case{100, {0, 118, 376, 0}}})
    {
        m_page->setSize(376, testCase.height);
        EXPECT_EQ(m_page->GetNetworkingToggle().getBounds(), juce::Rectangle<int>(0, 0, 376, 24));
        EXPECT_EQ(m_page->GetNetworkingDescription().getBounds(), juce::Rectangle<int>(0, 28, 376, 50));
        EXPECT_EQ(m_page->GetAdaptersLabel().getBounds(), juce::Rectangle<int>(0, 90, 376, 24));
        EXPECT_EQ(m_page->GetAdapterList().getBounds(), testCase.list);
    }

    m_page->setSize(376, 290);
    // The image starts cleared to transparent, so any pixel the page did not paint reads 0.
    juce::Image image(juce::Image::ARGB, 376, 290, true);
    {
        // The Graphics object is scoped so it is destroyed before the pixels are read.
        juce::Graphics graphics(image);
        m_page->paint(graphics);
    }
    // The row just above the list stays transparent, while the list area is filled with kLayer2
    // down to the bottom-right pixel.
    EXPECT_EQ(image.getPixelAt(5, 117).getARGB(), 0U);
    EXPECT_EQ(image.getPixelAt(5, 118).getARGB(), kLayer2);
    EXPECT_EQ(image.getPixelAt(375, 289).getARGB(), kLayer2);
}

} // namespace
} // namespace orle::preferences_test
