#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// A label whose text carries links and highlighted words in a small markup:
//
//     "Read the [manual](https://example.org/manual) and *mind* the gap"
//
// "[text](address)" shows text underlined in the text colour and opens address when clicked; "*word*" shows word in
// `highlightColourId`. Markup characters are never displayed; markup left open shows the rest of the text plain.
//
// Owns its look-and-feel, which parses the text, lays it out, underlines the links and remembers where it drew them;
// clicks are matched against those areas. Points to nothing. GUI thread only, like every JUCE component.
//
// Links come from text the viewer did not always write (messages of a remote application, release notes), so they
// are opened through the launcher, which takes only http and https addresses and never hands them to a shell.
class HyperlinkLabel : public juce::Label
{
public:
    enum ColourIds
    {
        highlightColourId = 0x2000001, // the colour of highlighted words
    };

    // Where one line of a link was last drawn, in label coordinates, and the address it opens.
    struct LinkArea
    {
        juce::Rectangle<int> area;
        std::string address;
    };

    // Opens an address; true when something was started. Refusals are the launcher's to report.
    using Launcher = std::function<bool(std::string_view address)>;

    // Parses the text of the one label it belongs to and draws it. The parsed state follows the label text lazily:
    // it is rebuilt at the first drawing after the text changed, and until the label is drawn it has no link areas.
    class LookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        LookAndFeel();

        void drawLabel(juce::Graphics& g, juce::Label& label) override;

        // The text the state below was built from.
        [[nodiscard]] const juce::String& GetParsedText() const { return m_parsedText; }
        // The displayed text, one attribute per run: plain, link (underlined font) or highlight (highlight colour).
        [[nodiscard]] const juce::AttributedString& GetAttributedText() const { return m_attributedText; }
        // One address per link that has one, in the order of the links in the text.
        [[nodiscard]] const std::vector<std::string>& GetAddresses() const { return m_addresses; }
        // The areas of the most recent drawing.
        [[nodiscard]] const std::vector<LinkArea>& GetLinkAreas() const { return m_linkAreas; }

    private:
        void Parse(const juce::Label& label);

        juce::String m_parsedText;
        juce::AttributedString m_attributedText;
        std::vector<std::string> m_addresses;
        // Character range of each link's visible text in m_attributedText, in the order of the links; the k-th link
        // opens the k-th address. A laid-out run is matched to its link by where it starts.
        std::vector<juce::Range<int>> m_linkRanges;
        std::vector<LinkArea> m_linkAreas;
    };

    explicit HyperlinkLabel(const juce::String& text);
    ~HyperlinkLabel() override;

    HyperlinkLabel(const HyperlinkLabel&) = delete;
    HyperlinkLabel& operator=(const HyperlinkLabel&) = delete;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    [[nodiscard]] const LookAndFeel& GetHyperlinkLookAndFeel() const { return m_lookAndFeel; }

    // Extra space between the laid-out lines, in pixels.
    float lineSpacing = 0.0f;
    // Opens a clicked link; orle::LaunchURL unless replaced (tests put a fake here).
    Launcher launcher;

private:
    [[nodiscard]] const LinkArea* FindLinkArea(juce::Point<int> position) const;

    LookAndFeel m_lookAndFeel;
};

} // namespace orle
