/*
 * Keeps the mapped record files bounded with a least-recently-used scheme over a list of pointers
 * it does not own. Touch stamps each use from an ever-rising clock and adds new files. Past the
 * limit, the oldest quarter is released, and each file leaves the list through Forget.
 */
#include "Data/Store/RecordFileTracker.h"

#include <algorithm>

namespace orle
{

void RecordFileTracker::Touch(TrackedRecordFile& file)
{
    file.m_lastUse = ++m_clock;
    if(file.m_trackedIndex != TrackedRecordFile::kUntracked)
    {
        return;
    }
    file.m_trackedIndex = m_files.size();
    m_files.push_back(&file);
    if(m_files.size() > m_maximumMappedFiles)
    {
        ReleaseLeastRecentlyUsed(file);
    }
}

void RecordFileTracker::Forget(TrackedRecordFile& file)
{
    const size_t index = file.m_trackedIndex;
    if(index == TrackedRecordFile::kUntracked)
    {
        return;
    }
    TrackedRecordFile* last = m_files.back();
    m_files[index] = last;
    last->m_trackedIndex = index;
    m_files.pop_back();
    // Set after the swap: when file is itself the last entry, the line above has just given it
    // back its old index.
    file.m_trackedIndex = TrackedRecordFile::kUntracked;
}

void RecordFileTracker::Moved(TrackedRecordFile& from, TrackedRecordFile& to)
{
    to.m_lastUse = from.m_lastUse;
    to.m_trackedIndex = from.m_trackedIndex;
    from.m_trackedIndex = TrackedRecordFile::kUntracked;
    if(to.m_trackedIndex != TrackedRecordFile::kUntracked)
    {
        m_files[to.m_trackedIndex] = &to;
    }
}

void RecordFileTracker::ReleaseLeastRecentlyUsed(const TrackedRecordFile& keep)
{
    // A quarter at once, so that the sort is paid once per many new files rather than on every one.
    std::vector<TrackedRecordFile*> byAge = m_files;
    // At least one, so small lists still shrink: with 9 files, 2 are released, and nth_element
    // moves the 2 oldest stamps to the front without a full sort.
    const size_t count = std::max<size_t>(1, byAge.size() / 4);
    std::nth_element(byAge.begin(), byAge.begin() + std::ptrdiff_t(count - 1), byAge.end(),
                     [](const TrackedRecordFile* a, const TrackedRecordFile* b)
                     { return a->m_lastUse < b->m_lastUse; });
    for(size_t index = 0; index < count; ++index)
    {
        if(byAge[index] != &keep)
        {
            // Release forgets the file, which reorders m_files; byAge is a copy.
            byAge[index]->Release();
        }
    }
}

} // namespace orle
