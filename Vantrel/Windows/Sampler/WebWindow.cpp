#include "Windows/Sampler/WebWindow.h"

#include "Theme/UITheme.h"

namespace orle
{
namespace
{

constexpr int kWidth = 640;
constexpr int kHeight = 360;

} // namespace

WebComponent::WebComponent()
{
    addAndMakeVisible(browser);
    setOpaque(true);
}

WebComponent::~WebComponent() = default;

void WebComponent::resized()
{
    browser.setBounds(getLocalBounds());
}

WebWindow::WebWindow(const juce::String& title)
    : juce::DocumentWindow(title, juce::Colour(UITheme::GetInstance().layerColors[0]), juce::DocumentWindow::allButtons,
                           false)
{
    setUsingNativeTitleBar(true);
    setContentNonOwned(&m_content, false);
    setResizable(true, true);
    centreWithSize(kWidth, kHeight);
    // Added to the desktop only now that its style is settled: on X11 every change of the native title bar or of
    // resizability on the desktop builds the native window again and brings it to the front, which maps it although
    // the window is hidden, and a hide would then find nothing to hide.
    addToDesktop();
}

WebWindow::~WebWindow()
{
    // The content goes before the window that shows it.
    clearContentComponent();
}

void WebWindow::LoadPage()
{
    if(m_url.isNotEmpty())
    {
        m_content.browser.goToURL(m_url);
    }
}

void WebWindow::closeButtonPressed()
{
    setVisible(false);
}

} // namespace orle
