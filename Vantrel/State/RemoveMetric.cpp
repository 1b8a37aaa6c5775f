/*
 * Removes a metric row by id and keeps a copy so that Undo can append it back; Do and Undo pair
 * only through that one optional copy.
 */
#include "State/RemoveMetric.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

#include <cassert>
#include <utility>

namespace orle
{

RemoveMetric::RemoveMetric(int32_t rowId)
    : m_rowId(rowId)
{
}

void RemoveMetric::Do(StateSnapshot& snapshot)
{
    // The row is looked up on the shared list first, so that a missing id copies neither the
    // session nor its metrics.
    const Metric* row = snapshot.session->metrics->FindMetric(m_rowId);
    if(row == nullptr)
    {
        return;
    }
    m_removedRow = *row;
    SessionState* session = MakeWritable(snapshot.session);
    [[maybe_unused]] const bool removed = MakeWritable(session->metrics)->RemoveMetric(m_rowId);
    assert(removed && "the row was found above");
}

void RemoveMetric::Undo(StateSnapshot& snapshot)
{
    if(!m_removedRow)
    {
        return;
    }
    SessionState* session = MakeWritable(snapshot.session);
    MakeWritable(session->metrics)->rows.push_back(std::move(*m_removedRow));
    m_removedRow.reset();
}

} // namespace orle
