/*
 * Serves reads and seeks from one contiguous block through a position that Seek keeps at or below
 * the size, so the remaining-bytes test in Read never underflows.
 */
#include "Core/InputStreamMemory.h"

#include <cstring>
#include <utility>

namespace orle
{

// Members initialise in declaration order, so m_data and m_size come from the vector after it was
// moved into m_ownedBytes.
InputStreamMemory::InputStreamMemory(std::vector<uint8_t> bytes)
    : m_ownedBytes(std::move(bytes))
    , m_data(m_ownedBytes.data())
    , m_size(m_ownedBytes.size())
{
}

InputStreamMemory::InputStreamMemory(const void* data, size_t size)
    : m_data(static_cast<const uint8_t*>(data))
    , m_size(size)
{
}

size_t InputStreamMemory::Read(void* destination, size_t count)
{
    if(count == 0)
    {
        return 0;
    }
    // Compared as what is left, so that a huge count cannot wrap the sum around.
    if(count > m_size - m_position)
    {
        std::memset(destination, 0, count);
        return 0;
    }
    std::memcpy(destination, m_data + m_position, count);
    m_position += count;
    return count;
}

bool InputStreamMemory::Seek(uint64_t position)
{
    if(position > m_size)
    {
        return false;
    }
    m_position = position;
    return true;
}

} // namespace orle
