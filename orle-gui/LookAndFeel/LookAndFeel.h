#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

class UITheme;

// The viewer's own JUCE look-and-feel: JUCE's dark V4 scheme with a few colours from the theme, and its own popup
// menu background, menu bar, table header columns and tab buttons. Everything else is JUCE's V4 behaviour.
//
// Points to the theme it reads (not owned; the application's is the process-wide instance, which outlives it).
// Constructing one installs it as the desktop's default look-and-feel and destroying it removes it again, so there
// is one at a time, owned by the application. GUI thread only, like all JUCE drawing.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Over the process-wide theme, built now if nothing has asked for it yet.
    LookAndFeel();
    explicit LookAndFeel(const UITheme& theme);
    ~LookAndFeel() override;

    LookAndFeel(const LookAndFeel&) = delete;
    LookAndFeel& operator=(const LookAndFeel&) = delete;

    // The best length of a tab whose text measures textWidth pixels in the tab font, with extraLength for a
    // component beside the text; never shorter than two tab depths, and with no upper limit.
    [[nodiscard]] static int BestTabWidth(float textWidth, int extraLength, int tabDepth);

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawMenuBarBackground(juce::Graphics& g, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent& menuBar) override;
    juce::Font getMenuBarFont(juce::MenuBarComponent& menuBar, int itemIndex, const juce::String& itemText) override;
    void drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                         bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                         juce::MenuBarComponent& menuBar) override;

    int getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth) override;
    void drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    juce::Font getTabButtonFont(juce::TabBarButton& button, float height) override;

    void drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;

private:
    // Not owned; outlives this object.
    const UITheme* m_theme;
    juce::Justification m_tableHeaderJustification = juce::Justification::centredLeft;
};

} // namespace orle
