#pragma once

namespace orle
{

class TabbedButtonBar;

// Hears of every change of a TabbedButtonBar's current tab. Observers are never deleted through this interface,
// hence no virtual destructor.
class TabbedButtonBarObserver
{
public:
    // bar: the bar whose tab changed; the new tab is bar.getCurrentTabIndex().
    virtual void TabChanged(TabbedButtonBar& bar) = 0;

protected:
    ~TabbedButtonBarObserver() = default;
};

} // namespace orle
