/*
 * Wraps a C FILE opened by Open as an output stream. Writes, flushes and seeks go to the C stream,
 * and m_failed stays set after any failed write or flush, so that Close can report whether the
 * whole file was written.
 */
#include "Core/OutputStreamFile.h"

#include "Core/File.h"

#include <cstdint>
#include <utility>

namespace orle
{

OutputStreamFile::OutputStreamFile(std::unique_ptr<std::FILE, Closer> file)
    : m_file(std::move(file))
{
}

OutputStreamFile::~OutputStreamFile() = default;

std::unique_ptr<OutputStreamFile> OutputStreamFile::Open(const File& path)
{
    // Not checked here: a folder that could not be created makes the open below fail, and Create has logged why.
    static_cast<void>(path.GetDirectory().Create());
    // "e" opens with O_CLOEXEC (a glibc extension of fopen's mode).
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.MakeAbsolute().GetPath().c_str(), "wbe"));
    if(file == nullptr)
    {
        return nullptr;
    }
    // Uses new rather than make_unique because the constructor is private.
    return std::unique_ptr<OutputStreamFile>(new OutputStreamFile(std::move(file)));
}

size_t OutputStreamFile::Write(const void* data, size_t count)
{
    if(m_file == nullptr || count == 0)
    {
        return 0;
    }
    // Clearing the error flag first makes ferror report only this write, so an earlier failure
    // does not fail later writes.
    std::clearerr(m_file.get());
    const size_t written = std::fwrite(data, 1, count, m_file.get());
    if(written != count || std::ferror(m_file.get()) != 0)
    {
        m_failed = true;
        return 0;
    }
    return count;
}

void OutputStreamFile::Flush()
{
    if(m_file != nullptr && std::fflush(m_file.get()) != 0)
    {
        m_failed = true;
    }
}

bool OutputStreamFile::Seek(uint64_t position)
{
    // Positions above INT64_MAX are refused before the conversion to off_t.
    if(m_file == nullptr || position > uint64_t(INT64_MAX))
    {
        return false;
    }
    return fseeko(m_file.get(), off_t(position), SEEK_SET) == 0;
}

uint64_t OutputStreamFile::Tell() const
{
    if(m_file == nullptr)
    {
        return UINT64_MAX;
    }
    const off_t position = ftello(m_file.get());
    return position < 0 ? UINT64_MAX : uint64_t(position);
}

bool OutputStreamFile::Close()
{
    if(m_file == nullptr)
    {
        // Already closed: returns the earlier result again.
        return !m_failed;
    }
    const bool flushed = std::fflush(m_file.get()) == 0;
    // release hands the FILE to fclose, so the Closer does not close it a second time.
    const bool closed = std::fclose(m_file.release()) == 0;
    m_failed = m_failed || !flushed || !closed;
    return !m_failed;
}

} // namespace orle
