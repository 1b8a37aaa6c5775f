/*
 * Tests the save-session dialog, a window whose content is a ComponentSaveSession over a
 * RecordingSink and an empty traces folder. The tests cover the hidden window's properties and the
 * cancel and close paths, which hide it without posting anything. They also walk through a full
 * save, during which no close, cancel or second save gets through until EndSaving. Finally,
 * another modal component is shown to block closing.
 */
#include "RecordingSink.h"
#include "SaveSessionTestSupport.h"

#include "App/UIEvents.h"
#include "Windows/SaveSession/DialogWindowSaveSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

namespace orle::savedialog_test
{
namespace
{

class DialogWindowSaveSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_traces.GetPath().empty());
        SetTestThemeColours();
        // No entries are added, so any name without special characters is accepted here.
        m_dialog = std::make_unique<DialogWindowSaveSession>(m_sink, m_traces.GetPath());
    }

    void Show()
    {
        m_dialog->setVisible(true);
        // Lets the messages posted by showing the window run before the test acts on it.
        DispatchMessages();
    }

    TemporaryTracesFolder m_traces;
    RecordingSink m_sink;
    std::unique_ptr<DialogWindowSaveSession> m_dialog;
};

TEST_F(DialogWindowSaveSessionTest, IsAHiddenSaveSessionWindowAroundItsForm)
{
    EXPECT_EQ(m_dialog->getName(), "Save Session");
    EXPECT_EQ(m_dialog->getWidth(), 400);
    EXPECT_EQ(m_dialog->getHeight(), 163);
    EXPECT_TRUE(m_dialog->isOnDesktop());
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->getContentComponent(), &m_dialog->GetContent());
    EXPECT_EQ(m_dialog->getBackgroundColour().getARGB(), kLayer0);
    static_assert(std::is_same_v<DialogWindowSaveSession::Save, SaveSessionDialogSave>);
}

TEST_F(DialogWindowSaveSessionTest, CancelAndTheCloseButtonHideTheDialog)
{
    Show();
    // triggerClick posts the click; the dispatch delivers it before visibility is checked.
    m_dialog->GetContent().GetCancelButton().triggerClick();
    DispatchMessages();
    EXPECT_FALSE(m_dialog->isVisible());

    Show();
    m_dialog->closeButtonPressed();
    EXPECT_FALSE(m_dialog->isVisible());
    // Neither cancel nor the close button posts an event.
    EXPECT_TRUE(m_sink.events.empty());
}

// The application's road through a save: the click, the task's progress (0 for its first file, 1 for its last), the
// result. Until the result is known the dialog neither closes nor gives "Save" back.
TEST_F(DialogWindowSaveSessionTest, StaysSavingUntilTheSaveHasEnded)
{
    Show();
    ComponentSaveSession& form = m_dialog->GetContent();
    form.GetNameEditor().setText("session one", true);
    DispatchMessages();
    // The Save click alone posts the event and already puts the dialog in the saving state, before
    // the application calls BeginSaving.
    form.GetSaveButton().triggerClick();
    DispatchMessages();
    ASSERT_EQ(m_sink.EventsOf<SaveSessionDialogSave>().size(), 1U);
    EXPECT_TRUE(m_dialog->IsSaving());

    m_dialog->BeginSaving();
    for(const float value : {0.01F, 0.0F, 1.0F})
    {
        m_dialog->SetProgress(value);
        DispatchMessages();
        // Each progress value is followed by every way out: close, cancel and Save. None of them
        // may hide the dialog, post another event or release the modal bar.
        m_dialog->closeButtonPressed();
        form.GetCancelButton().triggerClick();
        form.GetSaveButton().triggerClick();
        DispatchMessages();
        EXPECT_TRUE(m_dialog->isVisible()) << value;
        EXPECT_TRUE(m_dialog->IsSaving()) << value;
        EXPECT_TRUE(form.GetProgressBar().isCurrentlyModal(false)) << value;
        EXPECT_EQ(m_sink.events.size(), 1U) << value;
    }

    // Progress reaching 1 does not end the save on its own; only EndSaving does, after which close
    // hides the dialog.
    m_dialog->SetProgress(1.0F);
    m_dialog->EndSaving();
    EXPECT_FALSE(m_dialog->IsSaving());
    EXPECT_FALSE(form.GetProgressBar().isCurrentlyModal(false));
    EXPECT_TRUE(form.GetCancelButton().isEnabled());
    m_dialog->closeButtonPressed();
    EXPECT_FALSE(m_dialog->isVisible());
}

TEST_F(DialogWindowSaveSessionTest, AnotherModalComponentKeepsTheDialogOpen)
{
    Show();
    juce::Component blocker;
    // While another component is modal, the close button leaves the dialog visible.
    blocker.enterModalState(false);
    m_dialog->closeButtonPressed();
    EXPECT_TRUE(m_dialog->isVisible());

    // Once the blocker leaves its modal state, the next close hides the dialog.
    blocker.exitModalState(0);
    m_dialog->closeButtonPressed();
    EXPECT_FALSE(m_dialog->isVisible());
}

} // namespace
} // namespace orle::savedialog_test
