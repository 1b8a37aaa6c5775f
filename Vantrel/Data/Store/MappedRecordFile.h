#pragma once

#include "Core/File.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/MappedFile.h"
#include "Core/SystemErrorMessage.h"
#include "Core/Version.h"
#include "Data/Store/MappingBudget.h"
#include "Data/Store/RecordFileTracker.h"
#include "Data/Store/SessionRecords.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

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
// The two are separate, so growing or releasing the write mapping never invalidates a view that a snapshot
// co-owns. The write mapping reserves address space beyond the file, so that most growth steps only extend the
// file instead of replacing the mapping (whose unmap costs a TLB shootdown on every core). Record counts read from a
// header are clamped to what the mapped size holds, so a damaged or hostile file never makes a reader go past its
// mapping. The path is always set; either mapping may be absent.
//
// Mappings are a bounded resource (MappingBudget): every mapping is counted, a file given a RecordFileTracker is
// released when it has been used least recently among too many mapped files (and mapped again on its next use), and
// a read view made when the budget is spent is a copy of the records in memory instead of a mapping.
//
// Owns both mappings (the read view shared with snapshots) and the path; points to its tracker (not owned), which
// must outlive it. Used only by the store's writer thread; snapshots read the records of a span they copied, below
// its count, on any thread.
template <typename Record>
class MappedRecordFile : public TrackedRecordFile
{
public:
    static_assert(std::is_trivially_copyable_v<Record> && alignof(Record) == 1, "records are packed plain structs");

    static constexpr uint64_t kHeaderSize = Record::kHeaderSize;
    static constexpr uint64_t kRecordSize = sizeof(Record);
    static constexpr bool kKeyed = kHeaderSize == sizeof(KeyedRecordHeader);

    MappedRecordFile() = default;
    explicit MappedRecordFile(File path, RecordFileTracker* tracker = nullptr)
        : m_path(std::move(path))
        , m_tracker(tracker)
    {
    }

    MappedRecordFile(MappedRecordFile&& other) noexcept { *this = std::move(other); }
    MappedRecordFile& operator=(MappedRecordFile&& other) noexcept
    {
        if(this != &other)
        {
            Release();
            m_seenCount = other.m_seenCount;
            m_readView = std::move(other.m_readView);
            m_records = other.m_records;
            m_writeMapping = std::move(other.m_writeMapping);
            m_writeCount = other.m_writeCount;
            m_writeFileSize = other.m_writeFileSize;
            m_path = std::move(other.m_path);
            m_tracker = other.m_tracker;
            if(m_tracker != nullptr)
            {
                m_tracker->Moved(other, *this);
            }
            other.m_records = {};
            other.m_seenCount = 0;
            other.m_writeCount = 0;
            other.m_writeFileSize = 0;
        }
        return *this;
    }
    MappedRecordFile(const MappedRecordFile&) = delete;
    MappedRecordFile& operator=(const MappedRecordFile&) = delete;
    ~MappedRecordFile() override { Release(); }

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

