/*
 * Builds the save dialog's form and keeps it consistent with the name typed, the traces folder and
 * whether a save runs. The constructor styles and wires the controls and ends with Validate, which
 * every edit and switch click calls again. Validate stores its verdict in m_nameAccepted.
 * ShowSavingControls reads that verdict when it re-enables "Save". A click on "Save" builds the
 * event, enters the saving state through BeginSaving and posts to the sink. SetProgress then moves
 * the bar, which reads m_progress directly, until EndSaving hands the controls back and validates
 * once more.
 */
#include "Windows/SaveSession/ComponentSaveSession.h"

#include "App/EventSink.h"
#include "App/UIEvents.h"
#include "Core/File.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace orle
{
namespace
{

// kMargin is the side margin and kTop the space kept both above and below the rows; the row, gap
// and button sizes feed resized.
constexpr int kMargin = 8;
constexpr int kTop = 12;
constexpr int kRowHeight = 20;
constexpr int kRowGap = 6;
constexpr int kButtonWidth = 100;
constexpr int32_t kRowLabelWidth = 148;
constexpr int32_t kRowGapWidth = 8;

// Both rows get the same fixed 148-pixel label column and right-aligned labels, so "Name:" and
// "Archive:" end at the same x and their editors start together.
void StyleRow(ComponentProperty& row)
{
    row.labelWidthMode = ComponentProperty::LabelWidthMode::Fixed;
    row.labelWidth = kRowLabelWidth;
    row.gap = kRowGapWidth;
    row.GetLabel().setJustificationType(juce::Justification::centredRight);
}

void StyleButton(juce::TextButton& button, const UITheme& theme)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(theme.layerColors[6]));
    // The look-and-feel draws a button's outline in the combo box outline colour.
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
}

} // namespace

// The editor pointers are fetched from the rows, which are declared before them in the class and
// so are already built here.
ComponentSaveSession::ComponentSaveSession(EventSink& sink, std::string tracesFolder)
    : m_sink(&sink)
    , m_tracesFolder(std::move(tracesFolder))
    , m_nameRow(TRANS("Name:"), std::string())
    , m_archiveRow(TRANS("Archive:"), true)
    , m_nameEditor(m_nameRow.GetEditor<juce::TextEditor>())
    , m_archiveToggle(m_archiveRow.GetEditor<juce::ToggleButton>())
    , m_messageLabel({}, TRANS("Session will disconnect prior to saving."))
    , m_saveButton(TRANS("Save"))
    , m_cancelButton(TRANS("Cancel"))
{
    const UITheme& theme = UITheme::GetInstance();

    StyleRow(m_nameRow);
    juce::TextEditor& editor = GetNameEditor();
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colour(theme.layerColors[2]));
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    // The placeholder uses the error colour because an empty name is one of the refused cases.
    editor.setTextToShowWhenEmpty(TRANS("Enter trace name"), juce::Colour(theme.errorColor));
    editor.addListener(this);
    addAndMakeVisible(m_nameRow);

    StyleRow(m_archiveRow);
    GetArchiveToggle().addListener(this);
    addAndMakeVisible(m_archiveRow);

    m_messageLabel.setJustificationType(juce::Justification::centred);
    m_messageLabel.setColour(juce::Label::textColourId, juce::Colour(theme.errorColor));
    addAndMakeVisible(m_messageLabel);

    // Added hidden; ShowSavingControls is what makes the bar visible.
    addChildComponent(m_progressBar);

    StyleButton(m_saveButton, theme);
    m_saveButton.addListener(this);
    addAndMakeVisible(m_saveButton);
    StyleButton(m_cancelButton, theme);
    m_cancelButton.addListener(this);
    addAndMakeVisible(m_cancelButton);

    // With the editor still empty this shows "Name cannot be empty." and leaves "Save" disabled
    // from the start.
    Validate();
}

ComponentSaveSession::~ComponentSaveSession()
{
    if(m_progressBar.isCurrentlyModal(false))
    {
        m_progressBar.exitModalState(0);
    }
    m_cancelButton.removeListener(this);
    m_saveButton.removeListener(this);
    GetArchiveToggle().removeListener(this);
    GetNameEditor().removeListener(this);
}

std::string ComponentSaveSession::GetTraceName() const
{
    return m_nameEditor->getText().toStdString();
}

void ComponentSaveSession::Validate()
{
    const std::string name = GetTraceName();
    const bool empty = name.empty();
    // An empty name would find the traces folder itself; it is refused as empty, not as taken.
    const File traces(m_tracesFolder);
    // Both forms are checked, whatever the switch says: name "run" in "/t/" looks for "/t/run.vtr"
    // and for "/t/run/".
    const bool exists = !empty && (traces.Join(name + ".vtr").Exists() || traces.Join(name + "/").Exists());
    // Any name that the file layer would rewrite counts as containing a special character.
    const bool special = File::MakeValidFileName(name) != name;

    juce::String text;
    if(exists)
    {
        text += TRANS("Tracefile already exists.") + "\n";
    }
    if(empty)
    {
        text += TRANS("Name cannot be empty.") + "\n";
    }
    if(special)
    {
        text += TRANS("Name cannot contain special characters.") + "\n";
    }
    if(m_disconnectNote)
    {
        text += TRANS("Session will disconnect prior to saving.");
    }
    m_messageLabel.setText(text, juce::dontSendNotification);

    m_nameAccepted = !exists && !empty && !special;
    // While a save runs the bar has the label's place, and the name must not be saved a second time.
    m_messageLabel.setVisible(!m_saving && (!m_nameAccepted || m_disconnectNote));
    m_saveButton.setEnabled(!m_saving && m_nameAccepted);
}

