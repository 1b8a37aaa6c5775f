/*
 * Adds a counter to a counters row of the metric list, or appends a new row for it, and records
 * the change so it can be undone. Apply refuses only when the target row exists and either is not
 * a counters row or already holds the counter. Otherwise Do assigns the row id if needed, then
 * appends a row or extends the existing one. Undo reverses only what the last Do recorded.
 */
#include "State/AddCountersMetric.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace orle
{

AddCountersMetric::AddCountersMetric(uint16_t counterId, int32_t height, int32_t targetRowId)
    : m_counterId(counterId)
    , m_height(height)
    , m_targetRowId(targetRowId)
{
}

bool AddCountersMetric::Apply(StateSnapshot& snapshot)
{
    if(m_targetRowId != 0)
    {
        const Metric* row = snapshot.session->metrics->FindMetric(m_targetRowId);
        // A target id with no row behind it is not refused: Do appends a new row that carries that
        // id.
        if(row != nullptr)
        {
            const Metric::CounterIds* counters = row->GetCounterIds();
            if(counters == nullptr || std::find(counters->begin(), counters->end(), m_counterId) != counters->end())
            {
                return false;
            }
        }
    }
    Do(snapshot);
    return true;
}

void AddCountersMetric::Do(StateSnapshot& snapshot)
{
    m_targetRowId = snapshot.TakeMetricId(m_targetRowId);
    SessionState* session = MakeWritable(snapshot.session);
    MetricsState* metrics = MakeWritable(session->metrics);
    const int32_t minHeight = StateTheme::GetMinMetricHeight();

    Metric* row = metrics->FindMetric(m_targetRowId);
    if(row == nullptr)
    {
        // A new row is never shorter than the theme's minimum height.
        metrics->rows.push_back(Metric::ForCounters(m_targetRowId, m_counterId, std::max(minHeight, m_height)));
        m_change = Change{true, false, 0};
        return;
    }
    // The old height is read before it grows, and AddCounter's answer is kept so that Undo removes
    // only a counter this action appended.
    m_change = Change{false, row->AddCounter(m_counterId), row->height};
    // Only grows the row: a 30-pixel row with a requested 50 and a minimum of 20 becomes 50, while
    // a request of 0 leaves it at 30.
    row->height = std::max({row->height, m_height, minHeight});
}

void AddCountersMetric::Undo(StateSnapshot& snapshot)
{
    // Clearing the record makes a second Undo without a Do between them do nothing.
    const std::optional<Change> change = std::exchange(m_change, std::nullopt);
    if(!change || snapshot.session->metrics->FindMetric(m_targetRowId) == nullptr)
    {
        return;
    }
    SessionState* session = MakeWritable(snapshot.session);
    MetricsState* metrics = MakeWritable(session->metrics);
    if(change->createdRow)
    {
        [[maybe_unused]] const bool removed = metrics->RemoveMetric(m_targetRowId);
        assert(removed && "the row was found above");
        return;
    }

    Metric* row = metrics->FindMetric(m_targetRowId);
    row->height = change->previousHeight;
    // The counter goes only if this action put it there. Should the counters that were there before have been
    // removed since, the row is left empty and goes too, as a removal of its last counter would have taken it.
    const bool removedCounter = change->appendedCounter && row->RemoveCounter(m_counterId);
    if(removedCounter && row->GetCounterIds()->empty())
    {
        [[maybe_unused]] const bool removed = metrics->RemoveMetric(m_targetRowId);
        assert(removed && "the row was found above");
        return;
    }
    // Restoring the old height can shorten the list, so the scroll offset is brought back into
    // range.
    metrics->scroll = metrics->ClampScroll(metrics->scroll);
}

} // namespace orle
