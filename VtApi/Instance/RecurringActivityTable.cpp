#include "Instance/RecurringActivityTable.h"

namespace orle
{

namespace
{

// Built right after the time base and before the library's other statics (the default priority), so it is destroyed
// after them: an instance still alive at unload stops its recurring activities through the trace-file output, which
// looks their names up here.
RecurringActivityTable g_recurringActivityTable __attribute__((init_priority(102)));

} // namespace

RecurringActivityTable& RecurringActivityTable::GetInstance()
{
    return g_recurringActivityTable;
}

uint32_t RecurringActivityTable::Add(std::string_view name, int32_t color)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for(size_t i = 0; i < m_entries.size(); ++i)
    {
        if(m_entries[i].color == color && m_entries[i].name == name)
        {
            return uint32_t(i);
        }
    }
    m_entries.push_back(Entry{std::string(name), color});
    return uint32_t(m_entries.size() - 1);
}

std::optional<RecurringActivityTable::Entry> RecurringActivityTable::Get(uint32_t index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if(index >= m_entries.size())
    {
        return std::nullopt;
    }
    return m_entries[index];
}

uint32_t RecurringActivityTable::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return uint32_t(m_entries.size());
}

} // namespace orle
