/*
 * Runs a private X server, points DISPLAY at it and starts JUCE's GUI support, in that order. It
 * then puts a two-tab bar into a visible window and gives the first tab keyboard focus. Once focus
 * is confirmed, it checks two things: the look and feel picks a bold font for the focused tab
 * only, and its best-width measure uses that bold font. The inner block ends the window, bar and
 * look and feel before the framework initialiser is destroyed.
 */
#include "LookAndFeel/LookAndFeel.h"

#include "Theme/UITheme.h"

#include "Support/WindowManagerAtoms.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orle
{
namespace
{

// Keyboard focus needs a window on a display, so this case runs on a private X server with a window of its own.
TEST(LookAndFeelFocusTest, TheFocusedTabsFontIsBoldAndItsWidthMeasuredInIt)
{
    const std::unique_ptr<window_test::XvfbServer> server = window_test::XvfbServer::Start(800, 600);
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(window_test::InternWindowManagerAtoms(server->GetDisplayName()));
    // Set before the initialiser below, so that JUCE connects to the private display rather than
    // to any inherited one.
    setenv("DISPLAY", server->GetDisplayName().c_str(), 1);
    const juce::ScopedJuceInitialiser_GUI framework;
    {
        // The theme's colours do not matter here: the shipped defaults over a folder without a theme file.
        const UITheme theme{File("/nonexistent/")};
        LookAndFeel lookAndFeel(theme);

        constexpr int kDepth = 20;
        const juce::String text = "Hot paths of the selected range";
        juce::TabbedButtonBar bar(juce::TabbedButtonBar::TabsAtTop);
        bar.addTab(text, juce::Colours::grey, -1);
        bar.addTab("Other", juce::Colours::grey, -1);
        bar.setBounds(0, 0, 700, kDepth);
        juce::DocumentWindow window("tabs", juce::Colours::darkgrey, 0);
        window.setUsingNativeTitleBar(false);
        window.setContentNonOwned(&bar, true);
        window.setVisible(true);
        // Lets the window appear on the display before focus is asked for.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        juce::TabBarButton& focused = *bar.getTabButton(0);
        juce::TabBarButton& other = *bar.getTabButton(1);
        focused.setWantsKeyboardFocus(true);
        window.toFront(true);
        focused.grabKeyboardFocus();
        // Focus may come only after the display has handled the window's events, so it is asked
        // for again up to 50 times, 20 ms apart, about one second in all.
        for(int attempt = 0; attempt < 50 && !focused.hasKeyboardFocus(false); ++attempt)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            focused.grabKeyboardFocus();
        }
        ASSERT_TRUE(focused.hasKeyboardFocus(false));

        EXPECT_TRUE(lookAndFeel.getTabButtonFont(focused, kDepth).isBold());
        EXPECT_FALSE(lookAndFeel.getTabButtonFont(other, kDepth).isBold());

        // Both widths use 0.8 times the depth as the font height, 16 for a depth of 20.
        const float boldWidth = juce::Font(kDepth * 0.8f, juce::Font::bold).getStringWidthFloat(text);
        const float plainWidth = juce::Font(kDepth * 0.8f).getStringWidthFloat(text);
        // Guards the last check: if both fonts gave the same tab width, it could not tell which
        // font was measured.
        ASSERT_NE(LookAndFeel::BestTabWidth(boldWidth, 0, kDepth), LookAndFeel::BestTabWidth(plainWidth, 0, kDepth));
        EXPECT_EQ(lookAndFeel.getTabButtonBestWidth(focused, kDepth), LookAndFeel::BestTabWidth(boldWidth, 0, kDepth));
        // Detaches the bar from the window before the locals are destroyed.
        window.clearContentComponent();
    }
}

} // namespace
} // namespace orle
