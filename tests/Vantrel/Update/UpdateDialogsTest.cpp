/*
 * Shows each UpdateDialogs dialog, finds it as the JUCE modal AlertWindow, and checks its title,
 * icon and buttons. A button is clicked through triggerButtonClick, then the message loop runs
 * until no alert is modal. The dialogs get a launcher lambda that records addresses in m_launched
 * instead of opening them, so the tests see whether the release-notes address was asked for.
 * TearDown closes any alert still modal before the next test.
 */
#include "Update/UpdateDialogs.h"

#include "UpdateTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orle
{
namespace
{

using update_test::MakeDetails;
using update_test::PumpUntil;

// The alert window that is modal now, or null.
juce::AlertWindow* GetShownAlert()
{
    // Null when nothing is modal or when the modal component is not an AlertWindow.
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

// Button labels in child order; children that are not TextButtons are skipped by the cast.
std::vector<std::string> GetButtonTexts(const juce::AlertWindow& window)
{
    std::vector<std::string> texts;
    for(juce::Component* child : window.getChildren())
    {
        if(auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            texts.push_back(button->getButtonText().toStdString());
        }
    }
    return texts;
}

class UpdateDialogsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A window left open by a failed expectation must not stay modal for the next test.
        while(juce::AlertWindow* window = GetShownAlert())
        {
            // The window goes away through the message loop, so the loop runs before the next
            // modal component is asked for.
            window->exitModalState(0);
            update_test::PumpBriefly();
        }
    }

    // Clicks the button of the shown alert and waits until the window is gone.
    static void Click(const char* buttonText)
    {
        juce::AlertWindow* window = GetShownAlert();
        ASSERT_NE(window, nullptr);
        window->triggerButtonClick(buttonText);
        // The click only posts the close, so the window is gone only after the loop has run.
        ASSERT_TRUE(PumpUntil([] { return GetShownAlert() == nullptr; }));
    }

    std::vector<std::string> m_launched;
    // Declared after m_launched, so the vector exists before the lambda can be called; returning
    // true reports the address as opened.
    UpdateDialogs m_dialogs{[this](std::string_view address)
                            {
                                m_launched.emplace_back(address);
                                return true;
                            }};
};

TEST_F(UpdateDialogsTest, ANewerVersionOffersItsReleaseNotes)
{
    m_dialogs.ShowNewerVersion(MakeDetails(), {"2.1.0", "Vantrel 2.1.0", "https://example.org/notes/2.1.0.html"});
    const juce::AlertWindow* window = GetShownAlert();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Update Available");
    // The dialog must actually be on screen, not just created.
    EXPECT_TRUE(window->isOnDesktop());
    EXPECT_TRUE(window->isShowing());
    EXPECT_EQ(GetButtonTexts(*window), (std::vector<std::string>{"Release Notes", "Close"}));

    Click("Release Notes");
    EXPECT_EQ(m_launched, std::vector<std::string>{"https://example.org/notes/2.1.0.html"});
}

TEST_F(UpdateDialogsTest, ClosingTheNewerVersionDialogOpensNothing)
{
    // An empty title still gives a dialog whose Close button launches nothing.
    m_dialogs.ShowNewerVersion(MakeDetails(), {"2.1.0", "", "https://example.org/notes/2.1.0.html"});
    Click("Close");
    EXPECT_TRUE(m_launched.empty());
}

TEST_F(UpdateDialogsTest, ANewerVersionWithoutReleaseNotesOnlyCloses)
{
    m_dialogs.ShowNewerVersion(MakeDetails(), {"2.1.0", "", ""});
    const juce::AlertWindow* window = GetShownAlert();
    ASSERT_NE(window, nullptr);
    // Without a release-notes address, the Release Notes button is left out.
    EXPECT_EQ(GetButtonTexts(*window), std::vector<std::string>{"Close"});
    Click("Close");
    EXPECT_TRUE(m_launched.empty());
}

TEST_F(UpdateDialogsTest, UpToDateAndFailureAreMessagesWithOneButton)
{
    struct Case
    {
        // Pointer to the UpdateDialogs member to call, so both dialogs run through the same
        // checks.
        void (UpdateDialogs::*show)(const UpdateDetails&);
        const char* title;
        juce::MessageBoxIconType icon;
    };
    const Case cases[] = {
        {&UpdateDialogs::ShowUpToDate, "No Update Available", juce::MessageBoxIconType::InfoIcon},
        {&UpdateDialogs::ShowCheckFailed, "Update Check Failed", juce::MessageBoxIconType::WarningIcon},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.title);
        (m_dialogs.*c.show)(MakeDetails());
        const juce::AlertWindow* window = GetShownAlert();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), c.title);
        EXPECT_EQ(window->getAlertType(), c.icon);
        EXPECT_EQ(GetButtonTexts(*window), std::vector<std::string>{"OK"});
        Click("OK");
    }
    EXPECT_TRUE(m_launched.empty());
}

} // namespace
} // namespace orle
