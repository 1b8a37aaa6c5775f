#pragma once

#include "Layout/ComponentProperty.h"
#include "Windows/Preferences/FeedbackSender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

namespace orle
{

class PreferencesHost;

// The feedback page of the preferences window: the "Name: " and "Email:" rows, the message editor, "Send",
// "View Log", the result label and "Include Log". "Send" posts name, e-mail and message, with the log file when
// "Include Log" is on, to "ProcessFeedback.php" below the host's feedback service address; "View Log" opens the log
// file with the desktop's default application. Name and e-mail are saved to the configuration on every edit, the
// message is not stored.
//
// Sending runs on the sender's worker thread; "Send" stays disabled until the result is back on the GUI thread, and
// only an empty answer with status 200 after a completed exchange counts as sent. The result label shows the
// outcome in the theme's "goodColor" or "errorColor" and is cleared whenever the page is shown or hidden.
//
// Owns its rows, editors, buttons, label and the sender (members; the sender last, so that it is the first to go
// and a result that arrives later is dropped). Points to the host (not owned; it outlives the preferences window).
// GUI thread only.
class ComponentFeedbackPreferences : public juce::Component,
                                     public juce::Button::Listener,
                                     public juce::TextEditor::Listener
{
public:
    explicit ComponentFeedbackPreferences(PreferencesHost& host);
    ~ComponentFeedbackPreferences() override;

    ComponentFeedbackPreferences(const ComponentFeedbackPreferences&) = delete;
    ComponentFeedbackPreferences& operator=(const ComponentFeedbackPreferences&) = delete;

    // The feedback service the viewer uses unless told otherwise: the build's VANTREL_FEEDBACK_URL, an HTTPS base
    // address whose path ends in "/vantrel".
    [[nodiscard]] static std::string GetDefaultFeedbackServiceAddress();

    // The form handler below a service base address: "ProcessFeedback.php" appended with exactly one '/'.
    [[nodiscard]] static std::string GetFormAddress(const std::string& serviceAddress);

    // W and H the page size, every extent clipped to what is left: the "Name: " row (0, 0, W/2 - 24, 24), the
    // "Email:" row (W/2, 0, W - W/2, 24), the result label (0, 24, W, 24), at y = H - 24 "Send" (0, y, 100, 24),
    // "View Log" (108, y, 100, 24) and "Include Log" (W - 100, y, 100, 24), and the message editor between label and
    // buttons with 8 pixels above the buttons, (0, 48, W, H - 80).
    void resized() override;
    // Clears the result label on every show and hide.
    void visibilityChanged() override;
    // "Send" sends, "View Log" opens the log file; "Include Log" is only read when sending.
    void buttonClicked(juce::Button* button) override;
    // Saves the name or the e-mail (the whole text) at once; the message is not stored.
    void textEditorTextChanged(juce::TextEditor& editor) override;

    // Applies to the sends that follow (FeedbackSender::SetTimeout).
    void SetRequestTimeout(int32_t milliseconds) { m_sender.SetTimeout(milliseconds); }
    [[nodiscard]] bool IsSending() const { return m_sender.IsSending(); }

    // The controls, for the preferences window and for tests.
    [[nodiscard]] ComponentProperty& GetNameRow() { return m_nameRow; }
    [[nodiscard]] ComponentProperty& GetEmailRow() { return m_emailRow; }
    [[nodiscard]] juce::TextEditor& GetNameEditor() { return *m_nameEditor; }
    [[nodiscard]] juce::TextEditor& GetEmailEditor() { return *m_emailEditor; }
    [[nodiscard]] juce::TextEditor& GetMessageEditor() { return m_messageEditor; }
    [[nodiscard]] juce::TextButton& GetSendButton() { return m_sendButton; }
    [[nodiscard]] juce::TextButton& GetViewLogButton() { return m_viewLogButton; }
    [[nodiscard]] juce::Label& GetResultLabel() { return m_resultLabel; }
    [[nodiscard]] juce::ToggleButton& GetIncludeLogToggle() { return m_includeLogToggle; }

private:
    void Send();
    void ViewLog();
    // On the GUI thread, once per send.
    void OnSendResult(const FeedbackSender::Result& result);
    void ShowResult(const juce::String& text, uint32_t colour);

    PreferencesHost* m_host; // not owned; outlives the page
    ComponentProperty m_nameRow;
    ComponentProperty m_emailRow;
    juce::TextEditor* m_nameEditor;  // inside m_nameRow
    juce::TextEditor* m_emailEditor; // inside m_emailRow
    juce::TextEditor m_messageEditor;
    juce::TextButton m_sendButton;
    juce::TextButton m_viewLogButton;
    juce::Label m_resultLabel;
    juce::ToggleButton m_includeLogToggle;
    FeedbackSender m_sender;
};

} // namespace orle
