#pragma once

#include "Core/InputStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orle
{

// An input stream over a block of memory: either a byte vector it owns, or a block it only points to (borrowed),
// which must then outlive the stream. Reads are all or nothing, so a reader that runs past the end sees zeros and a
// failed count instead of part of a value. Used by one thread at a time, like every stream. It exists so that bytes
// already in memory (decompressed entries, received data, test input) can go through every reader of streams.
class InputStreamMemory : public InputStream
{
public:
    // Reads the bytes, which the stream keeps.
    explicit InputStreamMemory(std::vector<uint8_t> bytes);

    // Reads size bytes at data, which stay owned by the caller and must outlive the stream.
    InputStreamMemory(const void* data, size_t size);

    using InputStream::Read;

    // All or nothing: when fewer than count bytes are left, the count destination bytes are set to zero, the
    // position stays and the result is 0.
    [[nodiscard]] size_t Read(void* destination, size_t count) override;

    // False, leaving the position, beyond the end; seeking to exactly the end is allowed.
    [[nodiscard]] bool Seek(uint64_t position) override;

    [[nodiscard]] uint64_t GetPosition() const override { return m_position; }
    [[nodiscard]] uint64_t GetSize() const override { return m_size; }

private:
    std::vector<uint8_t> m_ownedBytes; // empty when the block is borrowed
    const uint8_t* m_data;             // into m_ownedBytes or the borrowed block
    uint64_t m_position = 0;
    uint64_t m_size;
};

} // namespace orle
