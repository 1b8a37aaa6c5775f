#include "LookAndFeel/LookAndFeel.h"

#include "Theme/UITheme.h"

#include <algorithm>
#include <cmath>

namespace orle
{
namespace
{

constexpr juce::uint32 kOpaqueBlack = 0xFF000000;
constexpr juce::uint32 kTransparent = 0x00000000;
constexpr juce::uint32 kSortArrowColour = 0x99000000;
// Tabs are this much wider than their text, plus a fixed margin.
constexpr float kTabTextShare = 0.822f;
constexpr int kTabMargin = 100;

juce::Colour Layer(const UITheme& theme, size_t index)
{
    return juce::Colour(theme.layerColors[index]);
}

// A one-pixel opaque black line along the bottom edge, shared by the menu bar and its items.
void DrawBottomLine(juce::Graphics& g, int width, int height)
{
    if(width > 0)
    {
        g.setColour(juce::Colour(kOpaqueBlack));
        g.fillRect(0, height - 1, width, 1);
    }
}

} // namespace

LookAndFeel::LookAndFeel()
    : LookAndFeel(UITheme::GetInstance())
{
}

LookAndFeel::LookAndFeel(const UITheme& theme)
    : m_theme(&theme)
{
    // Only the operations that read the scheme itself see this: the scheme is not applied to the colour table again.
    getCurrentColourScheme().setUIColour(ColourScheme::widgetBackground, Layer(theme, 9));

    setColour(juce::PopupMenu::backgroundColourId, Layer(theme, 6));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, Layer(theme, 9));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(kTransparent));
    setColour(juce::TabbedButtonBar::tabOutlineColourId, juce::Colour(kTransparent));

    // JUCE's Linux message boxes are its own alert windows, so this only matters on other systems.
    setUsingNativeAlertWindows(true);
    juce::Desktop::getInstance().setDefaultLookAndFeel(this);
}

LookAndFeel::~LookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Every desktop component is told of the change, so none keeps drawing through this object.
    juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
}

int LookAndFeel::BestTabWidth(float textWidth, int extraLength, int tabDepth)
{
    const auto roundedWidth = static_cast<float>(std::ceil(textWidth));
    const int best = kTabMargin + static_cast<int>(roundedWidth / kTabTextShare) + extraLength;
    return std::max(best, 2 * tabDepth);
}

void LookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int /*width*/, int /*height*/)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
}

void LookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool /*isMouseOverBar*/,
                                        juce::MenuBarComponent& /*menuBar*/)
{
    g.fillAll(Layer(*m_theme, 5));
    DrawBottomLine(g, width, height);
}

juce::Font LookAndFeel::getMenuBarFont(juce::MenuBarComponent& menuBar, int /*itemIndex*/,
                                       const juce::String& /*itemText*/)
{
    return juce::Font(static_cast<float>(menuBar.getHeight()) * 0.6f);
}

void LookAndFeel::drawMenuBarItem(juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                                  bool isMouseOverItem, bool isMenuOpen, bool /*isMouseOverBar*/,
                                  juce::MenuBarComponent& menuBar)
{
    if(!menuBar.isEnabled())
    {
        g.setColour(menuBar.findColour(juce::TextButton::textColourOffId).withMultipliedAlpha(0.5f));
    }
    else if(isMenuOpen || isMouseOverItem)
    {
        g.fillAll(Layer(*m_theme, 7));
        g.setColour(menuBar.findColour(juce::TextButton::textColourOnId));
    }
    else
    {
        g.setColour(menuBar.findColour(juce::TextButton::textColourOffId));
    }

    g.setFont(getMenuBarFont(menuBar, itemIndex, itemText));
    g.drawFittedText(itemText, 0, 0, width, height, juce::Justification::centred, 1);
    DrawBottomLine(g, width, height);
}

int LookAndFeel::getTabButtonBestWidth(juce::TabBarButton& button, int tabDepth)
{
    const float textWidth =
        getTabButtonFont(button, static_cast<float>(tabDepth)).getStringWidthFloat(button.getButtonText());
    int extraLength = 0;
    if(const auto* extra = button.getExtraComponent())
    {
        extraLength = button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();
    }
    return BestTabWidth(textWidth, extraLength, tabDepth);
}

void LookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    // The local bounds less the space around the image on every side but the one facing the tab content.
    const juce::Rectangle<int> activeArea = button.getActiveArea();

    const bool isFront = button.getToggleState();
    juce::Colour fill = Layer(*m_theme, isFront ? 5 : 2);
    if(!button.isEnabled())
    {
        fill = fill.withMultipliedAlpha(0.3f);
    }
    else if(isMouseOver || isMouseDown)
    {
        fill = fill.brighter(0.2f);
    }

    // Round upper corners and square lower ones whatever the orientation. One path filled once: filling the lower
    // half again over a rounded rectangle would give the same shape, but a disabled tab's translucent colour would
    // then be denser in its lower half.
    const int height = std::max(activeArea.getHeight(), 0);
    const auto bounds =
        juce::Rectangle<int>(activeArea.getX() + 1, activeArea.getY(), std::max(activeArea.getWidth() - 2, 0), height)
            .toFloat();
    const float cornerSize = 0.25f * static_cast<float>(height);
    juce::Path shape;
    shape.addRoundedRectangle(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), cornerSize,
                              cornerSize, true, true, false, false);
    g.setColour(fill);
    g.fillPath(shape);

    const juce::Rectangle<int> textArea = button.getTextArea();
    const juce::TabbedButtonBar& bar = button.getTabbedButtonBar();
    const bool isVertical = bar.isVertical();
    const auto length = static_cast<float>(isVertical ? textArea.getHeight() : textArea.getWidth());
    const auto depth = static_cast<float>(isVertical ? textArea.getWidth() : textArea.getHeight());

    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    text.setWordWrap(juce::AttributedString::byWord);
    text.append(button.getButtonText().trim(), getTabButtonFont(button, depth),
                juce::Colour(isFront ? m_theme->primaryColor : m_theme->secondaryColor));
    juce::TextLayout layout;
    layout.createLayout(text, length);

    juce::AffineTransform transform;
    switch(bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            transform =
                transform.rotated(-juce::MathConstants<float>::halfPi).translated(textArea.toFloat().getBottomLeft());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            transform =
                transform.rotated(juce::MathConstants<float>::halfPi).translated(textArea.toFloat().getTopRight());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
            transform = transform.translated(textArea.toFloat().getTopLeft());
            break;
    }

    g.addTransform(transform);
    layout.draw(g, {0.0f, 0.0f, length, depth});
}

juce::Font LookAndFeel::getTabButtonFont(juce::TabBarButton& button, float height)
{
    const juce::Font font(height * 0.8f);
    return button.hasKeyboardFocus(false) ? font.boldened() : font;
}

void LookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                        const juce::String& columnName, int /*columnId*/, int width, int height,
                                        bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const juce::Colour highlight = header.findColour(juce::TableHeaderComponent::highlightColourId);
    if(isMouseDown)
    {
        g.fillAll(highlight);
    }
    else if(isMouseOver)
    {
        g.fillAll(highlight.withMultipliedAlpha(0.625f));
    }

    juce::Rectangle<int> area(4, 0, std::max(width - 8, 0), std::max(height, 0));

    constexpr int kSortedFlags =
        juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards;
    if((columnFlags & kSortedFlags) != 0)
    {
        const bool isForwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
        // Points up for ascending order, down for descending.
        juce::Path arrow;
        arrow.addTriangle(0.0f, 0.0f, 0.5f, isForwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        g.setColour(juce::Colour(kSortArrowColour));
        g.fillPath(arrow, arrow.getTransformToScaleToFit(area.removeFromRight(height / 2).reduced(2).toFloat(), true));
    }

    g.setColour(header.findColour(juce::TableHeaderComponent::textColourId));
    g.setFont(juce::Font(static_cast<float>(height) * 0.5f, juce::Font::bold));
    g.drawFittedText(columnName, area, m_tableHeaderJustification, 1);
}

} // namespace orle
