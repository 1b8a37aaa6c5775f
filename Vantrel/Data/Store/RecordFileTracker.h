#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orle
{

class RecordFileTracker;

// What the tracker needs of a record file (MappedRecordFile): a way to drop its mappings, and its place in the
// tracker's list.
class TrackedRecordFile
{
public:
    TrackedRecordFile() = default;
    virtual ~TrackedRecordFile() = default;

    // Drops every mapping the file holds; it is mapped again on its next use.
    virtual void Release() = 0;

protected:
    TrackedRecordFile(const TrackedRecordFile&) = default;
    TrackedRecordFile& operator=(const TrackedRecordFile&) = default;

private:
    friend class RecordFileTracker;

    static constexpr size_t kUntracked = std::numeric_limits<size_t>::max();

    uint64_t m_lastUse = 0;
    size_t m_trackedIndex = kUntracked;
};

// Keeps the number of record files a store holds mapped bounded: a file is tracked while it is mapped, stamped with
// the tracker's clock on every use, and when more than the limit are mapped, the least recently used quarter is
// released (mapped again on demand when a late item arrives). A live capture writes only the files of the last
// second or so; the files of finished seconds leave the mapped set as new ones come.
//
// Points to the files it tracks (not owned): a file forgets itself when it is released, moved or destroyed. Used
// only by the store's writer thread.
class RecordFileTracker
{
public:
    explicit RecordFileTracker(size_t maximumMappedFiles)
        : m_maximumMappedFiles(maximumMappedFiles)
    {
    }
    RecordFileTracker(const RecordFileTracker&) = delete;
    RecordFileTracker& operator=(const RecordFileTracker&) = delete;

    // Stamps the file as used now, tracking it when it was not; may release other files to stay within the limit.
    void Touch(TrackedRecordFile& file);
    // Stops tracking the file (released, or going away).
    void Forget(TrackedRecordFile& file);
    // The object at from moved to to: to takes its place in the list.
    void Moved(TrackedRecordFile& from, TrackedRecordFile& to);

    [[nodiscard]] size_t GetMappedFileCount() const { return m_files.size(); }
    [[nodiscard]] size_t GetMaximumMappedFiles() const { return m_maximumMappedFiles; }

private:
    void ReleaseLeastRecentlyUsed(const TrackedRecordFile& keep);

    std::vector<TrackedRecordFile*> m_files; // not owned
    uint64_t m_clock = 0;
    size_t m_maximumMappedFiles;
};

} // namespace orle
