#include "Vulkan/GpuMemoryBlock.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace orle
{

GpuMemoryBlock::GpuMemoryBlock(VkDeviceMemory memory, uint32_t memoryType, VkDeviceSize size, void* mappedData,
                               VkDeviceSize bufferImageGranularity)
    : m_memory(memory)
    , m_memoryType(memoryType)
    , m_size(size)
    , m_mappedData(mappedData)
    , m_granularity(bufferImageGranularity)
{
    assert(IsPowerOfTwo(bufferImageGranularity));
    m_unused.emplace(0, size);
}

std::map<VkDeviceSize, GpuMemoryBlock::UsedRange>::const_iterator
GpuMemoryBlock::FindUsedBefore(VkDeviceSize offset) const
{
    // Ranges leave no gaps, so the used range with the highest offset below this one ends exactly here.
    auto after = m_used.lower_bound(offset);
    return after == m_used.begin() ? m_used.end() : std::prev(after);
}

std::optional<VkDeviceSize> GpuMemoryBlock::Allocate(VkDeviceSize size, VkDeviceSize alignment, GpuResourceKind kind)
{
    assert(size > 0 && IsPowerOfTwo(alignment));
    for(auto it = m_unused.begin(); it != m_unused.end(); ++it)
    {
        if(it->second < size)
        {
            continue;
        }
        const VkDeviceSize rangeBegin = it->first;
        const VkDeviceSize rangeEnd = rangeBegin + it->second;
        VkDeviceSize offset = AlignUp(rangeBegin, alignment);
        VkDeviceSize usableEnd = rangeEnd;
        if(m_granularity > 1)
        {
            // A linear and an optimal resource on one granularity page may alias in the driver's page tables, so
            // the new range starts on a fresh page after a neighbour of the other kind, and ends before the page
            // of the next one. Neighbours of the same kind may share a page. Only the direct used neighbours need
            // looking at: those further away are of a kind that was already kept off their neighbours' pages.
            const auto before = FindUsedBefore(rangeBegin);
            if(before != m_used.end() && before->second.kind != kind &&
               AlignDown(rangeBegin - 1, m_granularity) == AlignDown(offset, m_granularity))
            {
                offset = AlignUp(offset, m_granularity);
            }
            const auto after = m_used.find(rangeEnd);
            if(after != m_used.end() && after->second.kind != kind)
            {
                usableEnd = AlignDown(rangeEnd, m_granularity);
            }
        }
        if(offset > usableEnd || usableEnd - offset < size)
        {
            continue;
        }

        // The padding before the new range stays unused, in the node that described the whole range; the rest
        // after it becomes an unused range of its own.
        const VkDeviceSize tailSize = rangeEnd - (offset + size);
        const auto next = std::next(it);
        if(offset > rangeBegin)
        {
            it->second = offset - rangeBegin;
            if(tailSize > 0)
            {
                m_unused.emplace_hint(next, offset + size, tailSize);
            }
        }
        else
        {
            auto node = m_unused.extract(it);
            if(tailSize > 0)
            {
                node.key() = offset + size;
                node.mapped() = tailSize;
                m_unused.insert(next, std::move(node));
            }
        }
        m_used.emplace(offset, UsedRange{size, kind});
        return offset;
    }
    return std::nullopt;
}

void GpuMemoryBlock::Free(VkDeviceSize offset)
{
    const auto used = m_used.find(offset);
    assert(used != m_used.end());
    if(used == m_used.end())
    {
        return;
    }
    const VkDeviceSize begin = offset;
    const VkDeviceSize end = offset + used->second.size;
    m_used.erase(used);

    const auto after = m_unused.lower_bound(begin);
    const auto before = after == m_unused.begin() ? m_unused.end() : std::prev(after);
    const bool mergeBefore = before != m_unused.end() && before->first + before->second == begin;
    const bool mergeAfter = after != m_unused.end() && after->first == end;
    if(mergeBefore)
    {
        before->second = (mergeAfter ? after->first + after->second : end) - before->first;
        if(mergeAfter)
        {
            m_unused.erase(after);
        }
    }
    else if(mergeAfter)
    {
        const auto hint = std::next(after);
        auto node = m_unused.extract(after);
        node.mapped() += node.key() - begin;
        node.key() = begin;
        m_unused.insert(hint, std::move(node));
    }
    else
    {
        m_unused.emplace_hint(after, begin, end - begin);
    }
}

} // namespace orle
