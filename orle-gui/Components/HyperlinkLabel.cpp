/*
 * Draws a label whose text carries a small markup: "*text*" in the highlight colour and
 * "[text](address)" as an underlined link. The label's own look-and-feel parses the text into an
 * attributed string. On each paint it lays the string out with extra line spacing, draws its own
 * underlines and records a rectangle per link run. The mouse handlers hit-test those rectangles
 * from the last paint and pass the address of a clicked link to launcher.
 */
#include "Components/HyperlinkLabel.h"

#include "Core/LaunchURL.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orle
{

namespace
{

constexpr uint32_t kLookAndFeelHighlight = 0xFFFFFFFF;
constexpr uint32_t kLabelHighlight = 0xFFFF0000;

// The underline sits this far below the baseline.
constexpr float kUnderlineOffset = 2.0f;

} // namespace

HyperlinkLabel::LookAndFeel::LookAndFeel()
{
    // Only a fallback: findColour asks the label's own colours, set in its constructor, before the
    // look-and-feel.
    setColour(highlightColourId, juce::Colour(kLookAndFeelHighlight));
}

void HyperlinkLabel::LookAndFeel::Parse(const juce::Label& label)
{
    const juce::Font plainFont = label.getFont();
    const juce::Font linkFont = plainFont.withStyle(plainFont.getStyleFlags() | juce::Font::underlined);
    const juce::Colour plainColour = label.findColour(juce::Label::textColourId);
    const juce::Colour highlightColour = label.findColour(highlightColourId);

    juce::AttributedString attributed;
    attributed.setJustification(label.getJustificationType());
    std::vector<std::string> addresses;
    std::vector<juce::Range<int>> linkRanges;

    enum class State
    {
        Plain,
        Highlight,
        LinkText,
        Address,
    };
    // Parsing is a state machine over the characters: it collects text in pending and appends it
    // with the font and colour of the span that text ended.
    State state = State::Plain;
    juce::String pending;
    // Counts the characters appended so far, so link ranges index the visible text, not the
    // markup.
    int length = 0;

    const auto cut = [&](const juce::Font& font, juce::Colour colour)
    {
        if(pending.isNotEmpty())
        {
            attributed.append(pending, font, colour);
            length += pending.length();
        }
        pending.clear();
    };

    // For "a [b](u) c" this appends "a " plain, then "b" underlined as range [2, 3) with address
    // "u", then " c".
    for(auto it = label.getText().getCharPointer(); !it.isEmpty();)
    {
        const juce::juce_wchar c = it.getAndAdvance();
        switch(state)
        {
            case State::Plain:
                if(c == '[' || c == '*')
                {
                    cut(plainFont, plainColour);
                    state = c == '[' ? State::LinkText : State::Highlight;
                    continue;
                }
                break;
            case State::Highlight:
                if(c == '*')
                {
                    cut(plainFont, highlightColour);
                    state = State::Plain;
                    continue;
                }
                break;
            case State::LinkText:
                // A ']' that no '(' follows stays part of the link text.
                if(c == ']' && *it == '(')
                {
                    ++it;
                    const int start = length;
                    cut(linkFont, plainColour);
                    linkRanges.emplace_back(start, length);
                    state = State::Address;
                    continue;
                }
                break;
            case State::Address:
                if(c == ')')
                {
                    // The address is kept but not appended, so it never shows.
                    addresses.push_back(pending.toStdString());
                    pending.clear();
                    state = State::Plain;
                    continue;
                }
                break;
        }
        pending += c;
    }
    // Whatever was left open shows as plain text, without its opening character.
    cut(plainFont, plainColour);

    // Stored so that drawLabel parses again only when the text differs; the old link areas belong
    // to the old text and are dropped.
    m_parsedText = label.getText();
    m_attributedText = std::move(attributed);
    m_addresses = std::move(addresses);
    m_linkRanges = std::move(linkRanges);
    m_linkAreas.clear();
}

void HyperlinkLabel::LookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    if(label.getText() != m_parsedText)
        Parse(label);

    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    const auto width = static_cast<float>(label.getWidth());
    const auto height = static_cast<float>(label.getHeight());
    juce::TextLayout layout;
    // The layout is rebuilt on every paint from the cached attributed string, at the label's
    // current size.
    layout.createLayout(m_attributedText, width, height);

    const juce::Justification justification = label.getJustificationType();
    // dx and dy shift the underlines and link areas by the space that justification leaves around
    // the layout.
    float dx = 0.0f;
    if(justification.testFlags(juce::Justification::horizontallyCentred))
        dx = (width - layout.getWidth()) / 2.0f;
    else if(justification.testFlags(juce::Justification::right))
        dx = width - layout.getWidth();
    float dy = 0.0f;
    if(justification.testFlags(juce::Justification::verticallyCentred))
        dy = (height - layout.getHeight()) / 2.0f;
    else if(justification.testFlags(juce::Justification::bottom))
        dy = height - layout.getHeight();

    const auto* owner = dynamic_cast<const HyperlinkLabel*>(&label);
    const float spacing = owner != nullptr ? owner->lineSpacing : 0.0f;
    const int lineCount = layout.getNumLines();
    // Spreads the lines apart by lineSpacing, anchored at the justified edge. For three lines and
    // spacing 4 the shifts are 0, 4, 8 at the top; -4, 0, 4 centred; and -8, -4, 0 at the bottom.
    for(int j = 0; j < lineCount; ++j)
    {
        float shift = static_cast<float>(j) * spacing;
        if(justification.testFlags(juce::Justification::verticallyCentred))
            shift = (static_cast<float>(j) - static_cast<float>(lineCount - 1) / 2.0f) * spacing;
        else if(justification.testFlags(juce::Justification::bottom))
            shift = static_cast<float>(j - lineCount + 1) * spacing;
        layout.getLine(j).lineOrigin.y += shift;
    }

    // A disabled label draws its underlines at half alpha.
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    m_linkAreas.clear();
    for(int j = 0; j < lineCount; ++j)
    {
        juce::TextLayout::Line& line = layout.getLine(j);
        for(juce::TextLayout::Run* run : line.runs)
        {
            // Runs in the underlined font are taken as link runs; a run without glyphs has no
            // extent to measure.
            if(!run->font.isUnderlined() || run->glyphs.isEmpty())
                continue;

            // The run's extent reaches from the leftmost glyph start to the furthest glyph end.
            float left = std::numeric_limits<float>::max();
            float right = std::numeric_limits<float>::lowest();
            float anchorY = std::numeric_limits<float>::lowest();
            for(const juce::TextLayout::Glyph& glyph : run->glyphs)
            {
                left = std::min(left, line.lineOrigin.x + glyph.anchor.x);
                right = std::max(right, line.lineOrigin.x + glyph.anchor.x + glyph.width);
                anchorY = std::max(anchorY, glyph.anchor.y);
            }
            const float runWidth = right - left;
            const float y = line.lineOrigin.y - anchorY + kUnderlineOffset + dy;
            g.setColour(run->colour.withMultipliedAlpha(alpha));
            g.drawLine(left + dx, y, left + dx + runWidth, y, 1.0f);
            // juce::TextLayout::draw underlines underlined runs itself, thicker, lower and always opaque; the line
            // above is the only underline, so the run is drawn plain.
            run->font.setUnderline(false);

            // The run belongs to the link whose visible text holds its first character; a link that wrapped gives
            // one run per line, each with the link's address.
            const int start = run->stringRange.getStart();
            const auto link = std::find_if(m_linkRanges.begin(), m_linkRanges.end(),
                                           [start](const juce::Range<int>& range) { return range.contains(start); });
            const auto index = static_cast<size_t>(link - m_linkRanges.begin());
            // A link whose address was never closed, as in "[a](b", has a range but no address, so
            // it gets no clickable area.
            if(link == m_linkRanges.end() || index >= m_addresses.size())
                continue;
            const float fontHeight = run->font.getHeight();
            // The clickable area reaches one font height above the underline, rounded outwards to
            // whole pixels.
            m_linkAreas.push_back(
                {{static_cast<int>(std::floor(left + dx)), static_cast<int>(std::floor(y - fontHeight)),
                  static_cast<int>(std::ceil(runWidth)), static_cast<int>(std::ceil(fontHeight))},
                 m_addresses[index]});
        }
    }

    // Drawn last, after the underline flags were cleared in the layout's runs.
    layout.draw(g, {0.0f, 0.0f, width, height});
}

