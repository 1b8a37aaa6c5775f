/*
 * Lays out and handles a channel panel: a bold, centred title across the left of a 28-pixel
 * header, and a 20-pixel close button centred in a square at its right. Clicking the button posts
 * RemoveMetric with the panel's metric id.
 */
#include "Panels/ActiveMetrics/ComponentChannelArea.h"

#include "Panels/ActiveMetrics/EnclosingSink.h"
#include "Panels/ActiveMetrics/MetricPanelLook.h"
#include "State/RemoveMetric.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <memory>

namespace orle
{
namespace
{

constexpr int kHeaderSize = 28;
constexpr int kCloseButtonSize = 20;
// JUCE's own default, spelled out because the counters area's buttons use another.
constexpr int kCloseButtonEdgeIndent = 3;

} // namespace

ComponentChannelArea::ComponentChannelArea(int32_t metricId, const juce::String& channelName)
    : m_metricId(metricId)
{
    m_title.setText(channelName, juce::dontSendNotification);
    m_title.setColour(juce::Label::textColourId, juce::Colour(UITheme::GetInstance().primaryColor));
    m_title.setFont(m_title.getFont().boldened());
    m_title.setJustificationType(juce::Justification::centred);
    SetUpDestroyButton(m_closeButton, kCloseButtonEdgeIndent);
    m_closeButton.addListener(this);
    addAndMakeVisible(m_title);
    addAndMakeVisible(m_closeButton);
    setOpaque(true);
}

ComponentChannelArea::~ComponentChannelArea()
{
    m_closeButton.removeListener(this);
}

void ComponentChannelArea::paint(juce::Graphics& graphics)
{
    PaintMetricArea(graphics, getWidth(), getHeight());
}

void ComponentChannelArea::resized()
{
    const int width = getWidth();
    // The right square is at most 28 pixels and never wider than the panel. Example: at 200 by 60,
    // side and header are 28, the button sits at (176, 4), 20 by 20, and the title is 172 wide.
    const int side = std::min(width, kHeaderSize);
    const int headerHeight = std::min(getHeight(), kHeaderSize);
    m_closeButton.setBounds(width - side + (side - kCloseButtonSize) / 2, (headerHeight - kCloseButtonSize) / 2,
                            kCloseButtonSize, kCloseButtonSize);
    m_title.setBounds(0, 0, width - side, headerHeight);
}

void ComponentChannelArea::buttonClicked(juce::Button* button)
{
    if(button == &m_closeButton)
    {
        PostToEnclosingSink(*this, std::make_unique<RemoveMetric>(m_metricId));
    }
}

} // namespace orle
