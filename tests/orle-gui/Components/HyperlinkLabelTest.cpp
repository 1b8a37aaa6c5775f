/*
 * Tests HyperlinkLabel's markup, drawing and clicks: "[text](address)" becomes underlined link
 * text with its address, and "*text*" takes the highlight colour. The label parses its text only
 * when drawn, and the look and feel then holds the attributed text, the addresses and one area per
 * drawn link line. Tests draw with Draw first and then read those results, or send mouse events
 * built by hand. A click opens an address through the launcher only when press and release fall in
 * the same link area of the last drawing, and the areas change only when the label is drawn again.
 */
#include "Components/HyperlinkLabel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{
namespace
{

constexpr uint32_t kTextColour = 0xFF00FF00;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

enum class Kind
{
    Plain,
    Link,
    Highlight,
};

struct Run
{
    std::string text;
    Kind kind;

    // Defaulted equality lets EXPECT_EQ compare whole vectors of runs.
    bool operator==(const Run&) const = default;
};

// googletest calls this to print runs in failure messages; kNames follows the order of Kind's
// values.
void PrintTo(const Run& run, std::ostream* out)
{
    static constexpr const char* kNames[] = {"plain", "link", "highlight"};
    *out << kNames[static_cast<int>(run.kind)] << " \"" << run.text << "\"";
}

// The label drawn once at its size, as the component tree would draw it.
juce::Image Draw(HyperlinkLabel& label)
{
    // At least 1 x 1, so a label that has not been sized still gets an image; true starts it
    // cleared.
    juce::Image image(juce::Image::ARGB, std::max(label.getWidth(), 1), std::max(label.getHeight(), 1), true);
    juce::Graphics graphics(image);
    label.paintEntireComponent(graphics, false);
    return image;
}

// The runs of the parsed text by what the reader sees: underlined, in the highlight colour, or plain. Neighbouring
// runs of one kind are joined, since only the visible result matters.
std::vector<Run> VisibleRuns(const HyperlinkLabel& label)
{
    // Holds the text of the last drawing, so Draw must run first.
    const juce::AttributedString& text = label.GetHyperlinkLookAndFeel().GetAttributedText();
    std::vector<Run> runs;
    for(int i = 0; i < text.getNumAttributes(); ++i)
    {
        const juce::AttributedString::Attribute& attribute = text.getAttribute(i);
        Kind kind = Kind::Plain;
        // Underline is checked before colour, so an underlined red run counts as a link.
        if(attribute.font.isUnderlined())
            kind = Kind::Link;
        else if(attribute.colour == juce::Colour(kRed))
            kind = Kind::Highlight;
        if(kind != Kind::Highlight)
        {
            // Only highlights may change colour; plain text and links must both be kTextColour.
            EXPECT_EQ(attribute.colour, juce::Colour(kTextColour)) << "plain text and links keep the text colour";
        }
        const std::string part =
            text.getText().substring(attribute.range.getStart(), attribute.range.getEnd()).toStdString();
        // Attributes of one kind in a row become one run, so "[one](x)[two](y)" reads as the
        // single link run "onetwo".
        if(!runs.empty() && runs.back().kind == kind)
            runs.back().text += part;
        else
            runs.push_back({part, kind});
    }
    return runs;
}

// A markup text with the runs and addresses drawing it must give.
struct ParseCase
{
    const char* name;
    const char* text;
    std::vector<Run> runs;
    std::vector<std::string> addresses;
};

// Names a parameterised case after its name.
std::string CaseName(const ::testing::TestParamInfo<ParseCase>& testCase)
{
    return testCase.param.name;
}

class HyperlinkLabelParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(HyperlinkLabelParseTest, DrawingShowsTheTextWithoutMarkupAndCollectsTheAddresses)
{
    const ParseCase& test = GetParam();
    // fromUTF8 keeps the multi-byte characters of the Utf8 case whole.
    HyperlinkLabel label(juce::String::fromUTF8(test.text));
    label.setColour(juce::Label::textColourId, juce::Colour(kTextColour));
    label.setSize(400, 40);
    // The image itself is not needed; drawing is what parses the text.
    Draw(label);

