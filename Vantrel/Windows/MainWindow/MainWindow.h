#pragma once

#include "App/EventSink.h"
#include "Panels/ProfilerView.h"
#include "Vulkan/VulkanView.h"
#include "Windows/MainWindow/Menu.h"
#include "Windows/SourceSelection/SourceSelectionView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orle
{

class GfxOutputManager;
class InputQueue;
class MainWindowHost;

// The viewer's one top-level window: the menu bar over either the source selection (no session open) or the session
// view (a session open). Both views are members and live as long as the window; it shows one at a time without
// owning it as content. It is the event sink of every component inside it and hands what they post on to the
// application's sink unchanged, so that they need not know the application. It also tracks the scale factor of the
// display that holds most of it, which the render thread reads once per frame.
//
// Owns the menu and both views; points to the application's sink (not owned). The output registry, the render
// thread's priority lock and the input queue are only handed on to the session view. GUI thread only, except
// GetDisplayScale, which any thread may call.
class MainWindow final : public juce::DocumentWindow, public EventSink
{
public:
    // What the window needs to know of one display: all of it, the part without task bars, its scale factor.
    struct DisplayArea
    {
        juce::Rectangle<int> totalArea;
        juce::Rectangle<int> userArea;
        double scale = 1.0;
    };
    using DisplayList = std::vector<DisplayArea>;

    // The contents ShowView switches between.
    enum View : int
    {
        kSourceSelection = 0,
        kSession = 1,
    };

    static constexpr int kMinimumWidth = 600;
    static constexpr int kMinimumHeight = 600;

    MainWindow(MainWindowHost& host, EventSink& applicationSink, GfxOutputManager& outputs,
               VulkanView::PriorityLock& renderLock, InputQueue& inputQueue, const juce::String& title);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The index of the display whose total area has the largest intersection with rect; a later display wins a tie,
    // so a rect that meets no display gets the last one. No value when there is no display.
    [[nodiscard]] static std::optional<size_t> ChooseDisplay(const DisplayList& displays, juce::Rectangle<int> rect);
    // rect kept on the chosen display: shrunk to at most the size of its user area, then moved into it. rect itself
    // when there is no display.
    [[nodiscard]] static juce::Rectangle<int> KeepOnDisplay(const DisplayList& displays, juce::Rectangle<int> rect);
    // The desktop's displays as JUCE knows them.
    [[nodiscard]] static DisplayList GetDesktopDisplays();

    // Places the window at bounds (screen pixels), kept on a display (stored bounds may be from another monitor
    // setup).
    void RestoreBounds(juce::Rectangle<int> bounds);
    // Sets the menu's four flags and refreshes the menu bar (asynchronously).
    void SetSessionMenuState(bool open, bool live, bool connected, bool canSave);
    // kSourceSelection or kSession: empties that view and shows it with the keyboard focus. Other values do nothing.
    void ShowView(int view);

    // Whether view is the window's content and on screen: the window visible and not minimised. Asks the X server
    // nothing (JUCE's own test does, and Xlib then queues the events that arrived, which JUCE handles only when more
    // arrive); the minimised state is the one the window was last told of.
    [[nodiscard]] bool IsContentShowing(const juce::Component& view) const;

    // The scale factor of the display that holds most of the window; 1 until the window first moves or resizes.
    [[nodiscard]] float GetDisplayScale() const { return m_displayScale.load(std::memory_order_relaxed); }

    void Post(std::unique_ptr<UIEvent> event) override;
    void PostAction(std::unique_ptr<Action> action) override;

    void resized() override;
    void moved() override;
    void closeButtonPressed() override;
    void minimisationStateChanged(bool isNowMinimised) override;

private:
    void UpdateDisplayScale();

    // Declared first: the members below are built in this order and destroyed in the reverse one.
    EventSink* m_eventTarget; // not owned

public:
    Menu menu;

private:
    // Written on the GUI thread, read by the render thread; a value one frame old does no harm.
    std::atomic<float> m_displayScale{1.0f};
    // As the window's peer last reported it.
    bool m_minimised = false;

public:
    SourceSelectionView sourceSelectionView;
    ProfilerView profilerView;

    // Where the window learns the displays; the desktop's unless replaced (tests put fake monitor setups here).
    std::function<DisplayList()> displays = GetDesktopDisplays;
    // Told the new scale whenever the window comes to a display with another one (the application hands it to the
    // render thread's frames). GUI thread.
    std::function<void(float)> onDisplayScaleChanged;
};

} // namespace orle
