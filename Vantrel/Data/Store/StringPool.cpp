/*
 * Appends names to a memory-mapped file and reads them back by offset. The constructor either maps
 * an existing file and finds its end marker, the first two adjacent NULs from byte 2 on, or
 * creates a 4096-byte file whose first three bytes are zero, with the write position at 1. Add
 * writes each name with its NUL at the write position and a new end marker after it. When the file
 * is too small, Add grows it inside the current reservation, or replaces the mapping with a larger
 * one. Resolve is static and reads only through the mapping and used size a caller passes, so
 * readers holding an older mapping keep working.
 */
#include "Data/Store/StringPool.h"

#include "Core/LogLevel.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cstring>

namespace orle
{

uint64_t StringPool::GetReservation(uint64_t size) const
{
    // Example: a 4096-byte file reserves 1 MiB, because the floor beats 8192; a 3 MiB file
    // reserves 6 MiB; both are capped at m_maximumSize.
    return std::min(std::max<uint64_t>(2 * size, 1 << 20), m_maximumSize);
}

StringPool::StringPool(const File& path, uint64_t maximumSize)
    : m_path(path)
    , m_maximumSize(std::min(maximumSize, kMaximumSize))
{
    const int64_t existingSize = path.Exists() ? path.GetFileSize() : 0;
    if(existingSize >= 3)
    {
        m_mapping = MappedFile::OpenReserved(path, uint64_t(existingSize), GetReservation(uint64_t(existingSize)));
        if(m_mapping == nullptr)
        {
            return;
        }
        m_fileSize = uint64_t(existingSize);
        const uint8_t* data = m_mapping->GetData();
        const uint64_t size = m_fileSize;
        // Without two adjacent NULs, the used area is taken to run to the end of the file, and the
        // next Add grows the file.
        m_writePosition = size;
        // Starting at 2 skips the empty name at byte 0. After "Main" was added, the bytes read 0 M
        // a i n 0 0, so the scan stops at 6, where Add left its marker.
        for(uint64_t position = 2; position < size; ++position)
        {
            if(data[position] == 0 && data[position - 1] == 0)
            {
                m_writePosition = position;
                break;
            }
        }
        return;
    }
    // A missing file, and a file too short to hold even the empty name and the end marker (a damaged import),
    // start a new pool.
    m_mapping = MappedFile::OpenReserved(path, kGrowthStep, GetReservation(kGrowthStep));
    if(m_mapping != nullptr)
    {
        m_fileSize = kGrowthStep;
        std::memset(m_mapping->GetData(), 0, 3);
        m_writePosition = 1;
    }
}

std::optional<uint32_t> StringPool::Add(std::string_view text)
{
    if(text.empty())
    {
        return 0u;
    }
    if(m_mapping == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::StringPool::Add: Failed adding a name to '", m_path.GetPath(),
                                  "', the pool is not mapped.");
        return std::nullopt;
    }
    // Covers the text, its NUL and the next end marker. Because needed stays within m_maximumSize
    // (at most 4 GiB), the offset returned at the end fits in 32 bits.
    const uint64_t needed = m_writePosition + text.size() + 2;
    if(needed > m_maximumSize)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::StringPool::Add: Failed adding a name to '", m_path.GetPath(),
                                  "', the pool would pass ", m_maximumSize, " bytes.");
        return std::nullopt;
    }
    if(needed > m_fileSize)
    {
        // Growing in 4096-byte steps, all at once for a long name.
        const uint64_t steps = (needed - m_fileSize + kGrowthStep - 1) / kGrowthStep;
        const uint64_t newSize = std::min(m_fileSize + steps * kGrowthStep, m_maximumSize);
        // Within the reserved address space only the file grows; beyond it a larger mapping replaces this one.
        bool grew = false;
        if(newSize <= m_mapping->GetSize())
        {
            grew = m_mapping->GrowFile(newSize);
        }
        else if(std::unique_ptr<MappedFile> grown = MappedFile::OpenReserved(m_path, newSize, GetReservation(newSize)))
        {
            // Readers that still share the old mapping keep it alive through their own shared
            // pointers.
            m_mapping = std::move(grown);
            grew = true;
        }
        if(!grew)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "orle::StringPool::Add: Failed growing '", m_path.GetPath(),
                                      "' to ", newSize, " bytes.");
            return std::nullopt;
        }
        m_fileSize = newSize;
    }
    uint8_t* data = m_mapping->GetData();
    const uint64_t offset = m_writePosition;
    std::memcpy(data + offset, text.data(), text.size());
    data[offset + text.size()] = 0;
    m_writePosition = offset + text.size() + 1;
    // The new end marker lies at offset + size + 1, which needed already counted, so it is inside
    // the file.
    data[m_writePosition] = 0;
    return uint32_t(offset);
}

std::string_view StringPool::Resolve(const MappedFile* mapping, uint64_t usedSize, uint64_t offset)
{
    if(mapping == nullptr || offset >= usedSize)
    {
        return {};
    }
    // A reader's used size may exceed the size of the mapping it holds; the smaller bound keeps
    // strnlen inside the mapping.
    const uint64_t limit = std::min(usedSize, mapping->GetSize());
    if(offset >= limit)
    {
        return {};
    }
    const char* begin = reinterpret_cast<const char*>(mapping->GetData()) + offset;
    const size_t length = strnlen(begin, size_t(limit - offset));
    return std::string_view(begin, length);
}

} // namespace orle
