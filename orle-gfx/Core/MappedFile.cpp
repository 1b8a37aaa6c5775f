#include "Core/MappedFile.h"

#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/SystemErrorMessage.h"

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

constexpr const char* kFunctionName = "orle::MappedFile::Open";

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

void LogFailure(const File& path, const char* what, int error)
{
    Logger::GetInstance().Log(LogLevel::ERRR, kFunctionName, ": Failed ", what, " '", path.GetPath(),
                              "': ", GetSystemErrorMessage(uint32_t(error)));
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
    Logger& logger = Logger::GetInstance();
    if(path.IsDirectoryPath())
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed opening '", path.GetPath(), "', it is a folder path.");
        return nullptr;
    }
    // A file name without a folder lies in the working folder, which exists.
    const File folder = path.GetDirectory();
    if(!folder.GetPath().empty() && !folder.Create())
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed creating the folder of '", path.GetPath(), "'.");
        return nullptr;
    }
    using Offset = std::make_unsigned_t<off_t>;
    if(size > Offset(std::numeric_limits<off_t>::max()) || size > std::numeric_limits<size_t>::max())
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed mapping '", path.GetPath(), "', ", size,
                   " bytes exceed the largest possible file.");
        return nullptr;
    }

    ScopedDescriptor file = ScopedDescriptor::OpenOrCreate(path.GetPath().c_str());
    if(!file.IsValid())
    {
        LogFailure(path, "opening", errno);
        return nullptr;
    }
    struct stat status
    {
    };
    if(fstat(file.Get(), &status) != 0)
    {
        LogFailure(path, "reading the size of", errno);
        return nullptr;
    }
    if(!S_ISREG(status.st_mode))
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed mapping '", path.GetPath(), "', it is not a regular file.");
        return nullptr;
    }

    const uint64_t fileSize = uint64_t(status.st_size);
    const uint64_t mappedSize = size == 0 ? fileSize : size;
    if(mappedSize == 0)
    {
        logger.Log(LogLevel::ERRR, kFunctionName, ": Failed mapping '", path.GetPath(),
                   "', the file is empty and no size was given.");
        return nullptr;
    }
    if(mappedSize > fileSize)
    {
        // posix_fallocate both extends the file and reserves its blocks, so the mapped pages can always be written
        // back; a merely truncated (sparse) file would raise SIGBUS on the first write to a page the full disk cannot
        // hold. It returns the error instead of setting errno.
        const int error = posix_fallocate(file.Get(), off_t(fileSize), off_t(mappedSize - fileSize));
        if(error != 0)
        {
            // A failed reservation may have extended the file in part; the file goes back to its old size.
            static_cast<void>(ftruncate(file.Get(), off_t(fileSize)));
            logger.Log(LogLevel::ERRR, kFunctionName, ": Failed growing '", path.GetPath(), "' from ", fileSize, " to ",
                       mappedSize, " bytes: ", GetSystemErrorMessage(uint32_t(error)));
            return nullptr;
        }
    }

    Mapping mapping = Mapping::MapShared(file.Get(), mappedSize);
    if(!mapping.IsValid())
    {
        LogFailure(path, "mapping", errno);
        return nullptr;
    }
    // The mapping keeps the file open by itself; the descriptor is closed when file goes out of scope.
    return std::unique_ptr<MappedFile>(new MappedFile(std::move(mapping), path.GetPath()));
}

} // namespace orle
