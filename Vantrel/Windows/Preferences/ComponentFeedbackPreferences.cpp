/*
 * Builds the feedback page's controls and wires them together. Each edit to the name or e-mail
 * editor writes through to the host's configuration. "Send" gathers the three texts, plus the
 * host's log file when "Include Log" is on, into a form for the sender. The sender's callback
 * enables "Send" again and shows the outcome in the result label. The sender is built from a
 * lambda that calls back into this page and touches the button and the label, which are declared
 * before it.
 */
#include "Windows/Preferences/ComponentFeedbackPreferences.h"

#include "App/AppConfig.h"
#include "Core/File.h"
#include "Core/Logger.h"
#include "Theme/UITheme.h"
#include "Windows/Preferences/PreferencesHost.h"

#include <algorithm>
#include <utility>

#ifndef VANTREL_FEEDBACK_ADDRESS
#error "VANTREL_FEEDBACK_ADDRESS must name the feedback service (the CMake cache variable VANTREL_FEEDBACK_URL)"
#endif

namespace orle
{
namespace
{

// Height of the top row, the result label and the button row; resized clips each one to the height
// still free.
constexpr int kRowHeight = 24;
// Between the "Name: " and the "Email:" row, taken from the name row's half.
constexpr int kRowGap = 24;
// Each of the three buttons is this wide; "View Log" starts at kViewLogX, which leaves 8 pixels
// after "Send".
constexpr int kButtonWidth = 100;
constexpr int kViewLogX = 108;
// Space kept between the bottom of the message editor and the button row.
constexpr int kMessageGap = 8;

constexpr uint32_t kRowTextColour = 0xFFA3A3A3;
constexpr uint32_t kPlaceholderColour = 0xFF575757;
// Every edge connected: square corners on all sides, whatever edges the look-and-feel knows of.
constexpr int kAllEdgesConnected = 0x7FFFFFFF;

// Passes the byte count explicitly, so the whole std::string is converted rather than stopping at
// a terminator.
juce::String ToJuce(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// The label takes the width of its text and is right-aligned against the editor. The editor gets
// the theme's third layer as its background, a fixed text colour and no outline.
void StyleRow(ComponentProperty& row, const std::string& text, const UITheme& theme)
{
    row.labelWidthMode = ComponentProperty::LabelWidthMode::FitText;
    row.GetLabel().setJustificationType(juce::Justification::centredRight);
    juce::TextEditor& editor = *row.GetEditor<juce::TextEditor>();
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colour(theme.layerColors[2]));
    editor.setColour(juce::TextEditor::textColourId, juce::Colour(kRowTextColour));
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    // Colours apply to text inserted afterwards, so the stored text comes last.
    editor.setText(ToJuce(text), false);
}

// Gives a button the theme's seventh layer colour and square corners.
void StyleButton(juce::TextButton& button, const UITheme& theme)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(theme.layerColors[6]));
    // The look-and-feel draws a button's outline in the combo box outline colour.
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.setConnectedEdges(kAllEdgesConnected);
}

} // namespace

