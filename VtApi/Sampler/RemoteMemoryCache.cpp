/*
 * Serves the stack walker's reads of another process from three places, tried in order: the
 * captured stack window, a set of page-sized slots, and a direct read from the process.
 * CaptureStackWindow fills a window while the thread is stopped. UseStackWindow then makes that
 * window the one Read looks at first, and drops the pages cached during the previous walk. Every
 * access to the remote memory goes through ReadFromProcess, which splits a request into ranges
 * that each end at a page boundary.
 */
#include "Sampler/RemoteMemoryCache.h"

#include <sys/uio.h>

#include <algorithm>
#include <cstring>

namespace orle
{

RemoteMemoryCache::RemoteMemoryCache(uint64_t pid)
    : m_pid(pid)
    , m_slots(std::make_unique<std::array<PageSlot, kPageSlots>>())
{
}

void RemoteMemoryCache::CaptureStackWindow(uint64_t stackPointer, StackWindow& window) const
{
    // The buffer is allocated on the first capture only; later captures into the same window reuse
    // it.
    if(window.data == nullptr)
    {
        window.data = std::make_unique<std::array<uint8_t, kWindowSize>>();
    }
    window.base = stackPointer;
    // valid is the number of bytes actually read, which can be less than kWindowSize where the
    // stack's mapping ends; Read treats it as the window's length.
    window.valid = ReadFromProcess(m_pid, stackPointer, window.data->data(), kWindowSize);
}

void RemoteMemoryCache::UseStackWindow(const StackWindow& window)
{
    m_window = &window;
    for(PageSlot& slot : *m_slots)
    {
        slot.valid = 0;
    }
}

size_t RemoteMemoryCache::Read(uint64_t address, void* buffer, size_t size)
{
    // The bound is written with subtractions so that address + size can never overflow. With base
    // 0x1000 and valid 100, a read at 0x1010 has offset 16 and is served only if size is at most
    // 84.
    if(m_window != nullptr && m_window->data != nullptr && address >= m_window->base &&
       address - m_window->base <= m_window->valid && size <= m_window->valid - (address - m_window->base))
    {
        std::memcpy(buffer, m_window->data->data() + (address - m_window->base), size);
        return size;
    }
    // With 4096-byte pages, address 0x12345 gives page 0x12000 and offset 0x345.
    const uint64_t page = address & ~static_cast<uint64_t>(kPageSize - 1);
    const size_t offset = static_cast<size_t>(address - page);
    // A read that crosses a page boundary skips the slots. For example, offset 4092 with size 8
    // ends at 4100.
    if(offset + size > kPageSize)
    {
        return ReadFromProcess(m_pid, address, buffer, size);
    }
    for(PageSlot& slot : *m_slots)
    {
        // A slot matches only if its earlier read covered the requested bytes; a page that was
        // only partly read falls through and is loaded again into the next slot.
        if(slot.base == page && slot.valid >= offset + size)
        {
            std::memcpy(buffer, slot.data.data() + offset, size);
            return size;
        }
    }
    // Slots are replaced round-robin, whatever they hold.
    PageSlot& slot = (*m_slots)[m_nextSlot];
    m_nextSlot = (m_nextSlot + 1) % kPageSlots;
    slot.base = page;
    slot.valid = ReadFromProcess(m_pid, page, slot.data.data(), kPageSize);
    // If the page read came up short, the direct read returns what it can, which may be fewer than
    // size bytes.
    if(slot.valid < offset + size)
    {
        return ReadFromProcess(m_pid, address, buffer, size);
    }
    std::memcpy(buffer, slot.data.data() + offset, size);
    return size;
}

bool RemoteMemoryCache::ReadWord(uint64_t address, uint64_t& value)
{
    // True only when all eight bytes were read.
    return Read(address, &value, sizeof(value)) == sizeof(value);
}

size_t RemoteMemoryCache::ReadFromProcess(uint64_t pid, uint64_t address, void* buffer, size_t size)
{
    // The kernel stops at the first remote range it cannot read, so cutting the range at page boundaries makes a
    // read that runs off the end of a mapping return everything up to it.
    constexpr size_t kMaxRanges = RemoteMemoryCache::kWindowSize / RemoteMemoryCache::kPageSize + 1;
    // Each pass builds at most kMaxRanges ranges, which is 9: 32768 / 4096 + 1. An unaligned 32
    // KiB window spans up to nine pages, so one call covers it. For example, 0x1F00 with size
    // 0x300 becomes a range of 0x100 bytes up to 0x2000 and then one of 0x200 bytes.
    size_t total = 0;
    while(total < size)
    {
        iovec local{};
        iovec remote[kMaxRanges];
        size_t rangeCount = 0;
        uint64_t cursor = address + total;
        size_t batch = 0;
        while(rangeCount < kMaxRanges && total + batch < size)
        {
            const size_t toPageEnd = kPageSize - static_cast<size_t>(cursor & (kPageSize - 1));
            const size_t length = std::min(toPageEnd, size - total - batch);
            remote[rangeCount].iov_base = reinterpret_cast<void*>(cursor);
            remote[rangeCount].iov_len = length;
            ++rangeCount;
            cursor += length;
            batch += length;
        }
        local.iov_base = static_cast<uint8_t*>(buffer) + total;
        local.iov_len = batch;
        const ssize_t read = process_vm_readv(static_cast<pid_t>(pid), &local, 1, remote, rangeCount, 0);
        // An error or a zero-byte read ends the read with what has been gathered so far.
        if(read <= 0)
        {
            break;
        }
        total += static_cast<size_t>(read);
        // A short count means a range could not be read, so the memory after it is not tried.
        if(static_cast<size_t>(read) < batch)
        {
            break;
        }
    }
    return total;
}

} // namespace orle
