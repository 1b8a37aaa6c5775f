#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orle
{

// The offsets in "Strings.bin" of the names the store interned last. Every start of a named activity carries its
// name, and most programs start the same few names over and over: a name found here is not appended to the pool
// again, and its records share one copy of the text (a reader still finds the text at each record's offset, so the
// file format is the same). Bounded by kMaxNames names and kMaxBytes of text: when either would be passed, the cache
// starts afresh, so a program with endless distinct names costs no more memory than that.
//
// Owns copies of the names. Used only by the store's writer thread.
class InternedNameCache
{
public:
    static constexpr size_t kMaxNames = 4096;
    static constexpr size_t kMaxBytes = size_t(1) << 20;

    // The offset the name was interned at, when it is remembered.
    [[nodiscard]] std::optional<uint32_t> Find(std::string_view name) const
    {
        const auto found = m_offsets.find(name);
        return found != m_offsets.end() ? std::optional<uint32_t>(found->second) : std::nullopt;
    }

    void Remember(std::string_view name, uint32_t offset)
    {
        if(m_offsets.size() >= kMaxNames || m_bytes + name.size() > kMaxBytes)
        {
            Clear();
        }
        if(m_offsets.emplace(std::string(name), offset).second)
        {
            m_bytes += name.size();
        }
    }

    // Forgets every name (the pool they were interned in was replaced).
    void Clear()
    {
        m_offsets.clear();
        m_bytes = 0;
    }

    [[nodiscard]] size_t GetSize() const { return m_offsets.size(); }

private:
    struct Hash
    {
        using is_transparent = void;
        [[nodiscard]] size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> m_offsets;
    size_t m_bytes = 0;
};

} // namespace orle