// m_nameEditor and m_emailEditor are read from the rows, which are declared before them, so the
// rows already exist when GetEditor runs.
ComponentFeedbackPreferences::ComponentFeedbackPreferences(PreferencesHost& host)
    : m_host(&host)
    , m_nameRow(TRANS("Name: "), std::string())
    , m_emailRow(TRANS("Email:"), std::string())
    , m_nameEditor(m_nameRow.GetEditor<juce::TextEditor>())
    , m_emailEditor(m_emailRow.GetEditor<juce::TextEditor>())
    , m_sendButton(TRANS("Send"))
    , m_viewLogButton(TRANS("View Log"))
    , m_includeLogToggle(TRANS("Include Log"))
    , m_sender([this](const FeedbackSender::Result& result) { OnSendResult(result); })
{
    const UITheme& theme = UITheme::GetInstance();
    const AppConfig& config = m_host->GetConfig();

    // The stored texts are shown before the page listens, so showing them saves nothing.
    StyleRow(m_nameRow, config.feedbackUserName, theme);
    StyleRow(m_emailRow, config.feedbackEmail, theme);
    m_nameEditor->addListener(this);
    m_emailEditor->addListener(this);
    addAndMakeVisible(m_nameRow);
    addAndMakeVisible(m_emailRow);

    m_messageEditor.setColour(juce::TextEditor::backgroundColourId, juce::Colour(theme.layerColors[2]));
    m_messageEditor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    m_messageEditor.setTextToShowWhenEmpty(TRANS("Enter your feedback here..."), juce::Colour(kPlaceholderColour));
    // Multi-line with word wrap, and Return inserts a newline into the message.
    m_messageEditor.setMultiLine(true, true);
    m_messageEditor.setReturnKeyStartsNewLine(true);
    addAndMakeVisible(m_messageEditor);

    // Both buttons share the same styling and this page as listener; buttonClicked tells them
    // apart by address.
    for(juce::TextButton* button : {&m_sendButton, &m_viewLogButton})
    {
        StyleButton(*button, theme);
        button->addListener(this);
        addAndMakeVisible(*button);
    }

    m_resultLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(m_resultLabel);

    // "Include Log" starts on for every new page, because its state is not stored. It is
    // registered as a listener, but buttonClicked ignores it.
    m_includeLogToggle.setToggleState(true, juce::dontSendNotification);
    m_includeLogToggle.addListener(this);
    addAndMakeVisible(m_includeLogToggle);
}

// Listeners come off in the reverse order of registration, before the member controls are
// destroyed.
ComponentFeedbackPreferences::~ComponentFeedbackPreferences()
{
    m_includeLogToggle.removeListener(this);
    m_viewLogButton.removeListener(this);
    m_sendButton.removeListener(this);
    m_emailEditor->removeListener(this);
    m_nameEditor->removeListener(this);
}

std::string ComponentFeedbackPreferences::GetDefaultFeedbackServiceAddress()
{
    return VANTREL_FEEDBACK_ADDRESS;
}

// "base/x" becomes "base/x/ProcessFeedback.php", and "base/x/" gives the same result; an empty
// address yields "/ProcessFeedback.php".
std::string ComponentFeedbackPreferences::GetFormAddress(const std::string& serviceAddress)
{
    std::string address = serviceAddress;
    if(!address.ends_with('/'))
    {
        address += '/';
    }
    return address + "ProcessFeedback.php";
}

void ComponentFeedbackPreferences::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // Each extent takes at most its constant from what the earlier ones left. At h = 300: top 24,
    // label 24, bottom 24, gap 8, buttons at y 276 and a message editor 220 high. At h = 30: top
    // 24, label 6, bottom and gap 0, so the editor gets height 0.
    const int top = std::min(h, kRowHeight);
    const int label = std::min(h - top, kRowHeight);
    const int bottom = std::min(h - top - label, kRowHeight);
    const int gap = std::min(h - top - label - bottom, kMessageGap);
    const int buttonsY = h - bottom;

    // At w = 500 the name row is 226 wide and the e-mail row starts at 250; max keeps the name
    // row's width at 0 instead of negative when w is below 48.
    m_nameRow.setBounds(0, 0, std::max(w / 2 - kRowGap, 0), top);
    m_emailRow.setBounds(w / 2, 0, w - w / 2, top);
    m_resultLabel.setBounds(0, top, w, label);
    m_messageEditor.setBounds(0, top + label, w, h - top - label - bottom - gap);
    m_sendButton.setBounds(0, buttonsY, std::min(kButtonWidth, w), bottom);
    // At w = 150 "View Log" is clamped to 42 wide; below w = 108 its width is 0.
    m_viewLogButton.setBounds(kViewLogX, buttonsY, std::clamp(w - kViewLogX, 0, kButtonWidth), bottom);
    m_includeLogToggle.setBounds(std::max(w - kButtonWidth, 0), buttonsY, std::min(kButtonWidth, w), bottom);
}

void ComponentFeedbackPreferences::visibilityChanged()
{
    m_resultLabel.setText({}, juce::dontSendNotification);
}

void ComponentFeedbackPreferences::buttonClicked(juce::Button* button)
{
    if(button == &m_sendButton)
    {
        Send();
    }
    else if(button == &m_viewLogButton)
    {
        ViewLog();
    }
}

