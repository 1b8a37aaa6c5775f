/*
 * Tests the save-session form, built over a RecordingSink and a temporary traces folder. The
 * folder holds the archive x.vtr, the folder y and the archive a#b.vtr, so names can collide with
 * either kind of entry. Validation is driven directly through ValidateWith, or through the editor
 * and the switch, whose notifications arrive only after DispatchMessages. The message label is
 * checked as a concatenation of message lines. Two parameterised suites, named through CaseName,
 * cover validation and layout. The save flow is a click that posts one SaveSessionDialogSave and
 * enters the saving state with a modal progress bar, then EndSaving, which hands the controls back
 * and validates again.
 */
#include "RecordingSink.h"
#include "SaveSessionTestSupport.h"

#include "App/UIEvents.h"
#include "Windows/SaveSession/ComponentSaveSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orle::savedialog_test
{
namespace
{

// Names a parameterised case after its name field.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    // gtest appends this to the suite name, so each caseName must be unique and made only of
    // letters, digits and underscores.
    return testCase.param.caseName;
}

// A form over a traces folder that holds the archive "x.vtr", the folder "y/" and the archive "a#b.vtr".
class ComponentSaveSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder must exist before entries are added and the form is pointed at it.
        ASSERT_FALSE(m_traces.GetPath().empty());
        m_traces.AddFile("x.vtr");
        m_traces.AddFolder("y");
        m_traces.AddFile("a#b.vtr");
        // Set before the form is built, because the colour test expects theme values on the new
        // form's controls.
        SetTestThemeColours();
        m_form = std::make_unique<ComponentSaveSession>(m_sink, m_traces.GetPath());
        // 400x163 is the dialog's own size, the same as the DialogSize layout case.
        m_form->setSize(400, 163);
    }

    // Sets the name, the switch and the note without notifications, then validates.
    void ValidateWith(const std::string& name, bool archive, bool disconnectNote)
    {
        // Both setters skip notifications, so the explicit Validate is the only validation run and
        // no queued one changes the result later.
        m_form->GetNameEditor().setText(juce::String::fromUTF8(name.c_str()), false);
        m_form->GetArchiveToggle().setToggleState(archive, juce::dontSendNotification);
        m_form->SetDisconnectNote(disconnectNote);
        m_form->Validate();
    }

    // Every control takes input (editing) or none does (saving), and the label or the bar has the middle.
    void ExpectControls(bool saving)
    {
        EXPECT_EQ(m_form->GetNameEditor().isEnabled(), !saving);
        EXPECT_EQ(m_form->GetArchiveToggle().isEnabled(), !saving);
        EXPECT_EQ(m_form->GetCancelButton().isEnabled(), !saving);
        EXPECT_EQ(m_form->GetProgressBar().isVisible(), saving);
        // While editing, Save and the label depend on the name, so only the saving state pins them
        // down.
        if(saving)
        {
            EXPECT_FALSE(m_form->GetSaveButton().isEnabled());
            EXPECT_FALSE(m_form->GetMessageLabel().isVisible());
        }
    }

    TemporaryTracesFolder m_traces;
    RecordingSink m_sink;
    std::unique_ptr<ComponentSaveSession> m_form;
};

TEST_F(ComponentSaveSessionTest, NewFormAsksForANameWithArchiveOn)
{
    // A new form already shows the empty-name message and a disabled Save, so validation runs
    // without any input.
    EXPECT_EQ(m_form->GetTraceName(), "");
    EXPECT_EQ(m_form->GetNameEditor().getTextToShowWhenEmpty(), "Enter trace name");
    EXPECT_TRUE(m_form->GetArchiveToggle().getToggleState());
    EXPECT_EQ(m_form->GetNameRow().GetLabel().getText(), "Name:");
    EXPECT_EQ(m_form->GetArchiveRow().GetLabel().getText(), "Archive:");
    EXPECT_EQ(m_form->GetSaveButton().getButtonText(), "Save");
    EXPECT_EQ(m_form->GetCancelButton().getButtonText(), "Cancel");

    // Each refusal line ends in a newline; the disconnect note does not, so combined texts are
    // plain concatenations.
    EXPECT_EQ(m_form->GetMessageLabel().getText(), "Name cannot be empty.\n");
    EXPECT_TRUE(m_form->GetMessageLabel().isVisible());
    EXPECT_FALSE(m_form->GetSaveButton().isEnabled());
    EXPECT_FALSE(m_form->GetProgressBar().isVisible());
    EXPECT_FALSE(m_form->IsSaving());
}

