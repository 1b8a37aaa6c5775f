#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace orle
{

// One table of a resource manager: every live resource of one kind, entered under the manager's own copy of the
// handle it gave out, numbered from 1 by the table's own counter (numbers are never reused while the table lives).
// The manager's copy shares the use count of every handle to the resource, so a count below 2 tells Collect that
// only the table still refers to it.
//
// Owns the resources and the manager's handle copies; points to nothing. Not thread-safe: the manager guards each
// table with its own lock and reads counts only under it. Entries are visited in the order of their identifiers,
// so resources released by one collection leave the table oldest first.
template <typename HandleType, typename Resource>
class ResourceTable
{
public:
    // Enters a resource under the next identifier. `makeHandle(id)` builds the handle with a fresh count; the table
    // keeps a copy (count 2) and the handle itself goes to the caller.
    template <typename MakeHandle>
    [[nodiscard]] HandleType Insert(std::unique_ptr<Resource> resource, MakeHandle&& makeHandle)
    {
        const uint64_t id = m_nextId++;
        HandleType handle = makeHandle(id);
        m_entries.emplace(id, Entry{handle, std::move(resource)});
        return handle;
    }

    // The resource entered under the identifier, or null for 0, an identifier never issued or one collected.
    [[nodiscard]] Resource* Find(uint64_t id) const
    {
        const auto found = m_entries.find(id);
        return found == m_entries.end() ? nullptr : found->second.resource.get();
    }

    // Takes the resource entered under the identifier out of the table, whatever its use count, together with the
    // table's handle copy; null when there is none. For a resource that turned out not to be needed right after it
    // was entered (the shader manager's loser of a race to load the same module or program).
    [[nodiscard]] std::unique_ptr<Resource> Remove(uint64_t id)
    {
        const auto found = m_entries.find(id);
        if(found == m_entries.end())
        {
            return nullptr;
        }
        std::unique_ptr<Resource> resource = std::move(found->second.resource);
        m_entries.erase(found);
        return resource;
    }

    // Takes every resource that nobody but the table refers to out of the table and hands it to `release`, which
    // owns it from then on; the table's handle copy goes with the entry.
    template <typename Release>
    void CollectUnreferenced(Release&& release)
    {
        for(auto entry = m_entries.begin(); entry != m_entries.end();)
        {
            if(entry->second.handle.GetUseCount() < 2)
            {
                std::unique_ptr<Resource> resource = std::move(entry->second.resource);
                entry = m_entries.erase(entry);
                release(std::move(resource));
            }
            else
            {
                ++entry;
            }
        }
    }

    // Calls `visit(const Resource&)` for every entry.
    template <typename Visit>
    void ForEach(Visit&& visit) const
    {
        for(const auto& [id, entry] : m_entries)
        {
            visit(*entry.resource);
        }
    }

    [[nodiscard]] uint64_t GetCount() const { return m_entries.size(); }

    // Destroys every resource, referenced or not; handles outside keep their identifiers but find nothing.
    void Clear() { m_entries.clear(); }

private:
    struct Entry
    {
        HandleType handle;
        std::unique_ptr<Resource> resource;
    };

    std::map<uint64_t, Entry> m_entries;
    uint64_t m_nextId = 1;
};

} // namespace orle
