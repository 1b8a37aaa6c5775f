#include "Sampler/SymbolReader.h"

#include <cinttypes>
#include <cstdio>

namespace orle
{

SymbolInfo SymbolReader::Lookup(uint64_t address)
{
    // The entry with the greatest start not above the address is the only one that can hold it.
    auto next = m_cache.upper_bound(address);
    if(next != m_cache.begin())
    {
        const SymbolInfo& cached = std::prev(next)->second;
        if(address < cached.end)
        {
            return cached;
        }
    }
    SymbolInfo resolved = Resolve(address);
    m_cache.emplace(resolved.start, resolved);
    return resolved;
}

SymbolInfo SymbolReader::MakeUnresolved(uint64_t address)
{
    char text[24];
    std::snprintf(text, sizeof(text), "[%016" PRIX64 "]", address);
    SymbolInfo info;
    info.start = address;
    info.end = address + 1;
    info.name = String(text);
    return info;
}

} // namespace orle
