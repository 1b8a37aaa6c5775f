/*
 * Sub-allocates one shared staging buffer by advancing a counter of bytes handed out. The buffer
 * is created on first need through the transfer manager's buffer manager, and oversized requests
 * get buffers of their own.
 */
#include "Engine/StagingArena.h"

#include "Engine/BufferManager.h"
#include "Engine/TransferManager.h"

namespace orle
{

StagingArena::StagingArena(TransferManager& transfers)
    : m_transfers(&transfers)
{
}

StagingHandle StagingArena::Allocate(uint64_t size)
{
    if(size == 0)
    {
        return {};
    }
    if(size > kCapacity)
    {
        return m_transfers->GetBufferManager().CreateStagingBuffer(size);
    }
    // Also catches a handle left empty by an earlier failed creation, so the next call tries
    // again.
    if(!m_shared.IsValid() || m_shared.GetByteSize() == 0 || m_shared.GetAddress() == nullptr)
    {
        m_shared = m_transfers->GetBufferManager().CreateStagingBuffer(kCapacity + kSlack);
        if(!m_shared.IsValid() || m_shared.GetAddress() == nullptr)
        {
            return {};
        }
    }
    // Written as a subtraction so the sum cannot overflow. With 16777000 bytes handed out, a
    // 300-byte request sees only 216 bytes left and fails.
    if(size > kCapacity - m_handedOut)
    {
        m_exhausted = true;
        return {};
    }
    StagingHandle range = m_shared;
    range.SetRange(m_shared.GetByteOffset() + m_handedOut, size,
                   static_cast<uint8_t*>(m_shared.GetAddress()) + m_handedOut);
    m_handedOut += size;
    return range;
}

} // namespace orle