void ComponentFeedbackPreferences::textEditorTextChanged(juce::TextEditor& editor)
{
    // A failed write is logged by the configuration; the edit stays in the editor either way.
    if(&editor == m_nameEditor)
    {
        // Each keystroke passes the editor's whole current text to the configuration setter.
        static_cast<void>(m_host->GetConfig().SetFeedbackUserName(editor.getText().toStdString()));
    }
    else if(&editor == m_emailEditor)
    {
        static_cast<void>(m_host->GetConfig().SetFeedbackEmail(editor.getText().toStdString()));
    }
}

void ComponentFeedbackPreferences::Send()
{
    // Ignores a second send while one is running, so at most one request is outstanding from this
    // page.
    if(m_sender.IsSending())
    {
        return;
    }
    // A result from an earlier send must not stand beside the one under way.
    m_resultLabel.setText({}, juce::dontSendNotification);

    // Form fields in order: name, e-mail, message, and a default File that the toggle check below
    // may replace with the log file.
    FeedbackSender::Form form{m_nameEditor->getText().toStdString(), m_emailEditor->getText().toStdString(),
                              m_messageEditor.getText().toStdString(), File()};
    if(m_includeLogToggle.getToggleState())
    {
        form.logFile = m_host->GetLogFile();
    }
    // When Send returns false the request was not started. The error is shown at once and the
    // button is left enabled.
    if(!m_sender.Send(GetFormAddress(m_host->GetFeedbackServiceAddress()), std::move(form)))
    {
        ShowResult(TRANS("Feedback could not be sent."), UITheme::GetInstance().errorColor);
        return;
    }
    // Disabled only after the sender accepted the request; OnSendResult enables it again.
    m_sendButton.setEnabled(false);
}

void ComponentFeedbackPreferences::ViewLog()
{
    const File logFile = m_host->GetLogFile();
    // Opens the log file with an empty argument list. A failure only writes a warning to the log,
    // and the page shows nothing.
    if(!logFile.Launch({}))
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::ComponentFeedbackPreferences::ViewLog: Cannot open '",
                                  logFile.GetPath(), "'.");
    }
}

void ComponentFeedbackPreferences::OnSendResult(const FeedbackSender::Result& result)
{
    // Enabled again before the switch, so every outcome, error or not, frees the button.
    m_sendButton.setEnabled(true);
    const UITheme& theme = UITheme::GetInstance();
    switch(result.outcome)
    {
        case FeedbackSender::Outcome::Sent:
            ShowResult(TRANS("Feedback was sent. Thank You!"), theme.goodColor);
            break;
        // The mailer's raw answer goes only to the log; the user sees a fixed message asking for
        // the log to be sent by hand.
        case FeedbackSender::Outcome::MailerError:
            Logger::GetInstance().Log(LogLevel::ERRR,
                                      "orle::ComponentFeedbackPreferences::OnSendResult: ", result.answer);
            ShowResult(TRANS("Low level error occured, please send the log manually."), theme.errorColor);
            break;
        case FeedbackSender::Outcome::Answer:
            // The service's own answer text is shown as it arrived, in the error colour.
            ShowResult(ToJuce(result.answer), theme.errorColor);
            break;
        case FeedbackSender::Outcome::BadStatus:
            // A status of 500, for example, reads "... answered with status 500."
            ShowResult(TRANS("Feedback could not be sent: the feedback service answered with status ") +
                           juce::String(result.statusCode) + ".",
                       theme.errorColor);
            break;
        case FeedbackSender::Outcome::NoAnswer:
            ShowResult(TRANS("Feedback could not be sent: the feedback service did not answer."), theme.errorColor);
            break;
    }
}

void ComponentFeedbackPreferences::ShowResult(const juce::String& text, uint32_t colour)
{
    // Sets the colour together with the text, so a new message never appears in the previous
    // outcome's colour.
    m_resultLabel.setColour(juce::Label::textColourId, juce::Colour(colour));
    m_resultLabel.setText(text, juce::dontSendNotification);
}

} // namespace orle
