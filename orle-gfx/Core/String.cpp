#include "Core/String.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <locale>
#include <sstream>
#include <stdlib.h>

namespace orle
{

namespace
{

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastLowSurrogate = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr std::string_view kTrimmedBytes = " \t\r\n";

bool IsContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool IsHighSurrogate(char32_t unit)
{
    return unit >= kFirstHighSurrogate && unit < kFirstLowSurrogate;
}

bool IsLowSurrogate(char32_t unit)
{
    return unit >= kFirstLowSurrogate && unit <= kLastLowSurrogate;
}

// The part of the bytes that character-indexed members see: everything before the first NUL byte.
std::string_view CharacterText(std::string_view bytes)
{
    const size_t nul = bytes.find('\0');
    return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

// Byte position just behind the character that starts at position (position < text.size()): the lead byte and
// every continuation byte behind it. Malformed input therefore still moves forward at least one byte and never
// past the end.
size_t NextCharacter(std::string_view text, size_t position)
{
    ++position;
    while(position < text.size() && IsContinuationByte(text[position]))
    {
        ++position;
    }
    return position;
}

// Byte position reached by walking count characters from position, clamped at the end of text.
size_t WalkCharacters(std::string_view text, size_t position, size_t count)
{
    while(count > 0 && position < text.size())
    {
        position = NextCharacter(text, position);
        --count;
    }
    return position;
}

size_t CountCharacters(std::string_view text)
{
    size_t count = 0;
    for(size_t position = 0; position < text.size(); position = NextCharacter(text, position))
    {
        ++count;
    }
    return count;
}

// The bytes of every character of text, in order.
std::vector<std::string_view> SplitIntoCharacters(std::string_view text)
{
    std::vector<std::string_view> characters;
    for(size_t position = 0; position < text.size();)
    {
        const size_t next = NextCharacter(text, position);
        characters.push_back(text.substr(position, next - position));
        position = next;
    }
    return characters;
}

bool IsOneOf(std::string_view character, const std::vector<std::string_view>& set)
{
    return std::find(set.begin(), set.end(), character) != set.end();
}

// Code point of one character as found by the walk. The lead byte says how many continuation bytes follow; when
// the walk found a different number, or the lead byte cannot begin a sequence (a stray continuation byte, F8-FF),
// the character is malformed and decodes to U+FFFD.
char32_t DecodeCharacter(std::string_view character)
{
    const auto lead = static_cast<unsigned char>(character[0]);
    size_t length = 0;
    char32_t value = 0;
    if(lead < 0x80)
    {
        length = 1;
        value = lead;
    }
    else if((lead & 0xE0) == 0xC0)
    {
        length = 2;
        value = lead & 0x1F;
    }
    else if((lead & 0xF0) == 0xE0)
    {
        length = 3;
        value = lead & 0x0F;
    }
    else if((lead & 0xF8) == 0xF0)
    {
        length = 4;
        value = lead & 0x07;
    }
    else
    {
        return kReplacementCharacter;
    }
    if(character.size() != length)
    {
        return kReplacementCharacter;
    }
    for(size_t i = 1; i < length; ++i)
    {
        value = (value << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    }
    return value;
}

size_t EncodedLength(char32_t codePoint)
{
    if(codePoint < 0x80)
    {
        return 1;
    }
    if(codePoint < 0x800)
    {
        return 2;
    }
    if(codePoint < kFirstSupplementary)
    {
        return 3;
    }
    return 4;
}

// Writes the encoding of codePoint at out and returns its length. Surrogates and values above 0x10FFFF are encoded
// like any other value, so that no input unit is ever lost; four bytes carry bits 0 to 20.
size_t EncodeCodePoint(char32_t codePoint, char* out)
{
    const size_t length = EncodedLength(codePoint);
    switch(length)
    {
        case 1:
            out[0] = static_cast<char>(codePoint);
            break;
        case 2:
            out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
            out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
            break;
        case 3:
            out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
            out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
            break;
        default:
            out[0] = static_cast<char>(0xF0 | ((codePoint >> 18) & 0x07));
            out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
            break;
    }
    return length;
}

// Encodes the code points that forEachCodePoint(sink) hands to sink. It is run twice, once to measure and once to
// write, so the storage is sized exactly once.
template <typename ForEachCodePoint>
void AssignEncoded(std::string& out, const ForEachCodePoint& forEachCodePoint)
{
    size_t length = 0;
    forEachCodePoint([&length](char32_t codePoint) { length += EncodedLength(codePoint); });
    out.resize(length);
    char* cursor = out.data();
    forEachCodePoint([&cursor](char32_t codePoint) { cursor += EncodeCodePoint(codePoint, cursor); });
}

// Hands the code points of count UTF-16 units to sink. Only a high surrogate directly followed by a low surrogate
// forms a pair; every other unit, lone surrogates included, is a code point by itself.
template <typename Sink>
void ForEachUtf16CodePoint(const char16_t* units, size_t count, const Sink& sink)
{
    for(size_t i = 0; i < count;)
    {
        const char32_t unit = units[i];
        if(IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(units[i + 1]))
        {
            sink((((unit - kFirstHighSurrogate) << 10) | (units[i + 1] - kFirstLowSurrogate)) + kFirstSupplementary);
            i += 2;
        }
        else
        {
            sink(unit);
            ++i;
        }
    }
}

// Number of leading values before the first zero, reading at most maxCount values.
template <typename Unit>
size_t CountUntilZero(const Unit* values, size_t maxCount)
{
    size_t count = 0;
    while(count < maxCount && values[count] != 0)
    {
        ++count;
    }
    return count;
}

// Hands the UTF-16 units of bytes to sink the way standard converters do: every well-formed sequence gives its code
// point (two units above 0xFFFF), and every maximal malformed subsequence (a byte that cannot begin a sequence, a
// truncated sequence, an overlong form, an encoded surrogate, a value above 0x10FFFF) gives one U+FFFD.
template <typename Sink>
void ForEachUtf16Unit(std::string_view bytes, const Sink& sink)
{
    const size_t size = bytes.size();
    size_t i = 0;
    while(i < size)
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        ++i;
        if(lead < 0x80)
        {
            sink(static_cast<char16_t>(lead));
            continue;
        }
        // The allowed range of the second byte excludes overlong forms (E0, F0), surrogates (ED) and values above
        // 0x10FFFF (F4); later bytes are plain continuation bytes.
        size_t needed = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        char32_t codePoint = 0;
        if(lead >= 0xC2 && lead <= 0xDF)
        {
            needed = 1;
            codePoint = lead & 0x1F;
        }
        else if(lead >= 0xE0 && lead <= 0xEF)
        {
            needed = 2;
            codePoint = lead & 0x0F;
            lower = lead == 0xE0 ? 0xA0 : 0x80;
            upper = lead == 0xED ? 0x9F : 0xBF;
        }
        else if(lead >= 0xF0 && lead <= 0xF4)
        {
            needed = 3;
            codePoint = lead & 0x07;
            lower = lead == 0xF0 ? 0x90 : 0x80;
            upper = lead == 0xF4 ? 0x8F : 0xBF;
        }
        else
        {
            sink(static_cast<char16_t>(kReplacementCharacter));
            continue;
        }
        bool wellFormed = true;
        for(size_t k = 0; k < needed; ++k)
        {
            const auto next = i < size ? static_cast<unsigned char>(bytes[i]) : 0;
            if(i >= size || next < lower || next > upper)
            {
                // The offending byte is not consumed: it starts the next sequence.
                wellFormed = false;
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
            lower = 0x80;
            upper = 0xBF;
            ++i;
        }
        if(!wellFormed)
        {
            sink(static_cast<char16_t>(kReplacementCharacter));
        }
        else if(codePoint >= kFirstSupplementary)
        {
            const char32_t offset = codePoint - kFirstSupplementary;
            sink(static_cast<char16_t>(kFirstHighSurrogate + (offset >> 10)));
            sink(static_cast<char16_t>(kFirstLowSurrogate + (offset & 0x3FF)));
        }
        else
        {
            sink(static_cast<char16_t>(codePoint));
        }
    }
}

// Maps the case of text: byte by byte when it is 7-bit, otherwise code point by code point after the UTF-16 round
// trip. The wide mapping is applied per code point rather than per UTF-16 unit because wchar_t holds whole code
// points here; for text inside the Basic Multilingual Plane the two are the same.
template <typename ByteMap, typename WideMap>
String MapCase(const String& text, const ByteMap& byteMap, const WideMap& wideMap)
{
    String result(text);
    if(text.IsASCII())
    {
        for(char& byte : result)
        {
            byte = static_cast<char>(byteMap(static_cast<unsigned char>(byte)));
        }
        return result;
    }
    const std::vector<char16_t> units = text.ToUTF16(false);
    AssignEncoded(result,
                  [&](const auto& sink)
                  {
                      ForEachUtf16CodePoint(units.data(), units.size(),
                                            [&](char32_t codePoint)
                                            { sink(static_cast<char32_t>(wideMap(static_cast<wint_t>(codePoint)))); });
                  });
    return result;
}

// Character index of the character that contains bytePosition, or -1 when the position lies at or past the end.
int64_t ToCharacterIndex(std::string_view text, size_t bytePosition)
{
    if(bytePosition >= text.size())
    {
        return -1;
    }
    int64_t index = 0;
    size_t position = 0;
    while(true)
    {
        const size_t next = NextCharacter(text, position);
        if(next > bytePosition)
        {
            return index;
        }
        position = next;
        ++index;
    }
}

// The "C" locale for number parsing: the process runs under a UTF-8 user locale whose decimal point may be a comma,
// but numbers in our files and protocols always use a point. Created once and kept for the life of the process.
locale_t GetClassicLocale()
{
    static const locale_t classicLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return classicLocale;
}

template <typename Integer>
Integer ReadIntegerFromStream(const std::string& text)
{
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    // A failed read stores 0 (or the nearest limit when the number does not fit).
    Integer value = 0;
    stream >> value;
    return value;
}

} // namespace

// ---- Construction ----

// The 7-bit constructors accept bytes at or above 0x80 silently: reporting them would need the logger, which the
// instrumentation library does not have, and the bytes are kept unchanged either way.
String::String(const char* text)
    : std::string(text != nullptr ? text : "")
{
}

String::String(const char* text, size_t byteCount)
{
    if(text != nullptr)
    {
        assign(text, byteCount);
    }
}

String::String(const char16_t* utf16)
    : String(utf16, utf16 != nullptr ? std::char_traits<char16_t>::length(utf16) : 0)
{
}

String::String(const char16_t* utf16, size_t unitCount)
{
    if(utf16 == nullptr)
    {
        return;
    }
    const size_t count = CountUntilZero(utf16, unitCount);
    AssignEncoded(*this, [&](const auto& sink) { ForEachUtf16CodePoint(utf16, count, sink); });
}

String::String(const char32_t* codePoints)
    : String(codePoints, codePoints != nullptr ? std::char_traits<char32_t>::length(codePoints) : 0)
{
}

String::String(const char32_t* codePoints, size_t count)
{
    if(codePoints == nullptr)
    {
        return;
    }
    const size_t used = CountUntilZero(codePoints, count);
    AssignEncoded(*this,
                  [&](const auto& sink)
                  {
                      for(size_t i = 0; i < used; ++i)
                      {
                          sink(codePoints[i]);
                      }
                  });
}

String::String(char32_t codePoint, size_t repeatCount)
{
    char encoding[4];
    const size_t length = EncodeCodePoint(codePoint, encoding);
    reserve(length * repeatCount);
    for(size_t i = 0; i < repeatCount; ++i)
    {
        append(encoding, length);
    }
}

String::String(char character, size_t repeatCount)
    : String(static_cast<char32_t>(static_cast<unsigned char>(character)), repeatCount)
{
}

String::String(std::string_view bytes)
    : std::string(bytes)
{
}

String::String(const std::string& text)
    : std::string(text)
{
}

String::String(std::string&& text) noexcept
    : std::string(std::move(text))
{
}

String String::FromUTF8(const char* text)
{
    return String(text);
}

String String::FromUTF8Characters(const char* text, size_t characterCount)
{
    if(text == nullptr)
    {
        return String();
    }
    // The terminator is neither a lead byte we step over nor a continuation byte, so this walk never passes it,
    // even when the last sequence is truncated.
    size_t position = 0;
    for(size_t walked = 0; walked < characterCount && text[position] != '\0'; ++walked)
    {
        ++position;
        while(IsContinuationByte(text[position]))
        {
            ++position;
        }
    }
    return String(text, position);
}

// ---- Conversions ----

std::vector<char16_t> String::ToUTF16(bool withTerminator) const
{
    std::vector<char16_t> units;
    if(empty())
    {
        return units;
    }
    size_t count = 0;
    ForEachUtf16Unit(*this, [&count](char16_t) { ++count; });
    units.assign(count + (withTerminator ? 1 : 0), 0);
    size_t index = 0;
    ForEachUtf16Unit(*this, [&](char16_t unit) { units[index++] = unit; });
    return units;
}

std::vector<char16_t> String::ToUTF16() const
{
    return ToUTF16(true);
}

std::vector<char32_t> String::ToCodePoints() const
{
    std::vector<char32_t> codePoints;
    for(const std::string_view character : SplitIntoCharacters(CharacterText(*this)))
    {
        codePoints.push_back(DecodeCharacter(character));
    }
    return codePoints;
}

// ---- Case mapping ----

String String::ToLowerCase() const
{
    return MapCase(
        *this, [](int byte) { return std::tolower(byte); }, [](wint_t unit) { return std::towlower(unit); });
}

String String::ToUpperCase() const
{
    return MapCase(
        *this, [](int byte) { return std::toupper(byte); }, [](wint_t unit) { return std::towupper(unit); });
}

bool String::IsASCII() const
{
    return std::all_of(begin(), end(), [](char byte) { return orle::IsASCII(byte); });
}

// ---- Searching and testing ----

int64_t String::IndexOf(std::string_view text, size_t startIndex, bool wholeText) const
{
    const std::string_view haystack = CharacterText(*this);
    const std::vector<std::string_view> needle = SplitIntoCharacters(CharacterText(text));
    size_t position = WalkCharacters(haystack, 0, startIndex);
    if(needle.empty() || position >= haystack.size())
    {
        return -1;
    }
    // Characters are compared by their bytes, which for well-formed UTF-8 is the same as comparing code points and
    // keeps two different malformed sequences from comparing equal.
    for(auto index = static_cast<int64_t>(startIndex); position < haystack.size(); ++index)
    {
        const size_t next = NextCharacter(haystack, position);
        bool matches = false;
        if(wholeText)
        {
            matches = true;
            size_t cursor = position;
            for(const std::string_view character : needle)
            {
                if(cursor >= haystack.size())
                {
                    matches = false;
                    break;
                }
                const size_t after = NextCharacter(haystack, cursor);
                if(haystack.substr(cursor, after - cursor) != character)
                {
                    matches = false;
                    break;
                }
                cursor = after;
            }
        }
        else
        {
            matches = IsOneOf(haystack.substr(position, next - position), needle);
        }
        if(matches)
        {
            return index;
        }
        position = next;
    }
    return -1;
}

int64_t String::LastIndexOf(std::string_view text, bool wholeText) const
{
    const std::string_view haystack = CharacterText(*this);
    const std::string_view needle = CharacterText(text);
    if(needle.empty())
    {
        return -1;
    }
    size_t found = std::string_view::npos;
    if(wholeText)
    {
        found = haystack.rfind(needle);
    }
    else
    {
        for(const std::string_view character : SplitIntoCharacters(needle))
        {
            const size_t position = haystack.rfind(character);
            if(position != std::string_view::npos && (found == std::string_view::npos || position > found))
            {
                found = position;
            }
        }
    }
    return found == std::string_view::npos ? -1 : ToCharacterIndex(haystack, found);
}

size_t String::CountOccurrences(char32_t codePoint) const
{
    size_t count = 0;
    for(const std::string_view character : SplitIntoCharacters(CharacterText(*this)))
    {
        if(DecodeCharacter(character) == codePoint)
        {
            ++count;
        }
    }
    return count;
}

bool String::StartsWith(std::string_view prefix) const
{
    return !prefix.empty() && prefix.size() <= size() && compare(0, prefix.size(), prefix) == 0;
}

bool String::EndsWith(std::string_view suffix) const
{
    return !suffix.empty() && suffix.size() <= size() && compare(size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---- Cutting and editing by character index ----

String String::Substring(size_t start) const
{
    return Substring(start, std::string::npos);
}

String String::Substring(size_t start, size_t count) const
{
    const std::string_view text = CharacterText(*this);
    const size_t first = WalkCharacters(text, 0, start);
    const size_t last = WalkCharacters(text, first, count);
    return String(text.substr(first, last - first));
}

String String::GetFirstCharacters(size_t count) const
{
    return Substring(0, count);
}

String String::DropLastCharacters(size_t count) const
{
    const size_t total = CountCharacters(CharacterText(*this));
    return total <= count ? String() : Substring(0, total - count);
}

String String::Insert(size_t index, std::string_view text) const
{
    String result(*this);
    result.insert(WalkCharacters(CharacterText(*this), 0, index), text);
    return result;
}

String String::ReplaceCharacters(size_t start, size_t count, std::string_view text) const
{
    const std::string_view characters = CharacterText(*this);
    const size_t first = WalkCharacters(characters, 0, start);
    const size_t last = WalkCharacters(characters, first, count);
    String result(*this);
    result.replace(first, last - first, text);
    return result;
}

String String::RemoveCharacters(size_t start, size_t count) const
{
    return ReplaceCharacters(start, count, std::string_view());
}

String String::Append(std::string_view text) const
{
    String result(*this);
    result.append(text);
    return result;
}

String String::Prepend(std::string_view text) const
{
    String result(text);
    result.append(*this);
    return result;
}

// ---- Cutting at an occurrence of a text ----
// std::string::find and rfind already find an empty text at the start and at the end, and never find a text
// longer than the String, which is what these members need.

String String::UpToFirstOccurrenceOf(std::string_view text) const
{
    const size_t found = find(text);
    return text.empty() || found == std::string::npos ? *this : String(substr(0, found));
}

String String::UpToAndIncludingFirstOccurrenceOf(std::string_view text) const
{
    const size_t found = find(text);
    return found == std::string::npos ? *this : String(substr(0, found + text.size()));
}

String String::UpToLastOccurrenceOf(std::string_view text) const
{
    const size_t found = rfind(text);
    return found == std::string::npos ? *this : String(substr(0, found));
}

String String::UpToAndIncludingLastOccurrenceOf(std::string_view text) const
{
    const size_t found = rfind(text);
    return found == std::string::npos ? *this : String(substr(0, found + text.size()));
}

String String::FromFirstOccurrenceOf(std::string_view text) const
{
    const size_t found = find(text);
    return found == std::string::npos ? String() : String(substr(found));
}

String String::AfterFirstOccurrenceOf(std::string_view text) const
{
    const String from = FromFirstOccurrenceOf(text);
    return from.size() <= text.size() ? String() : String(from.substr(text.size()));
}

String String::FromLastOccurrenceOf(std::string_view text) const
{
    const size_t found = rfind(text);
    return found == std::string::npos ? String() : String(substr(found));
}

String String::AfterLastOccurrenceOf(std::string_view text) const
{
    const String from = FromLastOccurrenceOf(text);
    return from.size() <= text.size() ? String() : String(from.substr(text.size()));
}

// ---- Replacing and trimming ----

String String::Replace(std::string_view from, std::string_view to) const
{
    // An empty from would be found at every position, including right behind each inserted to, so the scan would
    // never end; it is treated as found nowhere.
    if(from.empty() || from == to)
    {
        return *this;
    }
    String result;
    size_t position = 0;
    while(true)
    {
        const size_t found = find(from, position);
        if(found == std::string::npos)
        {
            result.append(*this, position, std::string::npos);
            return result;
        }
        result.append(*this, position, found - position);
        result.append(to);
        position = found + from.size();
    }
}

String String::Trim() const
{
    const size_t first = find_first_not_of(kTrimmedBytes);
    if(first == std::string::npos)
    {
        return String();
    }
    const size_t last = find_last_not_of(kTrimmedBytes);
    return String(substr(first, last - first + 1));
}

// ---- Splitting ----

std::vector<String> String::Split(std::string_view separators) const
{
    std::vector<String> pieces;
    SplitInto(pieces, separators);
    return pieces;
}

void String::SplitInto(std::vector<String>& pieces, std::string_view separators) const
{
    const std::string_view text = CharacterText(*this);
    const std::vector<std::string_view> separatorCharacters = SplitIntoCharacters(CharacterText(separators));
    size_t pieceStart = 0;
    for(size_t position = 0; position < text.size();)
    {
        const size_t next = NextCharacter(text, position);
        if(IsOneOf(text.substr(position, next - position), separatorCharacters))
        {
            pieces.emplace_back(text.substr(pieceStart, position - pieceStart));
            pieceStart = next;
        }
        position = next;
    }
    pieces.emplace_back(text.substr(pieceStart));
}

bool String::SplitAtFirst(std::string_view separators, String& before, String& after) const
{
    const std::string_view text = CharacterText(*this);
    const std::vector<std::string_view> separatorCharacters = SplitIntoCharacters(CharacterText(separators));
    for(size_t position = 0; position < text.size();)
    {
        const size_t next = NextCharacter(text, position);
        if(IsOneOf(text.substr(position, next - position), separatorCharacters))
        {
            before = String(text.substr(0, position));
            after = String(text.substr(next));
            return true;
        }
        position = next;
    }
    return false;
}

// ---- Parsing ----

bool String::IsNumeric() const
{
    return std::all_of(begin(), end(),
                       [](char byte) { return (byte >= '0' && byte <= '9') || byte == '-' || byte == '.'; });
}

int String::ToInt() const
{
    // strtol instead of atoi, whose result is undefined when the number does not fit; the value is clamped instead.
    const long value = std::strtol(c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

double String::ToDouble() const
{
    const locale_t classicLocale = GetClassicLocale();
    if(classicLocale == static_cast<locale_t>(nullptr))
    {
        return std::strtod(c_str(), nullptr);
    }
    return strtod_l(c_str(), nullptr, classicLocale);
}

float String::ToFloat() const
{
    return static_cast<float>(ToDouble());
}

int64_t String::ToInt64() const
{
    return ReadIntegerFromStream<int64_t>(*this);
}

uint64_t String::ToUInt64() const
{
    return ReadIntegerFromStream<uint64_t>(*this);
}

bool String::ToBool() const
{
    if(empty())
    {
        return false;
    }
    const String lower = ToLowerCase();
    return lower == "true" || lower == "yes" || lower == "1";
}

uint32_t String::GetTrailingNumber() const
{
    uint32_t number = 0;
    uint32_t weight = 1;
    for(auto byte = rbegin(); byte != rend() && *byte >= '0' && *byte <= '9'; ++byte)
    {
        // Unsigned arithmetic wraps on overflow, as intended for absurdly long digit runs.
        number += static_cast<uint32_t>(*byte - '0') * weight;
        weight *= 10;
    }
    return number;
}

// ---- Free functions ----

bool IsASCII(char byte)
{
    return (static_cast<unsigned char>(byte) & 0x80) == 0;
}

bool IsASCII(const char* text)
{
    if(text == nullptr)
    {
        return true;
    }
    for(; *text != '\0'; ++text)
    {
        if(!IsASCII(*text))
        {
            return false;
        }
    }
    return true;
}

bool IsNullCharacter(char byte)
{
    return byte == '\0';
}

void Escape(String& text)
{
    // One pass that maps each byte gives the same result as doubling the backslashes first and then escaping the
    // other characters: every escaped character ends up behind exactly one backslash.
    String escaped;
    escaped.reserve(text.size());
    for(const char byte : text)
    {
        char escape = '\0';
        switch(byte)
        {
            case '\\':
                escape = '\\';
                break;
            case '\'':
                escape = '\'';
                break;
            case '"':
                escape = '"';
                break;
            case '\n':
                escape = 'n';
                break;
            case '\r':
                escape = 'r';
                break;
            case '\f':
                escape = 'f';
                break;
            case '\t':
                escape = 't';
                break;
            case '\b':
                escape = 'b';
                break;
            case '\v':
                escape = 'v';
                break;
            default:
                break;
        }
        if(escape != '\0')
        {
            escaped.push_back('\\');
            escaped.push_back(escape);
        }
        else
        {
            escaped.push_back(byte);
        }
    }
    text = std::move(escaped);
}

} // namespace orle
