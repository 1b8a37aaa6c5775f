#include "Core/InputStream.h"

#include <bit>
#include <cstring>
#include <string>

namespace orle
{

// The typed reads take the bytes as the typed writes put them, in host order; both ends are little-endian.
static_assert(std::endian::native == std::endian::little, "the stream encoding assumes a little-endian host");

namespace
{

constexpr size_t kInlineLineBytes = 4096;

// The bytes of one line while it is being read: the first kInlineLineBytes in place, the rest on the heap, so that
// ordinary lines cost no allocation for the buffer.
class LineBuffer
{
public:
    void Append(char byte)
    {
        if(m_inlineCount < kInlineLineBytes)
        {
            m_inline[m_inlineCount++] = byte;
        }
        else
        {
            m_overflow.push_back(byte);
        }
    }

    void DropLast()
    {
        if(!m_overflow.empty())
        {
            m_overflow.pop_back();
        }
        else if(m_inlineCount > 0)
        {
            --m_inlineCount;
        }
    }

    // The collected bytes up to the first zero byte among them.
    [[nodiscard]] String ToText() const
    {
        const void* nul = std::memchr(m_inline, 0, m_inlineCount);
        if(nul != nullptr)
        {
            return String(m_inline, size_t(static_cast<const char*>(nul) - m_inline));
        }
        String text(m_inline, m_inlineCount);
        text.append(m_overflow, 0, m_overflow.find('\0'));
        return text;
    }

private:
    char m_inline[kInlineLineBytes];
    size_t m_inlineCount = 0;
    std::string m_overflow;
};

} // namespace

bool InputStream::ReadAll(void* destination, size_t count)
{
    return Read(destination, count) == count;
}

bool InputStream::Skip(uint64_t count)
{
    return Seek(GetPosition() + count);
}

uint64_t InputStream::GetRemaining() const
{
    const uint64_t size = GetSize();
    const uint64_t position = GetPosition();
    return position < size ? size - position : 0;
}

template <typename T>
InputStream& InputStream::ReadRaw(T& value)
{
    static_cast<void>(Read(&value, sizeof(T)));
    return *this;
}

InputStream& InputStream::Read(bool& value)
{
    // Read the byte separately: storing a byte other than 0 or 1 straight into a bool would give it an invalid
    // representation.
    uint8_t byte = value ? 1 : 0;
    ReadRaw(byte);
    value = byte != 0;
    return *this;
}

InputStream& InputStream::Read(int8_t& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(uint8_t& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(int16_t& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(uint16_t& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(int32_t& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(uint32_t& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(int64_t& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(uint64_t& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(float& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(double& value)
{
    return ReadRaw(value);
}

InputStream& InputStream::Read(String& text)
{
    text.clear();
    char byte = 0;
    while(Read(&byte, 1) == 1 && byte != '\0')
    {
        text.push_back(byte);
    }
    return *this;
}

bool InputStream::ReadLine(String& line)
{
    LineBuffer buffer;
    bool readAnything = false;
    bool endedByLineEnd = false;
    // A byte read to look behind a carriage return that turned out not to be a line feed. It is handled as the
    // next byte of the line instead of being read again, which gives the same line without seeking back, so that
    // streams that cannot seek backwards read lines correctly too.
    bool hasPending = false;
    char pending = 0;
    while(true)
    {
        char byte = 0;
        if(hasPending)
        {
            byte = pending;
            hasPending = false;
        }
        else if(Read(&byte, 1) != 1)
        {
            break;
        }
        readAnything = true;
        buffer.Append(byte);
        if(byte == '\n')
        {
            endedByLineEnd = true;
            break;
        }
        if(byte == '\r')
        {
            char next = 0;
            if(Read(&next, 1) == 1)
            {
                if(next == '\n')
                {
                    endedByLineEnd = true;
                    break;
                }
                pending = next;
                hasPending = true;
            }
        }
    }
    if(!readAnything)
    {
        return false;
    }
    if(endedByLineEnd)
    {
        // The line feed, or the carriage return of a carriage-return/line-feed pair (its line feed was never kept).
        buffer.DropLast();
    }
    line = buffer.ToText();
    return true;
}

} // namespace orle
