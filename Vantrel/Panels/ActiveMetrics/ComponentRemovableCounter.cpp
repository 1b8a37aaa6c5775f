/*
 * Shows one counter of a counters area as a row: the counter's name in its colour, a line along
 * the bottom, and another line beside a remove button at the right end. Clicking the button posts
 * a RemoveCounter for this metric and counter through the enclosing event sink. It then takes the
 * row out of its parent at once.
 */
#include "Panels/ActiveMetrics/ComponentRemovableCounter.h"

#include "Panels/ActiveMetrics/EnclosingSink.h"
#include "Panels/ActiveMetrics/MetricPanelLook.h"
#include "State/RemoveCounter.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <memory>

namespace orle
{
namespace
{

constexpr int kRemoveButtonEdgeIndent = 6;
constexpr int kRemoveButtonWidth = 23;
// The separator left of the remove button sits this far from the right edge.
constexpr int kSeparatorOffset = 24;
constexpr int kNameInset = 4;
constexpr float kNameFontHeight = 15.0f;

} // namespace

ComponentRemovableCounter::ComponentRemovableCounter(int32_t metricId, const CounterList::Entry& counter)
    : m_metricId(metricId)
    , m_counterId(counter.id)
{
    m_name.setText(juce::String(counter.name), juce::dontSendNotification);
    m_name.setColour(juce::Label::textColourId, juce::Colour(counter.colour));
    m_name.setJustificationType(juce::Justification::topLeft);
    m_name.setFont(m_name.getFont().withHeight(kNameFontHeight));
    SetUpDestroyButton(m_removeButton, kRemoveButtonEdgeIndent);
    m_removeButton.addListener(this);
    addAndMakeVisible(m_name);
    addAndMakeVisible(m_removeButton);
    setSize(0, kHeight);
}

ComponentRemovableCounter::~ComponentRemovableCounter()
{
    // The button is a member and still exists here, so it is detached to stop it calling back into
    // a row being destroyed.
    m_removeButton.removeListener(this);
}

void ComponentRemovableCounter::paint(juce::Graphics& graphics)
{
    const juce::Colour separator(UITheme::GetInstance().layerColors[6]);
    graphics.setColour(separator);
    const int width = getWidth();
    const int height = getHeight();
    if(width > 0)
    {
        graphics.fillRect(0, height - 1, width, 1);
    }
    if(height > 0)
    {
        // At width 200 this line is at x 176, one pixel left of the button, which starts at 177.
        graphics.fillRect(width - kSeparatorOffset, 0, 1, height);
    }
}

void ComponentRemovableCounter::resized()
{
    const int width = getWidth();
    // The last pixel row is kept for the bottom line, so a 23-pixel row gives its children 22.
    const int height = getHeight() >= 1 ? getHeight() - 1 : 0;
    const int side = std::min(width, kRemoveButtonWidth);
    m_removeButton.setBounds(width - side, 0, side, height);
    const int nameRight = width - side;
    // The name leaves an inset on both sides and the separator column: at width 200, nameRight is
    // 177 and the label spans 177 - 1 - 8 = 168 pixels from x 4.
    m_name.setBounds(kNameInset, kNameInset, std::max(0, nameRight - std::min(nameRight, 1) - 2 * kNameInset),
                     std::max(0, height - 2 * kNameInset));
}

void ComponentRemovableCounter::buttonClicked(juce::Button* button)
{
    if(button != &m_removeButton)
    {
        return;
    }
    // The action is posted before the row leaves its parent, because the sink is found by climbing
    // the parent chain. A removed row has no parent, so its action would be dropped.
    PostToEnclosingSink(*this, std::make_unique<RemoveCounter>(m_metricId, m_counterId));
    if(juce::Component* parent = getParentComponent())
    {
        parent->removeChildComponent(this);
    }
}

} // namespace orle
