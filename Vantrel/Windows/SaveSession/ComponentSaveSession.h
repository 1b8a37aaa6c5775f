#pragma once

#include "Layout/ComponentProperty.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace orle
{

class EventSink;

// The save dialog's form: the "Name:" row (a text editor), the "Archive:" row (a switch: a ".vtr" zip archive or a
// plain folder), a label that carries the validation messages, a progress bar shown while a save runs, and "Save" and
// "Cancel". "Save" posts SaveSessionDialogSave with the name and the switch to the event sink; the application copies
// the session and reports its progress back through SetProgress.
//
// Owns its rows, label, progress bar and buttons (members). Points to the event sink (not owned; the application's
// private part, which outlives every window). GUI thread only.
//
// Two states: editing, where the validation rules decide what may be saved, and saving, from the click on "Save"
// until the application calls EndSaving. While saving, the progress bar is shown and modal (so that nothing else in
// the application takes input while the task reads the session's files) and every control is disabled. The saving
// state follows the save task, never the progress value: the task reports 0 for its first file and 1 for its last
// while it still runs, and neither may hand control back to the user before the task's result is known.
class ComponentSaveSession : public juce::Component, public juce::TextEditor::Listener, public juce::Button::Listener
{
public:
    // tracesFolder: the folder saved sessions go to, ending in '/'.
    ComponentSaveSession(EventSink& sink, std::string tracesFolder);
    ~ComponentSaveSession() override;

    ComponentSaveSession(const ComponentSaveSession&) = delete;
    ComponentSaveSession& operator=(const ComponentSaveSession&) = delete;

    // The name editor's text, UTF-8.
    [[nodiscard]] std::string GetTraceName() const;

    // Checks the name against the traces folder and sets the message label and "Save": "Tracefile already exists."
    // when an archive "<name>.vtr" or a folder "<name>/" is there (whichever form the switch selects), "Name cannot be
    // empty.", "Name cannot contain special characters." (any of \ / : * ? " < > | #) and, with the disconnect note,
    // "Session will disconnect prior to saving.", one line each in that order. The label shows when it has something
    // to say; "Save" is enabled when the name can be saved and no save runs.
    void Validate();

    // Whether the label also tells that a live session is disconnected before the save; callers then Validate.
    void SetDisconnectNote(bool note) { m_disconnectNote = note; }
    [[nodiscard]] bool GetDisconnectNote() const { return m_disconnectNote; }

    // Enters the saving state (idempotent): progress 0, controls disabled, the progress bar shown and modal with the
    // keyboard focus. The click on "Save" calls it; the application calls it again around its save task.
    void BeginSaving();
    // Leaves the saving state: the progress bar leaves the modal state and hides, the controls are enabled and the
    // form validated again (after a successful save the name is taken, so "Save" stays off). Does nothing when no
    // save runs.
    void EndSaving();
    [[nodiscard]] bool IsSaving() const { return m_saving; }

    // Shows a progress value. While a save runs it only moves the bar. Outside a save the value decides what shows:
    // a value strictly between 0 and 1 disables the controls and shows the bar, any other enables them, shows the
    // label and releases the bar from the modal state.
    void SetProgress(float value);
    [[nodiscard]] double GetProgress() const { return m_progress; }

    void resized() override;
    // The switch validates; "Save" enters the saving state and posts the event; "Cancel" hides the dialog.
    void buttonClicked(juce::Button* button) override;
    void textEditorTextChanged(juce::TextEditor& editor) override;

    // The controls, for the dialog and for tests.
    [[nodiscard]] ComponentProperty& GetNameRow() { return m_nameRow; }
    [[nodiscard]] ComponentProperty& GetArchiveRow() { return m_archiveRow; }
    [[nodiscard]] juce::TextEditor& GetNameEditor() { return *m_nameEditor; }
    [[nodiscard]] juce::ToggleButton& GetArchiveToggle() { return *m_archiveToggle; }
    [[nodiscard]] juce::Label& GetMessageLabel() { return m_messageLabel; }
    [[nodiscard]] juce::ProgressBar& GetProgressBar() { return m_progressBar; }
    [[nodiscard]] juce::TextButton& GetSaveButton() { return m_saveButton; }
    [[nodiscard]] juce::TextButton& GetCancelButton() { return m_cancelButton; }

private:
    // Enables or disables every control and shows the label or the bar; the bar leaves the modal state when the
    // controls come back.
    void ShowSavingControls(bool saving);

    EventSink* m_sink; // not owned; outlives the dialog
    std::string m_tracesFolder;
    ComponentProperty m_nameRow;
    ComponentProperty m_archiveRow;
    juce::TextEditor* m_nameEditor;      // inside m_nameRow
    juce::ToggleButton* m_archiveToggle; // inside m_archiveRow
    juce::Label m_messageLabel;
    // Read by the progress bar's timer; written only here, on the GUI thread.
    double m_progress = 0.0;
    juce::ProgressBar m_progressBar{m_progress};
    juce::TextButton m_saveButton;
    juce::TextButton m_cancelButton;
    bool m_disconnectNote = false;
    bool m_saving = false;
    // The last Validate's verdict: the name is not empty, has no special character and is not taken.
    bool m_nameAccepted = false;
};

} // namespace orle
