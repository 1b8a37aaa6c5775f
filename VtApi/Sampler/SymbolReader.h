#pragma once

#include "Sampler/SymbolInfo.h"

#include <cstdint>
#include <map>

namespace orle
{

// Turns code addresses of a sampled process into functions, with a range cache in front of the slow resolution:
// a function seen once is found again by a map search for any address inside it. The subclass does the resolution
// itself.
//
// Owns its range cache, which grows for the reader's life. Used by one thread at a time (the thread that resolves
// sample sets); the subclass keeps resolutions of all readers of the process apart.
class SymbolReader
{
public:
    virtual ~SymbolReader() = default;

    // The function that holds the address: from the cache when a cached range holds it, else resolved and cached
    // under its start (an existing entry of that start is kept). A symbol without a size has an empty range and is
    // resolved again on every lookup.
    [[nodiscard]] SymbolInfo Lookup(uint64_t address);

    // The description of an address no symbol covers: "[%016llX]", start = address, end = address + 1.
    [[nodiscard]] static SymbolInfo MakeUnresolved(uint64_t address);

    [[nodiscard]] size_t GetCachedCount() const { return m_cache.size(); }

protected:
    SymbolReader() = default;

    [[nodiscard]] virtual SymbolInfo Resolve(uint64_t address) = 0;

private:
    std::map<uint64_t, SymbolInfo> m_cache;
};

} // namespace orle
