/*
 * Tests how String is built from bytes, UTF-16 units and code points, how it converts back to
 * UTF-16 units and code points, how it maps case and tests for 7-bit text, and that it acts as a
 * std::string. Bytes spells test data out byte by byte. Hex and HexUnits turn results into hex
 * dumps for failure messages. The constructors are expected to encode whatever they receive, lone
 * surrogates and values above 0x10FFFF included, while ToUTF16 and ToCodePoints replace malformed
 * input with U+FFFD. The StringCase fixture switches LC_ALL to C.UTF-8 around each case-mapping
 * test and restores the previous locale afterwards.
 */
#include "Core/String.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cwctype>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

namespace orle
{
namespace
{

// Builds a byte string from byte values, so that test tables spell out UTF-8 exactly.
std::string Bytes(std::initializer_list<unsigned int> values)
{
    std::string bytes;
    for(const unsigned int value : values)
    {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// Hex dump used in failure messages: raw bytes of malformed UTF-8 are unreadable otherwise.
std::string Hex(const std::string& bytes)
{
    std::string text;
    // Room for two hex digits, the space and the terminator.
    char buffer[4];
    for(const char byte : bytes)
    {
        std::snprintf(buffer, sizeof(buffer), "%02X ", static_cast<unsigned char>(byte));
        text += buffer;
    }
    return text;
}

template <typename Unit>
std::string HexUnits(const std::vector<Unit>& units)
{
    std::string text;
    // Twelve bytes hold up to eight hex digits of a 32-bit unit, the space and the terminator;
    // %04X pads each unit to at least four digits.
    char buffer[12];
    for(const Unit unit : units)
    {
        std::snprintf(buffer, sizeof(buffer), "%04X ", static_cast<unsigned int>(unit));
        text += buffer;
    }
    return text;
}

// ---- Construction ----

TEST(StringConstruction, NullPointerGivesAnEmptyStringForEveryPointerConstructor)
{
    // Each pointer overload is wrapped in a lambda so one loop can run the same null check for all
    // of them and name the failing one. The counted forms get 5 to show that the count does not
    // matter when the pointer is null.
    const std::vector<std::pair<const char*, std::function<String()>>> constructors = {
        {"7-bit text",
         []
         {
             return String(static_cast<const char*>(nullptr));
         }},
        {"7-bit text and count",
         []
         {
             return String(static_cast<const char*>(nullptr), 5);
         }},
        {"UTF-16 text",
         []
         {
             return String(static_cast<const char16_t*>(nullptr));
         }},
        {"UTF-16 text and count",
         []
         {
             return String(static_cast<const char16_t*>(nullptr), 5);
         }},
        {"code points",
         []
         {
             return String(static_cast<const char32_t*>(nullptr));
         }},
        {"code points and count",
         []
         {
             return String(static_cast<const char32_t*>(nullptr), 5);
         }},
        {"FromUTF8",
         []
         {
             return String::FromUTF8(nullptr);
         }},
        {"FromUTF8Characters",
         []
         {
             return String::FromUTF8Characters(nullptr, 5);
         }},
    };
    for(const auto& [name, construct] : constructors)
    {
        EXPECT_TRUE(construct().empty()) << name;
    }
}

TEST(StringConstruction, ByteConstructorsCopyTheBytesUnchanged)
{
    const std::string utf8 = Bytes({0x61, 0xC3, 0xA9});
    const std::string withNul("a\0b", 3);
    struct Case
    {
        const char* name;
        String built;
        std::string expected;
    };
    // The byte constructors copy without validating. A byte above 0x7F passes through the const
    // char* constructor, and the counted, view and std::string forms keep an embedded NUL.
    const Case cases[] = {
        {"7-bit text", String("abc"), "abc"},
        {"7-bit text with a byte above 0x7F is kept", String(utf8.c_str()), utf8},
        {"7-bit text and count cuts", String("abcdef", 3), "abc"},
        {"7-bit text and count keeps an embedded NUL", String(withNul.data(), 3), withNul},
        {"FromUTF8", String::FromUTF8(utf8.c_str()), utf8},
        {"byte view", String(std::string_view(withNul)), withNul},
        {"standard string", String(withNul), withNul},
        {"moved standard string", String(std::string(utf8)), utf8},
        {"no argument", String(), ""},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(testCase.built, testCase.expected) << testCase.name;
    }
}

// Row for the zero-terminated UTF-16 table. Each unit list ends in its own zero because the tested
// constructor reads up to the first zero unit.
struct Utf16Case
{
    const char* name;
    std::vector<char16_t> units; // Zero-terminated.
    std::string expected;
};

TEST(StringConstruction, Utf16TextIsReadPairByPairAndLoneSurrogatesAreKept)
{
    // A high surrogate followed by a low one becomes one four-byte character. Any other surrogate
    // is encoded alone in three bytes, as if it were a code point: 0xD800 gives ED A0 80. A zero
    // unit ends the text, even with units after it.
    const Utf16Case cases[] = {
        {"ASCII", {u'a', u'b', u'c', 0}, "abc"},
        {"two-byte character", {0x00E9, 0}, Bytes({0xC3, 0xA9})},
        {"last two-byte value", {0x07FF, 0}, Bytes({0xDF, 0xBF})},
        {"first three-byte value", {0x0800, 0}, Bytes({0xE0, 0xA0, 0x80})},
        {"euro sign", {0x20AC, 0}, Bytes({0xE2, 0x82, 0xAC})},
        {"surrogate pair", {0xD83D, 0xDE00, 0}, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"last code point", {0xDBFF, 0xDFFF, 0}, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {"lone high surrogate before a letter", {0xD800, 0x0041, 0}, Bytes({0xED, 0xA0, 0x80, 0x41})},
        {"lone high surrogate at the end", {0x61, 0xD83D, 0}, Bytes({0x61, 0xED, 0xA0, 0xBD})},
        {"lone low surrogate", {0xDC00, 0}, Bytes({0xED, 0xB0, 0x80})},
        {"low surrogate before high surrogate", {0xDE00, 0xD83D, 0}, Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
        {"high surrogate before a non-surrogate above DC00",
         {0xD800, 0xE000, 0},
         Bytes({0xED, 0xA0, 0x80, 0xEE, 0x80, 0x80})},
        {"zero unit ends the text", {u'a', 0, u'b', 0}, "a"},
        {"empty", {0}, ""},
    };
    for(const Utf16Case& testCase : cases)
    {
        const String built(testCase.units.data());
        EXPECT_EQ(built, testCase.expected) << testCase.name << ": got " << Hex(built);
    }
}

TEST(StringConstruction, CountedUtf16TextStopsAtTheCountOrAtAZeroUnit)
{
    const std::vector<char16_t> pair = {0xD83D, 0xDE00, u'x'};
    const std::vector<char16_t> withZero = {u'a', 0, u'b'};
    struct Case
    {
        const char* name;
        const std::vector<char16_t>* units;
        size_t count;
        std::string expected;
    };
    // A count of 1 stops inside the pair, so its high surrogate is written alone in three bytes.
    const Case cases[] = {
        {"whole pair and letter", &pair, 3, Bytes({0xF0, 0x9F, 0x98, 0x80, 0x78})},
        {"count cuts the pair", &pair, 1, Bytes({0xED, 0xA0, 0xBD})},
        {"count zero", &pair, 0, ""},
        {"zero unit before the count", &withZero, 3, "a"},
    };
    for(const Case& testCase : cases)
    {
        const String built(testCase.units->data(), testCase.count);
        EXPECT_EQ(built, testCase.expected) << testCase.name << ": got " << Hex(built);
    }
}

TEST(StringConstruction, CodePointsAreEncodedWhateverTheirValue)
{
    struct Case
    {
        char32_t codePoint;
        std::string expected;
    };
    // Each value is encoded by its size alone, with no check on its range. Surrogates give three
    // bytes, and 0x110000, past the last code point, still gives four.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, Bytes({0x7F})},
        {0x80, Bytes({0xC2, 0x80})},
        {0xE9, Bytes({0xC3, 0xA9})},
        {0x20AC, Bytes({0xE2, 0x82, 0xAC})},
        {0xD800, Bytes({0xED, 0xA0, 0x80})},
        {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x1F600, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {0x10FFFF, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {0x110000, Bytes({0xF4, 0x90, 0x80, 0x80})},
    };
    for(const Case& testCase : cases)
    {
        // Zero-terminated because the constructor reads up to the first zero code point.
        const char32_t codePoints[] = {testCase.codePoint, 0};
        const String built(codePoints);
        EXPECT_EQ(built, testCase.expected) << std::hex << static_cast<uint32_t>(testCase.codePoint);
    }
}

TEST(StringConstruction, CountedCodePointsStopAtTheCountOrAtAZero)
{
    const char32_t codePoints[] = {0x61, 0x1F600, 0, 0x62};
    EXPECT_EQ(String(codePoints, 1), "a");
    EXPECT_EQ(String(codePoints, 2), Bytes({0x61, 0xF0, 0x9F, 0x98, 0x80}));
    // The zero at index 2 ends the text before a count of 4 runs out, so the result equals the
    // count-2 result.
    EXPECT_EQ(String(codePoints, 4), String(codePoints, 2));
    EXPECT_EQ(String(codePoints, 0), "");
}

TEST(StringConstruction, RepeatConstructorsRepeatTheEncoding)
{
    struct Case
    {
        const char* name;
        String built;
        std::string expected;
    };
    // A char is read as a Latin-1 value, so 0xE9 becomes a two-byte character. The code point form
    // repeats its whole encoding, and the size check after the loop shows that two four-byte
    // copies take 8 bytes.
    const Case cases[] = {
        {"code point twice", String(U'\U0001F600', 2), Bytes({0xF0, 0x9F, 0x98, 0x80, 0xF0, 0x9F, 0x98, 0x80})},
        {"code point zero times", String(U'\u00E9', 0), ""},
        {"7-bit character", String('x', 3), "xxx"},
        {"8-bit character is read as Latin-1", String(static_cast<char>(0xE9), 2), Bytes({0xC3, 0xA9, 0xC3, 0xA9})},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(testCase.built, testCase.expected) << testCase.name;
    }
    EXPECT_EQ(String(U'\U0001F600', 2).size(), 8u);
}

TEST(StringConstruction, FromUtf8CharactersTakesWholeCharactersAndStopsAtTheTerminator)
{
    struct Case
    {
        const char* name;
        std::string text;
        size_t count;
        std::string expected;
    };
    // The count is in characters, judged by their lead bytes. A truncated sequence at the end
    // counts as one character and is kept as it is. A run of stray continuation bytes also counts
    // as one character, so a count of 1 on 80 80 61 gives 80 80.
    const Case cases[] = {
        {"more than there are", Bytes({0x61, 0xC3, 0xA9}), 5, Bytes({0x61, 0xC3, 0xA9})},
        {"exactly all", Bytes({0x61, 0xC3, 0xA9}), 2, Bytes({0x61, 0xC3, 0xA9})},
        {"one", Bytes({0x61, 0xC3, 0xA9}), 1, "a"},
        {"none", Bytes({0x61, 0xC3, 0xA9}), 0, ""},
        {"four-byte character", Bytes({0xF0, 0x9F, 0x98, 0x80, 0x62}), 1, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"truncated lead byte at the end", Bytes({0x61, 0xE2}), 5, Bytes({0x61, 0xE2})},
        {"truncated sequence at the end", Bytes({0xE2, 0x82}), 5, Bytes({0xE2, 0x82})},
        {"stray continuation bytes", Bytes({0x80, 0x80, 0x61}), 1, Bytes({0x80, 0x80})},
    };
    for(const Case& testCase : cases)
    {
        // An exactly sized buffer lets the address sanitizer catch any read past the terminator.
        std::vector<char> buffer(testCase.text.begin(), testCase.text.end());
        // The terminator FromUTF8Characters stops at; nothing follows it in the buffer.
        buffer.push_back('\0');
        const String built = String::FromUTF8Characters(buffer.data(), testCase.count);
        EXPECT_EQ(built, testCase.expected) << testCase.name << ": got " << Hex(built);
    }
}

// ---- Conversions ----

TEST(StringConversion, ToUtf16ConvertsWellFormedTextAndReplacesEachMalformedSequence)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<char16_t> expected; // Without the terminator.
    };
    const char16_t bad = 0xFFFD;
    // A truncated but otherwise valid start gives one U+FFFD, whatever its length. Overlong forms,
    // encoded surrogates, values above 0x10FFFF and lead bytes F5 to FF give one U+FFFD per byte.
    // An embedded NUL is converted to a zero unit instead of ending the text.
    const Case cases[] = {
        {"ASCII", "abc", {0x61, 0x62, 0x63}},
        {"two and three bytes", Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC}), {0xE9, 0x20AC}},
        {"four bytes become a surrogate pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), {0xD83D, 0xDE00}},
        {"last code point", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), {0xDBFF, 0xDFFF}},
        {"embedded NUL is a zero unit", std::string("a\0b", 3), {0x61, 0, 0x62}},
        {"stray continuation byte", Bytes({0x61, 0x80, 0x62}), {0x61, bad, 0x62}},
        {"two stray continuation bytes", Bytes({0x80, 0xBF}), {bad, bad}},
        {"truncated two-byte sequence at the end", Bytes({0x61, 0xC3}), {0x61, bad}},
        {"truncated three-byte sequence is one replacement", Bytes({0xE2, 0x82}), {bad}},
        {"truncated sequence before a letter", Bytes({0xE2, 0x82, 0x61}), {bad, 0x61}},
        {"truncated four-byte sequence", Bytes({0xF0, 0x9F, 0x98, 0x62}), {bad, 0x62}},
        {"overlong two-byte form", Bytes({0xC0, 0xAF}), {bad, bad}},
        {"overlong three-byte form", Bytes({0xE0, 0x80, 0xAF}), {bad, bad, bad}},
        {"overlong four-byte form", Bytes({0xF0, 0x8F, 0xBF, 0xBF}), {bad, bad, bad, bad}},
        {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), {bad, bad, bad}},
        {"value above 0x10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), {bad, bad, bad, bad}},
        {"lead bytes F5 to FF", Bytes({0xF5, 0xF8, 0xFF}), {bad, bad, bad}},
        {"five-byte form", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {bad, bad, bad, bad, bad}},
    };
    for(const Case& testCase : cases)
    {
        const String text(std::string_view(testCase.bytes));
        const std::vector<char16_t> withoutTerminator = text.ToUTF16(false);
        EXPECT_EQ(withoutTerminator, testCase.expected) << testCase.name << ": got " << HexUnits(withoutTerminator);
        // ToUTF16 appends a zero unit by default or when asked, so the row's expectation plus one
        // 0 covers both of those calls.
        std::vector<char16_t> expectedWithTerminator = testCase.expected;
        expectedWithTerminator.push_back(0);
        EXPECT_EQ(text.ToUTF16(true), expectedWithTerminator) << testCase.name;
        EXPECT_EQ(text.ToUTF16(), expectedWithTerminator) << testCase.name;
    }
}

TEST(StringConversion, ToUtf16OfAnEmptyStringIsEmptyEvenWithTheTerminator)
{
    // An empty String gives no units at all, not even the terminator.
    EXPECT_TRUE(String().ToUTF16(true).empty());
    EXPECT_TRUE(String().ToUTF16(false).empty());
    EXPECT_TRUE(String().ToUTF16().empty());
}

TEST(StringConversion, WellFormedTextSurvivesTheUtf16RoundTrip)
{
    const std::string texts[] = {
        "plain",
        Bytes({0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}),
        Bytes({0xEF, 0xBF, 0xBF, 0xEE, 0x80, 0x80}),
    };
    for(const std::string& bytes : texts)
    {
        const std::vector<char16_t> units = String(std::string_view(bytes)).ToUTF16(true);
        // The terminated vector feeds the pointer constructor, which reads up to its zero, so
        // well-formed UTF-8 must come back byte for byte.
        EXPECT_EQ(String(units.data()), bytes) << Hex(bytes);
    }
}

TEST(StringConversion, ToCodePointsDecodesEachCharacterUpToTheFirstNul)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<char32_t> expected;
    };
    const char32_t bad = 0xFFFD;
    // Unlike ToUTF16, decoding stops at the first NUL, and an encoded surrogate decodes to its
    // value instead of U+FFFD. A run of stray continuation bytes or a truncated sequence gives a
    // single U+FFFD, and a letter followed by a stray continuation byte is taken as one malformed
    // character.
    const Case cases[] = {
        {"four-byte character", Bytes({0xF0, 0x9F, 0x98, 0x80}), {0x1F600}},
        {"mixed lengths", Bytes({0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}), {0x61, 0xE9, 0x20AC}},
        {"encoded surrogate comes back", Bytes({0xED, 0xA0, 0x80}), {0xD800}},
        {"embedded NUL ends the text", std::string("ab\0c", 4), {0x61, 0x62}},
        {"empty", "", {}},
        {"stray continuation bytes form one character", Bytes({0x80, 0x80, 0x61}), {bad, 0x61}},
        {"truncated lead byte at the end", Bytes({0x61, 0xE2}), {0x61, bad}},
        {"truncated sequence before a letter", Bytes({0xE2, 0x82, 0x61}), {bad, 0x61}},
        {"bytes F8 to FF", Bytes({0xF8, 0xFF, 0x61}), {bad, bad, 0x61}},
        {"letter followed by a stray continuation byte", Bytes({0x61, 0x80}), {bad}},
    };
    for(const Case& testCase : cases)
    {
        const std::vector<char32_t> decoded = String(std::string_view(testCase.bytes)).ToCodePoints();
        EXPECT_EQ(decoded, testCase.expected) << testCase.name << ": got " << HexUnits(decoded);
    }
}

// ---- Case mapping ----

// Case mapping of non-ASCII text follows the C locale, which the process sets to a UTF-8 locale at start-up.
class StringCase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current LC_ALL name is copied before switching, because later setlocale calls may
        // overwrite the text it returned and TearDown needs it.
        const char* current = std::setlocale(LC_ALL, nullptr);
        m_previousLocale = current != nullptr ? current : "C";
        if(std::setlocale(LC_ALL, "C.UTF-8") == nullptr)
        {
            // A skip from SetUp still lets gtest run TearDown, which restores the saved locale.
            GTEST_SKIP() << "The C.UTF-8 locale is not installed";
        }
    }

    void TearDown() override { std::setlocale(LC_ALL, m_previousLocale.c_str()); }

