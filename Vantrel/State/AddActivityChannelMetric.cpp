/*
 * Adds an activity-channel row to a writable copy of the metric list, and removes it again by the
 * id it kept.
 */
#include "State/AddActivityChannelMetric.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"
#include "State/StateTheme.h"

#include <cassert>

namespace orle
{

AddActivityChannelMetric::AddActivityChannelMetric(uint16_t channelId, int32_t rowId)
    : m_channelId(channelId)
    , m_rowId(rowId)
{
}

void AddActivityChannelMetric::Do(StateSnapshot& snapshot)
{
    // Storing the id is what lets Undo find the row and lets a later Do reuse it.
    m_rowId = snapshot.TakeMetricId(m_rowId);
    SessionState* session = MakeWritable(snapshot.session);
    MetricsState* metrics = MakeWritable(session->metrics);
    metrics->rows.push_back(Metric::ForChannel(m_rowId, m_channelId, StateTheme::GetMinMetricHeight()));
}

void AddActivityChannelMetric::Undo(StateSnapshot& snapshot)
{
    // Checked on the published metrics first, so an Undo with nothing to remove copies neither the
    // session nor the list.
    if(snapshot.session->metrics->FindMetric(m_rowId) == nullptr)
    {
        return;
    }
    SessionState* session = MakeWritable(snapshot.session);
    [[maybe_unused]] const bool removed = MakeWritable(session->metrics)->RemoveMetric(m_rowId);
    assert(removed && "the row was found above");
}

} // namespace orle
