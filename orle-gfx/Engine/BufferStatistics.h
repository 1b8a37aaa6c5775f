#pragma once

#include <cstdint>
#include <string>

namespace orle
{

// A snapshot of the buffer manager's buffers: for every kind, how many buffers are hot (in a table, referenced
// through handles) and cold (pooled for reuse), and the bytes of their allocations. A plain value; owns nothing.
struct BufferStatistics
{
    struct Kind
    {
        uint64_t hotCount = 0;
        uint64_t hotBytes = 0;
        uint64_t coldCount = 0;
        uint64_t coldBytes = 0;
    };

    Kind staging;
    Kind vertex;
    Kind index;
    Kind uniform;
    Kind asbi; // acceleration-structure build input
    Kind storage;
    Kind software;

    // "Buffers Hot / Cold" and one line per kind, "Vertex: 12 / 3 (4.5MB / 0.8MB)"; no line break after the last.
    [[nodiscard]] std::string ToString() const;
};

} // namespace orle
