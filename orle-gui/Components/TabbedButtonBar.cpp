/*
 * Turns JUCE's tab-change callback into a synchronous TabChanged call to the observers, passing
 * the bar itself.
 */
#include "Components/TabbedButtonBar.h"

namespace orle
{

TabbedButtonBar::TabbedButtonBar(Orientation barOrientation)
    : juce::TabbedButtonBar(barOrientation)
{
}

void TabbedButtonBar::currentTabChanged(int /*newCurrentTabIndex*/, const juce::String& /*newCurrentTabName*/)
{
    Notify(&TabbedButtonBarObserver::TabChanged, *this);
}

} // namespace orle
