#pragma once

#include "Vulkan/VulkanView.h"
#include "Window/GfxRect.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>

namespace orle
{
class GfxOutputManager;
}

namespace orle::vulkan_view_demo
{

// How the view is laid out when the demo starts.
enum class StartHeight : uint8_t
{
    Normal,
    Zero,
};

// The demo window's content: a title label, a holder component (the parent that "hide-parent" hides) with the
// VulkanView inset by a margin, and a button below. It prints one line per event to standard output: the view's
// screen rectangle in physical pixels whenever it changed while the view is in a window ("ViewBounds x y width
// height"), the view's output
// events ("OutputCreated index generation", "OutputDestroyed index generation") and the mouse events on the view in
// its local coordinates ("mouseDown x y", "mouseMove x y", ...). HandleCommand runs the commands that change the
// layout.
//
// Owns the label, the holder, the button, the view and its mouse reporter; points to the output manager and the
// render thread's priority lock, which outlive it. GUI thread only.
class DemoContent final : public juce::Component, private VulkanViewListener, private juce::Timer
{
public:
    static constexpr int kTitleHeight = 32;
    static constexpr int kButtonHeight = 40;
    // Between the holder's edges and the view's, so that a ring of the holder's colour surrounds the view.
    static constexpr int kViewMargin = 24;

    DemoContent(GfxOutputManager& outputs, VulkanView::PriorityLock& renderLock, StartHeight startHeight);
    // Destroys the view first (see DestroyView).
    ~DemoContent() override;

    DemoContent(const DemoContent&) = delete;
    DemoContent& operator=(const DemoContent&) = delete;

    // One command line: "hide-parent", "show-parent", "zero-height", "restore-height", "resize-view W H",
    // "destroy-view" or "sync" (prints "Synced" once the commands before it are done). An unknown or malformed
    // command is reported on standard error and changes nothing.
    void HandleCommand(const std::string& line);

    // Destroys the view, which tells its listener (this) and then destroys its output. Nothing when it is gone.
    void DestroyView();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class Holder;
    class MouseReporter;

    // Places the view inside the holder by the layout commands given so far, then reports its bounds.
    void LayOutView();
    // Prints the view's screen rectangle when the view is in a window and it differs from the one printed last.
    void ReportBounds();

    void OutputCreated(VulkanView& view, const GfxOutputID& id) override;
    void OutputDestroyed(VulkanView& view, const GfxOutputID& id) override;
    // Catches the moves of the top-level window, which the view's own callbacks do not report.
    void timerCallback() override;

    juce::Label m_title;
    std::unique_ptr<Holder> m_holder;
    juce::TextButton m_button;
    std::unique_ptr<MouseReporter> m_mouseReporter;
    std::unique_ptr<VulkanView> m_view;
    bool m_zeroHeight;
    // The view's size set by "resize-view"; the holder's area less the margins otherwise.
    std::optional<juce::Point<int>> m_viewSize;
    std::optional<GfxRect> m_reportedBounds;
};

// Writes the line and a line feed to standard output and flushes it, so that a driver reading the pipe sees each
// event at once.
void PrintEvent(const std::string& line);

} // namespace orle::vulkan_view_demo