    EXPECT_EQ(VisibleRuns(label), test.runs);
    EXPECT_EQ(label.GetHyperlinkLookAndFeel().GetAddresses(), test.addresses);
}

// In "[a]b](x)" the first "]" has no "(" after it and stays in the link text. In "x [abc] d" the
// bracket is dropped and the rest shows plain, "]" included. An address without ")" keeps its link
// text but adds no address. A "[" inside a highlight is plain text.
INSTANTIATE_TEST_SUITE_P(
    Markup, HyperlinkLabelParseTest,
    ::testing::Values(
        ParseCase{"NoMarkup", "plain text", {{"plain text", Kind::Plain}}, {}},
        ParseCase{"Link",
                  "read [the manual](https://example.org/m) now",
                  {{"read ", Kind::Plain}, {"the manual", Kind::Link}, {" now", Kind::Plain}},
                  {"https://example.org/m"}},
        ParseCase{
            "Highlight", "a *hot* path", {{"a ", Kind::Plain}, {"hot", Kind::Highlight}, {" path", Kind::Plain}}, {}},
        ParseCase{"ClosingBracketWithoutParenthesisIsLinkText", "[a]b](x)", {{"a]b", Kind::Link}}, {"x"}},
        ParseCase{"ClosingBracketOutsideMarkupIsText", "a] (b)", {{"a] (b)", Kind::Plain}}, {}},
        ParseCase{"UnterminatedBracketLeavesTheRestPlain", "x [abc] d", {{"x abc] d", Kind::Plain}}, {}},
        ParseCase{"UnterminatedStarLeavesTheRestPlain", "x *abc", {{"x abc", Kind::Plain}}, {}},
        ParseCase{"UnterminatedAddressHasNoAddress",
                  "x [abc](https://y",
                  {{"x ", Kind::Plain}, {"abc", Kind::Link}, {"https://y", Kind::Plain}},
                  {}},
        ParseCase{"BracketInsideHighlightIsText", "*a [b* c", {{"a [b", Kind::Highlight}, {" c", Kind::Plain}}, {}},
        ParseCase{"TwoLinksKeepTheirOrder", "[one](x)[two](y)", {{"onetwo", Kind::Link}}, {"x", "y"}},
        ParseCase{"ShellCharactersStayInTheAddress",
                  "[a](https://h/$HOME`id`\"';x)",
                  {{"a", Kind::Link}},
                  {"https://h/$HOME`id`\"';x"}},
        ParseCase{"Utf8",
                  "gr\xC3\xB6\xC3\x9F"
                  "e [m\xC3\xBC"
                  "de](https://h/\xC3\xA4)",
                  {{"gr\xC3\xB6\xC3\x9F"
                    "e ",
                    Kind::Plain},
                   {"m\xC3\xBC"
                    "de",
                    Kind::Link}},
                  {"https://h/\xC3\xA4"}}),
    CaseName);

// The highlight is red by default, and the owner's highlightColourId replaces it.
TEST(HyperlinkLabelTest, HighlightIsRedUnlessTheOwnerSetTheColour)
{
    const auto highlightColour = [](HyperlinkLabel& label)
    {
        label.setSize(200, 30);
        Draw(label);
        const juce::AttributedString& text = label.GetHyperlinkLookAndFeel().GetAttributedText();
        // "a *b*" gives two attributes: "a " and the highlighted "b".
        EXPECT_EQ(text.getNumAttributes(), 2);
        return text.getAttribute(1).colour;
    };

    HyperlinkLabel plain("a *b*");
    EXPECT_EQ(highlightColour(plain), juce::Colour(kRed));

    HyperlinkLabel owned("a *b*");
    owned.setColour(HyperlinkLabel::highlightColourId, juce::Colour(kBlue));
    EXPECT_EQ(highlightColour(owned), juce::Colour(kBlue));
}

// The strongest green in the column of pixels around the bottom edge of an area, where the underline is drawn.
int UnderlineGreen(const juce::Image& image, juce::Rectangle<int> area)
{
    int green = 0;
    // Four rows, from two above the area's bottom to one below it, at the centre column; the
    // greatest green is kept, as the text and underline are pure green.
    for(int y = area.getBottom() - 2; y <= area.getBottom() + 1; ++y)
        green = std::max<int>(green, image.getPixelAt(area.getCentreX(), y).getGreen());
    return green;
}

TEST(HyperlinkLabelTest, DrawingFillsTheBackgroundAndUnderlinesLinksAtHalfStrengthWhenDisabled)
{
    HyperlinkLabel label("[mmmm](https://a.example/)");
    label.setColour(juce::Label::textColourId, juce::Colour(kTextColour));
    label.setColour(juce::Label::backgroundColourId, juce::Colour(kBlue));
    label.setJustificationType(juce::Justification::centred);
    label.setSize(300, 40);

    const juce::Image enabled = Draw(label);
    ASSERT_EQ(label.GetHyperlinkLookAndFeel().GetLinkAreas().size(), 1u);
    const juce::Rectangle<int> area = label.GetHyperlinkLookAndFeel().GetLinkAreas()[0].area;
    EXPECT_EQ(enabled.getPixelAt(0, 0).getARGB(), kBlue);
    EXPECT_EQ(enabled.getPixelAt(299, 39).getARGB(), kBlue);
    // In a 300-pixel label a short centred link must lie between x = 100 and x = 200.
    EXPECT_GE(area.getX(), 100) << "a short centred link lies near the middle";
    EXPECT_LE(area.getRight(), 200);
    const int enabledGreen = UnderlineGreen(enabled, area);
    // At least 120 of 255, so a visible underline was drawn.
    EXPECT_GE(enabledGreen, 120);

    label.setEnabled(false);
    const juce::Image disabled = Draw(label);
    EXPECT_EQ(disabled.getPixelAt(0, 0).getARGB(), kBlue);
    // Disabled, the underline has about half the green: an enabled 255 must read within 12 of 127.
    EXPECT_NEAR(UnderlineGreen(disabled, area), enabledGreen / 2, 12);
}

TEST(HyperlinkLabelTest, TheDefaultLauncherRefusesWhatIsNotAWebAddress)
{
    // Refused before anything is started, so none of these may run a program.
    HyperlinkLabel label("[x](/bin/true)");
    // The launcher must return false for each of these.
    for(const char* address : {"/bin/true", "file:///bin/true", "javascript:alert(1)", "$(true)"})
        EXPECT_FALSE(label.launcher(address)) << address;
}

// Presses at one point and releases at another, as JUCE hands the events to the label.
void Click(HyperlinkLabel& label, juce::Point<int> press, juce::Point<int> release)
{
    const juce::Time now = juce::Time::getCurrentTime();
    // press != release marks the event as dragged, and the down position is always the press.
    const auto event = [&](juce::Point<int> at, juce::ModifierKeys buttons)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                juce::MouseInputSource::defaultTiltY, &label, &label, now, press.toFloat(), now, 1,
                                press != release);
    };
    // The press carries the left button; the release carries no buttons, as on a real release.
    label.mouseDown(event(press, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    label.mouseUp(event(release, juce::ModifierKeys()));
}

class HyperlinkLabelClickTest : public ::testing::Test
{
protected:
    HyperlinkLabelClickTest()
    {
        // Records each address and reports success, so no program is started in these tests.
        m_label.launcher = [this](std::string_view address)
        {
            m_opened.emplace_back(address);
            return true;
        };
        m_label.setJustificationType(juce::Justification::centred);
        m_label.setSize(400, 40);
    }

    // The centre of each link area of the last drawing, in the order drawn.
    [[nodiscard]] std::vector<juce::Point<int>> LinkCentres() const
    {
        std::vector<juce::Point<int>> centres;
        for(const HyperlinkLabel::LinkArea& link : m_label.GetHyperlinkLookAndFeel().GetLinkAreas())
            centres.push_back(link.area.getCentre());
        return centres;
    }

    // A highlighted word first, then two links, so link indices must not be thrown off by the
    // highlight.
    HyperlinkLabel m_label{"*hot* [first](https://x.example/) and [second](https://y.example/)"};
    std::vector<std::string> m_opened;
};

TEST_F(HyperlinkLabelClickTest, EachLinkOpensItsOwnAddressAfterAHighlightedWord)
{
    Draw(m_label);
    const std::vector<juce::Point<int>> centres = LinkCentres();
    ASSERT_EQ(centres.size(), 2u);

    Click(m_label, centres[0], centres[0]);
    Click(m_label, centres[1], centres[1]);
    EXPECT_EQ(m_opened, (std::vector<std::string>{"https://x.example/", "https://y.example/"}));
}

TEST_F(HyperlinkLabelClickTest, PressOnOneLinkAndReleaseOnTheOtherOpensNothing)
{
    Draw(m_label);
    const std::vector<juce::Point<int>> centres = LinkCentres();
    ASSERT_EQ(centres.size(), 2u);

    // A press and a release in different link areas, or a press outside every link, open nothing.
    Click(m_label, centres[0], centres[1]);
    Click(m_label, centres[1], centres[0]);
    Click(m_label, {1, 1}, centres[0]);
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(HyperlinkLabelClickTest, TheCursorIsAPointingHandOnlyOverALink)
{
    Draw(m_label);
    const std::vector<juce::Point<int>> centres = LinkCentres();
    ASSERT_EQ(centres.size(), 2u);
    const auto cursorAt = [this](juce::Point<int> at)
    {
        const juce::Time now = juce::Time::getCurrentTime();
        m_label.mouseMove(juce::MouseEvent(
            juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), juce::ModifierKeys(),
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY, &m_label, &m_label, now, at.toFloat(), now, 0, false));
        return m_label.getMouseCursor();
    };

    // The cursor follows mouseMove: pointing hand over each link, normal over plain text.
    EXPECT_EQ(cursorAt(centres[0]), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ(cursorAt({1, 1}), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    EXPECT_EQ(cursorAt(centres[1]), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
}

TEST_F(HyperlinkLabelClickTest, NothingOpensBeforeTheFirstDrawing)
{
    // Before any drawing there are no link areas, so clicks every 4 pixels along row 20 open
    // nothing.
    for(int x = 0; x < m_label.getWidth(); x += 4)
        Click(m_label, {x, 20}, {x, 20});
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(HyperlinkLabelClickTest, AfterAResizeAndRedrawTheOldPositionsOpenNothing)
{
    Draw(m_label);
    const std::vector<juce::Point<int>> oldCentres = LinkCentres();
    ASSERT_EQ(oldCentres.size(), 2u);

    // At 900 wide the centred links move, and the second drawing must replace the areas.
    m_label.setSize(900, 40);
    Draw(m_label);
    const std::vector<juce::Point<int>> newCentres = LinkCentres();
    ASSERT_EQ(newCentres.size(), 2u);
    for(const HyperlinkLabel::LinkArea& link : m_label.GetHyperlinkLookAndFeel().GetLinkAreas())
    {
        for(const juce::Point<int> old : oldCentres)
            ASSERT_FALSE(link.area.contains(old)) << "the centred links must have moved away";
    }

    for(const juce::Point<int> old : oldCentres)
        Click(m_label, old, old);
    EXPECT_TRUE(m_opened.empty());

    // The second link's new centre opens its address, so the areas were replaced, not cleared.
    Click(m_label, newCentres[1], newCentres[1]);
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://y.example/"});
}

TEST_F(HyperlinkLabelClickTest, ANewTextReplacesTheLinksAtTheNextDrawing)
{
    Draw(m_label);
    const std::vector<juce::Point<int>> oldCentres = LinkCentres();
    ASSERT_EQ(oldCentres.size(), 2u);

    // The text changes but the areas stay until the next drawing, so the old centre still opens
    // the old address.
    m_label.setText("[other](https://z.example/)", juce::dontSendNotification);
    Click(m_label, oldCentres[0], oldCentres[0]);
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://x.example/"}) << "the old areas hold until drawn again";

    m_opened.clear();
    Draw(m_label);
    const std::vector<juce::Point<int>> centres = LinkCentres();
    ASSERT_EQ(centres.size(), 1u);
    Click(m_label, centres[0], centres[0]);
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://z.example/"});
}

TEST_F(HyperlinkLabelClickTest, AWrappedLinkOpensItsAddressFromEveryLine)
{
    m_label.setText("[a long link that wraps](https://w.example/)", juce::dontSendNotification);
    m_label.setJustificationType(juce::Justification::topLeft);
    // At 60 pixels wide the link wraps over several lines, each with its own area.
    m_label.setSize(60, 200);
    Draw(m_label);
    const std::vector<juce::Point<int>> centres = LinkCentres();
    ASSERT_GT(centres.size(), 1u);

    for(const juce::Point<int> centre : centres)
        Click(m_label, centre, centre);
    // Clicking each line's area opens the same address once.
    EXPECT_EQ(m_opened, std::vector<std::string>(centres.size(), "https://w.example/"));
}

} // namespace
} // namespace orle
