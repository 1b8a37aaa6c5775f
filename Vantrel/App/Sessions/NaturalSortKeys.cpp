#include "App/Sessions/NaturalSortKeys.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace orle
{
namespace
{

constexpr uint32_t kSpace = 1u << 31;
constexpr uint32_t kDigit = 1u << 30;
constexpr uint32_t kAlphaNumeric = 1u << 29;
constexpr uint32_t kCodeMask = (1u << 21) - 1;

uint32_t Code(uint32_t packed)
{
    return packed & kCodeMask;
}

bool IsSpace(uint32_t packed)
{
    return (packed & kSpace) != 0;
}

bool IsDigit(uint32_t packed)
{
    return (packed & kDigit) != 0;
}

// Two runs of digits without leading zeros: the longer is greater; of equal length, the first digit that differs
// decides.
int CompareRight(const uint32_t* s1, const uint32_t* s2)
{
    for(int bias = 0;; ++s1, ++s2)
    {
        const bool isDigit1 = IsDigit(*s1);
        const bool isDigit2 = IsDigit(*s2);
        if(!(isDigit1 || isDigit2))
        {
            return bias;
        }
        if(!isDigit1)
        {
            return -1;
        }
        if(!isDigit2)
        {
            return 1;
        }
        if(*s1 != *s2 && bias == 0)
        {
            bias = Code(*s1) < Code(*s2) ? -1 : 1;
        }
    }
}

// Two runs of digits of which one has a leading zero: digit by digit, a run that ends first is less.
int CompareLeft(const uint32_t* s1, const uint32_t* s2)
{
    for(;; ++s1, ++s2)
    {
        const bool isDigit1 = IsDigit(*s1);
        const bool isDigit2 = IsDigit(*s2);
        if(!(isDigit1 || isDigit2))
        {
            return 0;
        }
        if(!isDigit1)
        {
            return -1;
        }
        if(!isDigit2)
        {
            return 1;
        }
        if(Code(*s1) != Code(*s2))
        {
            return Code(*s1) < Code(*s2) ? -1 : 1;
        }
    }
}

// compareNatural's loop over packed names: a space against a non-space after the start decides, runs of spaces
// count as one, runs of digits compare by value, then characters by upper case, a letter or digit after anything
// else.
int CompareNatural(const uint32_t* s1, const uint32_t* s2, bool firstLoop)
{
    for(;; firstLoop = false)
    {
        const bool hasSpace1 = IsSpace(*s1);
        const bool hasSpace2 = IsSpace(*s2);
        if(!firstLoop && hasSpace1 != hasSpace2)
        {
            if(*s1 == 0)
            {
                return -1;
            }
            if(*s2 == 0)
            {
                return 1;
            }
            return hasSpace2 ? 1 : -1;
        }
        while(IsSpace(*s1))
        {
            ++s1;
        }
        while(IsSpace(*s2))
        {
            ++s2;
        }
        if(IsDigit(*s1) && IsDigit(*s2))
        {
            const int result = (Code(*s1) == '0' || Code(*s2) == '0') ? CompareLeft(s1, s2) : CompareRight(s1, s2);
            if(result != 0)
            {
                return result;
            }
        }
        const uint32_t c1 = *s1++;
        const uint32_t c2 = *s2++;
        if(Code(c1) == Code(c2))
        {
            if(c1 == 0)
            {
                return 0;
            }
            continue;
        }
        const bool isAlphaNumeric1 = (c1 & kAlphaNumeric) != 0;
        const bool isAlphaNumeric2 = (c2 & kAlphaNumeric) != 0;
        if(isAlphaNumeric2 && !isAlphaNumeric1)
        {
            return -1;
        }
        if(isAlphaNumeric1 && !isAlphaNumeric2)
        {
            return 1;
        }
        return Code(c1) < Code(c2) ? -1 : 1;
    }
}

} // namespace

NaturalSortKeys::NaturalSortKeys()
{
    for(uint32_t character = 0; character < m_ascii.size(); ++character)
    {
        m_ascii[character] = Pack(static_cast<juce::juce_wchar>(character));
    }
}

uint32_t NaturalSortKeys::Pack(juce::juce_wchar character)
{
    const juce::juce_wchar upper = juce::CharacterFunctions::toUpperCase(character);
    uint32_t packed = static_cast<uint32_t>(upper) & kCodeMask;
    if(juce::CharacterFunctions::isWhitespace(character))
    {
        packed |= kSpace;
    }
    if(character >= '0' && character <= '9')
    {
        packed |= kDigit;
    }
    if(juce::CharacterFunctions::isLetterOrDigit(upper))
    {
        packed |= kAlphaNumeric;
    }
    return packed;
}

void NaturalSortKeys::Reserve(size_t names, size_t bytes)
{
    m_starts.reserve(names);
    m_characters.reserve(bytes + 2 * names);
    m_plainStarts.reserve(names);
    m_plainLengths.reserve(names);
    m_plain.reserve(bytes + 2 * names);
}

bool NaturalSortKeys::AddPlain(uint32_t start, size_t length)
{
    constexpr uint8_t kSpaceByte = 1;
    constexpr uint32_t kAlphaNumericBase = 128;
    constexpr uint8_t kWideOther = 127;
    constexpr uint8_t kWideAlphaNumeric = 255;
    // At most four bytes per character (a wide one; a run of digits takes two more than its length), and the 0.
    const size_t begin = m_plain.size();
    m_plain.resize(begin + 4 * length + 1);
    uint8_t* const first = m_plain.data() + begin;
    uint8_t* out = first;
    const auto refuse = [&]
    {
        m_plain.resize(begin);
        return false;
    };
    const uint32_t* characters = m_characters.data() + start;
    for(size_t index = 0; characters[index] != 0;)
    {
        const uint32_t packed = characters[index];
        const uint32_t code = Code(packed);
        if(IsSpace(packed))
        {
            // Only a single space after the first character; anything else collapses or is skipped.
            if(code != ' ' || index == 0 || IsSpace(characters[index + 1]))
            {
                return refuse();
            }
            *out++ = kSpaceByte;
            ++index;
            continue;
        }
        if(IsDigit(packed))
        {
            size_t end = index;
            while(IsDigit(characters[end]))
            {
                ++end;
            }
            const size_t digits = end - index;
            if(digits > 255 || (code == '0' && digits > 1))
            {
                return refuse();
            }
            *out++ = static_cast<uint8_t>(kAlphaNumericBase + '0');
            *out++ = static_cast<uint8_t>(digits);
            for(; index < end; ++index)
            {
                *out++ = static_cast<uint8_t>(Code(characters[index]));
            }
            continue;
        }
        const bool isAlphaNumeric = (packed & kAlphaNumeric) != 0;
        // Control characters would sort among the spaces; an alphanumeric character must sort after every digit.
        if(code < 0x21 || (isAlphaNumeric && code <= '9'))
        {
            return refuse();
        }
        if(code < 0x7F)
        {
            *out++ = static_cast<uint8_t>(isAlphaNumeric ? kAlphaNumericBase + code : code);
        }
        else
        {
            *out++ = isAlphaNumeric ? kWideAlphaNumeric : kWideOther;
            *out++ = static_cast<uint8_t>(code >> 16);
            *out++ = static_cast<uint8_t>((code >> 8) & 0xFFu);
            *out++ = static_cast<uint8_t>(code & 0xFFu);
        }
        ++index;
    }
    const auto bytes = static_cast<size_t>(out - first);
    *out = 0;
    m_plain.resize(begin + bytes + 1);
    m_plainStarts.push_back(static_cast<uint32_t>(begin));
    m_plainLengths.push_back(static_cast<uint32_t>(bytes));
    return true;
}

void NaturalSortKeys::Add(const juce::String& name)
{
    // A name has no more characters than bytes; the two 0s follow its characters.
    const size_t start = m_characters.size();
    m_starts.push_back(static_cast<uint32_t>(start));
    m_characters.resize(start + name.getNumBytesAsUTF8() + 2);
    uint32_t* const first = m_characters.data() + start;
    uint32_t* out = first;
    for(juce::String::CharPointerType text = name.getCharPointer(); !text.isEmpty();)
    {
        const juce::juce_wchar character = text.getAndAdvance();
        const auto index = static_cast<uint32_t>(character);
        *out++ = index < m_ascii.size() ? m_ascii[index] : Pack(character);
    }
    *out++ = 0;
    *out++ = 0;
    const auto length = static_cast<size_t>(out - first) - 2;
    m_characters.resize(start + length + 2);
    if(!AddPlain(static_cast<uint32_t>(start), length))
    {
        m_plainStarts.push_back(0);
        m_plainLengths.push_back(kNotPlain);
    }
}

int NaturalSortKeys::Compare(size_t a, size_t b) const
{
    const uint32_t plainLength1 = m_plainLengths[a];
    const uint32_t plainLength2 = m_plainLengths[b];
    if(plainLength1 != kNotPlain && plainLength2 != kNotPlain)
    {
        return std::memcmp(m_plain.data() + m_plainStarts[a], m_plain.data() + m_plainStarts[b],
                           std::min(plainLength1, plainLength2) + 1);
    }

    const uint32_t* s1 = m_characters.data() + m_starts[a];
    const uint32_t* s2 = m_characters.data() + m_starts[b];

    // Names of one list mostly share a long beginning ("Worker thread "), which CompareNatural walks a character at
    // a time with all its tests. Over equal characters it only moves both names on in step, so it may start where
    // they part instead, backed up to just after the last character that is neither space nor digit: a run of
    // spaces or digits that the common part ends inside is then read whole, as CompareNatural would have read it.
    //
    // The common part is found two characters per step: every name ends with its 0 and one more, so a pair read at
    // its end stays inside the array.
    size_t common = 0;
    for(;; common += 2)
    {
        uint64_t pair1 = 0;
        uint64_t pair2 = 0;
        std::memcpy(&pair1, s1 + common, sizeof(pair1));
        std::memcpy(&pair2, s2 + common, sizeof(pair2));
        if(pair1 != pair2)
        {
            break;
        }
        if((pair1 & 0xFFFF'FFFFu) == 0 || (pair1 >> 32) == 0)
        {
            return 0; // both names end inside the pair
        }
    }
    if(s1[common] == s2[common])
    {
        ++common;
    }
    while(common > 0 && (s1[common - 1] & (kSpace | kDigit)) != 0)
    {
        --common;
    }
    return CompareNatural(s1 + common, s2 + common, common == 0);
}

std::vector<uint32_t> NaturalSortKeys::StableOrder() const
{
    std::vector<uint32_t> order(m_starts.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return Compare(a, b) < 0; });
    return order;
}

} // namespace orle
