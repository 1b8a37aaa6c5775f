/*
 * Stores a name in one of three places, chosen by its length and by whether a block is lent: the
 * object's inline array, a lent block, or a heap array. Assign makes the choice, while ReleaseHeap
 * and TakeBlock undo it so that a channel can recover its block.
 */
#include "Instance/ActivityName.h"

#include <cstring>

namespace orle
{

ActivityName::ActivityName(const ActivityName& other)
    : m_data(m_inline)
{
    Assign(other.View());
}

ActivityName& ActivityName::operator=(const ActivityName& other)
{
    if(this != &other)
    {
        // A lent block stays lent: the copy goes into it when it fits.
        Assign(other.View(), m_storage == Storage::Block ? m_data : nullptr);
    }
    return *this;
}

ActivityName& ActivityName::operator=(std::string_view text)
{
    Assign(text, m_storage == Storage::Block ? m_data : nullptr);
    return *this;
}

void ActivityName::Assign(std::string_view text, char* block)
{
    ReleaseHeap();
    m_size = 0;
    // With a block, 20 bytes go into the block. Without one, 19 bytes stay inline and 20 go to the
    // heap. With a block, 2000 bytes go to the heap.
    if(block != nullptr && text.size() <= kBlockBytes)
    {
        m_data = block;
        m_storage = Storage::Block;
    }
    else if(text.size() <= kInlineBytes)
    {
        m_data = m_inline;
        m_storage = Storage::Inline;
    }
    else
    {
        // Empty and inline until the copy exists, should the allocation fail.
        m_data = m_inline;
        m_storage = Storage::Inline;
        m_data = new char[text.size()];
        m_storage = Storage::Heap;
    }
    if(!text.empty())
    {
        std::memcpy(m_data, text.data(), text.size());
    }
    // The size is set last, so a failed allocation leaves the name empty.
    m_size = uint32_t(text.size());
}

char* ActivityName::TakeBlock()
{
    char* block = m_storage == Storage::Block ? m_data : nullptr;
    ReleaseHeap();
    m_data = m_inline;
    m_storage = Storage::Inline;
    m_size = 0;
    return block;
}

void ActivityName::ReleaseHeap()
{
    if(m_storage == Storage::Heap)
    {
        delete[] m_data;
        m_data = m_inline;
        m_storage = Storage::Inline;
        m_size = 0;
    }
}

} // namespace orle
