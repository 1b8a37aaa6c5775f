/*
 * Checks the feedback preferences page over a fake host. The page must show the stored name and
 * e-mail without saving them, take its colours from the test theme, and paint and lay out its
 * controls where expected. It must save the whole name or e-mail text on every keystroke but never
 * the message, and clear its result when hidden or shown. View Log must open the log file, or warn
 * when there is none. The fixture builds a 600 by 400 page, so most pixel coordinates below refer
 * to that size.
 */
#include "FeedbackTestSupport.h"

#include "Windows/Preferences/ComponentFeedbackPreferences.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace orle::feedback_test
{
namespace
{

class ComponentFeedbackPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTestThemeColours();
        // Filled before the page is built, so the page has stored values to show from the start.
        m_host.GetConfig().feedbackUserName = "Ann";
        m_host.GetConfig().feedbackEmail = "ann@example.org";
        m_page = std::make_unique<ComponentFeedbackPreferences>(m_host);
        // Gives the page a layout; the wrapping check and the snapshot coordinates depend on this
        // size.
        m_page->setSize(600, 400);
    }

    FakeHost m_host;
    std::unique_ptr<ComponentFeedbackPreferences> m_page;
};

TEST_F(ComponentFeedbackPreferencesTest, ShowsTheStoredNameAndEmailWithoutSavingThem)
{
    DispatchMessages();
    EXPECT_EQ(m_page->GetNameEditor().getText(), "Ann");
    EXPECT_EQ(m_page->GetEmailEditor().getText(), "ann@example.org");
    EXPECT_EQ(m_page->GetMessageEditor().getText(), "");
    // No config file exists afterwards, so showing the stored values did not trigger a save.
    EXPECT_FALSE(m_host.GetConfig().GetPath().Exists());

    EXPECT_EQ(m_page->GetNameRow().GetLabel().getText(), "Name: ");
    EXPECT_EQ(m_page->GetEmailRow().GetLabel().getText(), "Email:");
    EXPECT_EQ(m_page->GetSendButton().getButtonText(), "Send");
    EXPECT_EQ(m_page->GetViewLogButton().getButtonText(), "View Log");
    EXPECT_EQ(m_page->GetIncludeLogToggle().getButtonText(), "Include Log");
    EXPECT_TRUE(m_page->GetIncludeLogToggle().getToggleState());
    EXPECT_EQ(m_page->GetResultLabel().getText(), "");
    EXPECT_TRUE(m_page->GetSendButton().isEnabled());
}

TEST_F(ComponentFeedbackPreferencesTest, StylesRowsEditorAndButtonsFromTheTheme)
{
    for(ComponentProperty* row : {&m_page->GetNameRow(), &m_page->GetEmailRow()})
    {
        EXPECT_EQ(row->labelWidthMode, ComponentProperty::LabelWidthMode::FitText);
        EXPECT_EQ(row->GetLabel().getJustificationType(), juce::Justification::centredRight);
        juce::TextEditor& editor = *row->GetEditor<juce::TextEditor>();
        EXPECT_EQ(editor.findColour(juce::TextEditor::backgroundColourId).getARGB(), kLayer2);
        EXPECT_EQ(editor.findColour(juce::TextEditor::textColourId).getARGB(), 0xFFA3A3A3);
        EXPECT_EQ(editor.findColour(juce::TextEditor::outlineColourId).getAlpha(), 0);
    }

    juce::TextEditor& message = m_page->GetMessageEditor();
    EXPECT_EQ(message.findColour(juce::TextEditor::backgroundColourId).getARGB(), kLayer2);
    EXPECT_EQ(message.findColour(juce::TextEditor::outlineColourId).getAlpha(), 0);
    EXPECT_EQ(message.getTextToShowWhenEmpty(), "Enter your feedback here...");
    EXPECT_TRUE(message.isMultiLine());
    // Long lines wrap at the editor's width.
    message.setText(juce::String::repeatedString("word ", 200), false);
    // 200 repetitions of "word " make one 1000-character line. A text height above four font
    // heights shows it wrapped at the editor's width instead of staying on one line.
    EXPECT_GT(message.getTextHeight(), 4 * juce::roundToInt(message.getFont().getHeight()));
    EXPECT_TRUE(message.getReturnKeyStartsNewLine());

    for(juce::TextButton* button : {&m_page->GetSendButton(), &m_page->GetViewLogButton()})
    {
        EXPECT_EQ(button->findColour(juce::TextButton::buttonColourId).getARGB(), kLayer6);
        EXPECT_EQ(button->findColour(juce::ComboBox::outlineColourId).getAlpha(), 0);
        EXPECT_EQ(button->getConnectedEdgeFlags(), 0x7FFFFFFF);
    }
    EXPECT_EQ(m_page->GetResultLabel().getJustificationType(), juce::Justification::centred);
}