private:
    std::string m_previousLocale;
};

TEST_F(StringCase, LowerAndUpperCaseMapAsciiAndNonAsciiText)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string lower;
        std::string upper;
    };
    // Non-ASCII letters are mapped after decoding, so the bytes C3 89 of E-acute lower to C3 A9.
    // Uncased characters and an embedded NUL pass through unchanged. Malformed bytes come back as
    // the three bytes of U+FFFD in both directions.
    const Case cases[] = {
        {"ASCII letters", "ABC def", "abc def", "ABC DEF"},
        {"ASCII digits and punctuation", "A1-b2_C!", "a1-b2_c!", "A1-B2_C!"},
        {"empty", "", "", ""},
        {"E-acute", Bytes({0x41, 0xC3, 0x89}), Bytes({0x61, 0xC3, 0xA9}), Bytes({0x41, 0xC3, 0x89})},
        {"e-acute", Bytes({0x62, 0xC3, 0xA9}), Bytes({0x62, 0xC3, 0xA9}), Bytes({0x42, 0xC3, 0x89})},
        {"Cyrillic", Bytes({0xD0, 0x96, 0xD0, 0xB6}), Bytes({0xD0, 0xB6, 0xD0, 0xB6}), Bytes({0xD0, 0x96, 0xD0, 0x96})},
        {"uncased emoji", Bytes({0x41, 0xF0, 0x9F, 0x98, 0x80}), Bytes({0x61, 0xF0, 0x9F, 0x98, 0x80}),
         Bytes({0x41, 0xF0, 0x9F, 0x98, 0x80})},
        {"embedded NUL is kept", Bytes({0xC3, 0x89, 0x00, 0x58}), Bytes({0xC3, 0xA9, 0x00, 0x78}),
         Bytes({0xC3, 0x89, 0x00, 0x58})},
        {"malformed bytes become U+FFFD", Bytes({0x41, 0x80}), Bytes({0x61, 0xEF, 0xBF, 0xBD}),
         Bytes({0x41, 0xEF, 0xBF, 0xBD})},
    };
    for(const Case& testCase : cases)
    {
        const String text(std::string_view(testCase.text));
        // Case mapping is called a second time only to hex-dump the result in the failure message.
        EXPECT_EQ(text.ToLowerCase(), testCase.lower) << testCase.name << ": got " << Hex(text.ToLowerCase());
        EXPECT_EQ(text.ToUpperCase(), testCase.upper) << testCase.name << ": got " << Hex(text.ToUpperCase());
    }
}