void ComponentSaveSession::BeginSaving()
{
    if(m_saving)
    {
        return;
    }
    m_saving = true;
    // The bar reads m_progress by reference, so resetting it here makes the bar start empty.
    m_progress = 0.0;
    ShowSavingControls(true);
    // Modal so that no window, menu or key of the application acts while the task reads the session.
    m_progressBar.enterModalState(true);
}

void ComponentSaveSession::EndSaving()
{
    if(!m_saving)
    {
        return;
    }
    m_saving = false;
    ShowSavingControls(false);
    // ShowSavingControls(false) made the label visible unconditionally and re-enabled "Save" on
    // the old verdict; Validate re-reads the folder and corrects both.
    Validate();
}

void ComponentSaveSession::SetProgress(float value)
{
    m_progress = static_cast<double>(value);
    if(m_saving)
    {
        // The task's first and last files report 0 and 1 while it still runs: only EndSaving ends the state.
        m_progressBar.repaint();
        return;
    }
    // Example: outside a save, 0.5 disables the controls and shows the bar, without making it
    // modal; 0 or 1 restores them.
    ShowSavingControls(value > 0.0F && value < 1.0F);
}

void ComponentSaveSession::ShowSavingControls(bool saving)
{
    GetNameEditor().setEnabled(!saving);
    GetArchiveToggle().setEnabled(!saving);
    m_saveButton.setEnabled(!saving && m_nameAccepted);
    m_cancelButton.setEnabled(!saving);
    m_messageLabel.setVisible(!saving);
    m_progressBar.setVisible(saving);
    // Only leaving releases the modal state; entering it is left to BeginSaving.
    if(!saving && m_progressBar.isCurrentlyModal(false))
    {
        m_progressBar.exitModalState(0);
    }
}

void ComponentSaveSession::resized()
{
    // Example with a 400 x 150 content: w = 384, h = 126, a = 20, g = 6, b = 20, c = 20, r = 60.
    // The label spans y 58 to 118 and the buttons sit at y 118. On a short component each share
    // shrinks in turn to what is left.
    const int w = std::max(getWidth() - 2 * kMargin, 0);
    const int h = std::max(getHeight() - 2 * kTop, 0);

    const int a = std::min(h, kRowHeight);
    const int g = std::min(h - a, kRowGap);
    const int b = std::min(h - a - g, kRowHeight);
    const int c = std::min(h - a - g - b, kRowHeight);
    const int r = h - a - g - b - c;

    m_nameRow.setBounds(kMargin, kTop, w, a);
    m_archiveRow.setBounds(kMargin, kTop + a + g, w, b);

    const int labelTop = kTop + a + g + b;
    m_messageLabel.setBounds(kMargin, labelTop, w, r);
    m_progressBar.setBounds(2 * kMargin, labelTop + kMargin, std::max(w - 2 * kMargin, 0),
                            std::max(r - 2 * kMargin, 0));

    const int buttonTop = labelTop + r;
    // Save spans x 90 to 190 and Cancel x 210 to 310 for w = 384: a 20-pixel gap around the
    // middle.
    m_saveButton.setBounds(w / 2 - 102, buttonTop, kButtonWidth, c);
    m_cancelButton.setBounds(w / 2 + 18, buttonTop, kButtonWidth, c);
}

void ComponentSaveSession::buttonClicked(juce::Button* button)
{
    if(button == &GetArchiveToggle())
    {
        Validate();
    }
    else if(button == &m_saveButton)
    {
        // A click that reaches a disabled button, or arrives during a save, must not start a second one.
        if(m_saving || !m_nameAccepted)
        {
            return;
        }
        // The event is built before BeginSaving, so it carries the name and switch as they stood
        // at the click. The form is already saving when the sink receives it.
        auto event = std::make_unique<SaveSessionDialogSave>(GetTraceName(), GetArchiveToggle().getToggleState());
        BeginSaving();
        m_sink->Post(std::move(event));
    }
    else if(button == &m_cancelButton)
    {
        if(m_saving)
        {
            return;
        }
        // Without an enclosing DialogWindow nothing is hidden.
        juce::Component* dialog = findParentComponentOfClass<juce::DialogWindow>();
        if(dialog != nullptr && dialog->isVisible())
        {
            dialog->setVisible(false);
        }
    }
}

// Every keystroke re-checks the name against the traces folder.
void ComponentSaveSession::textEditorTextChanged(juce::TextEditor& /*editor*/)
{
    Validate();
}

} // namespace orle