// Pixels of the snapshot in area that have exactly colour.
int CountPixels(const juce::Image& image, juce::Rectangle<int> area, uint32_t colour)
{
    int count = 0;
    for(int y = area.getY(); y < area.getBottom(); ++y)
    {
        for(int x = area.getX(); x < area.getRight(); ++x)
        {
            count += image.getPixelAt(x, y).getARGB() == colour ? 1 : 0;
        }
    }
    return count;
}

TEST_F(ComponentFeedbackPreferencesTest, PaintsEditorsInLayer2SquareButtonsInLayer6AndThePlaceholderGrey)
{
    // Coordinates follow the 600 by 400 layout: the message editor spans y 48 to 368, the buttons
    // y 376 to 400, and View Log x 108 to 208. So (206, 398) is one pixel inside the bottom-right
    // corner of View Log, and (300, 372) falls in the transparent gap between the editor and the
    // buttons.
    const juce::Image image = m_page->createComponentSnapshot(m_page->getLocalBounds());
    EXPECT_EQ(image.getPixelAt(300, 300).getARGB(), kLayer2); // message editor
    EXPECT_EQ(image.getPixelAt(590, 12).getARGB(), kLayer2);  // "Email:" editor, right end
    // Just inside the corners, where rounded corners would leave the page showing through.
    EXPECT_EQ(image.getPixelAt(1, 377).getARGB(), kLayer6);   // "Send", top left
    EXPECT_EQ(image.getPixelAt(206, 398).getARGB(), kLayer6); // "View Log", bottom right
    EXPECT_EQ(image.getPixelAt(300, 372).getAlpha(), 0);      // the gap above the buttons

    // The placeholder is drawn in its own grey while the message is empty, and gone once there is text.
    EXPECT_GT(CountPixels(image, {0, 48, 300, 30}, 0xFF575757), 5);
    m_page->GetMessageEditor().setText("x", false);
    // A fresh snapshot is needed, since image was captured before the text was set.
    EXPECT_EQ(CountPixels(m_page->createComponentSnapshot(m_page->getLocalBounds()), {20, 48, 280, 30}, 0xFF575757), 0);
}

// Names a parameterised case after its name field.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    return testCase.param.caseName;
}

struct LayoutCase
{
    std::string caseName;
    int width;
    int height;
    juce::Rectangle<int> name, email, result, message, send, viewLog, includeLog;
};

// Lets gtest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const LayoutCase& layout, std::ostream* out)
{
    *out << layout.caseName;
}

class FeedbackLayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(FeedbackLayoutTest, PlacesEveryControl)
{
    const LayoutCase& layout = GetParam();
    FakeHost host;
    ComponentFeedbackPreferences page(host);
    // setSize lays the page out at once, so the bounds can be checked without dispatching
    // messages.
    page.setSize(layout.width, layout.height);
    EXPECT_EQ(page.GetNameRow().getBounds(), layout.name);
    EXPECT_EQ(page.GetEmailRow().getBounds(), layout.email);
    EXPECT_EQ(page.GetResultLabel().getBounds(), layout.result);
    EXPECT_EQ(page.GetMessageEditor().getBounds(), layout.message);
    EXPECT_EQ(page.GetSendButton().getBounds(), layout.send);
    EXPECT_EQ(page.GetViewLogButton().getBounds(), layout.viewLog);
    EXPECT_EQ(page.GetIncludeLogToggle().getBounds(), layout.includeLog);
}

