/*
 * Formats text and numbers into a 1024-byte buffer inside the object and hands it to write(2),
 * with no allocation or locale. Every method ends in Append, which copies in pieces and flushes
 * whenever the buffer is full. Flush loops over partial writes and retries on EINTR; after the
 * first failed write m_failed makes Append drop its input and Flush return false.
 */
#include "Crash/CrashTextOutput.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orle
{

void CrashTextOutput::Text(std::string_view text)
{
    Append(text.data(), text.size());
}

void CrashTextOutput::BoundedText(const char* text, size_t maxBytes)
{
    // strnlen stops at maxBytes, so a fixed array without a terminator is not read past its end.
    Append(text, strnlen(text, maxBytes));
}

void CrashTextOutput::Decimal(int64_t value)
{
    if(value < 0)
    {
        Append("-", 1);
        // Negated as unsigned, so that the most negative value does not overflow.
        Unsigned(0 - uint64_t(value));
        return;
    }
    Unsigned(uint64_t(value));
}

void CrashTextOutput::Unsigned(uint64_t value)
{
    PaddedUnsigned(value, 1);
}

void CrashTextOutput::PaddedUnsigned(uint64_t value, int minDigits)
{
    // Twenty places hold the widest uint64_t, 18446744073709551615. Digits are stored from the end
    // backwards: value 7 with minDigits 2 gives "07".
    char digits[20];
    int count = 0;
    do
    {
        digits[sizeof(digits) - 1 - size_t(count)] = char('0' + value % 10);
        value /= 10;
        ++count;
    } while(value != 0);
    // Padding is capped at the array's 20 places, so a larger minDigits gives at most 20 digits.
    for(; count < minDigits && count < int(sizeof(digits)); ++count)
    {
        digits[sizeof(digits) - 1 - size_t(count)] = '0';
    }
    Append(digits + sizeof(digits) - size_t(count), size_t(count));
}

void CrashTextOutput::Hex(uint64_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // A uint64_t has at most 16 hexadecimal digits; zero prints "0" because the loop runs at least
    // once.
    char digits[16];
    int count = 0;
    do
    {
        digits[sizeof(digits) - 1 - size_t(count)] = kDigits[value & 0xF];
        value >>= 4;
        ++count;
    } while(value != 0);
    Append(digits + sizeof(digits) - size_t(count), size_t(count));
}

bool CrashTextOutput::Flush()
{
    size_t written = 0;
    // A partial write advances written, and the next call sends the rest from there.
    while(!m_failed && written < m_used)
    {
        const ssize_t result = write(m_fd, m_buffer + written, m_used - written);
        if(result < 0 && errno == EINTR)
        {
            continue;
        }
        if(result <= 0)
        {
            m_failed = true;
            break;
        }
        written += size_t(result);
    }
    // The buffer is emptied even after a failure, so the unwritten bytes are dropped.
    m_used = 0;
    return !m_failed;
}

void CrashTextOutput::Append(const char* data, size_t size)
{
    while(size > 0 && !m_failed)
    {
        // Only a full buffer is flushed here; the rest waits for the caller's Flush.
        if(m_used == kBufferSize)
        {
            (void)Flush();
        }
        const size_t part = size < kBufferSize - m_used ? size : kBufferSize - m_used;
        std::memcpy(m_buffer + m_used, data, part);
        m_used += part;
        data += part;
        size -= part;
    }
}

} // namespace orle
