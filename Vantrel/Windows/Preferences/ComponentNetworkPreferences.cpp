/*
 * Keeps the network page's adapter buttons in step with the host's adapter list and writes each
 * switch change straight into the configuration record. The constructor shows the saved networking
 * state and starts the timer. Each tick calls RefreshAdapters(true), which drops buttons whose
 * adapter is gone, refreshes the text of those kept and appends buttons for new adapters.
 * buttonClicked saves the change and then posts PreferencesWindowChanged.
 */
#include "Windows/Preferences/ComponentNetworkPreferences.h"

#include "App/AppConfig.h"
#include "App/EventSink.h"
#include "App/UIEvents.h"
#include "Data/Live/NetworkAdapter.h"
#include "Theme/UITheme.h"
#include "Windows/Preferences/PreferencesHost.h"
#include "Windows/Preferences/PreferencesStyle.h"

#include <algorithm>
#include <memory>
#include <string>

namespace orle
{
namespace
{

constexpr int kRowHeight = 24;
constexpr int kDescriptionTop = 28;
constexpr int kDescriptionHeight = 50;
// The description ends at 28 + 50 = 78, so a 12 pixel gap is left above the label.
constexpr int kAdaptersLabelTop = 90;
// This is the label's top 90 plus its height 24, plus 4 pixels.
constexpr int kAdapterListTop = 118;

// The byte count is passed explicitly, so the conversion covers text.size() bytes rather than
// stopping at a terminator.
juce::String FromUTF8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// Exact, case-sensitive match of the stored name against the configuration's ignored list.
bool IsIgnored(const AppConfig& config, const std::string& adapterName)
{
    return std::find(config.ignoredAdapters.begin(), config.ignoredAdapters.end(), adapterName) !=
           config.ignoredAdapters.end();
}

} // namespace

ComponentNetworkPreferences::ComponentNetworkPreferences(PreferencesHost& host)
    : m_host(&host)
    , m_networkingToggle(TRANS("Enable Networking"))
    , m_adaptersLabel({}, TRANS("Active Adapters"))
    , m_adapterList(juce::Colour(UITheme::GetInstance().secondaryColor))
{
    // Sent without notification, so setting up the page neither saves the configuration nor posts
    // an event.
    m_networkingToggle.setToggleState(m_host->GetConfig().networkingEnabled, juce::dontSendNotification);
    m_networkingToggle.addListener(this);
    preferences_style::StyleDescription(
        m_networkingDescription,
        TRANS("Use the LAN to scan for remote applications. This allows you to profile external devices. Useful for "
              "reducing load on the profiled machine or for profiling mobile devices."));

    addAndMakeVisible(m_networkingToggle);
    addAndMakeVisible(m_networkingDescription);
    addAndMakeVisible(m_adaptersLabel);
    addAndMakeVisible(m_adapterList);

    startTimer(kRefreshPeriodMs);
}

ComponentNetworkPreferences::~ComponentNetworkPreferences()
{
    // The timer is stopped first, so no refresh can run while the members are being torn down.
    stopTimer();
    m_networkingToggle.removeListener(this);
}

void ComponentNetworkPreferences::RefreshAdapters(bool keepExisting)
{
    ComponentStack& stack = m_adapterList.stack;
    if(!keepExisting)
    {
        // The stack deletes the buttons it owns once they are no longer its children.
        stack.removeAllChildren();
    }

    // Taken once, so the removal pass and the adding pass both see the same list.
    const std::vector<NetworkAdapter> adapters = m_host->GetNetworkAdapters();
    const auto findAdapter = [&adapters](const juce::String& name)
    {
        return std::find_if(adapters.begin(), adapters.end(),
                            [&name](const NetworkAdapter& adapter) { return FromUTF8(adapter.name) == name; });
    };

    // From the last to the first, so that removing one leaves the indices of those still to look at alone.
    for(int index = stack.getNumChildComponents() - 1; index >= 0; --index)
    {
        juce::Component* button = stack.getChildComponent(index);
        // Buttons carry the adapter name as their component name (set when built below).
        const auto adapter = findAdapter(button->getName());
        if(adapter == adapters.end())
        {
            stack.removeChildComponent(index);
        }
        else if(auto* toggle = dynamic_cast<juce::ToggleButton*>(button))
        {
            // The description may change under the same name; the name is what the configuration keeps.
            toggle->setButtonText(FromUTF8(adapter->description));
        }
    }

    const AppConfig& config = m_host->GetConfig();
    // Collected after the removal pass, so only surviving buttons count. Example: with buttons
    // eth0 and wlan0 and adapters Localhost, eth0, tun0, wlan0 goes, and Localhost and tun0 are
    // appended after eth0.
    const std::vector<juce::ToggleButton*> existing = GetAdapterButtons();
    for(const NetworkAdapter& adapter : adapters)
    {
        const juce::String name = FromUTF8(adapter.name);
        const bool hasButton =
            std::any_of(existing.begin(), existing.end(),
                        [&name](const juce::ToggleButton* button) { return button->getName() == name; });
        if(hasButton)
        {
            continue;
        }
        auto button = std::make_unique<juce::ToggleButton>(FromUTF8(adapter.description));
        button->setName(name);
        // A switch that is on means the adapter is used, that is, it is not in the ignored list.
        button->setToggleState(!IsIgnored(config, adapter.name), juce::dontSendNotification);
        button->setSize(0, kRowHeight);
        // Kept buttons never update this on a timer tick. Only a full rebuild (keepExisting false)
        // makes them follow "Enable Networking".
        button->setEnabled(m_networkingToggle.getToggleState());
        button->addListener(this);
        stack.AddComponent(std::move(button));
    }
}

std::vector<juce::ToggleButton*> ComponentNetworkPreferences::GetAdapterButtons() const
{
    std::vector<juce::ToggleButton*> buttons;
    for(juce::Component* child : m_adapterList.stack.getChildren())
    {
        if(auto* button = dynamic_cast<juce::ToggleButton*>(child))
        {
            buttons.push_back(button);
        }
    }
    return buttons;
}

void ComponentNetworkPreferences::paint(juce::Graphics& graphics)
{
    graphics.setColour(juce::Colour(UITheme::GetInstance().layerColors[2]));
    const int top = m_adapterList.getY();
    // Clamped at 0 so a page shorter than the list's top fills nothing.
    graphics.fillRect(0, top, getWidth(), std::max(0, getHeight() - top));
}

void ComponentNetworkPreferences::resized()
{
    const int width = getWidth();
    m_networkingToggle.setBounds(0, 0, width, kRowHeight);
    m_networkingDescription.setBounds(0, kDescriptionTop, width, kDescriptionHeight);
    m_adaptersLabel.setBounds(0, kAdaptersLabelTop, width, kRowHeight);
    m_adapterList.setBounds(0, kAdapterListTop, width, std::max(0, getHeight() - kAdapterListTop));
}

void ComponentNetworkPreferences::buttonClicked(juce::Button* button)
{
    AppConfig& config = m_host->GetConfig();
    if(button == &m_networkingToggle)
    {
        config.networkingEnabled = m_networkingToggle.getToggleState();
        // A failed save is logged by the configuration; the page shows the new state regardless.
        static_cast<void>(config.Save());
        // The full rebuild gives every adapter button the new enabled state.
        RefreshAdapters(false);
        PostPreferencesChanged();
        return;
    }
    // Adapter buttons are recognised by being children of the list's stack. Any other button is
    // ignored.
    if(button->getParentComponent() == &m_adapterList.stack)
    {
        const std::string name = button->getName().toStdString();
        // Switched off means ignored. The result is discarded, as with Save above.
        static_cast<void>(config.SetAdapterIgnored(name, !button->getToggleState()));
        PostPreferencesChanged();
    }
}

void ComponentNetworkPreferences::timerCallback()
{
    RefreshAdapters(true);
}

void ComponentNetworkPreferences::PostPreferencesChanged()
{
    // A new event for each change, posted on the host's sink.
    m_host->GetEventSink().Post(std::make_unique<PreferencesWindowChanged>());
}

} // namespace orle