TEST_F(ComponentSaveSessionTest, ColoursAndRowsFollowTheTheme)
{
    juce::TextEditor& editor = m_form->GetNameEditor();
    EXPECT_EQ(editor.findColour(juce::TextEditor::backgroundColourId).getARGB(), kLayer2);
    // A zero-alpha outline leaves the editor drawn with no visible border.
    EXPECT_EQ(editor.findColour(juce::TextEditor::outlineColourId).getAlpha(), 0);
    EXPECT_EQ(m_form->GetMessageLabel().findColour(juce::Label::textColourId).getARGB(), kError);
    EXPECT_EQ(m_form->GetMessageLabel().getJustificationType(), juce::Justification::centred);
    for(juce::TextButton* button : {&m_form->GetSaveButton(), &m_form->GetCancelButton()})
    {
        EXPECT_EQ(button->findColour(juce::TextButton::buttonColourId).getARGB(), kLayer6);
        EXPECT_EQ(button->findColour(juce::ComboBox::outlineColourId).getAlpha(), 0);
    }
    for(ComponentProperty* row : {&m_form->GetNameRow(), &m_form->GetArchiveRow()})
    {
        EXPECT_EQ(row->labelWidthMode, ComponentProperty::LabelWidthMode::Fixed);
        EXPECT_EQ(row->labelWidth, 148);
        EXPECT_EQ(row->gap, 8);
        EXPECT_EQ(row->GetLabel().getJustificationType(), juce::Justification::centredRight);
    }
    // Resized explicitly because the size set in SetUp has not changed. The editor starts at 148 +
    // 8 = 156, and its width is the row's 384 minus 156, which gives 228.
    m_form->resized();
    EXPECT_EQ(m_form->GetNameRow().GetLabel().getBounds(), juce::Rectangle<int>(0, 0, 148, 20));
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(156, 0, 228, 20));
}

// One validation scenario: the inputs given to ValidateWith, then the expected label text, label
// visibility and Save state.
struct ValidateCase
{
    std::string caseName;
    std::string name;
    bool archive;
    bool disconnectNote;
    std::string expectedText;
    bool labelVisible;
    bool saveEnabled;
};

class ComponentSaveSessionValidateTest : public ComponentSaveSessionTest,
                                         public ::testing::WithParamInterface<ValidateCase>
{
};

TEST_P(ComponentSaveSessionValidateTest, SetsTheMessageTheLabelAndSave)
{
    const ValidateCase& c = GetParam();
    ValidateWith(c.name, c.archive, c.disconnectNote);
    EXPECT_EQ(m_form->GetMessageLabel().getText().toStdString(), c.expectedText);
    EXPECT_EQ(m_form->GetMessageLabel().isVisible(), c.labelVisible);
    EXPECT_EQ(m_form->GetSaveButton().isEnabled(), c.saveEnabled);
}

// When several apply, they appear in the order exists, special, note, as the ExistsAndSpecial case
// shows.
const std::string kExists = "Tracefile already exists.\n";
const std::string kEmpty = "Name cannot be empty.\n";
const std::string kSpecial = "Name cannot contain special characters.\n";
const std::string kNote = "Session will disconnect prior to saving.";

// An existing archive or folder blocks the name whether the switch is on or off. The note is
// appended after any refusal, and on its own it still leaves Save enabled. The Utf8 literal is
// split so that the hex escape does not swallow the following e as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Names, ComponentSaveSessionValidateTest,
    ::testing::Values(ValidateCase{"Empty", "", true, false, kEmpty, true, false},
                      ValidateCase{"EmptyWithNote", "", true, true, kEmpty + kNote, true, false},
                      ValidateCase{"Colon", "a:b", true, false, kSpecial, true, false},
                      ValidateCase{"SpacesAndDots", "my trace 1.2 .final", true, false, "", false, true},
                      ValidateCase{"Utf8",
                                   "Gr\xC3\xBC\xC3\x9F"
                                   "e",
                                   false, false, "", false, true},
                      ValidateCase{"NewNameWithNote", "fresh", true, true, kNote, true, true},
                      ValidateCase{"ArchiveExistsArchiveOn", "x", true, false, kExists, true, false},
                      ValidateCase{"ArchiveExistsArchiveOff", "x", false, false, kExists, true, false},
                      ValidateCase{"FolderExistsArchiveOn", "y", true, false, kExists, true, false},
                      ValidateCase{"FolderExistsArchiveOff", "y", false, true, kExists + kNote, true, false},
                      // Only the whole name counts: "x.vtr" is not taken by "x.vtr" itself.
                      ValidateCase{"ArchiveNameWithExtension", "x.vtr", true, false, "", false, true},
                      ValidateCase{"ExistsAndSpecial", "a#b", true, true, kExists + kSpecial + kNote, true, false}),
    CaseName<ValidateCase>);