TEST_F(StringCase, CharactersBeyondTheBasicPlaneAreMappedAsWholeCodePoints)
{
    // DESERET CAPITAL LETTER LONG I (U+10400) and its small letter (U+10428): a UTF-16 unit-by-unit mapping would
    // leave them unchanged.
    if(std::towlower(0x10400) != 0x10428)
    {
        // The expected results below rely on the C library mapping this pair, so the test is
        // skipped when it does not.
        GTEST_SKIP() << "The C library does not map U+10400";
    }
    const String capital(std::string_view(Bytes({0xF0, 0x90, 0x90, 0x80})));
    const String small(std::string_view(Bytes({0xF0, 0x90, 0x90, 0xA8})));
    EXPECT_EQ(capital.ToLowerCase(), small);
    EXPECT_EQ(small.ToUpperCase(), capital);
}

// ---- 7-bit tests ----

TEST(StringSevenBit, IsAsciiIsTrueOnlyWhenEveryByteIsBelow0x80)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool expected;
    };
    // An embedded NUL counts as a byte below 0x80, and the bytes after it are checked as well.
    const Case cases[] = {
        {"empty", "", true},
        {"letters and controls", "abc\t\x7F", true},
        {"embedded NUL", std::string("a\0b", 3), true},
        {"two-byte character", Bytes({0x61, 0xC3, 0xA9}), false},
        {"byte 0x80 alone", Bytes({0x80}), false},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(String(std::string_view(testCase.bytes)).IsASCII(), testCase.expected) << testCase.name;
    }
}

