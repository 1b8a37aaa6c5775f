/*
 * Holds the looks shared by the active metric panels: the remove button's icon and the background
 * of a channel or counters area, both read from the theme on each call.
 */
#include "Panels/ActiveMetrics/MetricPanelLook.h"

#include "Theme/UITheme.h"

namespace orle
{
namespace
{

constexpr int kHeaderHeight = 28;
constexpr int kButtonColumnWidth = 28;

} // namespace

void SetUpDestroyButton(juce::DrawableButton& button, int edgeIndent)
{
    UITheme& theme = UITheme::GetInstance();
    button.setEdgeIndent(edgeIndent);
    button.setColour(juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    const juce::Drawable* normal = theme.GetColouredDrawable("destroy", theme.buttonIdleColor);
    // Only the normal image decides whether images are set; the hover image may be missing.
    const juce::Drawable* over = theme.GetColouredDrawable("destroy", theme.primaryColor);
    // A theme without the icon leaves the button blank rather than failing JUCE's check for a normal image.
    if(normal != nullptr)
    {
        button.setImages(normal, over);
    }
}

void PaintMetricArea(juce::Graphics& graphics, int width, int height)
{
    const UITheme& theme = UITheme::GetInstance();
    graphics.fillAll(juce::Colour(theme.layerColors[4]));
    graphics.setColour(juce::Colour(theme.layerColors[7]));
    graphics.fillRect(0, 0, width, kHeaderHeight);
    graphics.setColour(juce::Colour(theme.layerColors[4]));
    // At width 300 this line lands at x 272, the left edge of the button column. It is drawn after
    // the header strip, so it crosses it.
    graphics.fillRect(width - kButtonColumnWidth, 0, 1, height);
}

} // namespace orle
