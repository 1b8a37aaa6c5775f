#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// The text type of the core library and of everything built on it: a byte string holding UTF-8, with the storage
// and value semantics of std::string (it adds no data member and no virtual function, so a String can be passed
// wherever a std::string is expected), plus members that count and cut by characters (code points) instead of bytes,
// convert to and from UTF-16 and code points, map letter case, search, split, trim and parse.
//
// Owns its bytes and nothing else; points to nothing. A String is a plain value: any thread may use its own
// Strings, and concurrent const calls on one String are safe, exactly as for std::string. Every member below
// leaves the String unchanged and returns a new value.
//
// Character rules shared by every character-indexed member: a character is a lead byte followed by all the
// continuation bytes (10xxxxxx) behind it. A walk over characters stops at a NUL byte, so an embedded NUL ends the
// text for these members, and an index or count that runs past the end clamps to the end. Construction from 8-bit
// text does not validate it; malformed UTF-8 never makes a member read outside the String or stop the process:
// every byte belongs to exactly one character, and a character that is not a well-formed sequence decodes to
// U+FFFD.
//
// This file and String.cpp depend on the C and C++ run-times only, because the instrumentation library compiles
// them into its shared object without the rest of the core library (in particular without the logger).
class String : public std::string
{
public:
    String() = default;

    // 7-bit text: the bytes are copied unchanged, a null pointer gives an empty String. The text is meant to be
    // 7-bit; bytes at or above 0x80 are kept as they are (use FromUTF8 to state that the text is UTF-8).
    String(const char* text);
    String(const char* text, size_t byteCount);

    // UTF-16 text, NUL-terminated or at most unitCount units (a zero unit still ends it). A high surrogate followed
    // by a low surrogate becomes one code point; any other unit, a lone surrogate included, is encoded by itself
    // (D800 0041 gives ED A0 80 41), so that the conversion never loses a unit.
    explicit String(const char16_t* utf16);
    String(const char16_t* utf16, size_t unitCount);

    // Code points, zero-terminated or at most count values (a zero still ends them). Every value is encoded, even
    // a surrogate or one above 0x10FFFF (four bytes keep bits 0 to 20).
    explicit String(const char32_t* codePoints);
    String(const char32_t* codePoints, size_t count);

    // repeatCount copies of the encoding of codePoint.
    String(char32_t codePoint, size_t repeatCount);

    // repeatCount copies of a 7-bit character. A byte at or above 0x80 is taken as the code point of the same
    // value (a Latin-1 reading), so the result is still well-formed UTF-8.
    String(char character, size_t repeatCount);

    // Copies of bytes that are already UTF-8 (or of any bytes).
    explicit String(std::string_view bytes);
    String(const std::string& text);
    String(std::string&& text) noexcept;

    // NUL-terminated UTF-8 text, copied without the 7-bit expectation; null gives an empty String.
    [[nodiscard]] static String FromUTF8(const char* text);

    // The first characterCount characters of NUL-terminated UTF-8 text (fewer when the text ends first); null gives
    // an empty String.
    [[nodiscard]] static String FromUTF8Characters(const char* text, size_t characterCount);

    // ---- Conversions ----

    // UTF-16 units of the whole byte string (embedded NUL bytes become zero units). Malformed UTF-8 becomes U+FFFD
    // per malformed sequence, as standard converters do; code points above 0xFFFF become surrogate pairs. With
    // withTerminator one extra zero unit ends the vector, ready to pass as a NUL-terminated wide string. An empty
    // String gives an empty vector either way.
    [[nodiscard]] std::vector<char16_t> ToUTF16(bool withTerminator) const;
    [[nodiscard]] std::vector<char16_t> ToUTF16() const;

    // One code point per character, up to the first NUL.
    [[nodiscard]] std::vector<char32_t> ToCodePoints() const;

    // ---- Case mapping (current C locale of the process) ----

    // 7-bit text goes byte by byte through tolower / toupper; other text goes code point by code point through
    // towlower / towupper (after the UTF-16 round trip, so malformed input comes back as U+FFFD).
    [[nodiscard]] String ToLowerCase() const;
    [[nodiscard]] String ToUpperCase() const;

    // True when every byte is below 0x80; an empty String is 7-bit.
    [[nodiscard]] bool IsASCII() const;

    // ---- Searching and testing ----

    // Character index of the first match at or after startIndex, or -1. With wholeText a match is a position where
    // all the characters of text follow one another; without it, text is a set of characters and a match is any
    // one of them. -1 also when text is empty or startIndex is at or past the end.
    [[nodiscard]] int64_t IndexOf(std::string_view text, size_t startIndex = 0, bool wholeText = true) const;

    // Character index of the last match (as IndexOf), or -1 when text is empty or absent.
    [[nodiscard]] int64_t LastIndexOf(std::string_view text, bool wholeText = true) const;

    // Number of characters equal to codePoint.
    [[nodiscard]] size_t CountOccurrences(char32_t codePoint) const;

