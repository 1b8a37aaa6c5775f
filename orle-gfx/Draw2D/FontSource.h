#pragma once

#include "Core/String.h"

#include <cstdint>
#include <variant>

namespace orle
{

// Where a font's bytes come from: a font file named by its path (UTF-8), a block of memory (its address and byte
// length; the fonts compiled into the program), or nothing at all, which no font operation accepts.
//
// Owns the path text; only points to a memory block, whose owner keeps it alive for as long as any font made from
// it exists (the embedded fonts live as long as the program). A plain value with no thread affinity.
class FontSource
{
public:
    struct MemoryBlock
    {
        const void* address = nullptr;
        uint64_t length = 0;
    };

    // No value.
    FontSource() = default;

    [[nodiscard]] static FontSource FromFile(const String& path);
    [[nodiscard]] static FontSource FromMemory(const void* address, uint64_t length);

    [[nodiscard]] bool HasValue() const { return !std::holds_alternative<std::monostate>(m_value); }
    [[nodiscard]] bool IsFile() const { return std::holds_alternative<String>(m_value); }
    [[nodiscard]] bool IsMemory() const { return std::holds_alternative<MemoryBlock>(m_value); }

    // The path of a file source; empty for the other kinds.
    [[nodiscard]] const String& GetPath() const;
    // The block of a memory source; an empty block for the other kinds.
    [[nodiscard]] MemoryBlock GetMemory() const;

    // The same source with the length of a memory block dropped (read as 0): what font handles keep, since the
    // address alone identifies an embedded font.
    [[nodiscard]] FontSource WithoutLength() const;

    // Sources of the same kind naming the same font: two paths of the same text, two blocks at the same address
    // (lengths are not compared), or two without a value.
    [[nodiscard]] bool operator==(const FontSource& other) const;

private:
    std::variant<std::monostate, String, MemoryBlock> m_value;
};

} // namespace orle