// launcher defaults to LaunchURL; it may be replaced, or emptied to make links inert.
HyperlinkLabel::HyperlinkLabel(const juce::String& text)
    : juce::Label(juce::String(), text)
    , launcher([](std::string_view address) { return LaunchURL(address); })
{
    setColour(highlightColourId, juce::Colour(kLabelHighlight));
    // The member look-and-feel is what parses and draws the markup; without it the markup would
    // not be parsed.
    setLookAndFeel(&m_lookAndFeel);
    // Not editable, so clicks reach mouseUp instead of opening an editor.
    setEditable(false, false, false);
    setWantsKeyboardFocus(false);
    setFocusContainerType(FocusContainerType::none);
}

HyperlinkLabel::~HyperlinkLabel()
{
    // Detaches only its own look-and-feel before the member is destroyed; one set from outside
    // stays.
    if(&getLookAndFeel() == &m_lookAndFeel)
        setLookAndFeel(nullptr);
}

const HyperlinkLabel::LinkArea* HyperlinkLabel::FindLinkArea(juce::Point<int> position) const
{
    for(const LinkArea& link : m_lookAndFeel.GetLinkAreas())
    {
        if(link.area.contains(position))
            return &link;
    }
    return nullptr;
}

void HyperlinkLabel::mouseMove(const juce::MouseEvent& event)
{
    // A hand cursor over links tells them apart from plain text.
    setMouseCursor(FindLinkArea(event.getPosition()) != nullptr ? juce::MouseCursor::PointingHandCursor
                                                                : juce::MouseCursor::NormalCursor);
}

void HyperlinkLabel::mouseUp(const juce::MouseEvent& event)
{
    // The first area that holds both the press and the release: a press on one link and a release on another
    // opens nothing.
    const juce::Point<int> down = event.getMouseDownPosition();
    const juce::Point<int> up = event.getPosition();
    for(const LinkArea& link : m_lookAndFeel.GetLinkAreas())
    {
        if(link.area.contains(up) && link.area.contains(down))
        {
            // The launcher logs a refused address itself; there is nothing more to tell the user here.
            if(launcher)
                static_cast<void>(launcher(link.address));
            // Returns after the first match, so overlapping areas open only one address.
            return;
        }
    }
}

} // namespace orle
