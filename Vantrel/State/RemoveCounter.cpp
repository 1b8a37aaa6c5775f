#include "State/RemoveCounter.h"

#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"

#include <algorithm>
#include <cassert>

namespace orle
{

RemoveCounter::RemoveCounter(int32_t rowId, uint16_t counterId)
    : m_rowId(rowId)
    , m_counterId(counterId)
{
}

void RemoveCounter::Do(StateSnapshot& snapshot)
{
    // Decided on the shared list first, so that a removal that changes nothing copies nothing either.
    const Metric* row = snapshot.session->metrics->FindMetric(m_rowId);
    if(row == nullptr)
    {
        return;
    }
    const Metric::CounterIds* counters = row->GetCounterIds();
    const bool holdsCounter =
        counters != nullptr && std::find(counters->begin(), counters->end(), m_counterId) != counters->end();
    if(counters != nullptr && !holdsCounter && !counters->empty())
    {
        return;
    }

    SessionState* session = MakeWritable(snapshot.session);
    MetricsState* metrics = MakeWritable(session->metrics);
    Metric* writableRow = metrics->FindMetric(m_rowId);
    if(writableRow->RemoveCounter(m_counterId) && !writableRow->GetCounterIds()->empty())
    {
        return;
    }
    [[maybe_unused]] const bool removed = metrics->RemoveMetric(m_rowId);
    assert(removed && "the row was found above");
}

void RemoveCounter::Undo(StateSnapshot& /*snapshot*/)
{
    // Do records nothing to undo with; an undo history would have to skip this action.
}

} // namespace orle
