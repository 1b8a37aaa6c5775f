#include "Core/InputStreamFile.h"

#include "Core/File.h"

#include <cstdint>
#include <sys/stat.h>
#include <utility>

namespace orle
{

InputStreamFile::InputStreamFile(std::unique_ptr<std::FILE, Closer> file, uint64_t size)
    : m_file(std::move(file))
    , m_size(size)
{
}

std::unique_ptr<InputStream> InputStreamFile::Open(const File& path)
{
    if(!path.Exists())
    {
        return nullptr;
    }
    // "e" opens with O_CLOEXEC (a glibc extension of fopen's mode).
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.MakeAbsolute().GetPath().c_str(), "rbe"));
    if(file == nullptr)
    {
        return nullptr;
    }
    // fopen accepts a folder on this system, and reading it fails only later; a folder is not a file to read.
    struct stat status = {};
    if(fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode))
    {
        return nullptr;
    }
    if(fseeko(file.get(), 0, SEEK_END) != 0)
    {
        return nullptr;
    }
    const off_t end = ftello(file.get());
    if(end < 0 || fseeko(file.get(), 0, SEEK_SET) != 0)
    {
        return nullptr;
    }
    return std::unique_ptr<InputStream>(new InputStreamFile(std::move(file), uint64_t(end)));
}

size_t InputStreamFile::Read(void* destination, size_t count)
{
    if(count == 0)
    {
        return 0;
    }
    const size_t delivered = std::fread(destination, 1, count, m_file.get());
    if(delivered < count)
    {
        // Clears the end-of-file (and error) condition, so that the stream can still be positioned and read.
        std::clearerr(m_file.get());
    }
    return delivered;
}

bool InputStreamFile::Seek(uint64_t position)
{
    if(position > uint64_t(INT64_MAX))
    {
        return false;
    }
    std::clearerr(m_file.get());
    return fseeko(m_file.get(), off_t(position), SEEK_SET) == 0;
}

uint64_t InputStreamFile::GetPosition() const
{
    const off_t position = ftello(m_file.get());
    return position < 0 ? UINT64_MAX : uint64_t(position);
}

} // namespace orle
