#include "Core/ReservedArray.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace orle
{

namespace
{

// Memory is committed at least this much at a time, and at most a quarter of what is committed already ahead of
// it (so that a small array stays small and a large one needs few calls).
constexpr size_t kMinimumCommitStep = size_t(4) << 20;
constexpr size_t kMaximumCommitStep = size_t(64) << 20;

size_t GetPageSize()
{
    static const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    return pageSize;
}

size_t RoundToPages(size_t bytes)
{
    const size_t pageSize = GetPageSize();
    return (bytes + pageSize - 1) / pageSize * pageSize;
}

} // namespace

ReservedMemory::~ReservedMemory()
{
    Release();
}

ReservedMemory::ReservedMemory(ReservedMemory&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_reservedBytes(std::exchange(other.m_reservedBytes, 0))
    , m_committedBytes(std::exchange(other.m_committedBytes, 0))
{
}

ReservedMemory& ReservedMemory::operator=(ReservedMemory&& other) noexcept
{
    if(this != &other)
    {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_reservedBytes = std::exchange(other.m_reservedBytes, 0);
        m_committedBytes = std::exchange(other.m_committedBytes, 0);
    }
    return *this;
}

bool ReservedMemory::Reserve(size_t bytes)
{
    Release();
    const size_t reservedBytes = RoundToPages(std::max<size_t>(bytes, 1));
    if(reservedBytes < bytes)
    {
        return false;
    }
    // Inaccessible address space counts against no memory limit until it is committed.
    void* data = mmap(nullptr, reservedBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if(data == MAP_FAILED)
    {
        return false;
    }
    m_data = static_cast<std::byte*>(data);
    m_reservedBytes = reservedBytes;
    return true;
}

bool ReservedMemory::Commit(size_t bytes, bool populate)
{
    if(bytes <= m_committedBytes)
    {
        return true;
    }
    if(bytes > m_reservedBytes)
    {
        return false;
    }
    const size_t step = std::clamp(m_committedBytes / 4, kMinimumCommitStep, kMaximumCommitStep);
    const size_t target = std::min(m_reservedBytes, RoundToPages(std::max(bytes, m_committedBytes + step)));
    std::byte* begin = m_data + m_committedBytes;
    const size_t length = target - m_committedBytes;
    if(mprotect(begin, length, PROT_READ | PROT_WRITE) != 0)
    {
        return false;
    }
    // Hints: without them (older kernels, huge pages switched off) the pages fault in as they are written.
    (void)madvise(begin, length, MADV_HUGEPAGE);
    if(populate)
    {
        (void)madvise(begin, length, MADV_POPULATE_WRITE);
    }
    m_committedBytes = target;
    return true;
}

void ReservedMemory::Populate(size_t offset, size_t bytes) const
{
    const size_t pageSize = GetPageSize();
    const size_t begin = offset / pageSize * pageSize;
    const size_t end = std::min(m_committedBytes, RoundToPages(offset + bytes));
    if(end > begin)
    {
        (void)madvise(m_data + begin, end - begin, MADV_POPULATE_WRITE);
    }
}

void ReservedMemory::Decommit(size_t bytes)
{
    const size_t keep = RoundToPages(bytes);
    if(keep >= m_committedBytes)
    {
        return;
    }
    std::byte* begin = m_data + keep;
    const size_t length = m_committedBytes - keep;
    (void)madvise(begin, length, MADV_DONTNEED);
    (void)mprotect(begin, length, PROT_NONE);
    m_committedBytes = keep;
}

void ReservedMemory::Release()
{
    if(m_data != nullptr)
    {
        munmap(m_data, m_reservedBytes);
    }
    m_data = nullptr;
    m_reservedBytes = 0;
    m_committedBytes = 0;
}

} // namespace orle
