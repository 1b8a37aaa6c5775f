#include "Instance/IdentifierSequence.h"

namespace orle
{

uint16_t IdentifierSequence::Acquire()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if(m_inUseCount >= kCapacity)
    {
        return kInvalid;
    }
    // A free identifier exists, so the scan ends within one round.
    for(;;)
    {
        const uint16_t candidate = m_next;
        m_next = candidate == kInvalid - 1 ? 0 : uint16_t(candidate + 1);
        if(!m_inUse.test(candidate))
        {
            m_inUse.set(candidate);
            ++m_inUseCount;
            return candidate;
        }
    }
}

void IdentifierSequence::Release(uint16_t id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The library may not stop its host over its own bookkeeping: a stray release is ignored.
    if(id == kInvalid || !m_inUse.test(id))
    {
        return;
    }
    m_inUse.reset(id);
    --m_inUseCount;
}

bool IdentifierSequence::IsInUse(uint16_t id) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_inUse.test(id);
}

uint32_t IdentifierSequence::GetInUseCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_inUseCount;
}

} // namespace orle
