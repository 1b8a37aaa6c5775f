#pragma once

#include "Engine/FrameGraphImageID.h"

#include <cstddef>
#include <cstdint>

namespace orle
{

// The hash of a frame-graph image identifier (FrameGraph::HashImageID), as a hasher for the hash maps keyed by
// identifiers: 64-bit FNV-1a over the eight bytes of each word, least significant byte first, combined as
//
//   seed = fnv(index) + 0x9e3779b9
//   hash = seed ^ (fnv(generation) + 0x9e3779b9 + (seed << 6) + (seed >> 2))     (all mod 2^64)
//
// so {0, 1} hashes to 0x4d3ac3dac73206c2 and {1, 1} to 0x9641f6cab9b733a9. Pure; any thread.
struct FrameGraphImageIDHash
{
    [[nodiscard]] static constexpr uint64_t Fnv1a(uint64_t word)
    {
        uint64_t hash = 0xcbf29ce484222325ull;
        for(int byte = 0; byte < 8; ++byte)
        {
            hash ^= (word >> (8 * byte)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
        return hash;
    }

    [[nodiscard]] static constexpr uint64_t Hash(const FrameGraphImageID& id)
    {
        const uint64_t seed = Fnv1a(id.index) + 0x9e3779b9ull;
        return seed ^ (Fnv1a(id.generation) + 0x9e3779b9ull + (seed << 6) + (seed >> 2));
    }

    [[nodiscard]] size_t operator()(const FrameGraphImageID& id) const { return size_t(Hash(id)); }
};

static_assert(FrameGraphImageIDHash::Hash({0, 1}) == 0x4d3ac3dac73206c2ull);
static_assert(FrameGraphImageIDHash::Hash({1, 1}) == 0x9641f6cab9b733a9ull);

} // namespace orle