TEST_F(ComponentSaveSessionTest, EverySpecialCharacterIsRefused)
{
    // a#b2 is used instead of a#b because a#b.vtr exists, and a#b would add the exists line to the
    // message.
    for(const char* name : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a#b2"})
    {
        ValidateWith(name, true, false);
        EXPECT_EQ(m_form->GetMessageLabel().getText().toStdString(), kSpecial) << name;
        EXPECT_FALSE(m_form->GetSaveButton().isEnabled()) << name;
    }
}

TEST_F(ComponentSaveSessionTest, TypingAndTheSwitchValidate)
{
    // Passing true sends a change notification that JUCE delivers asynchronously; the dispatch
    // lets the form validate on it.
    m_form->GetNameEditor().setText("x", true);
    DispatchMessages();
    EXPECT_EQ(m_form->GetMessageLabel().getText().toStdString(), kExists);

    m_form->GetNameEditor().setText("fresh", true);
    DispatchMessages();
    EXPECT_FALSE(m_form->GetMessageLabel().isVisible());
    EXPECT_TRUE(m_form->GetSaveButton().isEnabled());

    // A folder of that name appears; the next click on the switch finds it.
    m_traces.AddFolder("fresh");
    // The folder is found only when validation runs again, here on the click that turns the switch
    // off. With the switch off, a folder with that name blocks it.
    m_form->GetArchiveToggle().triggerClick();
    DispatchMessages();
    EXPECT_FALSE(m_form->GetArchiveToggle().getToggleState());
    EXPECT_EQ(m_form->GetMessageLabel().getText().toStdString(), kExists);
    EXPECT_FALSE(m_form->GetSaveButton().isEnabled());
}

struct LayoutCase
{
    std::string caseName;
    int width;
    int height;
    juce::Rectangle<int> nameRow;
    juce::Rectangle<int> archiveRow;
    juce::Rectangle<int> label;
    juce::Rectangle<int> progressBar;
    juce::Rectangle<int> save;
    juce::Rectangle<int> cancel;
};

class ComponentSaveSessionLayoutTest : public ComponentSaveSessionTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(ComponentSaveSessionLayoutTest, PlacesRowsLabelBarAndButtons)
{
    const LayoutCase& c = GetParam();
    m_form->setSize(c.width, c.height);
    // Called explicitly because setSize does not call resized when the size is unchanged, as in
    // the DialogSize case.
    m_form->resized();
    EXPECT_EQ(m_form->GetNameRow().getBounds(), c.nameRow);
    EXPECT_EQ(m_form->GetArchiveRow().getBounds(), c.archiveRow);
    EXPECT_EQ(m_form->GetMessageLabel().getBounds(), c.label);
    EXPECT_EQ(m_form->GetProgressBar().getBounds(), c.progressBar);
    EXPECT_EQ(m_form->GetSaveButton().getBounds(), c.save);
    EXPECT_EQ(m_form->GetCancelButton().getBounds(), c.cancel);
}

using R = juce::Rectangle<int>;
// For DialogSize, the rows use an 8 margin, the name row sits at y 12 and the archive row at y 38.
// The label fills y 58 to 131, the bar is inset 8 inside it, and the 100-wide buttons sit 20 apart
// around x 200, at y 131 = 163 - 12 - 20. The centre is 8 plus half the clamped inner width, so
// Tiny (10 wide) centres on 8, which puts the buttons at -102 and 18.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ComponentSaveSessionLayoutTest,
    ::testing::Values(LayoutCase{"DialogSize", 400, 163, R(8, 12, 384, 20), R(8, 38, 384, 20), R(8, 58, 384, 73),
                                 R(16, 66, 368, 57), R(90, 131, 100, 20), R(210, 131, 100, 20)},
                      // Too low for everything: the name row takes what there is, then the archive row.
                      LayoutCase{"Low", 300, 60, R(8, 12, 284, 20), R(8, 38, 284, 10), R(8, 48, 284, 0),
                                 R(16, 56, 268, 0), R(40, 48, 100, 0), R(160, 48, 100, 0)},
                      LayoutCase{"Tiny", 10, 10, R(8, 12, 0, 0), R(8, 12, 0, 0), R(8, 12, 0, 0), R(16, 20, 0, 0),
                                 R(-102, 12, 100, 0), R(18, 12, 100, 0)}),
    CaseName<LayoutCase>);

