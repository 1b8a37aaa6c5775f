/*
 * Reads trace text by offset, either from memory or from a file, and keeps one copy of each
 * repeated text. Both readers copy a byte range into the caller's buffer and return the count, and
 * a count of 0 means the end. The file reader keeps no position and only sets an atomic flag when
 * a read fails, so several threads can read at once. TraceTextStore hands out views into a
 * node-based set, and its elements do not move when the set grows.
 */
#include "Data/Import/TraceText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orle
{

size_t TraceTextInMemory::Read(size_t offset, char* buffer, size_t bytes) const
{
    // This also keeps the subtraction below from wrapping.
    if(offset >= m_text.size())
    {
        return 0;
    }
    // For example, with size 10, offset 8 and bytes 4, the call copies 2 bytes and returns 2.
    const size_t count = std::min(bytes, m_text.size() - offset);
    memcpy(buffer, m_text.data() + offset, count);
    return count;
}

std::unique_ptr<TraceTextFile> TraceTextFile::Open(const File& path)
{
    const int descriptor = open(path.GetPath().c_str(), O_RDONLY | O_CLOEXEC);
    if(descriptor < 0)
    {
        return nullptr;
    }
    struct stat status
    {
    };
    // A folder or pipe has no st_size that could serve as the text's length.
    if(fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<TraceTextFile>(new TraceTextFile(descriptor, size_t(status.st_size)));
}

TraceTextFile::TraceTextFile(int descriptor, size_t size)
    : m_descriptor(descriptor)
    , m_size(size)
{
}

TraceTextFile::~TraceTextFile()
{
    close(m_descriptor);
}

// The loop is needed because pread may return fewer bytes than asked for. A read interrupted by a
// signal is retried. An error sets the flag and returns the bytes copied so far, and 0 (the file
// ended sooner than its size) also stops early.
size_t TraceTextFile::Read(size_t offset, char* buffer, size_t bytes) const
{
    size_t copied = 0;
    while(copied < bytes)
    {
        const ssize_t count = pread(m_descriptor, buffer + copied, bytes - copied, off_t(offset + copied));
        if(count < 0 && errno == EINTR)
        {
            continue;
        }
        if(count < 0)
        {
            m_failed.store(true, std::memory_order_relaxed);
            break;
        }
        if(count == 0)
        {
            break;
        }
        copied += size_t(count);
    }
    return copied;
}

std::string_view TraceTextStore::Keep(std::string_view text)
{
    // An empty text returns an empty view and adds no entry.
    if(text.empty())
    {
        return {};
    }
    // The transparent hash and std::equal_to<> let find take the view without building a
    // std::string, so only a text not yet kept allocates.
    auto found = m_texts.find(text);
    if(found == m_texts.end())
    {
        found = m_texts.emplace(text).first;
    }
    return *found;
}

} // namespace orle
