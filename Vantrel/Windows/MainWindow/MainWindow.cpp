/*
 * Switches the window's content between two member views and forwards posted events and actions to
 * the application's sink. Restores bounds clamped against a replaceable display list. On every
 * move or resize it recomputes the scale of the display holding most of the window and tells a
 * callback only on a change. A title-bar close is refused while another modal component blocks
 * this window.
 */
#include "Windows/MainWindow/MainWindow.h"

#include "App/UIEvent.h"
#include "State/Action.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace orle
{
namespace
{

[[nodiscard]] int64_t Area(juce::Rectangle<int> rect)
{
    // Widened before multiplying so that a large intersection cannot overflow int.
    return int64_t(rect.getWidth()) * int64_t(rect.getHeight());
}

} // namespace

MainWindow::MainWindow(MainWindowHost& host, EventSink& applicationSink, GfxOutputManager& outputs,
                       VulkanView::PriorityLock& renderLock, InputQueue& inputQueue, const juce::String& title)
    : juce::DocumentWindow(title, juce::Colour(UITheme::GetInstance().layerColors[0]), juce::DocumentWindow::allButtons,
                           true)
    , m_eventTarget(&applicationSink)
    , menu(host, applicationSink, *this)
    , profilerView(outputs, renderLock, inputQueue, applicationSink)
{
    setUsingNativeTitleBar(true);
    setResizable(true, true);
    setResizeLimits(kMinimumWidth, kMinimumHeight, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    setMenuBar(&menu);
    // Starts on the source selection view, set as non-owned because both views are members the
    // window must not delete.
    setContentNonOwned(&sourceSelectionView, false);
    setVisible(true);
}

MainWindow::~MainWindow()
{
    // Detaches the menu bar before the menu member is destroyed.
    setMenuBar(nullptr);
    // The views are members, destroyed before the document window that shows one of them.
    clearContentComponent();
}

std::optional<size_t> MainWindow::ChooseDisplay(const DisplayList& displays, juce::Rectangle<int> rect)
{
    std::optional<size_t> chosen;
    // Starting below any possible area makes the first display a candidate even when nothing
    // intersects, and >= lets a later display take a tie, so two displays with areas 0 and 0 give
    // index 1.
    int64_t largest = -1;
    for(size_t i = 0; i < displays.size(); ++i)
    {
        const int64_t area = Area(displays[i].totalArea.getIntersection(rect));
        if(area >= largest)
        {
            largest = area;
            chosen = i;
        }
    }
    return chosen;
}

juce::Rectangle<int> MainWindow::KeepOnDisplay(const DisplayList& displays, juce::Rectangle<int> rect)
{
    const std::optional<size_t> chosen = ChooseDisplay(displays, rect);
    if(!chosen)
    {
        return rect;
    }
    const juce::Rectangle<int> user = displays[*chosen].userArea;
    // Shrinking first keeps each clamp's upper bound at least its lower one, as std::clamp
    // requires. With user area (0, 0, 1920, 1040), rect (1800, 100, 800, 600) becomes (1120, 100,
    // 800, 600).
    const int width = std::min(rect.getWidth(), user.getWidth());
    const int height = std::min(rect.getHeight(), user.getHeight());
    const int x = std::clamp(rect.getX(), user.getX(), user.getRight() - width);
    const int y = std::clamp(rect.getY(), user.getY(), user.getBottom() - height);
    return {x, y, width, height};
}

MainWindow::DisplayList MainWindow::GetDesktopDisplays()
{
    DisplayList list;
    for(const juce::Displays::Display& display : juce::Desktop::getInstance().getDisplays().displays)
    {
        list.push_back({display.totalArea, display.userArea, display.scale});
    }
    return list;
}

void MainWindow::RestoreBounds(juce::Rectangle<int> bounds)
{
    // Goes through the displays member, so a replaced list applies here too.
    setBounds(KeepOnDisplay(displays(), bounds));
}

void MainWindow::SetSessionMenuState(bool open, bool live, bool connected, bool canSave)
{
    menu.open = open;
    menu.live = live;
    menu.connected = connected;
    menu.canSave = canSave;
    menu.menuItemsChanged();
}

void MainWindow::ShowView(int view)
{
    juce::Component* shown = nullptr;
    if(view == kSourceSelection)
    {
        // Each view is emptied before it is shown, so a switch shows none of its earlier content.
        sourceSelectionView.ClearSources();
        shown = &sourceSelectionView;
    }
    else if(view == kSession)
    {
        profilerView.Clear();
        shown = &profilerView;
    }
    else
    {
        return;
    }
    // false: the content takes the window's size, not the other way round.
    setContentNonOwned(shown, false);
    shown->grabKeyboardFocus();
}

void MainWindow::Post(std::unique_ptr<UIEvent> event)
{
    m_eventTarget->Post(std::move(event));
}

void MainWindow::PostAction(std::unique_ptr<Action> action)
{
    m_eventTarget->PostAction(std::move(action));
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    UpdateDisplayScale();
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    UpdateDisplayScale();
}

void MainWindow::closeButtonPressed()
{
    // A native title bar's close button is not blocked by JUCE's modal state (the about box), so check here.
    if(juce::Component* modal = juce::Component::getCurrentlyModalComponent())
    {
        // Returns silently while some other modal component keeps events from this window;
        // otherwise quitting goes through the menu's replaceable request.
        if(modal != this && !modal->isParentOf(this) && !modal->canModalEventBeSentToComponent(this))
        {
            return;
        }
    }
    menu.requestQuit();
}

bool MainWindow::IsContentShowing(const juce::Component& view) const
{
    return getContentComponent() == &view && view.isVisible() && isVisible() && isOnDesktop() && !m_minimised;
}

void MainWindow::minimisationStateChanged(bool isNowMinimised)
{
    m_minimised = isNowMinimised;
}

void MainWindow::UpdateDisplayScale()
{
    const DisplayList list = displays();
    if(const std::optional<size_t> chosen = ChooseDisplay(list, getScreenBounds()))
    {
        const float scale = float(list[*chosen].scale);
        // exchange returns the previous value, so the callback runs only on a change: a move from
        // a 1.0 display to a 2.0 one reports 2.0 once, and later moves on it report nothing. With
        // no display the scale is left as it is.
        if(m_displayScale.exchange(scale, std::memory_order_relaxed) != scale && onDisplayScaleChanged)
        {
            onDisplayScaleChanged(scale);
        }
    }
}

} // namespace orle
