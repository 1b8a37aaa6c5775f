#include "Core/MappedFile.h"

#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace orle
{

namespace
{

// Owns one open file descriptor and closes it. Move-only; a moved-from object holds nothing.
class ScopedDescriptor
{
public:
    ScopedDescriptor() = default;
    ScopedDescriptor(ScopedDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    ScopedDescriptor& operator=(ScopedDescriptor&& other) noexcept
    {
        if(this != &other)
        {
            Release();
            m_descriptor = std::exchange(other.m_descriptor, -1);
        }
        return *this;
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    ~ScopedDescriptor() { Release(); }

    // Opens path for reading and writing, creating it private to the user when missing; close-on-exec, so that
    // programs the viewer starts do not inherit session files. Invalid on failure, with errno telling why.
    [[nodiscard]] static ScopedDescriptor OpenOrCreate(const char* path)
    {
        ScopedDescriptor file;
        file.m_descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return file;
    }

    [[nodiscard]] bool IsValid() const { return m_descriptor >= 0; }
    [[nodiscard]] int Get() const { return m_descriptor; }

    // Closes the descriptor now (the object becomes invalid).
    void Release()
    {
        if(m_descriptor >= 0)
        {
            close(m_descriptor);
            m_descriptor = -1;
        }
    }

private:
    int m_descriptor = -1;
};

void LogFailure(const char* functionName, const File& path, const char* what, int error)
{
    Logger::GetInstance().Log(LogLevel::ERRR, functionName, ": Failed ", what, " '", path.GetPath(),
                              "': ", GetSystemErrorMessage(uint32_t(error)));
}

// Extends the open file from fileSize to newSize with reserved blocks, so the mapped pages can always be written
// back; a merely truncated (sparse) file would raise SIGBUS on the first write to a page a full disk cannot hold.
// Returns the error (posix_fallocate does not set errno); a failed reservation may have extended the file in part,
// so the file goes back to its old size.
int ReserveFileSpace(int descriptor, uint64_t fileSize, uint64_t newSize)
{
    const int error = posix_fallocate(descriptor, off_t(fileSize), off_t(newSize - fileSize));
    if(error != 0)
    {
        static_cast<void>(ftruncate(descriptor, off_t(fileSize)));
    }
    return error;
}

} // namespace

MappedFile::Mapping::Mapping(Mapping&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedFile::Mapping& MappedFile::Mapping::operator=(Mapping&& other) noexcept
{
    if(this != &other)
    {
        Release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedFile::Mapping::~Mapping()
{
    Release();
}

MappedFile::Mapping MappedFile::Mapping::MapShared(int descriptor, uint64_t size)
{
    Mapping mapping;
    if(size == 0 || size > std::numeric_limits<size_t>::max())
    {
        errno = EINVAL;
        return mapping;
    }
    void* data = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if(data == MAP_FAILED)
    {
        return mapping;
    }
    mapping.m_data = static_cast<uint8_t*>(data);
    mapping.m_size = size;
    return mapping;
}

void MappedFile::Mapping::Release()
{
    if(m_data != nullptr)
    {
        munmap(m_data, size_t(m_size));
        m_data = nullptr;
        m_size = 0;
    }
}

MappedFile::MappedFile(Mapping mapping, String path)
    : m_mapping(std::move(mapping))
    , m_path(std::move(path))
{
}

std::unique_ptr<MappedFile> MappedFile::Open(const File& path, uint64_t size)
{
    return OpenMapping("orle::MappedFile::Open", path, size, size);
}

std::unique_ptr<MappedFile> MappedFile::OpenReserved(const File& path, uint64_t size, uint64_t reservedSize)
{
    return OpenMapping("orle::MappedFile::OpenReserved", path, size, std::max(size, reservedSize));
}

bool MappedFile::GrowFile(uint64_t newSize) const
{
    constexpr const char* kFunctionName = "orle::MappedFile::GrowFile";
    if(newSize > GetSize())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, kFunctionName, ": Failed growing '", m_path, "' to ", newSize,
                                  " bytes, beyond its mapping of ", GetSize(), " bytes.");
        return false;
    }
    ScopedDescriptor file = ScopedDescriptor::OpenOrCreate(m_path.c_str());
    if(!file.IsValid())
    {
        LogFailure(kFunctionName, File(m_path), "opening", errno);
        return false;
    }
    struct stat status
    {
    };
    if(fstat(file.Get(), &status) != 0)
    {
        LogFailure(kFunctionName, File(m_path), "reading the size of", errno);
        return false;
    }
    const uint64_t fileSize = uint64_t(status.st_size);
    if(newSize <= fileSize)
    {
        return true;
    }
    const int error = ReserveFileSpace(file.Get(), fileSize, newSize);
    if(error != 0)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, kFunctionName, ": Failed growing '", m_path, "' from ", fileSize,
                                  " to ", newSize, " bytes: ", GetSystemErrorMessage(uint32_t(error)));
        return false;
    }
    PrefaultForWriting(fileSize, newSize);
    return true;
}

void MappedFile::PrefaultForWriting(uint64_t begin, uint64_t end) const
{
    // The writer appends into the grown range next; faulting its pages in with one call is much cheaper than one
    // page fault per page on first touch. Kernels before 5.14 refuse the advice, and the pages then fault as usual.
    const uint64_t pageSize = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t alignedBegin = begin / pageSize * pageSize;
    if(end > alignedBegin)
    {
        (void)madvise(GetData() + alignedBegin, size_t(end - alignedBegin), MADV_POPULATE_WRITE);
    }
}

std::unique_ptr<MappedFile> MappedFile::OpenMapping(const char* functionName, const File& path, uint64_t size,
                                                    uint64_t mappedSize)
{
    Logger& logger = Logger::GetInstance();
    if(path.IsDirectoryPath())
    {
        logger.Log(LogLevel::ERRR, functionName, ": Failed opening '", path.GetPath(), "', it is a folder path.");
        return nullptr;
    }
    // A file name without a folder lies in the working folder, which exists.
    const File folder = path.GetDirectory();
    if(!folder.GetPath().empty() && !folder.Create())
    {
        logger.Log(LogLevel::ERRR, functionName, ": Failed creating the folder of '", path.GetPath(), "'.");
        return nullptr;
    }
    using Offset = std::make_unsigned_t<off_t>;
    if(mappedSize > Offset(std::numeric_limits<off_t>::max()) || mappedSize > std::numeric_limits<size_t>::max())
    {
        logger.Log(LogLevel::ERRR, functionName, ": Failed mapping '", path.GetPath(), "', ", mappedSize,
                   " bytes exceed the largest possible file.");
        return nullptr;
    }

    ScopedDescriptor file = ScopedDescriptor::OpenOrCreate(path.GetPath().c_str());
    if(!file.IsValid())
    {
        LogFailure(functionName, path, "opening", errno);
        return nullptr;
    }
    struct stat status
    {
    };
    if(fstat(file.Get(), &status) != 0)
    {
        LogFailure(functionName, path, "reading the size of", errno);
        return nullptr;
    }
    if(!S_ISREG(status.st_mode))
    {
        logger.Log(LogLevel::ERRR, functionName, ": Failed mapping '", path.GetPath(), "', it is not a regular file.");
        return nullptr;
    }

    const uint64_t fileSize = uint64_t(status.st_size);
    const uint64_t backedSize = size == 0 ? fileSize : size;
    mappedSize = std::max(mappedSize, backedSize);
    if(mappedSize == 0)
    {
        logger.Log(LogLevel::ERRR, functionName, ": Failed mapping '", path.GetPath(),
                   "', the file is empty and no size was given.");
        return nullptr;
    }
    if(backedSize > fileSize)
    {
        const int error = ReserveFileSpace(file.Get(), fileSize, backedSize);
        if(error != 0)
        {
            logger.Log(LogLevel::ERRR, functionName, ": Failed growing '", path.GetPath(), "' from ", fileSize, " to ",
                       backedSize, " bytes: ", GetSystemErrorMessage(uint32_t(error)));
            return nullptr;
        }
    }

    Mapping mapping = Mapping::MapShared(file.Get(), mappedSize);
    if(!mapping.IsValid())
    {
        LogFailure(functionName, path, "mapping", errno);
        return nullptr;
    }
    // The mapping keeps the file open by itself; the descriptor is closed when file goes out of scope.
    return std::unique_ptr<MappedFile>(new MappedFile(std::move(mapping), path.GetPath()));
}

} // namespace orle
