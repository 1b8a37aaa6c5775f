#include "Core/OutputStreamMemory.h"

#include <cstring>
#include <utility>

namespace orle
{

size_t OutputStreamMemory::Write(const void* data, size_t count)
{
    if(count == 0)
    {
        return 0;
    }
    const uint64_t end = m_position + count;
    if(end > m_bytes.size())
    {
        m_bytes.resize(size_t(end));
    }
    std::memcpy(m_bytes.data() + m_position, data, count);
    m_position = end;
    return count;
}

bool OutputStreamMemory::Seek(uint64_t position)
{
    if(position > m_bytes.size())
    {
        // A position no vector can reach is refused here rather than by an exception from resize.
        if(position > m_bytes.max_size())
        {
            return false;
        }
        m_bytes.resize(size_t(position));
    }
    m_position = position;
    return true;
}

std::vector<uint8_t> OutputStreamMemory::TakeBytes()
{
    std::vector<uint8_t> bytes = std::move(m_bytes);
    m_bytes.clear();
    m_position = 0;
    return bytes;
}

} // namespace orle
