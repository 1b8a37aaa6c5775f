/*
 * Builds and handles a counters panel: a header with a title and a close button, and below it a
 * stack of one removable row per counter the list names. Drops from a component named
 * kCountersSourceName carry counter ids separated by commas. Each id posts an AddCountersMetric
 * for this panel's metric, with a height that leaves room for one more row. The close button posts
 * RemoveMetric and then takes the panel out of its parent at once.
 */
#include "Panels/ActiveMetrics/ComponentCountersArea.h"

#include "Panels/ActiveMetrics/EnclosingSink.h"
#include "Panels/ActiveMetrics/MetricPanelLook.h"
#include "State/AddCountersMetric.h"
#include "State/RemoveMetric.h"
#include "Theme/UITheme.h"

#include <algorithm>

namespace orle
{
namespace
{

constexpr int kHeaderSize = 28;
constexpr int kCloseButtonEdgeIndent = 6;

[[nodiscard]] bool IsCountersSource(const juce::DragAndDropTarget::SourceDetails& details)
{
    // A weak reference: the list box may be gone by the time the drop arrives.
    const juce::Component* source = details.sourceComponent.get();
    return source != nullptr && source->getName() == ComponentCountersArea::kCountersSourceName;
}

} // namespace

ComponentCountersArea::ComponentCountersArea(const CounterList* counterList, int32_t metricId,
                                             const Metric::CounterIds& counterIds)
    : m_counterList(counterList)
    , m_metricId(metricId)
{
    m_title.setText(TRANS("Counters"), juce::dontSendNotification);
    m_title.setColour(juce::Label::textColourId, juce::Colour(UITheme::GetInstance().primaryColor));
    m_title.setFont(m_title.getFont().boldened());
    m_title.setJustificationType(juce::Justification::centred);
    SetUpDestroyButton(m_closeButton, kCloseButtonEdgeIndent);
    m_closeButton.addListener(this);

    // Duplicate ids get one row, and ids the list does not name get none, so there can be fewer
    // rows than ids; without a counter list there are no rows.
    for(const uint16_t counterId : counterIds)
    {
        if(m_counterList == nullptr || HasCounterRow(counterId))
        {
            continue;
        }
        const CounterList::Entry* entry = m_counterList->FindById(counterId);
        if(entry == nullptr)
        {
            continue;
        }
        m_counterRows.push_back(std::make_unique<ComponentRemovableCounter>(metricId, *entry));
        m_counterStack.addAndMakeVisible(m_counterRows.back().get());
    }

    addAndMakeVisible(m_title);
    addAndMakeVisible(m_closeButton);
    addAndMakeVisible(m_counterStack);
    setOpaque(true);
}

ComponentCountersArea::~ComponentCountersArea()
{
    m_closeButton.removeListener(this);
}

bool ComponentCountersArea::HasCounterRow(uint16_t counterId) const
{
    return std::any_of(m_counterRows.begin(), m_counterRows.end(),
                       [counterId](const std::unique_ptr<ComponentRemovableCounter>& row)
                       { return row->GetCounterId() == counterId; });
}

void ComponentCountersArea::paint(juce::Graphics& graphics)
{
    PaintMetricArea(graphics, getWidth(), getHeight());
}

void ComponentCountersArea::resized()
{
    const int width = getWidth();
    const int side = std::min(width, kHeaderSize);
    const int headerHeight = std::min(getHeight(), kHeaderSize);
    // Unlike the channel panel, the button fills the whole right square. Example: at 200 by 100,
    // the button is (172, 0, 28, 28) and the counter stack (0, 28, 200, 72).
    m_closeButton.setBounds(width - side, 0, side, headerHeight);
    m_title.setBounds(0, 0, width - side, headerHeight);
    m_counterStack.setBounds(0, kHeaderSize, width, getHeight() - kHeaderSize);
}

void ComponentCountersArea::buttonClicked(juce::Button* button)
{
    if(button != &m_closeButton)
    {
        return;
    }
    PostToEnclosingSink(*this, std::make_unique<RemoveMetric>(m_metricId));
    // The list's stack owns the area and deletes it on removal: nothing of this object may be touched afterwards.
    if(juce::Component* parent = getParentComponent())
    {
        parent->removeChildComponent(this);
    }
}

bool ComponentCountersArea::isInterestedInDragSource(const SourceDetails& dragSourceDetails)
{
    return IsCountersSource(dragSourceDetails);
}

void ComponentCountersArea::itemDropped(const SourceDetails& dragSourceDetails)
{
    if(!IsCountersSource(dragSourceDetails))
    {
        return;
    }
    // One height for every id in a drop: the base plus one row per counter already shown, so with
    // three rows it is kDropBaseHeight + 3 * ComponentRemovableCounter::kHeight.
    const int32_t height =
        kDropBaseHeight + ComponentRemovableCounter::kHeight * m_counterStack.getNumChildComponents();
    juce::StringArray pieces;
    pieces.addTokens(dragSourceDetails.description.toString(), ",", "");
    for(const juce::String& piece : pieces)
    {
        // Only the low 16 bits are kept, so a piece reading 65537 becomes id 1.
        const auto counterId = static_cast<uint16_t>(piece.getIntValue() & 0xFFFF);
        PostToEnclosingSink(*this, std::make_unique<AddCountersMetric>(counterId, height, m_metricId));
    }
}

} // namespace orle
