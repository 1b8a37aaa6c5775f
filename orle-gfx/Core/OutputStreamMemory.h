#pragma once

#include "Core/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orle
{

// An output stream into a growable byte vector that it owns. Writing at the end appends; writing after a backward
// Seek overwrites and extends only as far as needed; seeking beyond the end fills the gap with zero bytes, so the
// position never exceeds the size. Its owner reads the bytes directly (the zip writer hands them to the archive, the
// live client's read thread collects received bytes here). Used by one thread at a time, like every stream.
class OutputStreamMemory : public OutputStream
{
public:
    OutputStreamMemory() = default;

    using OutputStream::Write;

    // Always takes all count bytes (memory exhaustion aside).
    [[nodiscard]] size_t Write(const void* data, size_t count) override;

    // Grows the bytes with zeros up to position when it lies beyond the end. True unless position is beyond what a
    // vector can hold at all.
    [[nodiscard]] bool Seek(uint64_t position) override;

    [[nodiscard]] uint64_t Tell() const override { return m_position; }

    // Everything written so far.
    [[nodiscard]] const std::vector<uint8_t>& GetBytes() const { return m_bytes; }

    // Hands the bytes over and leaves the stream empty at position 0, ready to collect again.
    [[nodiscard]] std::vector<uint8_t> TakeBytes();

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
};

} // namespace orle
