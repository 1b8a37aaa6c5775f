/*
 * Sets up the window-length button's label and optional icon, places them, and paints its
 * background. On a click it lists the presets in a popup, through the menu runner when one is set,
 * and posts the chosen span as a ZoomTimeline to the enclosing sink. The shown text changes only
 * through SetText.
 */
#include "Panels/Toolbar/ComponentZoomSelector.h"

#include "Panels/Toolbar/PostToEnclosingSink.h"
#include "State/ZoomTimeline.h"
#include "Theme/UITheme.h"

#include <algorithm>

namespace orle
{

ComponentZoomSelector::ComponentZoomSelector()
    : juce::Button({})
{
    UITheme& theme = UITheme::GetInstance();
    m_label.setColour(juce::Label::textColourId, juce::Colour(theme.primaryColor));
    m_label.setJustificationType(juce::Justification::centredRight);
    // The label lets clicks through so that they reach the button underneath.
    m_label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(m_label);
    if(const juce::Drawable* icon = theme.GetColouredDrawable("zoom", theme.primaryColor))
    {
        // The component gets its own drawable, which resized then transforms without touching the
        // theme's.
        m_icon = icon->createCopy();
        m_icon->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*m_icon);
    }
    // Opaque is right because paintButton fills the whole area.
    setOpaque(true);
}

juce::String ComponentZoomSelector::FindSpanName(int64_t span)
{
    for(const Preset& preset : kPresets)
    {
        if(preset.span == span)
        {
            return preset.name;
        }
    }
    return TRANS("Custom");
}

void ComponentZoomSelector::SetText(const juce::String& shownText)
{
    m_label.setText(shownText, juce::dontSendNotification);
}

juce::String ComponentZoomSelector::GetText() const
{
    return m_label.getText();
}

void ComponentZoomSelector::SetMenuRunner(MenuRunner runner)
{
    m_menuRunner = std::move(runner);
}

void ComponentZoomSelector::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const int side = std::min(width, height);
    // The icon sits in the square at the right end, the text to its left.
    const juce::Rectangle<int> iconArea(width - side + 4, 4, std::max(0, side - 8), std::max(0, height - 8));
    if(m_icon != nullptr && iconArea.getWidth() > 0 && iconArea.getHeight() > 0)
    {
        m_icon->setTransformToFit(iconArea.toFloat(), juce::RectanglePlacement::centred);
    }
    // With a 120 by 32 button, side is 32: the icon fits 92,4 at 24 by 24, and the label gets 4,4
    // at 80 by 24.
    m_label.setBounds(4, 4, std::max(0, width - side - 8), std::max(0, height - 8));
}

void ComponentZoomSelector::clicked()
{
    juce::PopupMenu menu;
    for(size_t i = 0; i < kPresets.size(); ++i)
    {
        // Ids start at 1 because 0 means the menu was dismissed.
        menu.addItem(int(i) + 1, kPresets[i].name);
    }
    const int result =
        m_menuRunner ? m_menuRunner(menu, *this) : menu.showMenu(juce::PopupMenu::Options().withTargetComponent(this));
    // Rejects a dismissal (0) and any id a runner returns outside 1 to kPresets.size().
    if(result < 1 || result > int(kPresets.size()))
    {
        return;
    }
    PostToEnclosingSink(*this, std::make_unique<ZoomTimeline>(ZoomTimeline::Amount{kPresets[size_t(result) - 1].span}));
}

void ComponentZoomSelector::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                        bool shouldDrawButtonAsDown)
{
    juce::Colour colour(UITheme::GetInstance().layerColors[6]);
    if(shouldDrawButtonAsDown)
    {
        // Pressed contrasts more strongly than hovered, so the two states look different.
        colour = colour.contrasting(0.2f);
    }
    else if(shouldDrawButtonAsHighlighted)
    {
        colour = colour.contrasting(0.05f);
    }
    g.fillAll(colour);
}

} // namespace orle
