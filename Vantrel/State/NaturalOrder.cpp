#include "State/NaturalOrder.h"

#include <cstddef>

namespace orle
{

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

unsigned char UpperCase(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// The digit run that starts at position, without its leading zeros; position moves past the run.
std::string_view TakeNumber(std::string_view text, size_t& position)
{
    size_t end = position;
    while(end < text.size() && IsDigit(text[end]))
    {
        ++end;
    }
    size_t significant = position;
    while(significant < end && text[significant] == '0')
    {
        ++significant;
    }
    position = end;
    return text.substr(significant, end - significant);
}

} // namespace

int CompareNatural(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while(i < a.size() && j < b.size())
    {
        if(IsDigit(a[i]) && IsDigit(b[j]))
        {
            // Without leading zeros, the longer number is the larger one, and numbers of one length compare digit
            // by digit like text.
            const std::string_view numberA = TakeNumber(a, i);
            const std::string_view numberB = TakeNumber(b, j);
            if(numberA.size() != numberB.size())
            {
                return numberA.size() < numberB.size() ? -1 : 1;
            }
            const int digits = numberA.compare(numberB);
            if(digits != 0)
            {
                return digits < 0 ? -1 : 1;
            }
            continue;
        }
        const unsigned char upperA = UpperCase(a[i]);
        const unsigned char upperB = UpperCase(b[j]);
        if(upperA != upperB)
        {
            return upperA < upperB ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if(i < a.size())
    {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

} // namespace orle