TEST_F(ComponentSaveSessionTest, SavePostsNameAndSwitchAndEntersTheSavingState)
{
    for(const bool archive : {true, false})
    {
        SCOPED_TRACE(archive);
        // Clears the events of the previous round, so each switch value is checked for exactly one
        // posted save.
        m_sink.events.clear();
        ValidateWith("my trace", archive, false);
        m_form->GetSaveButton().triggerClick();
        DispatchMessages();

        const std::vector<const SaveSessionDialogSave*> saves = m_sink.EventsOf<SaveSessionDialogSave>();
        ASSERT_EQ(saves.size(), 1U);
        EXPECT_EQ(saves[0]->name, "my trace");
        EXPECT_EQ(saves[0]->archive, archive);
        EXPECT_TRUE(m_form->IsSaving());
        // Passing false asks whether the bar is modal anywhere in the modal stack, not only
        // whether it is foremost.
        EXPECT_TRUE(m_form->GetProgressBar().isCurrentlyModal(false));
        ExpectControls(true);

        // A second click while the first save runs starts nothing.
        m_form->buttonClicked(&m_form->GetSaveButton());
        // Calling buttonClicked directly bypasses the disabled button, so the form's own saving
        // state must refuse the second save.
        EXPECT_EQ(m_sink.events.size(), 1U);

        // No file was written, so "my trace" is still free and Save comes back enabled.
        m_form->EndSaving();
        EXPECT_FALSE(m_form->IsSaving());
        EXPECT_FALSE(m_form->GetProgressBar().isCurrentlyModal(false));
        ExpectControls(false);
        EXPECT_TRUE(m_form->GetSaveButton().isEnabled());
    }
}

TEST_F(ComponentSaveSessionTest, SaveWithARefusedNamePostsNothing)
{
    for(const char* name : {"", "x", "a:b"})
    {
        ValidateWith(name, true, false);
        // Called directly rather than through the disabled button, so the form's own check must
        // refuse each of the empty, existing and special names.
        m_form->buttonClicked(&m_form->GetSaveButton());
        EXPECT_TRUE(m_sink.events.empty()) << name;
        EXPECT_FALSE(m_form->IsSaving()) << name;
    }
}

// The task reports 0 for its first file and 1 for its last while it still runs: neither may hand the form back.
TEST_F(ComponentSaveSessionTest, ProgressDuringASaveOnlyMovesTheBar)
{
    ValidateWith("my trace", true, false);
    // The saving state is entered directly without a Save click, as the application does once its
    // task starts.
    m_form->BeginSaving();
    // 0 and 1 would hand the form back outside a save (see the next test); inside one they must
    // only move the bar.
    for(const float value : {0.01F, 0.0F, 0.5F, 1.0F, 0.0F})
    {
        SCOPED_TRACE(value);
        m_form->SetProgress(value);
        EXPECT_EQ(m_form->GetProgress(), static_cast<double>(value));
        EXPECT_TRUE(m_form->IsSaving());
        EXPECT_TRUE(m_form->GetProgressBar().isCurrentlyModal(false));
        ExpectControls(true);
        // Nothing the menu may call in between brings "Save" back either.
        m_form->Validate();
        ExpectControls(true);
    }

    // The save wrote the session under its name: the form now says so.
    m_traces.AddFile("my trace.vtr");
    // EndSaving validates again and finds the archive the save produced, so Save stays off with
    // the exists message.
    m_form->EndSaving();
    EXPECT_FALSE(m_form->GetProgressBar().isCurrentlyModal(false));
    ExpectControls(false);
    EXPECT_EQ(m_form->GetMessageLabel().getText().toStdString(), kExists);
    EXPECT_TRUE(m_form->GetMessageLabel().isVisible());
    EXPECT_FALSE(m_form->GetSaveButton().isEnabled());
}

// Outside a save the value alone decides: strictly between 0 and 1 shows progress, anything else gives the form back.
TEST_F(ComponentSaveSessionTest, ProgressOutsideASaveFollowsTheValue)
{
    ValidateWith("my trace", true, false);
    struct Step
    {
        float value;
        bool showsProgress;
    };
    // The steps alternate between showing and not showing progress, so both changes are checked in
    // each direction.
    for(const Step step : {Step{0.5F, true}, Step{1.0F, false}, Step{0.25F, true}, Step{0.0F, false}})
    {
        SCOPED_TRACE(step.value);
        m_form->SetProgress(step.value);
        EXPECT_EQ(m_form->GetProgress(), static_cast<double>(step.value));
        EXPECT_FALSE(m_form->IsSaving());
        ExpectControls(step.showsProgress);
        EXPECT_EQ(m_form->GetMessageLabel().isVisible(), !step.showsProgress);
        // Showing progress outside a save never makes the bar modal.
        EXPECT_FALSE(m_form->GetProgressBar().isCurrentlyModal(false));
    }
    EXPECT_TRUE(m_form->GetSaveButton().isEnabled());
}

TEST_F(ComponentSaveSessionTest, ProgressOfOneOutsideASaveReleasesAModalBar)
{
    // A bar made modal by other means is released by a value of 1 even when no save is running.
    m_form->GetProgressBar().enterModalState(false);
    m_form->SetProgress(1.0F);
    EXPECT_FALSE(m_form->GetProgressBar().isCurrentlyModal(false));
}

} // namespace
} // namespace orle::savedialog_test
