/*
 * Implements the typed writes by copying each value's in-memory bytes through the virtual byte
 * Write. WriteAll, WriteAt and Skip are built from Write, Seek and Tell alone, so every
 * implementation gets them without overriding anything.
 */
#include "Core/OutputStream.h"

#include <bit>
#include <cstring>

namespace orle
{

// The typed writes put the bytes of a value in host order; the stream encoding is little-endian.
static_assert(std::endian::native == std::endian::little, "the stream encoding assumes a little-endian host");

template <typename T>
OutputStream& OutputStream::WriteRaw(const T& value)
{
    // The count taken is dropped, so a short write is not seen here.
    static_cast<void>(Write(static_cast<const void*>(&value), sizeof(T)));
    return *this;
}

OutputStream& OutputStream::Write(const char* text)
{
    if(text == nullptr)
    {
        text = "";
    }
    // The +1 writes the terminating zero: "abc" becomes 4 bytes, and the empty text becomes a
    // single 00.
    static_cast<void>(Write(static_cast<const void*>(text), std::strlen(text) + 1));
    return *this;
}

OutputStream& OutputStream::Write(double value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(float value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(int64_t value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(int32_t value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(int16_t value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(int8_t value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(uint64_t value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(uint32_t value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(uint16_t value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(uint8_t value)
{
    return WriteRaw(value);
}

OutputStream& OutputStream::Write(bool value)
{
    // The size of bool depends on the platform, so the value is narrowed to one byte of 0 or 1
    // first.
    const uint8_t byte = value ? 1 : 0;
    return WriteRaw(byte);
}

void OutputStream::Flush() {}

bool OutputStream::WriteAll(const void* data, size_t count)
{
    return Write(data, count) == count;
}

bool OutputStream::WriteAt(uint64_t position, const void* data, size_t count)
{
    // The position is saved first so that the stream can return to it after writing at position.
    const uint64_t previous = Tell();
    if(!Seek(position) || Write(data, count) != count)
    {
        return false;
    }
    return Seek(previous);
}

bool OutputStream::Skip(uint64_t count)
{
    // Skip moves through Seek, so on OutputStreamMemory a skip past the end grows the bytes with
    // zeros.
    return Seek(Tell() + count);
}

} // namespace orle
