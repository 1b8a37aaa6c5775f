#include "Windows/Preferences/PreferencesWindow.h"

#include "Theme/UITheme.h"

namespace orle
{

PreferencesWindow::PreferencesWindow(PreferencesHost& host)
    : juce::DialogWindow(TRANS("Preferences"), juce::Colour(UITheme::GetInstance().layerColors[0]), true, true, 1.0F)
    , m_content(host)
{
    // The native title bar first: JUCE's own would take its height and borders from the content when the window
    // changes to the native one afterwards.
    setUsingNativeTitleBar(true);
    m_content.setSize(kContentWidth, kContentHeight);
    setContentNonOwned(&m_content, true);
    setAlwaysOnTop(true);
    // Where it opens; the size stays the one that fits the content.
    centreWithSize(getWidth(), getHeight());
    setVisible(false);
}

PreferencesWindow::~PreferencesWindow()
{
    // The content is a member and goes before the window's JUCE part: take it out of the window first.
    clearContentComponent();
}

void PreferencesWindow::closeButtonPressed()
{
    if(isVisible())
    {
        setVisible(false);
    }
}

} // namespace orle
