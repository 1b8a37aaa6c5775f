#pragma once

#include "Core/File.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/MappedFile.h"
#include "Core/SystemErrorMessage.h"
#include "Core/Version.h"
#include "Data/Store/SessionRecords.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

namespace orle
{

// An append-only file of fixed-size records behind a short or keyed header (SessionRecords.h), with one writable
// mapping for the store's writer and one shared view for snapshots.
//
//   write mapping (unique):  [header | r0 | r1 | ... | rN-1 | cursor -> zero ... )   grown by re-mapping
//   read view (shared):      [header | r0 | r1 | ... | rSeen-1 | ...             )   replaced only when too small
//
// The two mappings are separate, so growing or releasing the write mapping never invalidates a view that a
// snapshot co-owns. The write mapping reserves address space beyond the file, so that most growth steps only extend
// the file instead of replacing the mapping (whose unmap costs a TLB shootdown on every core). Record counts read from
// a header are clamped to what the mapped size holds, so a damaged or hostile file never makes a reader go past its
// mapping. The path is always set; either mapping may be absent.
//
// Owns both mappings (the read view shared with snapshots) and the path. Used only by the store's writer thread;
// snapshots read the records of a span they copied, below its count, on any thread.
template <typename Record>
class MappedRecordFile
{
public:
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1, "records are packed plain structs");

    static constexpr uint64_t kHeaderSize = Record::kHeaderSize;
    static constexpr uint64_t kRecordSize = sizeof(Record);
    static constexpr bool kKeyed = kHeaderSize == sizeof(KeyedRecordHeader);

    MappedRecordFile() = default;
    explicit MappedRecordFile(File path)
        : m_path(std::move(path))
    {
    }

    MappedRecordFile(MappedRecordFile&&) noexcept = default;
    MappedRecordFile& operator=(MappedRecordFile&&) noexcept = default;
    MappedRecordFile(const MappedRecordFile&) = delete;
    MappedRecordFile& operator=(const MappedRecordFile&) = delete;

