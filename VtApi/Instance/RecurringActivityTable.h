#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// The process-wide table of recurring activities: an activity's name and colour declared once and then referred
// to by index, which keeps each start small. Not part of any instance: it lives from library load to unload, so
// its indices stay valid across instances. Entries are only appended. Any thread; its mutex is taken alone or
// inside the instance's and outputs' locks (innermost but for the log facility's).
class RecurringActivityTable
{
public:
    struct Entry
    {
        std::string name;
        int32_t color = 0;
    };

    // The process-wide table.
    [[nodiscard]] static RecurringActivityTable& GetInstance();

    // The index of the entry with this name and colour, appended when there is none yet (indices 0, 1, 2, ... in
    // order of first declaration).
    [[nodiscard]] uint32_t Add(std::string_view name, int32_t color);

    // A copy of the entry at this index, or nothing past the end.
    [[nodiscard]] std::optional<Entry> Get(uint32_t index) const;

    // The number of entries.
    [[nodiscard]] uint32_t GetCount() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace orle
