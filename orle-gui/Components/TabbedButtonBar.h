#pragma once

#include "Components/TabbedButtonBarObserver.h"
#include "Core/DummyLock.h"
#include "Core/Subject.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

// JUCE's tab bar that also tells its observers, synchronously, whenever the current tab changes (including when the
// first tab is added and becomes current). Tabs are added and chosen with juce::TabbedButtonBar's own calls.
//
// Owns its tab buttons (as JUCE's bar does); only points to its observers, which remove themselves before they go.
// GUI thread only, so the observer list takes no lock.
class TabbedButtonBar : public juce::TabbedButtonBar, public Subject<TabbedButtonBarObserver, DummyLock>
{
public:
    explicit TabbedButtonBar(Orientation barOrientation);

    void currentTabChanged(int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
};

} // namespace orle
