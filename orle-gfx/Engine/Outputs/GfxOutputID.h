#pragma once

#include <cstddef>
#include <cstdint>

namespace orle
{

// The key of an output in the output manager's table: the slot and how many times that slot has been taken. A live
// output's generation is at least 1, so {0, 0} names no output and stands for "no output". A plain value.
struct GfxOutputID
{
    uint64_t index = 0;
    uint64_t generation = 0;

    bool operator==(const GfxOutputID&) const = default;
    [[nodiscard]] bool IsValid() const { return generation != 0; }
};

// Hashes both fields, for the manager's sets of ids on their way out.
struct GfxOutputIDHash
{
    [[nodiscard]] size_t operator()(const GfxOutputID& id) const
    {
        return size_t(id.index * 0x9E3779B97F4A7C15ull ^ (id.generation + 0x632BE59BD9B4E019ull));
    }
};

// The key of a registered kind of output, of the same form as GfxOutputID.
struct GfxOutputTypeID
{
    uint64_t index = 0;
    uint64_t generation = 0;

    bool operator==(const GfxOutputTypeID&) const = default;
    [[nodiscard]] bool IsValid() const { return generation != 0; }
};

} // namespace orle
