/*
 * Keeps typed values as raw bytes in one growable buffer with a key-to-offset index. Copies take a
 * deep copy of the bytes and the index. Moves take over a heap buffer when there is one, and
 * otherwise copy the inline bytes. The source of a move is then reset to a fresh, empty store.
 * Every growth runs through GrowUsedSize, which zeroes the new bytes and reallocates by doubling.
 * Lookups translate the offsets in the index back into addresses in whichever buffer is current.
 */
#include "Core/TypeKeyedStore.h"

#include <algorithm>
#include <functional>

namespace orle
{

TypeKeyedStore::TypeKeyedStore()
    : m_index(kInitialIndexBuckets)
{
    m_index.max_load_factor(1.0f);
}

TypeKeyedStore::~TypeKeyedStore() = default;

TypeKeyedStore::TypeKeyedStore(const TypeKeyedStore& other)
    : m_index(other.m_index)
{
    // Growing from zero moves to the heap only when the source uses more than the 8192 inline
    // bytes.
    GrowUsedSize(other.m_usedSize);
    std::memcpy(m_data, other.m_data, other.m_usedSize);
}

TypeKeyedStore& TypeKeyedStore::operator=(const TypeKeyedStore& other)
{
    if(this != &other)
    {
        // Resetting the used size first lets GrowUsedSize keep this store's buffer when it is
        // large enough, so an existing heap buffer is reused instead of reallocated.
        m_usedSize = 0;
        GrowUsedSize(other.m_usedSize);
        std::memcpy(m_data, other.m_data, other.m_usedSize);
        m_index = other.m_index;
    }
    return *this;
}

TypeKeyedStore::TypeKeyedStore(TypeKeyedStore&& other) noexcept
    : m_index(std::move(other.m_index))
{
    if(other.m_heap != nullptr)
    {
        m_heap = std::move(other.m_heap);
        m_data = m_heap.get();
        m_capacity = other.m_capacity;
    }
    else
    {
        // A source without a heap uses at most 8192 bytes, so they fit this new store's inline
        // buffer.
        std::memcpy(m_data, other.m_data, other.m_usedSize);
    }
    m_usedSize = other.m_usedSize;
    other.ResetToEmpty();
}

TypeKeyedStore& TypeKeyedStore::operator=(TypeKeyedStore&& other) noexcept
{
    if(this == &other)
    {
        return *this;
    }
    if(other.m_heap != nullptr)
    {
        m_heap = std::move(other.m_heap);
        m_data = m_heap.get();
        m_capacity = other.m_capacity;
    }
    else
    {
        // Inline bytes cannot be taken over; they are copied into this store's own buffer, which is large enough
        // whether it is the inline one or a heap one.
        std::memcpy(m_data, other.m_data, other.m_usedSize);
    }
    m_usedSize = other.m_usedSize;
    m_index = std::move(other.m_index);
    other.ResetToEmpty();
    return *this;
}

void TypeKeyedStore::Clear()
{
    m_usedSize = 0;
    m_index.clear();
}

uint64_t TypeKeyedStore::GetValueSize(uint64_t offset) const
{
    if(offset >= m_usedSize)
    {
        return 0;
    }
    // Scans every offset listed for every key, for example offsets 0 and 16 with a used size of 24
    // give 16 for offset 0 and 8 for offset 16.
    uint64_t next = m_usedSize;
    for(const auto& [key, offsets] : m_index)
    {
        for(const uint64_t listed : offsets)
        {
            if(listed > offset && listed < next)
            {
                next = listed;
            }
        }
    }
    return next - offset;
}

int64_t TypeKeyedStore::GetInternalOffset(const std::byte* address) const
{
    // Pointers into different objects may only be ordered through std::less.
    const std::less<const std::byte*> before;
    if(before(address, m_data) || !before(address, m_data + m_usedSize))
    {
        return -1;
    }
    return int64_t(address - m_data);
}

int64_t TypeKeyedStore::FindOffset(uint64_t key) const
{
    const auto found = m_index.find(key);
    if(found == m_index.end() || found->second.empty())
    {
        return -1;
    }
    // Set lists an offset only for a key that has none yet, so the first offset is the value's.
    return int64_t(found->second.front());
}

void TypeKeyedStore::GrowUsedSize(uint64_t usedSize)
{
    if(usedSize <= m_usedSize)
    {
        return;
    }
    if(usedSize > m_capacity)
    {
        // Doubling keeps repeated appends cheap, so at a capacity of 8192 a growth to 8200 bytes
        // allocates 16384.
        const uint64_t capacity = std::max(usedSize, m_capacity * 2);
        std::unique_ptr<std::byte[]> heap(new std::byte[capacity]);
        std::memcpy(heap.get(), m_data, m_usedSize);
        m_heap = std::move(heap);
        m_data = m_heap.get();
        m_capacity = capacity;
    }
    // Zeroing the new range keeps the padding between values zero.
    std::memset(m_data + m_usedSize, 0, usedSize - m_usedSize);
    m_usedSize = usedSize;
}

void TypeKeyedStore::ResetToEmpty()
{
    m_heap.reset();
    m_data = m_inline;
    m_capacity = kInlineCapacity;
    m_usedSize = 0;
    m_index = std::unordered_map<uint64_t, std::vector<uint64_t>>(kInitialIndexBuckets);
    // The index is given the same bucket count and load factor as a newly constructed store.
    m_index.max_load_factor(1.0f);
}

} // namespace orle