// At 600 by 400 the rows split the width into halves of 300, with the name row ending 24 pixels
// short of the e-mail row. The result label follows at y 24, and 24-pixel buttons sit at the
// bottom after an 8-pixel gap, so the message editor gets 400 - 48 - 24 - 8 = 320. At width 301
// the halves are 150 and 151, and the name row is 126. At 40 by 60 the name row shrinks to 0, the
// editor gets height 0, and the buttons share the remaining 12 pixels.
INSTANTIATE_TEST_SUITE_P(Sizes, FeedbackLayoutTest,
                         ::testing::Values(LayoutCase{"Page",
                                                      600,
                                                      400,
                                                      {0, 0, 276, 24},
                                                      {300, 0, 300, 24},
                                                      {0, 24, 600, 24},
                                                      {0, 48, 600, 320},
                                                      {0, 376, 100, 24},
                                                      {108, 376, 100, 24},
                                                      {500, 376, 100, 24}},
                                           // Odd width: the e-mail row takes the larger half.
                                           LayoutCase{"OddWidth",
                                                      301,
                                                      200,
                                                      {0, 0, 126, 24},
                                                      {150, 0, 151, 24},
                                                      {0, 24, 301, 24},
                                                      {0, 48, 301, 120},
                                                      {0, 176, 100, 24},
                                                      {108, 176, 100, 24},
                                                      {201, 176, 100, 24}},
                                           // Too small for everything: rows first, then the label, then the buttons;
                                           // the editor gets what is left.
                                           LayoutCase{"Small",
                                                      40,
                                                      60,
                                                      {0, 0, 0, 24},
                                                      {20, 0, 20, 24},
                                                      {0, 24, 40, 24},
                                                      {0, 48, 40, 0},
                                                      {0, 48, 40, 12},
                                                      {108, 48, 0, 12},
                                                      {0, 48, 40, 12}}),
                         CaseName<LayoutCase>);

// Types text into an editor one character at a time, the way the keyboard does, and lets the change be delivered.
void Type(juce::TextEditor& editor, const std::string& text, const std::function<void(const std::string&)>& afterEach)
{
    std::string typed;
    for(const char c : text)
    {
        editor.insertTextAtCaret(juce::String::charToString(static_cast<juce::juce_wchar>(c)));
        typed += c;
        DispatchMessages();
        afterEach(typed);
    }
}

TEST_F(ComponentFeedbackPreferencesTest, EveryKeystrokeInNameOrEmailSavesTheWholeText)
{
    // Clearing is itself a change. Dispatching now delivers it before typing starts, so each check
    // sees only the typed prefix.
    m_page->GetNameEditor().clear();
    DispatchMessages();
    int checks = 0;
    Type(m_page->GetNameEditor(), "Alice",
         [&](const std::string& typed)
         {
             const std::optional<AppConfig> saved = m_host.ReadSavedConfig();
             ASSERT_TRUE(saved.has_value());
             EXPECT_EQ(saved->feedbackUserName, typed);
             EXPECT_EQ(saved->feedbackEmail, "ann@example.org");
             ++checks;
         });
    // ASSERT_TRUE inside the lambda returns only from the lambda and skips the count, so a count
    // of 5 proves one successful check per letter.
    EXPECT_EQ(checks, 5);

    // Moves the caret to the end so the typed characters are appended to the stored address rather
    // than inserted at the caret's previous place.
    m_page->GetEmailEditor().setCaretPosition(m_page->GetEmailEditor().getTotalNumChars());
    Type(m_page->GetEmailEditor(), ".uk",
         [&](const std::string& typed)
         {
             const std::optional<AppConfig> saved = m_host.ReadSavedConfig();
             ASSERT_TRUE(saved.has_value());
             EXPECT_EQ(saved->feedbackEmail, "ann@example.org" + typed);
             EXPECT_EQ(saved->feedbackUserName, "Alice");
         });
    EXPECT_EQ(m_host.GetConfig().feedbackEmail, "ann@example.org.uk");
}

