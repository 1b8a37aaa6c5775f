#pragma once

#include <cstddef>
#include <cstdint>

namespace orle
{

// A writable, seekable sink of bytes: a memory block, a file, a zip entry, or a decorator that turns values into
// text. Implementations supply Write(const void*, size_t), Seek and Tell (and Flush where they buffer); the twelve
// typed writes encode their value as raw bytes and may be overridden to change the encoding; the convenience
// members at the end (WriteAll, WriteAt, Skip) are written once here and never overridden.
//
// Byte encoding of the typed writes (no alignment, padding or type tag: a reader must know the sequence of types):
//
//   Write(const char*)   the text's bytes and its terminating zero byte, no length prefix ("abc" -> 61 62 63 00)
//   double / float       the IEEE 754 value, 8 / 4 bytes, little-endian
//   (u)int64/32/16/8     8 / 4 / 2 / 1 bytes, little-endian two's complement (signed and unsigned alike)
//   bool                 1 byte: 01 for true, 00 for false
//
// Owns no data of its own. Not synchronised: one thread uses a stream at a time. This file and OutputStream.cpp
// depend on the standard library alone, because the instrumentation library compiles them into its shared object.
class OutputStream
{
public:
    OutputStream() = default;
    virtual ~OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Typed writes; they return the stream so that writes chain, and do not look at the result of the byte write
    // (callers that must know write bytes through WriteAll). A null text is written as the empty text.
    virtual OutputStream& Write(const char* text);
    virtual OutputStream& Write(double value);
    virtual OutputStream& Write(float value);
    virtual OutputStream& Write(int64_t value);
    virtual OutputStream& Write(int32_t value);
    virtual OutputStream& Write(int16_t value);
    virtual OutputStream& Write(int8_t value);
    virtual OutputStream& Write(uint64_t value);
    virtual OutputStream& Write(uint32_t value);
    virtual OutputStream& Write(uint16_t value);
    virtual OutputStream& Write(uint8_t value);
    virtual OutputStream& Write(bool value);

    // Writes count bytes at the current position and advances it. The result is the number of bytes taken; a smaller
    // number than count is a failed write.
    [[nodiscard]] virtual size_t Write(const void* data, size_t count) = 0;

    // Pushes buffered bytes to their destination; the base has nothing to push.
    virtual void Flush();

    // Moves the write position; true when done.
    [[nodiscard]] virtual bool Seek(uint64_t position) = 0;

    // The current write position.
    [[nodiscard]] virtual uint64_t Tell() const = 0;

    // ---- Convenience members, the same for every implementation ----

    // True when Write takes all count bytes.
    [[nodiscard]] bool WriteAll(const void* data, size_t count);

    // Writes the block at position and returns to the position the stream had before; the result is that of the
    // seek back. When the seek to position fails or the write is short, returns false at once without returning
    // (the stream then stands at position plus what was written).
    [[nodiscard]] bool WriteAt(uint64_t position, const void* data, size_t count);

    // Seeks count bytes forward from the current position.
    [[nodiscard]] bool Skip(uint64_t count);

private:
    // Writes the raw bytes of value, ignoring how many were taken.
    template <typename T>
    OutputStream& WriteRaw(const T& value);
};

} // namespace orle
