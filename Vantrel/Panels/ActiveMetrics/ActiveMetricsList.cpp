/*
 * Keeps the stack of metric panels in step with each session snapshot and reports scrolling by the
 * user. For a new metric state, SetState either only moves the viewport to the state's scroll
 * offset, or calls Rebuild. Rebuild makes one channel or counters panel per row and remembers the
 * ids the lists could not name, so a later snapshot can detect that they appeared. Every scroll
 * made by code happens while this object is not listening to the viewport, so only user scrolling
 * reaches VisibleAreaChanged, which posts the new offset.
 */
#include "Panels/ActiveMetrics/ActiveMetricsList.h"

#include "Panels/ActiveMetrics/ComponentChannelArea.h"
#include "Panels/ActiveMetrics/ComponentCountersArea.h"
#include "Panels/ActiveMetrics/EnclosingSink.h"
#include "State/PanTimeline.h"
#include "State/TimelineState.h"
#include "Theme/UITheme.h"

#include <algorithm>
#include <cassert>

namespace orle
{

ActiveMetricsList::ActiveMetricsList(const CounterList* counterList, const ActivityChannelList* channelList)
    : m_counterList(counterList)
    , m_channelList(channelList)
    , m_viewport(juce::Colour(UITheme::GetInstance().secondaryColor))
{
    m_viewport.viewport.AddListener(this);
    addAndMakeVisible(m_viewport);
    setOpaque(true);
}

ActiveMetricsList::~ActiveMetricsList()
{
    // The panels die with the viewport after this body; the visible-area changes that causes must not post.
    m_viewport.viewport.RemoveListener(this);
}

void ActiveMetricsList::SetState(const StateSnapshot& snapshot)
{
    const TimelineState* timeline = snapshot.timeline.get();
    // Read before the session check, so later scroll posts carry the latest snapshot's end time
    // even when the session is unchanged.
    m_pausedEndTime = timeline != nullptr && timeline->paused ? timeline->endTime : 0;

    // Sessions are compared by pointer: the same shared state, or none, changes nothing more.
    if(snapshot.session == nullptr || snapshot.session == m_session)
    {
        return;
    }
    const std::shared_ptr<const MetricsState> previous = m_session->metrics;
    m_session = snapshot.session;
    const std::shared_ptr<const MetricsState> metrics = m_session->metrics;
    assert(metrics != nullptr && "a session state always holds a metric state");
    if(metrics == previous)
    {
        return;
    }

    // Taken before either path, so both the scroll-only path and Rebuild scroll to the new state's
    // offset.
    m_lastScrollOffset = metrics->scroll;
    // A null previous, when the old session held no metric state, forces a rebuild; otherwise the
    // rows are compared by value.
    if(previous != nullptr && metrics->rows == previous->rows && !SkippedEntriesAppeared())
    {
        // A scroll step, or a change of the timeline's size: the panels stay, only the viewport follows.
        m_viewport.viewport.RemoveListener(this);
        ScrollToLastOffset();
        m_viewport.viewport.AddListener(this);
        return;
    }
    Rebuild(metrics->rows);
}

void ActiveMetricsList::Clear()
{
    m_viewport.viewport.RemoveListener(this);
    // The fresh session differs by pointer from any later snapshot's session, so the next SetState
    // gets past its first check.
    m_session = std::make_shared<SessionState>();
    m_viewport.stack.removeAllChildren();
    m_skippedChannelIds.clear();
    m_skippedCounterIds.clear();
    m_lastScrollOffset = 0;
    ScrollToLastOffset();
    m_viewport.viewport.AddListener(this);
}

void ActiveMetricsList::Rebuild(const std::vector<Metric>& rows)
{
    m_viewport.viewport.RemoveListener(this);
    // The stack owns the panels and deletes each as it leaves.
    m_viewport.stack.removeAllChildren();
    m_skippedChannelIds.clear();
    m_skippedCounterIds.clear();

    for(const Metric& row : rows)
    {
        std::unique_ptr<juce::Component> panel;
        // A row is a channel row, a counters row or neither; rows of neither kind get no panel.
        if(const uint16_t* channelId = row.GetChannelId())
        {
            const ActivityChannelList::Entry* channel =
                m_channelList != nullptr ? m_channelList->FindById(*channelId) : nullptr;
            if(channel == nullptr)
            {
                // Not known yet: the rows below move up until the channel list names it.
                m_skippedChannelIds.push_back(*channelId);
                continue;
            }
            panel = std::make_unique<ComponentChannelArea>(row.id, juce::String(channel->name));
        }
        else if(const Metric::CounterIds* counterIds = row.GetCounterIds())
        {
            for(const uint16_t counterId : *counterIds)
            {
                // Unnamed counters are only remembered: the panel is still built, and it leaves
                // them out.
                if(m_counterList == nullptr || m_counterList->FindById(counterId) == nullptr)
                {
                    m_skippedCounterIds.push_back(counterId);
                }
            }
            panel = std::make_unique<ComponentCountersArea>(m_counterList, row.id, *counterIds);
        }
        else
        {
            continue;
        }
        panel->setSize(getWidth(), row.height);
        m_viewport.stack.AddComponent(std::move(panel));
    }

    ScrollToLastOffset();
    m_viewport.viewport.AddListener(this);
}

void ActiveMetricsList::ScrollToLastOffset()
{
    m_viewport.viewport.setViewPosition(0, m_lastScrollOffset);
}

bool ActiveMetricsList::SkippedEntriesAppeared() const
{
    const auto channelAppeared = [this](uint16_t id)
    {
        return m_channelList != nullptr && m_channelList->FindById(id) != nullptr;
    };
    const auto counterAppeared = [this](uint16_t id)
    {
        return m_counterList != nullptr && m_counterList->FindById(id) != nullptr;
    };
    // Checked only when the rows are unchanged. Any skipped id that has since appeared forces a
    // full rebuild, so that it gets its panel or row.
    return std::any_of(m_skippedChannelIds.begin(), m_skippedChannelIds.end(), channelAppeared) ||
           std::any_of(m_skippedCounterIds.begin(), m_skippedCounterIds.end(), counterAppeared);
}

void ActiveMetricsList::paint(juce::Graphics& graphics)
{
    graphics.fillAll(juce::Colour(UITheme::GetInstance().layerColors[2]));
}

void ActiveMetricsList::resized()
{
    m_viewport.setBounds(getLocalBounds());
}

void ActiveMetricsList::VisibleAreaChanged(ViewportWithAutoSize& /*viewport*/, juce::Rectangle<int> newVisibleArea)
{
    // A change that leaves the top edge at the last offset, such as a resize or a horizontal move,
    // posts nothing.
    if(newVisibleArea.getY() == m_lastScrollOffset)
    {
        return;
    }
    m_lastScrollOffset = newVisibleArea.getY();
    // Example: paused at end time 5000 and scrolled to y 120, this posts PanTimeline(5000, 120);
    // while following live data, it posts PanTimeline(0, 120).
    PostToEnclosingSink(*this, std::make_unique<PanTimeline>(m_pausedEndTime, m_lastScrollOffset));
}

} // namespace orle