    // Creates the file when it is missing: its initial size, with the magic, the given version, a zero count and, for
    // keyed files, the key. The whole file is written under a temporary name ("<name>.new") and renamed into place
    // only when complete, so that a failure (a full disk) never leaves a record file without its magic or with
    // version 0. An existing file is left alone. False when it cannot be created (logged).
    [[nodiscard]] bool CreateIfMissing(const Version& version, uint16_t key = 0) const
    {
        if(m_path.Exists())
        {
            return true;
        }
        std::array<uint8_t, Record::kInitialFileSize> contents{};
        std::memcpy(contents.data(), Record::kMagic, 4);
        WriteVersionAndKey(contents.data(), version, key);
        const std::string temporary = m_path.GetPath() + ".new";
        const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool written = descriptor >= 0;
        size_t done = 0;
        while(written && done < contents.size())
        {
            const ssize_t count = ::write(descriptor, contents.data() + done, contents.size() - done);
            if(count < 0 && errno == EINTR)
            {
                continue;
            }
            written = count > 0;
            done += written ? size_t(count) : 0;
        }
        const int error = written ? 0 : errno;
        if(descriptor >= 0 && ::close(descriptor) != 0 && written)
        {
            written = false;
        }
        if(written && ::rename(temporary.c_str(), m_path.GetPath().c_str()) == 0)
        {
            return true;
        }
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::MappedRecordFile::CreateIfMissing: Failed creating '",
                                  m_path.GetPath(), "': ", GetSystemErrorMessage(uint32_t(error != 0 ? error : errno)),
                                  ".");
        ::unlink(temporary.c_str());
        return false;
    }

    // Maps the file for writing with its current size and a second time as the shared read view, when either is
    // missing. False when the size cannot be read, the file cannot hold its header, or a mapping fails (logged).
    [[nodiscard]] bool EnsureMapped()
    {
        if(m_writeMapping != nullptr && m_readView != nullptr)
        {
            return true;
        }
        Release();
        const int64_t size = m_path.GetFileSize();
        if(size < 0 || uint64_t(size) < kHeaderSize)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "orle::MappedRecordFile::EnsureMapped: Failed mapping '",
                                      m_path.GetPath(), "', its size cannot be read or cannot hold a header.");
            return false;
        }
        std::unique_ptr<MappedFile> write =
            MappedFile::OpenReserved(m_path, uint64_t(size), GetReservation(uint64_t(size)));
        if(write == nullptr)
        {
            return false;
        }
        std::shared_ptr<MappedFile> read = MappedFile::Open(m_path, uint64_t(size));
        if(read == nullptr)
        {
            return false;
        }
        m_writeMapping = std::move(write);
        m_writeFileSize = uint64_t(size);
        m_readView = std::move(read);
        m_writeCount = ClampedCount(ReadHeaderCount(*m_writeMapping), m_writeFileSize);
        m_seenCount = m_writeCount;
        m_records = RecordsOf(*m_readView, m_seenCount);
        return true;
    }

    // Brings the read view up to date with the header's count. True when the count changed; false when it did not
    // or the file cannot be mapped (the span is then empty).
    [[nodiscard]] bool Refresh()
    {
        if(!EnsureMapped())
        {
            return false;
        }
        const uint64_t count = ClampedCount(ReadHeaderCount(*m_writeMapping), m_writeFileSize);
        if(count == m_seenCount)
        {
            return false;
        }
        if(m_readView->GetSize() < kHeaderSize + count * kRecordSize)
        {
            std::shared_ptr<MappedFile> view = MappedFile::Open(m_path, m_writeFileSize);
            if(view == nullptr)
            {
                return false;
            }
            m_readView = std::move(view);
        }
        m_seenCount = count;
        m_records = RecordsOf(*m_readView, m_seenCount);
        return true;
    }

    // Drops the read view and the write mapping; only the path remains.
    void Release()
    {
        m_readView.reset();
        m_writeMapping.reset();
        m_records = {};
        m_seenCount = 0;
        m_writeCount = 0;
        m_writeFileSize = 0;
    }

    // Appends one zeroed record, growing the file first when it is full, and counts it in the header; the caller
    // fills in the fields. Null when the file cannot be mapped or grown (logged): nothing is then written.
    [[nodiscard]] Record* Append()
    {
        if(!EnsureMapped())
        {
            return nullptr;
        }
        const uint64_t size = m_writeFileSize;
        const uint64_t used = kHeaderSize + m_writeCount * kRecordSize;
        if(size - used < kRecordSize)
        {
            uint64_t newSize = size + std::min(size, Record::kGrowthLimit);
            while(newSize - used < kRecordSize)
            {
                newSize += std::min(newSize, Record::kGrowthLimit);
            }
            // Within the reserved address space only the file grows; beyond it a larger mapping replaces this one.
            bool grew = false;
            if(newSize <= m_writeMapping->GetSize())
            {
                grew = m_writeMapping->GrowFile(newSize);
            }
            else if(std::unique_ptr<MappedFile> grown =
                        MappedFile::OpenReserved(m_path, newSize, GetReservation(newSize)))
            {
                m_writeMapping = std::move(grown);
                grew = true;
            }
            if(!grew)
            {
                Logger::GetInstance().Log(LogLevel::ERRR, "orle::MappedRecordFile::Append: Failed growing '",
                                          m_path.GetPath(), "' to ", newSize, " bytes.");
                return nullptr;
            }
            m_writeFileSize = newSize;
        }
        uint8_t* cursor = m_writeMapping->GetData() + used;
        std::memset(cursor, 0, kRecordSize);
        ++m_writeCount;
        WriteHeaderCount(m_writeCount);
        return reinterpret_cast<Record*>(cursor);
    }

    // Writes the running application's version, and for keyed files the key, into the header. False when the file
    // cannot be mapped.
    [[nodiscard]] bool Stamp(const Version& version, uint16_t key = 0)
    {
        if(!EnsureMapped())
        {
            return false;
        }
        WriteVersionAndKey(m_writeMapping->GetData(), version, key);
        return true;
    }

    // The header's major version byte; 0 when the file is not mapped.
    [[nodiscard]] uint8_t GetVersionMajor() const
    {
        return m_writeMapping != nullptr ? m_writeMapping->GetData()[4] : uint8_t(0);
    }

    // The number of records appended (clamped to the file's size); 0 when not mapped.
    [[nodiscard]] uint64_t GetWriteCount() const { return m_writeCount; }

    // A record of the write mapping, for the one field that changes after it is appended; null beyond the count.
    [[nodiscard]] Record* GetWritableRecord(uint64_t index)
    {
        if(m_writeMapping == nullptr || index >= m_writeCount)
        {
            return nullptr;
        }
        return reinterpret_cast<Record*>(m_writeMapping->GetData() + kHeaderSize + index * kRecordSize);
    }

    // The records as of the last EnsureMapped or Refresh, in the shared read view.
    [[nodiscard]] std::span<const Record> GetRecords() const { return m_records; }
    [[nodiscard]] const std::shared_ptr<MappedFile>& GetReadView() const { return m_readView; }
    [[nodiscard]] bool IsMapped() const { return m_writeMapping != nullptr && m_readView != nullptr; }
    [[nodiscard]] const File& GetPath() const { return m_path; }

private:
    // The version after the magic, and for keyed files the key after the count (SessionRecords.h).
    static void WriteVersionAndKey(uint8_t* header, const Version& version, uint16_t key)
    {
        header[4] = version.major;
        header[5] = version.minor;
        std::memcpy(header + 6, &version.micro, 2);
        if constexpr(kKeyed)
        {
            std::memcpy(header + 16, &key, 2);
        }
    }

    // Address space reserved for a write mapping of a file of size bytes: room to double, and at least 1 MiB, so
    // that small files never need a second mapping.
    [[nodiscard]] static uint64_t GetReservation(uint64_t size) { return std::max<uint64_t>(2 * size, 1 << 20); }

    [[nodiscard]] static uint64_t ReadHeaderCount(const MappedFile& file)
    {
        uint64_t count = 0;
        std::memcpy(&count, file.GetData() + 8, sizeof(count));
        return count;
    }

    void WriteHeaderCount(uint64_t count) { std::memcpy(m_writeMapping->GetData() + 8, &count, sizeof(count)); }

    [[nodiscard]] static uint64_t ClampedCount(uint64_t count, uint64_t fileSize)
    {
        return std::min(count, (fileSize - kHeaderSize) / kRecordSize);
    }

    [[nodiscard]] static std::span<const Record> RecordsOf(const MappedFile& view, uint64_t count)
    {
        const uint64_t fitting = std::min(count, ClampedCount(count, view.GetSize()));
        return {reinterpret_cast<const Record*>(view.GetData() + kHeaderSize), size_t(fitting)};
    }

    uint64_t m_seenCount = 0;
    std::shared_ptr<MappedFile> m_readView;
    std::span<const Record> m_records;
    std::unique_ptr<MappedFile> m_writeMapping;
    uint64_t m_writeCount = 0;
    // The file's size: the write mapping is larger, but only this much of it is backed by the file.
    uint64_t m_writeFileSize = 0;
    File m_path;
};

} // namespace orle