    // Maps the file for writing with its current size when it is not, and marks it used. False when the size
    // cannot be read, the file cannot hold its header, or the mapping fails (logged).
    [[nodiscard]] bool EnsureWritable()
    {
        if(m_writeMapping != nullptr)
        {
            Touch();
            return true;
        }
        const int64_t size = m_path.GetFileSize();
        if(size < 0 || uint64_t(size) < kHeaderSize)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "orle::MappedRecordFile::EnsureMapped: Failed mapping '",
                                      m_path.GetPath(), "', its size cannot be read or cannot hold a header.");
            return false;
        }
        if(!MapForWriting(uint64_t(size)))
        {
            return false;
        }
        m_writeFileSize = uint64_t(size);
        m_writeCount = ClampedCount(ReadHeaderCount(m_writeMapping->GetData()), m_writeFileSize);
        Touch();
        return true;
    }

    // Maps the file for writing and makes the read view, when either is missing. False as EnsureWritable, or when
    // the read view cannot be made.
    [[nodiscard]] bool EnsureMapped()
    {
        if(!EnsureWritable())
        {
            return false;
        }
        if(m_readView == nullptr)
        {
            if(!MakeReadView(m_writeCount))
            {
                return false;
            }
            m_seenCount = m_writeCount;
            m_records = RecordsOf(m_readData, m_readSize, m_seenCount);
        }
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
        const uint64_t count = ClampedCount(ReadHeaderCount(m_writeMapping->GetData()), m_writeFileSize);
        if(count == m_seenCount)
        {
            return false;
        }
        if(m_readSize < kHeaderSize + count * kRecordSize && !MakeReadView(count))
        {
            return false;
        }
        m_seenCount = count;
        m_records = RecordsOf(m_readData, m_readSize, m_seenCount);
        return true;
    }

    // Drops the read view and the write mapping; only the path remains (and the file is no longer tracked).
    void Release() override
    {
        m_readView.reset();
        m_readData = nullptr;
        m_readSize = 0;
        DropWriteMapping();
        m_records = {};
        m_seenCount = 0;
        m_writeCount = 0;
        m_writeFileSize = 0;
        if(m_tracker != nullptr)
        {
            m_tracker->Forget(*this);
        }
    }

    // Appends one zeroed record, growing the file first when it is full, and counts it in the header; the caller
    // fills in the fields. Null when the file cannot be mapped or grown (logged): nothing is then written.
    [[nodiscard]] Record* Append()
    {
        if(!EnsureWritable())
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
            else
            {
                grew = MapForWriting(newSize);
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
        if(!EnsureWritable())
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
    // The owner of the memory the records lie in: a mapping, or a copy when the budget was spent. Snapshots keep a
    // share of it.
    [[nodiscard]] const std::shared_ptr<const void>& GetReadView() const { return m_readView; }
    [[nodiscard]] bool IsMapped() const { return m_writeMapping != nullptr; }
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

    [[nodiscard]] static uint64_t ReadHeaderCount(const uint8_t* header)
    {
        uint64_t count = 0;
        std::memcpy(&count, header + 8, sizeof(count));
        return count;
    }

    void Touch()
    {
        if(m_tracker != nullptr)
        {
            m_tracker->Touch(*this);
        }
    }

    // Maps the file for writing at size bytes (with reserved address space), in place of the current mapping.
    [[nodiscard]] bool MapForWriting(uint64_t size)
    {
        std::unique_ptr<MappedFile> mapping = MappedFile::OpenReserved(m_path, size, GetReservation(size));
        if(mapping == nullptr)
        {
            return false;
        }
        DropWriteMapping();
        MappingBudget::Get().Acquire();
        m_writeMapping = std::move(mapping);
        return true;
    }

    void DropWriteMapping()
    {
        if(m_writeMapping != nullptr)
        {
            m_writeMapping.reset();
            MappingBudget::Get().Release();
        }
    }

    // A new read view holding at least count records: a mapping of the file while the budget allows, otherwise (or
    // when the mapping fails) a copy of the header and the records taken from the write mapping.
    [[nodiscard]] bool MakeReadView(uint64_t count)
    {
        MappingBudget& budget = MappingBudget::Get();
        if(budget.TryAcquire())
        {
            std::unique_ptr<MappedFile> mapped = MappedFile::Open(m_path, m_writeFileSize);
            if(mapped != nullptr)
            {
                m_readData = mapped->GetData();
                m_readSize = mapped->GetSize();
                m_readView = std::shared_ptr<const void>(mapped.release(),
                                                         [](const MappedFile* view)
                                                         {
                                                             delete view;
                                                             MappingBudget::Get().Release();
                                                         });
                return true;
            }
            // The mapping failed (logged): the copy below still gives the snapshot its records.
            budget.Release();
        }
        const uint64_t used = kHeaderSize + count * kRecordSize;
        auto copy = std::make_shared<std::vector<uint8_t>>(m_writeMapping->GetData(), m_writeMapping->GetData() + used);
        m_readData = copy->data();
        m_readSize = copy->size();
        m_readView = std::move(copy);
        return true;
    }

    void WriteHeaderCount(uint64_t count) { std::memcpy(m_writeMapping->GetData() + 8, &count, sizeof(count)); }

    [[nodiscard]] static uint64_t ClampedCount(uint64_t count, uint64_t fileSize)
    {
        return std::min(count, (fileSize - kHeaderSize) / kRecordSize);
    }

    [[nodiscard]] static std::span<const Record> RecordsOf(const uint8_t* data, uint64_t size, uint64_t count)
    {
        const uint64_t fitting = std::min(count, ClampedCount(count, size));
        return {reinterpret_cast<const Record*>(data + kHeaderSize), size_t(fitting)};
    }

    uint64_t m_seenCount = 0;
    std::shared_ptr<const void> m_readView;
    const uint8_t* m_readData = nullptr;
    uint64_t m_readSize = 0;
    std::span<const Record> m_records;
    std::unique_ptr<MappedFile> m_writeMapping;
    uint64_t m_writeCount = 0;
    // The file's size: the write mapping is larger, but only this much of it is backed by the file.
    uint64_t m_writeFileSize = 0;
    File m_path;
    RecordFileTracker* m_tracker = nullptr; // not owned
};

} // namespace orle
