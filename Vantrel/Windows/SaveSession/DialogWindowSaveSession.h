#pragma once

#include "App/UIEvents.h"
#include "Windows/SaveSession/ComponentSaveSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace orle
{

class EventSink;

// The "Save Session" dialog, 400 x 163 pixels, hidden until the main menu shows it. Its content is the save form
// (ComponentSaveSession), which posts Save to the event sink when the user saves.
//
// Owns its content as a member (JUCE only displays it). Points to the event sink (not owned). GUI thread only.
//
// The application drives a save in this order: the click on "Save" has already put the dialog in its saving state;
// the handler of Save calls BeginSaving, runs its task while reporting the task's progress with SetProgress, and
// calls EndSaving once the task's result is known (also when it saves nothing), then hides the dialog on success.
// Until EndSaving the dialog stays saving whatever progress values arrive, so no second save, close or new session
// can start while the task still reads the session's files.
class DialogWindowSaveSession : public juce::DialogWindow
{
public:
    using Save = SaveSessionDialogSave;

    // tracesFolder: the folder saved sessions go to, ending in '/'.
    DialogWindowSaveSession(EventSink& sink, std::string tracesFolder);
    ~DialogWindowSaveSession() override;

    DialogWindowSaveSession(const DialogWindowSaveSession&) = delete;
    DialogWindowSaveSession& operator=(const DialogWindowSaveSession&) = delete;

    [[nodiscard]] ComponentSaveSession& GetContent() { return m_content; }

    void BeginSaving() { m_content.BeginSaving(); }
    void EndSaving() { m_content.EndSaving(); }
    [[nodiscard]] bool IsSaving() const { return m_content.IsSaving(); }
    // See ComponentSaveSession::SetProgress: during a save only the bar moves.
    void SetProgress(float value) { m_content.SetProgress(value); }

    // Hides the dialog unless a save runs or another modal component (the save's progress bar) blocks it.
    void closeButtonPressed() override;

private:
    ComponentSaveSession m_content;
};

} // namespace orle
