#pragma once

#include "Core/String.h"

#include <cstddef>
#include <cstdint>

namespace orle
{

// A readable, seekable source of a known number of bytes: a memory block, a file, a zip entry, received network
// data. Implementations supply the four virtual operations; the members below them (all-or-nothing reads, typed
// reads, text and line readers) are written once here on top of those and are never overridden.
//
// Owns no data of its own. Not synchronised: one thread uses a stream at a time, and an owner that shares one
// between threads holds its own lock around every access. This file and InputStream.cpp depend on String alone,
// because the instrumentation library compiles them into its shared object.
class InputStream
{
public:
    InputStream() = default;
    virtual ~InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Delivers up to count bytes into destination and advances the position by the number delivered, which is the
    // result.
    [[nodiscard]] virtual size_t Read(void* destination, size_t count) = 0;

    // Moves the read position; false when the position cannot be reached.
    [[nodiscard]] virtual bool Seek(uint64_t position) = 0;

    [[nodiscard]] virtual uint64_t GetPosition() const = 0;
    [[nodiscard]] virtual uint64_t GetSize() const = 0;

    // ---- Convenience members, the same for every implementation ----

    // True when Read delivers all count bytes.
    [[nodiscard]] bool ReadAll(void* destination, size_t count);

    // Seeks count bytes forward from the current position.
    [[nodiscard]] bool Skip(uint64_t count);

    // The bytes between the position and the end; 0 when the position is at or past the end.
    [[nodiscard]] uint64_t GetRemaining() const;

    // Typed reads, the counterparts of OutputStream's typed writes: each reads the value's raw little-endian bytes
    // straight into value (bool and 8-bit values 1 byte, then 2, 4 and 8 bytes, float 4, double 8). The count
    // delivered is not looked at: after a short read the bytes not delivered keep their previous values (callers
    // that must know use ReadAll). They return the stream so that reads chain.
    InputStream& Read(bool& value);
    InputStream& Read(int8_t& value);
    InputStream& Read(uint8_t& value);
    InputStream& Read(int16_t& value);
    InputStream& Read(uint16_t& value);
    InputStream& Read(int32_t& value);
    InputStream& Read(uint32_t& value);
    InputStream& Read(int64_t& value);
    InputStream& Read(uint64_t& value);
    InputStream& Read(float& value);
    InputStream& Read(double& value);

    // Reads a NUL-terminated text, the counterpart of OutputStream::Write(const char*): text is emptied, then bytes
    // are read one at a time up to a zero byte (consumed, not stored) or the end of the stream.
    InputStream& Read(String& text);

    // Reads one line into line. A line ends at a line feed, at a carriage return followed by a line feed (both
    // consumed and neither kept) or at the end of the stream; a carriage return followed by anything else is an
    // ordinary byte of the line. The line is cut before its first zero byte. False, with line untouched, when not a
    // single byte could be read. Both text readers read one byte per Read call: they suit short texts and
    // line-oriented files, not bulk data; a line of up to 4096 bytes is collected without a heap allocation.
    [[nodiscard]] bool ReadLine(String& line);

private:
    // Reads sizeof(T) bytes into value, ignoring how many were delivered.
    template <typename T>
    InputStream& ReadRaw(T& value);
};

} // namespace orle