    // Byte comparison of the first or last bytes; an empty prefix or suffix, or one longer than the String, gives
    // false.
    [[nodiscard]] bool StartsWith(std::string_view prefix) const;
    [[nodiscard]] bool EndsWith(std::string_view suffix) const;

    // ---- Cutting and editing by character index (ranges clamp to the String) ----

    [[nodiscard]] String Substring(size_t start) const;
    [[nodiscard]] String Substring(size_t start, size_t count) const;
    [[nodiscard]] String GetFirstCharacters(size_t count) const;
    // The String without its last count characters; empty when it has count characters or fewer.
    [[nodiscard]] String DropLastCharacters(size_t count) const;
    // text inserted before the character at index (at the end when index is at or past the end).
    [[nodiscard]] String Insert(size_t index, std::string_view text) const;
    [[nodiscard]] String ReplaceCharacters(size_t start, size_t count, std::string_view text) const;
    [[nodiscard]] String RemoveCharacters(size_t start, size_t count) const;
    [[nodiscard]] String Append(std::string_view text) const;
    [[nodiscard]] String Prepend(std::string_view text) const;

    // ---- Cutting at an occurrence of a text (byte search) ----
    // When text is absent the UpTo members give the whole String and the From / After members give an empty one. An
    // empty text is found at the start for the First members and at the end for the Last members, except that
    // UpToFirstOccurrenceOf with an empty text gives the whole String.

    [[nodiscard]] String UpToFirstOccurrenceOf(std::string_view text) const;
    [[nodiscard]] String UpToAndIncludingFirstOccurrenceOf(std::string_view text) const;
    [[nodiscard]] String UpToLastOccurrenceOf(std::string_view text) const;
    [[nodiscard]] String UpToAndIncludingLastOccurrenceOf(std::string_view text) const;
    [[nodiscard]] String FromFirstOccurrenceOf(std::string_view text) const;
    [[nodiscard]] String AfterFirstOccurrenceOf(std::string_view text) const;
    [[nodiscard]] String FromLastOccurrenceOf(std::string_view text) const;
    [[nodiscard]] String AfterLastOccurrenceOf(std::string_view text) const;

    // ---- Replacing and trimming ----

    // Every occurrence of from replaced by to, scanning left to right and never searching inserted text again. An
    // empty from (found everywhere) or a from equal to to gives an unchanged copy.
    [[nodiscard]] String Replace(std::string_view from, std::string_view to) const;

    // Without leading and trailing blanks, tabs, carriage returns and line feeds (other white space stays).
    [[nodiscard]] String Trim() const;

    // ---- Splitting (separators is a set of characters; the separator characters are dropped) ----

    // Adjacent separators give empty pieces, a separator at either end an empty first or last piece, and an empty
    // String one empty piece.
    [[nodiscard]] std::vector<String> Split(std::string_view separators) const;
    // The same pieces appended to pieces, which is not cleared first.
    void SplitInto(std::vector<String>& pieces, std::string_view separators) const;
    // Cuts at the first separator character: false (before and after untouched) when there is none.
    [[nodiscard]] bool SplitAtFirst(std::string_view separators, String& before, String& after) const;

    // ---- Parsing (never throws, never depends on the process locale) ----

    // True when every byte is a decimal digit, '-' or '.'; it checks the bytes, not the form ("1-2..3" passes), and
    // an empty String passes.
    [[nodiscard]] bool IsNumeric() const;
    // atoi / atof semantics with the "C" locale's decimal point; 0 when the text does not start with a number.
    [[nodiscard]] int ToInt() const;
    [[nodiscard]] double ToDouble() const;
    [[nodiscard]] float ToFloat() const;
    // Read through an input string stream: leading blanks skipped, reading stops at the first character that cannot
    // continue the number, 0 when no number can be read.
    [[nodiscard]] int64_t ToInt64() const;
    [[nodiscard]] uint64_t ToUInt64() const;
    // True when the lower-cased String is "true", "yes" or "1".
    [[nodiscard]] bool ToBool() const;
    // The decimal number formed by the trailing digits ("Task Thread #12" gives 12), wrapping on overflow; 0 when
    // the last byte is not a digit.
    [[nodiscard]] uint32_t GetTrailingNumber() const;
};

// True when bit 7 of byte is clear.
[[nodiscard]] bool IsASCII(char byte);
// True when every byte before the NUL is below 0x80; a null pointer gives true.
[[nodiscard]] bool IsASCII(const char* text);
// True when byte is 0.
[[nodiscard]] bool IsNullCharacter(char byte);

// Escapes text in place: backslash, apostrophe, double quote, line feed, carriage return, form feed, tab, backspace
// and vertical tab each become a backslash followed by one character (\\ \' \" \n \r \f \t \b \v). Everything else,
// other control characters and bytes at or above 0x80 included, stays.
void Escape(String& text);

} // namespace orle

// Lets String be a key of unordered containers with the same hash as the std::string of the same bytes.
template <>
struct std::hash<orle::String> : std::hash<std::string>
{
};
