#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orle
{

// Text written to a file descriptor from a signal handler: only write(2), no allocation, no locale, no stdio, and
// numbers formatted here instead of by printf (which may allocate and take locks).
//
// Owns a small buffer inside the object (the crash handler keeps its one instance in static storage); only points to
// the descriptor, which the caller opens and closes. One thread at a time. A write that fails stops the output: the
// rest is dropped and Flush reports false, because a crashing process has nothing better to do with the error.
class CrashTextOutput
{
public:
    explicit CrashTextOutput(int fd)
        : m_fd(fd)
    {
    }

    CrashTextOutput(const CrashTextOutput&) = delete;
    CrashTextOutput& operator=(const CrashTextOutput&) = delete;

    void Text(std::string_view text);

    // A zero-terminated text of at most maxBytes bytes (the terminator of a fixed array may be missing).
    void BoundedText(const char* text, size_t maxBytes);

    // Decimal, with a '-' for negative values.
    void Decimal(int64_t value);
    void Unsigned(uint64_t value);

    // Decimal with leading zeros up to minDigits digits (a wider value is written whole).
    void PaddedUnsigned(uint64_t value, int minDigits);

    // Upper-case hexadecimal without prefix or leading zeros.
    void Hex(uint64_t value);

    // Writes what is buffered; true when every byte so far reached the descriptor.
    [[nodiscard]] bool Flush();

private:
    static constexpr size_t kBufferSize = 1024;

    void Append(const char* data, size_t size);

    int m_fd;
    bool m_failed = false;
    size_t m_used = 0;
    char m_buffer[kBufferSize] = {};
};

} // namespace orle