TEST_F(ComponentFeedbackPreferencesTest, TheMessageIsNeverStored)
{
    Type(m_page->GetMessageEditor(), "Hello", [](const std::string&) {});
    EXPECT_EQ(m_page->GetMessageEditor().getText(), "Hello");
    // No config file appears, so typing the message saves nothing.
    EXPECT_FALSE(m_host.GetConfig().GetPath().Exists());
}

TEST_F(ComponentFeedbackPreferencesTest, HidingAndShowingClearsTheResult)
{
    juce::Component parent;
    parent.setSize(600, 400);
    parent.addAndMakeVisible(*m_page);
    for(const bool visible : {false, true})
    {
        // Set without notification before each change; both hiding and showing must then leave the
        // label empty.
        m_page->GetResultLabel().setText("Feedback was sent. Thank You!", juce::dontSendNotification);
        m_page->setVisible(visible);
        EXPECT_EQ(m_page->GetResultLabel().getText(), "") << "visible " << visible;
    }
    // Detaches the page before parent is destroyed, leaving it owned only by the fixture.
    parent.removeChildComponent(m_page.get());
}

// "View Log" hands the log file to the desktop's opener, found on PATH; here a script that writes down what it was
// asked to open.
TEST_F(ComponentFeedbackPreferencesTest, ViewLogOpensTheLogFile)
{
    TemporaryFolder bin;
    // An empty path means the folder could not be made; the file names below are appended to it
    // directly.
    ASSERT_FALSE(bin.GetPath().empty());
    const std::string opened = bin.GetPath() + "opened.txt";
    const std::string opener = bin.GetPath() + "xdg-open";
    // The script writes its first argument to a temporary file and then renames it. The poll below
    // only checks that the file opens, so it never reads a half-written path.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << ".tmp' && mv '" << opened << ".tmp' '"
                          << opened << "'\n";
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    // The log file has to exist; without it View Log only warns, as the next test shows.
    m_host.WriteLog("log line\n");

    // getenv returns null when PATH is unset, in which case an empty string is used instead.
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin.GetPath() + ":" + oldPath).c_str(), 1);
    m_page->GetViewLogButton().triggerClick();
    const bool done = DispatchUntil([&] { return std::ifstream(opened).good(); });
    // Restored before the assertions, since a failing ASSERT returns from the test and would
    // otherwise leave PATH changed.
    setenv("PATH", oldPath.c_str(), 1);

    ASSERT_TRUE(done);
    std::stringstream text;
    text << std::ifstream(opened).rdbuf();
    // The opener's only argument was the log file's full path.
    EXPECT_EQ(text.str(), m_host.GetLogFile().GetPath());
}

TEST_F(ComponentFeedbackPreferencesTest, ViewLogWithoutALogFileOnlyLogsAWarning)
{
    LogRecorder log;
    // No log is written, so the click finds no file and must only log a warning that names the
    // quoted path.
    m_page->GetViewLogButton().triggerClick();
    DispatchMessages();
    EXPECT_TRUE(log.Contains("WARN", "Cannot open '" + m_host.GetLogFile().GetPath() + "'"));
}

TEST(FeedbackAddressTest, TheDefaultServiceIsHttpsBelowVantrel)
{
    const std::string address = ComponentFeedbackPreferences::GetDefaultFeedbackServiceAddress();
    EXPECT_TRUE(address.starts_with("https://")) << address;
    EXPECT_TRUE(address.ends_with("/vantrel")) << address;
}

TEST(FeedbackAddressTest, TheFormHandlerLiesDirectlyBelowTheServiceAddress)
{
    // A trailing slash on the service address must not produce a doubled slash.
    EXPECT_EQ(ComponentFeedbackPreferences::GetFormAddress("https://x.example/vantrel"),
              "https://x.example/vantrel/ProcessFeedback.php");
    EXPECT_EQ(ComponentFeedbackPreferences::GetFormAddress("https://x.example/vantrel/"),
              "https://x.example/vantrel/ProcessFeedback.php");
}

} // namespace
} // namespace orle::feedback_test
