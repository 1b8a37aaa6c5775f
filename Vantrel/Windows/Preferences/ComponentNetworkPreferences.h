#pragma once

#include "Layout/StackingViewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orle
{

class PreferencesHost;

// The network page of the preferences window: "Enable Networking" switches discovery of applications on the local
// network on and off, and one switch per local network adapter (listed under "Active Adapters") chooses the adapters
// discovery may use. Each change is saved in the configuration record at once and then announced with
// PreferencesWindowChanged on the host's event sink, whose handler hands the settings to discovery.
//
// Adapters come and go (a cable, a VPN), so the list is read again every 2.5 seconds, also while the window is
// hidden. Buttons are matched to adapters by the adapter name, the stable interface name the configuration stores:
// an existing button keeps its state, a new one takes it from the ignored adapters and its enabled state from
// "Enable Networking", and the button of an adapter no longer listed goes (its configuration entry stays, so that it
// is still ignored when the adapter comes back). The first buttons appear at the first tick.
//
// Owns its controls (members) and, through the viewport's stack, the adapter buttons. Points to the host (not owned;
// it outlives the preferences window). GUI thread only.
class ComponentNetworkPreferences : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    // The period of the adapter list's refresh.
    static constexpr int kRefreshPeriodMs = 2500;

    explicit ComponentNetworkPreferences(PreferencesHost& host);
    ~ComponentNetworkPreferences() override;

    ComponentNetworkPreferences(const ComponentNetworkPreferences&) = delete;
    ComponentNetworkPreferences& operator=(const ComponentNetworkPreferences&) = delete;

    // Brings the adapter buttons in line with the host's adapter list (see the class comment). Without keepExisting
    // every button is built anew first, from the configuration and "Enable Networking".
    void RefreshAdapters(bool keepExisting);

    // The adapter buttons in list order; each carries the adapter name as its component name and the description as
    // its text.
    [[nodiscard]] std::vector<juce::ToggleButton*> GetAdapterButtons() const;

    [[nodiscard]] juce::ToggleButton& GetNetworkingToggle() { return m_networkingToggle; }
    [[nodiscard]] juce::Label& GetNetworkingDescription() { return m_networkingDescription; }
    [[nodiscard]] juce::Label& GetAdaptersLabel() { return m_adaptersLabel; }
    [[nodiscard]] StackingViewport& GetAdapterList() { return m_adapterList; }

    // Fills the part of the page from the adapter list's top edge down with the theme's "Layer2".
    void paint(juce::Graphics& graphics) override;
    // "Enable Networking" (0, 0, W, 24), its description (0, 28, W, 50), "Active Adapters" (0, 90, W, 24), the
    // adapter list (0, 118, W, H - 118), heights clipped at 0.
    void resized() override;
    void buttonClicked(juce::Button* button) override;
    // RefreshAdapters(true).
    void timerCallback() override;

private:
    void PostPreferencesChanged();

    PreferencesHost* m_host; // not owned; outlives the page
    juce::ToggleButton m_networkingToggle;
    juce::Label m_networkingDescription;
    juce::Label m_adaptersLabel;
    StackingViewport m_adapterList;
};

} // namespace orle
