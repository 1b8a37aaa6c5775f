#include "DemoContent.h"

#include <cstdio>
#include <sstream>

namespace orle::vulkan_view_demo
{

namespace
{

const juce::Colour kContentColour(0xFF1C1C24);
const juce::Colour kHolderColour(0xFF405068);
// The view's own colour and its output window's until the first frame: not the clear colour, so that a picture of
// the clear colour shows a rendered frame.
const juce::Colour kViewBackground(0xFF303030);
constexpr int kBoundsPollMilliseconds = 20;

std::string FormatId(const char* event, const GfxOutputID& id)
{
    return std::string(event) + " " + std::to_string(id.index) + " " + std::to_string(id.generation);
}

} // namespace

void PrintEvent(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The parent between the content and the view: a plain area of its own colour, hidden and shown by the commands.
class DemoContent::Holder final : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(kHolderColour); }
};

// Prints the mouse events that reach the view, in the view's coordinates. Added to the view as a mouse listener,
// which the view only points to; the content makes it before the view and drops it after, so it outlives the view.
class DemoContent::MouseReporter final : public juce::MouseListener
{
public:
    void mouseEnter(const juce::MouseEvent& e) override { Print("mouseEnter", e); }
    void mouseExit(const juce::MouseEvent& e) override { Print("mouseExit", e); }
    void mouseMove(const juce::MouseEvent& e) override { Print("mouseMove", e); }
    void mouseDown(const juce::MouseEvent& e) override { Print("mouseDown", e); }
    void mouseDrag(const juce::MouseEvent& e) override { Print("mouseDrag", e); }
    void mouseUp(const juce::MouseEvent& e) override { Print("mouseUp", e); }
    void mouseDoubleClick(const juce::MouseEvent& e) override { Print("mouseDoubleClick", e); }
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& /*wheel*/) override
    {
        Print("mouseWheelMove", e);
    }

private:
    static void Print(const char* event, const juce::MouseEvent& e)
    {
        const juce::Point<int> position = e.getPosition();
        PrintEvent(std::string(event) + " " + std::to_string(position.x) + " " + std::to_string(position.y));
    }
};

DemoContent::DemoContent(GfxOutputManager& outputs, VulkanView::PriorityLock& renderLock, StartHeight startHeight)
    : m_holder(std::make_unique<Holder>())
    , m_mouseReporter(std::make_unique<MouseReporter>())
    , m_view(std::make_unique<VulkanView>(outputs, &renderLock))
    , m_zeroHeight(startHeight == StartHeight::Zero)
{
    m_title.setText("A Vulkan view between JUCE components", juce::dontSendNotification);
    m_title.setColour(juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible(m_title);

    m_view->setName("demo view");
    m_view->backgroundColour = kViewBackground;
    m_view->AddObserver(this);
    m_view->addMouseListener(m_mouseReporter.get(), false);
    m_holder->addAndMakeVisible(*m_view);
    addAndMakeVisible(*m_holder);

    m_button.setButtonText("A button below the view");
    addAndMakeVisible(m_button);
    startTimer(kBoundsPollMilliseconds);
}

DemoContent::~DemoContent()
{
    stopTimer();
    DestroyView();
}

void DemoContent::DestroyView()
{
    if(m_view == nullptr)
    {
        return;
    }
    // m_view is already empty while the view is destroyed, so that a layout or a bounds report the destruction
    // causes never reaches the half-destroyed view. This content stays its listener throughout: the view tells its
    // listeners before its output goes.
    std::unique_ptr<VulkanView> view = std::move(m_view);
    view.reset();
}

void DemoContent::HandleCommand(const std::string& line)
{
    std::istringstream fields(line);
    std::string command;
    fields >> command;
    if(command == "hide-parent" || command == "show-parent")
    {
        m_holder->setVisible(command == "show-parent");
    }
    else if(command == "zero-height" || command == "restore-height")
    {
        m_zeroHeight = command == "zero-height";
        LayOutView();
    }
    else if(command == "resize-view")
    {
        int width = -1;
        int height = -1;
        if(!(fields >> width >> height) || width < 0 || height < 0)
        {
            std::fprintf(stderr, "vulkan-view-demo: resize-view needs a width and a height: %s\n", line.c_str());
            return;
        }
        m_viewSize = juce::Point<int>(width, height);
        LayOutView();
    }
    else if(command == "destroy-view")
    {
        DestroyView();
    }
    else if(command == "sync")
    {
        ReportBounds();
        PrintEvent("Synced");
    }
    else
    {
        std::fprintf(stderr, "vulkan-view-demo: unknown command: %s\n", line.c_str());
    }
}

void DemoContent::paint(juce::Graphics& g)
{
    g.fillAll(kContentColour);
}

void DemoContent::resized()
{
    juce::Rectangle<int> area = getLocalBounds();
    m_title.setBounds(area.removeFromTop(kTitleHeight).reduced(8, 0));
    m_button.setBounds(area.removeFromBottom(kButtonHeight).reduced(8, 4));
    m_holder->setBounds(area);
    LayOutView();
}

void DemoContent::LayOutView()
{
    if(m_view == nullptr)
    {
        return;
    }
    juce::Rectangle<int> bounds = m_holder->getLocalBounds().reduced(kViewMargin);
    if(m_viewSize.has_value())
    {
        bounds.setSize(m_viewSize->x, m_viewSize->y);
    }
    if(m_zeroHeight)
    {
        bounds.setHeight(0);
    }
    m_view->setBounds(bounds);
    ReportBounds();
}

void DemoContent::ReportBounds()
{
    // Not isShowing: on X11 it asks the server for the window's state, a round trip on JUCE's connection, which
    // from a timer would read X events into Xlib's queue behind the back of JUCE's descriptor callback; they would
    // then wait there until the server sends something else.
    if(m_view == nullptr || m_view->getPeer() == nullptr)
    {
        return;
    }
    const GfxRect bounds = GetPhysicalScreenBounds(*m_view);
    if(m_reportedBounds == bounds)
    {
        return;
    }
    m_reportedBounds = bounds;
    PrintEvent("ViewBounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
               std::to_string(bounds.GetWidth()) + " " + std::to_string(bounds.GetHeight()));
}

void DemoContent::OutputCreated(VulkanView& /*view*/, const GfxOutputID& id)
{
    PrintEvent(FormatId("OutputCreated", id));
}

void DemoContent::OutputDestroyed(VulkanView& /*view*/, const GfxOutputID& id)
{
    PrintEvent(FormatId("OutputDestroyed", id));
}

void DemoContent::timerCallback()
{
    ReportBounds();
}

} // namespace orle::vulkan_view_demo
