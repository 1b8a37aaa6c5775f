#include "State/NaturalOrder.h"

#include <cstddef>
#include <cstdint>
#include <cwctype>

namespace orle
{

namespace
{

// The C library's wide-character classes, which the GUI's comparison uses, with ASCII answered inline: every locale
// classifies ASCII alike, and names are nearly all ASCII, so a sort of thousands of names stays off the library calls.
bool IsWhitespace(char32_t c)
{
    if(c < 0x80)
    {
        return c == U' ' || (c >= U'\t' && c <= U'\r');
    }
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

bool IsDigit(char32_t c)
{
    if(c < 0x80)
    {
        return c >= U'0' && c <= U'9';
    }
    return std::iswdigit(static_cast<wint_t>(c)) != 0;
}

bool IsAlphanumeric(char32_t c)
{
    if(c < 0x80)
    {
        return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    }
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

char32_t UpperCase(char32_t c)
{
    if(c < 0x80)
    {
        return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c;
    }
    return static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
}

// Walks UTF-8 text one code point at a time; the end of the text, or a NUL byte, reads as code point 0, as the end of
// a terminated string does for the GUI's comparison. A sequence cut short yields the bits it has, like the GUI's
// decoder.
class CodePoints
{
public:
    explicit CodePoints(std::string_view text)
        : m_text(text)
    {
    }

    [[nodiscard]] bool AtEnd() const { return m_position >= m_text.size() || m_text[m_position] == '\0'; }
    [[nodiscard]] bool AtDigit() const { return !AtEnd() && m_text[m_position] >= '0' && m_text[m_position] <= '9'; }
    [[nodiscard]] char32_t Peek() const
    {
        if(AtEnd())
        {
            return 0;
        }
        const auto byte = static_cast<unsigned char>(m_text[m_position]);
        if(byte < 0x80)
        {
            return byte;
        }
        CodePoints copy = *this;
        return copy.Take();
    }

    char32_t Take()
    {
        if(AtEnd())
        {
            return 0;
        }
        const auto lead = static_cast<unsigned char>(m_text[m_position++]);
        if(lead < 0x80)
        {
            return lead;
        }
        // The lead byte's high ones count the continuation bytes (at most three).
        uint32_t value = lead;
        uint32_t mask = 0x7F;
        uint32_t bit = 0x40;
        int continuations = 0;
        while((value & bit) != 0 && bit > 0x8)
        {
            mask >>= 1;
            ++continuations;
            bit >>= 1;
        }
        value &= mask;
        while(--continuations >= 0 && m_position < m_text.size())
        {
            const auto next = static_cast<unsigned char>(m_text[m_position]);
            if((next & 0xC0) != 0x80)
            {
                break;
            }
            ++m_position;
            value = (value << 6) | (next & 0x3F);
        }
        return value;
    }

    void SkipWhitespace()
    {
        while(IsWhitespace(Peek()))
        {
            Take();
        }
    }

private:
    std::string_view m_text;
    size_t m_position = 0;
};

// Two digit runs compared as whole numbers: the longer run is the larger, and between runs of one length the first
// differing digit decides.
int CompareAsNumbers(CodePoints a, CodePoints b)
{
    int bias = 0;
    for(;;)
    {
        const char32_t c1 = a.Take();
        const char32_t c2 = b.Take();
        const bool digit1 = IsDigit(c1);
        const bool digit2 = IsDigit(c2);
        if(!digit1 && !digit2)
        {
            return bias;
        }
        if(!digit1)
        {
            return -1;
        }
        if(!digit2)
        {
            return 1;
        }
        if(c1 != c2 && bias == 0)
        {
            bias = c1 < c2 ? -1 : 1;
        }
    }
}

// Two digit runs of which one starts with a zero, compared as the digits of fractions: digit by digit from the left,
// the shorter run first when it is a prefix of the other.
int CompareAsFractions(CodePoints a, CodePoints b)
{
    for(;;)
    {
        const char32_t c1 = a.Take();
        const char32_t c2 = b.Take();
        const bool digit1 = IsDigit(c1);
        const bool digit2 = IsDigit(c2);
        if(!digit1 && !digit2)
        {
            return 0;
        }
        if(!digit1)
        {
            return -1;
        }
        if(!digit2)
        {
            return 1;
        }
        if(c1 != c2)
        {
            return c1 < c2 ? -1 : 1;
        }
    }
}

} // namespace

int CompareNatural(std::string_view a, std::string_view b)
{
    CodePoints s1(a);
    CodePoints s2(b);
    bool first = true;
    for(;;)
    {
        const bool space1 = IsWhitespace(s1.Peek());
        const bool space2 = IsWhitespace(s2.Peek());
        // Past the start, a gap where the other name goes on sorts first, unless the other name has ended.
        if(!first && space1 != space2)
        {
            if(s1.AtEnd())
            {
                return -1;
            }
            if(s2.AtEnd())
            {
                return 1;
            }
            return space2 ? 1 : -1;
        }
        first = false;
        // Runs of white space count as one, and leading white space as none.
        s1.SkipWhitespace();
        s2.SkipWhitespace();

        if(s1.AtDigit() && s2.AtDigit())
        {
            const bool leadingZero = s1.Peek() == U'0' || s2.Peek() == U'0';
            const int numbers = leadingZero ? CompareAsFractions(s1, s2) : CompareAsNumbers(s1, s2);
            if(numbers != 0)
            {
                return numbers;
            }
        }

        char32_t c1 = s1.Take();
        char32_t c2 = s2.Take();
        if(c1 != c2)
        {
            c1 = UpperCase(c1);
            c2 = UpperCase(c2);
        }
        if(c1 == c2)
        {
            if(c1 == 0)
            {
                return 0;
            }
            continue;
        }
        // Punctuation and the end of a name sort before letters and digits; otherwise the code points decide.
        const bool alphanumeric1 = IsAlphanumeric(c1);
        const bool alphanumeric2 = IsAlphanumeric(c2);
        if(alphanumeric2 && !alphanumeric1)
        {
            return -1;
        }
        if(alphanumeric1 && !alphanumeric2)
        {
            return 1;
        }
        return c1 < c2 ? -1 : 1;
    }
}

} // namespace orle
