#pragma once

#include "Core/File.h"
#include "Core/MappedFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace orle
{

// The name pool of a session, the file "Strings.bin": every counter, channel and activity name is appended here and
// referred to by the byte offset of its first byte.
//
//   offset 0   1                6                  13   14
//          +----+--------------+----+--------------+----+----+-------- - - - ------+
//          | 00 | M  a  i  n   | 00 | R e n d e r  | 00 | 00 | unused (zero)        |
//          +----+--------------+----+--------------+----+----+-------- - - - ------+
//            ^ the empty name                             ^ end marker = write position
//
// Byte 0 is the empty name; each name is followed by its NUL, and one more NUL marks the end of the used area. There
// is no lookup: a name added twice is stored twice. The file grows in steps of 4096 bytes. The mapping reserves
// address space beyond the file, so a step usually only extends the file under the same mapping (whose base never
// moves, so readers' names stay where they were); when the reservation is used up, a new, larger mapping replaces
// the current one, and readers that hold the older one keep reading valid memory. Offsets are 32-bit, so the pool
// refuses to grow past 4 GiB.
//
// Owns its path and a share of the current mapping, which it hands to every snapshot. Written by the store's one
// writer thread; readers use only the mapping they were given, at offsets below the used size they were given.
class StringPool
{
public:
    static constexpr uint64_t kGrowthStep = 4096;
    static constexpr uint64_t kMaximumSize = uint64_t(1) << 32;

    // Maps the existing file at path with its whole size and continues after its used area, or creates a new pool of
    // 4096 bytes. A pool whose file cannot be mapped is invalid (logged) and refuses every Add. The pool never grows
    // past maximumSize (4 GiB, the reach of 32-bit offsets; tests pass less).
    explicit StringPool(const File& path, uint64_t maximumSize = kMaximumSize);

    // Appends the text and its NUL; returns its offset, or 0 for the empty text (nothing written). No value when the
    // pool is invalid, would pass 4 GiB, or cannot grow (all logged at ERRR).
    [[nodiscard]] std::optional<uint32_t> Add(std::string_view text);

    [[nodiscard]] bool IsValid() const { return m_mapping != nullptr; }

    // The current mapping, shared; null for an invalid pool. Only the bytes below the used size are names; the
    // mapping may reach beyond the file.
    [[nodiscard]] const std::shared_ptr<MappedFile>& GetMapping() const { return m_mapping; }

    // The offset of the end marker: names lie below it.
    [[nodiscard]] uint64_t GetUsedSize() const { return m_writePosition; }

    [[nodiscard]] const File& GetPath() const { return m_path; }

    // The name at offset in a mapping of used size usedSize: the bytes up to the first NUL, cut at the used size;
    // the empty name for an offset at or beyond it, or without a mapping.
    [[nodiscard]] static std::string_view Resolve(const MappedFile* mapping, uint64_t usedSize, uint64_t offset);

private:
    // Address space to reserve for a file of size bytes: room to double, at least 1 MiB, at most the limit.
    [[nodiscard]] uint64_t GetReservation(uint64_t size) const;

    File m_path;
    std::shared_ptr<MappedFile> m_mapping;
    uint64_t m_writePosition = 0;
    // The file's size; the mapping reserves more address space, so that most growth steps only extend the file.
    uint64_t m_fileSize = 0;
    uint64_t m_maximumSize = kMaximumSize;
};

} // namespace orle