TEST(StringSevenBit, FreeFunctionsTestOneByteOrATextUpToItsNul)
{
    EXPECT_TRUE(IsASCII('a'));
    EXPECT_TRUE(IsASCII('\x7F'));
    EXPECT_FALSE(IsASCII('\x80'));
    EXPECT_FALSE(IsASCII('\xFF'));

    // A null pointer is taken as an empty text and gives true.
    EXPECT_TRUE(IsASCII(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(IsASCII(""));
    EXPECT_TRUE(IsASCII("plain text"));
    EXPECT_FALSE(IsASCII("caf\xC3\xA9"));
    EXPECT_TRUE(IsASCII("ok\0\xC3\xA9")) << "bytes behind the NUL are not looked at";

    EXPECT_TRUE(IsNullCharacter('\0'));
    EXPECT_FALSE(IsNullCharacter('0'));
}

// ---- Standard string behaviour ----

TEST(StringStandard, BehavesAsTheStandardStringItDerivesFrom)
{
    const String a("abc");
    const String b = String("ab") + std::string("c");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, "abc");
    EXPECT_LT(String("abb"), a);
    // String hashes exactly like a std::string holding the same bytes, which also lets it key the
    // unordered_set below.
    EXPECT_EQ(std::hash<String>()(a), std::hash<std::string>()(std::string("abc")));

    std::unordered_set<String> set = {a, String("xyz")};
    EXPECT_EQ(set.count(b), 1u);
    // Equal sizes show that String adds no data members to std::string.
    EXPECT_EQ(sizeof(String), sizeof(std::string));
}

} // namespace
} // namespace orle
