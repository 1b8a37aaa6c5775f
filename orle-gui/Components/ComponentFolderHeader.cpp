/*
 * Lays out a title label beside a square at the right end and rebuilds both chevron shapes for
 * that square on each resize. Paint strokes the chevron matching toggled, shifted into place. A
 * plain left click flips toggled, then calls onToggle; the hover colour depends on the repaints
 * that mouse activity triggers.
 */
#include "Components/ComponentFolderHeader.h"

namespace orle
{

namespace
{

constexpr float kChevronThickness = 4.0f;

// One open sub-path of two lines through the three points.
juce::Path MakeChevron(juce::Point<float> start, juce::Point<float> tip, juce::Point<float> end)
{
    juce::Path path;
    path.startNewSubPath(start);
    path.lineTo(tip);
    path.lineTo(end);
    return path;
}

} // namespace

ComponentFolderHeader::ComponentFolderHeader()
{
    m_title.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(m_title);
    setRepaintsOnMouseActivity(true);
}

void ComponentFolderHeader::SetTitle(const juce::String& text)
{
    m_title.setText(juce::translate(text), juce::dontSendNotification);
}

void ComponentFolderHeader::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour);
    g.setColour(isMouseOver(true) ? arrowHoverColour : arrowColour);
    const juce::Path& chevron = toggled ? m_chevronSet : m_chevronClear;
    // The chevrons are built at x = 0; translating by width - height moves them into the rightmost
    // square.
    const auto squareLeft = static_cast<float>(getWidth() - getHeight());
    g.strokePath(chevron,
                 juce::PathStrokeType(kChevronThickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                 juce::AffineTransform::translation(squareLeft, 0.0f));
}

void ComponentFolderHeader::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    m_title.setBounds(0, 0, width - height, height);

    const auto side = static_cast<float>(height);
    const float middle = side / 2.0f;
    const float halfWidth = 0.2f * side;
    const float halfHeight = 0.1f * side;
    // For height 20: middle 10, half-width 4, half-height 2, so the clear chevron runs (6,12),
    // (10,8), (14,12), an up arrow, and the set one runs (6,8), (10,12), (14,8).
    m_chevronClear = MakeChevron({middle - halfWidth, middle + halfHeight}, {middle, middle - halfHeight},
                                 {middle + halfWidth, middle + halfHeight});
    m_chevronSet = MakeChevron({middle - halfWidth, middle - halfHeight}, {middle, middle + halfHeight},
                               {middle + halfWidth, middle - halfHeight});
}

void ComponentFolderHeader::mouseUp(const juce::MouseEvent& event)
{
    // For a release JUCE reports the buttons that were down before it, so a right click shows here.
    if(event.mouseWasDraggedSinceMouseDown() || event.mods.isRightButtonDown())
    {
        return;
    }
    // toggled changes before onToggle runs, so both the callback and the next paint see the new
    // state.
    toggled = !toggled;
    if(onToggle)
    {
        onToggle(toggled);
    }
}

} // namespace orle
