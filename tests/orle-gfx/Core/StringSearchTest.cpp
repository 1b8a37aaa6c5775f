/*
 * Table-driven tests check how String searches, cuts, edits, splits, parses and escapes text. Each
 * test builds Strings from byte texts through Text, calls one member per table row and compares
 * the result with the row's expected value, streaming the row name into any failure message.
 * Positions passed to and returned by the search and cutting members count decoded characters, not
 * bytes, and the search and Substring rows stop reading at an embedded NUL. ScopedCommaLocale
 * switches LC_NUMERIC for one parsing test and must stay alive around the calls it covers, because
 * its destructor puts back the locale and LOCPATH.
 */
#include "Core/String.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace orle
{
namespace
{

// Byte texts used throughout: e-acute (two bytes), the euro sign (three) and a grinning face (four).
const std::string kEAcute = "\xC3\xA9";
const std::string kEuro = "\xE2\x82\xAC";
const std::string kFace = "\xF0\x9F\x98\x80";

// Builds the String from every byte of the text through the byte-view constructor, so rows can
// hold embedded NULs and malformed sequences.
String Text(const std::string& bytes)
{
    return String(std::string_view(bytes));
}

// ---- Searching and testing ----

TEST(StringSearch, IndexOfFindsWholeTextsOrAnyCharacterOfASetByCharacterIndex)
{
    // One row: the text searched in, the searched text or set of characters, the character index
    // to start from, whether searched is matched as one whole text (true) or as a set of single
    // characters (false), and the expected character index, or -1 when nothing is found.
    struct Case
    {
        const char* name;
        std::string text;
        std::string searched;
        size_t startIndex;
        bool wholeText;
        int64_t expected;
    };
    // Indices count characters both ways. In e-acute, 'a', e-acute, start index 1 skips the first
    // e-acute (bytes 0-1), and the match at bytes 3-4 is reported as character 2. An empty text or
    // set never matches, and a start at or past the end gives -1. A lone 0xA9 does not match the
    // second byte of e-acute, because whole characters are compared.
    const Case cases[] = {
        {"whole text from an index", "abcbc", "bc", 2, true, 3},
        {"whole text from the start", "abcbc", "bc", 0, true, 1},
        {"set of characters", "a;b,c", ",;", 0, false, 1},
        {"set from an index", "a;b,c", ",;", 2, false, 3},
        {"empty text", "abc", "", 0, true, -1},
        {"empty set", "abc", "", 0, false, -1},
        {"start at the end", "abc", "c", 3, true, -1},
        {"start past the end", "abc", "a", 10, true, -1},
        {"absent", "abc", "x", 0, true, -1},
        {"text running past the end", "abc", "cd", 0, true, -1},
        {"text longer than the String", "ab", "abc", 0, true, -1},
        {"start index counts characters", kEAcute + "a" + kEAcute, kEAcute, 1, true, 2},
        {"result counts characters", "a" + kEAcute + kEuro + "b", kEuro + "b", 0, true, 2},
        {"four-byte character in a set", "ab" + kFace + "c", "x" + kFace, 0, false, 2},
        {"multi-byte characters are not matched by their bytes", kEAcute, "\xA9", 0, true, -1},
        {"embedded NUL ends the text", std::string("a\0b", 3), "b", 0, true, -1},
        {"embedded NUL ends the searched text", "ab", std::string("b\0x", 3), 0, true, 1},
        {"truncated sequence at the end is one character", "a\xE2", "\xE2", 0, true, 1},
        {"search past a truncated sequence", "a\xE2", "b", 0, true, -1},
    };
    for(const Case& testCase : cases)
    {
        // The row name goes into the failure message, so a failing row can be told apart from the
        // others in the table.
        EXPECT_EQ(Text(testCase.text).IndexOf(testCase.searched, testCase.startIndex, testCase.wholeText),
                  testCase.expected)
            << testCase.name;
    }
}

TEST(StringSearch, IndexOfDefaultsToTheWholeTextFromTheStart)
{
    // With only the searched text given, IndexOf matches it as a whole text from character 0: "cb"
    // first occurs at character 2 of "abcbc".
    EXPECT_EQ(String("abcbc").IndexOf("cb"), 2);
}

TEST(StringSearch, LastIndexOfFindsTheLastMatchByCharacterIndex)
{
    // Like IndexOf's row but without a start index, because LastIndexOf always looks at the whole
    // String.
    struct Case
    {
        const char* name;
        std::string text;
        std::string searched;
        bool wholeText;
        int64_t expected;
    };
    // A set search reports the last character that belongs to the set. In "a;b,c;d,e" the final
    // ',' is character 7. After e-acute and the four-byte face, "b" is character 2 although it is
    // byte 6. The embedded NUL row expects 1, so the 'b' behind the NUL is not found.
    const Case cases[] = {
        {"whole text", "abcbc", "bc", true, 3},
        {"set of characters", "a;b,c;d,e", ",;", false, 7},
        {"set with one absent member", "a;b", ",;", false, 1},
        {"after multi-byte characters", kEAcute + kFace + "b", "b", true, 2},
        {"multi-byte text", kEAcute + "x" + kEAcute, kEAcute, true, 2},
        {"empty text", "abc", "", true, -1},
        {"empty set", "abc", "", false, -1},
        {"absent", "abc", "x", true, -1},
        {"absent set", "abc", "xy", false, -1},
        {"text longer than the String", "ab", "abc", true, -1},
        {"behind an embedded NUL", std::string("ab\0b", 4), "b", true, 1},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).LastIndexOf(testCase.searched, testCase.wholeText), testCase.expected)
            << testCase.name;
    }
}

TEST(StringSearch, CountOccurrencesCountsDecodedCharacters)
{
    struct Case
    {
        std::string text;
        char32_t codePoint;
        size_t expected;
    };
    // The String is decoded before counting. The face occurs 3 times in face, "x", face, face. The
    // value 0xC3 is not found in e-acute, because only whole code points are compared and e-acute
    // decodes to 0xE9.
    const Case cases[] = {
        {"a" + kEAcute + "a" + kEAcute, U'\u00E9', 2},
        {"a" + kEAcute + "a" + kEAcute, U'a', 2},
        {kFace + "x" + kFace + kFace, U'\U0001F600', 3},
        {"abc", U'x', 0},
        {"", U'a', 0},
        // The two bytes of e-acute are not separate characters.
        {kEAcute, 0xC3, 0},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).CountOccurrences(testCase.codePoint), testCase.expected)
            << testCase.text << " / " << static_cast<uint32_t>(testCase.codePoint);
    }
}

TEST(StringSearch, StartsWithAndEndsWithCompareBytesAndRejectEmptyOrLongerTexts)
{
    struct Case
    {
        std::string text;
        std::string affix;
        bool starts;
        bool ends;
    };
    // Affixes are compared as raw bytes, so the first byte of e-acute alone is a prefix of e-acute
    // plus "a". An empty affix gives false for both tests, even on an empty String. An affix
    // longer than the String also gives false.
    const Case cases[] = {
        {"file.txt", "file", true, false},
        {"file.txt", ".txt", false, true},
        {"file.txt", "file.txt", true, true},
        {"file.txt", "", false, false},
        {"", "", false, false},
        {"txt", "file.txt", false, false},
        {"txt", "x", false, false},
        {kEAcute + "a", "\xC3", true, false},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).StartsWith(testCase.affix), testCase.starts)
            << testCase.text << " / " << testCase.affix;
        EXPECT_EQ(Text(testCase.text).EndsWith(testCase.affix), testCase.ends)
            << testCase.text << " / " << testCase.affix;
    }
}

// ---- Cutting and editing by character index ----

TEST(StringCutting, CharacterIndexedMembersCountCharactersAndClamp)
{
    const String mixed = Text("a" + kEAcute + kEuro + kFace); // Four characters, ten bytes.
    struct Case
    {
        const char* name;
        String produced;
        std::string expected;
    };
    // The characters of mixed take bytes 0, 1-2, 3-5 and 6-9, so every character index lands on
    // one of those starts. Counts and indices beyond the four characters are clamped. Substring(9)
    // gives an empty text, and Insert(50, ...) and ReplaceCharacters(8, 1, ...) append at the end.
    // ReplaceCharacters(1, 2, "xy") swaps e-acute and the euro sign, five bytes, for two.
    const Case cases[] = {
        {"Substring from a character", mixed.Substring(1), kEAcute + kEuro + kFace},
        {"Substring from the end", mixed.Substring(4), ""},
        {"Substring past the end", mixed.Substring(9), ""},
        {"Substring with a count", mixed.Substring(1, 2), kEAcute + kEuro},
        {"Substring with a count past the end", mixed.Substring(2, 100), kEuro + kFace},
        {"Substring with count 0", mixed.Substring(1, 0), ""},
        {"Substring stops at an embedded NUL", Text(std::string("ab\0cd", 5)).Substring(1), "b"},
        {"GetFirstCharacters", mixed.GetFirstCharacters(2), "a" + kEAcute},
        {"GetFirstCharacters of more than there are", mixed.GetFirstCharacters(10), mixed},
        {"GetFirstCharacters of none", mixed.GetFirstCharacters(0), ""},
        {"DropLastCharacters of a two-byte character and a slash", Text(kEAcute + "/").DropLastCharacters(1), kEAcute},
        {"DropLastCharacters of more than there are", String("abc").DropLastCharacters(5), ""},
        {"DropLastCharacters of all", String("abc").DropLastCharacters(3), ""},
        {"DropLastCharacters of none", mixed.DropLastCharacters(0), mixed},
        {"DropLastCharacters of a four-byte character", mixed.DropLastCharacters(1), "a" + kEAcute + kEuro},
        {"Insert before a character", mixed.Insert(2, "-"), "a" + kEAcute + "-" + kEuro + kFace},
        {"Insert at the start", mixed.Insert(0, "-"), "-" + mixed},
        {"Insert past the end appends", mixed.Insert(50, "-"), mixed + "-"},
        {"ReplaceCharacters", mixed.ReplaceCharacters(1, 2, "xy"), "axy" + kFace},
        {"ReplaceCharacters clamps the range", mixed.ReplaceCharacters(3, 10, "z"), "a" + kEAcute + kEuro + "z"},
        {"ReplaceCharacters past the end appends", mixed.ReplaceCharacters(8, 1, "z"), mixed + "z"},
        {"RemoveCharacters", mixed.RemoveCharacters(1, 2), "a" + kFace},
        {"RemoveCharacters clamps the range", mixed.RemoveCharacters(2, 99), "a" + kEAcute},
        {"RemoveCharacters of none", mixed.RemoveCharacters(1, 0), mixed},
        {"Append", String("ab").Append("cd"), "abcd"},
        {"Prepend", String("ab").Prepend("cd"), "cdab"},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(testCase.produced, testCase.expected) << testCase.name;
    }
    EXPECT_EQ(mixed, "a" + kEAcute + kEuro + kFace) << "members must leave the String unchanged";
}

TEST(StringCutting, OccurrenceMembersCutAtTheFirstOrLastOccurrence)
{
    using Member = String (String::*)(std::string_view) const;
    struct Case
    {
        const char* name;
        Member member;
        std::string text;
        std::string searched;
        std::string expected;
    };
    // In this path the first '/' is character 3, the last '/' is character 7 and the '.' is
    // character 12.
    const std::string path = "dir/sub/file.txt";
    // When the text is absent, the UpTo members return the whole String and the From and After
    // members return an empty text. An empty searched text counts as found at the start for the
    // First members and at the end for the Last members. UpToFirstOccurrenceOf is the one
    // exception: it returns the whole String for an empty text.
    const Case cases[] = {
        {"UpToFirst", &String::UpToFirstOccurrenceOf, path, "/", "dir"},
        {"UpToFirst absent", &String::UpToFirstOccurrenceOf, path, "#", path},
        {"UpToFirst empty gives the whole String", &String::UpToFirstOccurrenceOf, path, "", path},
        {"UpToFirst longer text", &String::UpToFirstOccurrenceOf, "ab", "abc", "ab"},
        {"UpToAndIncludingFirst", &String::UpToAndIncludingFirstOccurrenceOf, path, "/", "dir/"},
        {"UpToAndIncludingFirst absent", &String::UpToAndIncludingFirstOccurrenceOf, path, "#", path},
        {"UpToAndIncludingFirst empty is found at the start", &String::UpToAndIncludingFirstOccurrenceOf, path, "", ""},
        {"UpToLast", &String::UpToLastOccurrenceOf, path, "/", "dir/sub"},
        {"UpToLast absent", &String::UpToLastOccurrenceOf, path, "#", path},
        {"UpToLast empty is found at the end", &String::UpToLastOccurrenceOf, path, "", path},
        {"UpToAndIncludingLast", &String::UpToAndIncludingLastOccurrenceOf, path, "/", "dir/sub/"},
        {"UpToAndIncludingLast absent", &String::UpToAndIncludingLastOccurrenceOf, path, "#", path},
        {"UpToAndIncludingLast empty", &String::UpToAndIncludingLastOccurrenceOf, path, "", path},
        {"FromFirst", &String::FromFirstOccurrenceOf, path, "/", "/sub/file.txt"},
        {"FromFirst absent", &String::FromFirstOccurrenceOf, path, "#", ""},
        {"FromFirst empty is found at the start", &String::FromFirstOccurrenceOf, path, "", path},
        {"FromFirst longer text", &String::FromFirstOccurrenceOf, "ab", "abc", ""},
        {"AfterFirst", &String::AfterFirstOccurrenceOf, path, "/", "sub/file.txt"},
        {"AfterFirst absent", &String::AfterFirstOccurrenceOf, path, "#", ""},
        {"AfterFirst empty", &String::AfterFirstOccurrenceOf, path, "", path},
        {"AfterFirst with nothing behind", &String::AfterFirstOccurrenceOf, "file.", ".", ""},
        {"FromLast", &String::FromLastOccurrenceOf, path, "/", "/file.txt"},
        {"FromLast absent", &String::FromLastOccurrenceOf, path, "#", ""},
        {"FromLast empty is found at the end", &String::FromLastOccurrenceOf, path, "", ""},
        {"AfterLast", &String::AfterLastOccurrenceOf, path, ".", "txt"},
        {"AfterLast with nothing behind", &String::AfterLastOccurrenceOf, "file.", ".", ""},
        {"AfterLast absent", &String::AfterLastOccurrenceOf, path, "#", ""},
        {"AfterLast empty", &String::AfterLastOccurrenceOf, path, "", ""},
        {"AfterLast of a multi-byte text", &String::AfterLastOccurrenceOf, "a" + kEuro + "b" + kEuro + "c", kEuro, "c"},
    };
    for(const Case& testCase : cases)
    {
        // Calls the member named by the row on a temporary String built from the row's bytes.
        EXPECT_EQ((Text(testCase.text).*testCase.member)(testCase.searched), testCase.expected) << testCase.name;
    }
}

// ---- Replacing and trimming ----

TEST(StringEditing, ReplaceScansLeftToRightWithoutRescanningInsertedText)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string from;
        std::string to;
        std::string expected;
    };
    // Replace scans once from left to right and resumes after each inserted replacement. So "aaa"
    // with "aa" replaced by "b" gives "ba": the match at characters 0-1 is taken and the leftover
    // 'a' cannot match. A replacement that contains the searched text is never scanned again, and
    // an empty from text leaves the String as it is.
    const Case cases[] = {
        {"longer replacement is not rescanned", "a-b-c", "-", "--", "a--b--c"},
        {"equal texts", "a-b-c", "x", "x", "a-b-c"},
        {"absent", "a-b-c", "+", "-", "a-b-c"},
        {"removal", "a-b-c", "-", "", "abc"},
        {"overlapping occurrences are taken left to right", "aaa", "aa", "b", "ba"},
        {"replacement containing the searched text", "ab", "a", "aa", "aab"},
        {"whole String", "abc", "abc", "x", "x"},
        {"multi-byte", kEAcute + "x" + kEAcute, kEAcute, "e", "exe"},
        {"empty from leaves the text unchanged", "abc", "", "x", "abc"},
        {"empty from on an empty String", "", "", "x", ""},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).Replace(testCase.from, testCase.to), testCase.expected) << testCase.name;
    }
}

TEST(StringEditing, TrimRemovesOnlyBlanksTabsCarriageReturnsAndLineFeeds)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // Only space, tab, CR and LF are cut from either end. Form feed and vertical tab stay, and so
    // does a leading two-byte character.
    const Case cases[] = {
        {"  a b \t", "a b"},
        {"\r\n\tx\r\n", "x"},
        {" \t \t", ""},
        {"", ""},
        {"nothing", "nothing"},
        {"\fa\v", "\fa\v"},
        {"\xC2\xA0"
         "a",
         "\xC2\xA0"
         "a"},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).Trim(), testCase.expected) << "[" << testCase.text << "]";
    }
}

// ---- Splitting ----

TEST(StringSplitting, SplitCutsAtEverySeparatorCharacterAndKeepsEmptyPieces)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string separators;
        std::vector<String> expected;
    };
    // Each occurrence of any one separator character cuts, so in these rows n separators give n +
    // 1 pieces, empty ones included: ",a," gives "", "a", "". An empty String gives one empty
    // piece, and an empty set gives the whole String. Separators are matched as decoded
    // characters, so a lone byte inside e-acute does not cut.
    const Case cases[] = {
        {"adjacent separators", "a,,b", ",", {"a", "", "b"}},
        {"set of separators", "a,b;c", ",;", {"a", "b", "c"}},
        {"empty String", "", ",", {""}},
        {"no separator", "abc", ",", {"abc"}},
        {"separator at both ends", ",a,", ",", {"", "a", ""}},
        {"only a separator", ",", ",", {"", ""}},
        {"empty set", "a,b", "", {"a,b"}},
        {"multi-byte separator", "a" + kEuro + "b", kEuro, {"a", "b"}},
        {"multi-byte pieces", kEAcute + "/" + kFace, "/", {Text(kEAcute), Text(kFace)}},
        {"a separator byte inside a character does not cut", kEAcute, "\xA9", {Text(kEAcute)}},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).Split(testCase.separators), testCase.expected) << testCase.name;
    }
}

TEST(StringSplitting, SplitIntoAppendsToTheVectorWithoutClearingIt)
{
    std::vector<String> pieces = {"kept"};
    // The piece list starts with "kept"; the expectation below needs it to stay first, followed by
    // the new pieces.
    String("a b").SplitInto(pieces, " ");
    EXPECT_EQ(pieces, (std::vector<String>{"kept", "a", "b"}));
}

TEST(StringSplitting, SplitAtFirstCutsAtTheFirstSeparatorOrLeavesTheOutputsUntouched)
{
    // Both outputs start with texts of their own, so the checks can see that a successful call
    // overwrites them.
    String before = "old before";
    String after = "old after";
    // The first character found from the set "=:" cuts, and only once, so the later '=' stays in
    // after.
    EXPECT_TRUE(String("key=value=more").SplitAtFirst("=:", before, after));
    EXPECT_EQ(before, "key");
    EXPECT_EQ(after, "value=more");

    EXPECT_TRUE(Text("x" + kEuro + "y").SplitAtFirst(kEuro, before, after));
    EXPECT_EQ(before, "x");
    EXPECT_EQ(after, "y");

    // A separator at the very end still counts as found and gives an empty after.
    EXPECT_TRUE(String("a:").SplitAtFirst(":", before, after));
    EXPECT_EQ(before, "a");
    EXPECT_EQ(after, "");

    // The outputs are reset to known texts so the failing call can be checked for leaving both
    // alone.
    before = "untouched before";
    after = "untouched after";
    EXPECT_FALSE(String("no separator").SplitAtFirst("=", before, after));
    EXPECT_EQ(before, "untouched before");
    EXPECT_EQ(after, "untouched after");
}

// ---- Parsing ----

TEST(StringParsing, IsNumericChecksTheBytesNotTheForm)
{
    struct Case
    {
        std::string text;
        bool expected;
    };
    // IsNumeric accepts any run of digits, '-' and '.', in any order, and also the empty String.
    // An exponent, a space, '+' or ',' makes it false.
    const Case cases[] = {
        {"123", true}, {"-1.5", true}, {"1-2..3", true}, {"", true},     {"1e5", false},
        {" 1", false}, {"+1", false},  {"12a", false},   {"1,5", false},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).IsNumeric(), testCase.expected) << "[" << testCase.text << "]";
    }
}

TEST(StringParsing, ToIntAndToDoubleReadTheLeadingNumberLikeTheCRunTime)
{
    struct Case
    {
        std::string text;
        int integer;
        double real;
    };
    const Case cases[] = {
        {"42", 42, 42.0},
        {"  -17xyz", -17, -17.0},
        {"+8", 8, 8.0},
        {"1.5", 1, 1.5},
        {"-0.25e2", 0, -25.0},
        {"abc", 0, 0.0},
        {"", 0, 0.0},
        {"--1", 0, 0.0},
        {"99999999999", std::numeric_limits<int>::max(), 99999999999.0},
        {"-99999999999", std::numeric_limits<int>::min(), -99999999999.0},
    };
    for(const Case& testCase : cases)
    {
        const String text = Text(testCase.text);
        EXPECT_EQ(text.ToInt(), testCase.integer) << "[" << testCase.text << "]";
        EXPECT_DOUBLE_EQ(text.ToDouble(), testCase.real) << "[" << testCase.text << "]";
        // ToFloat is expected to give the row's double rounded to float, so 99999999999.0 compares
        // as the nearest float value.
        EXPECT_FLOAT_EQ(text.ToFloat(), static_cast<float>(testCase.real)) << "[" << testCase.text << "]";
    }
}

// Switches LC_NUMERIC to a locale whose decimal point is a comma for the life of the object, and back. Uses an
// installed German or French locale, or else compiles de_DE into a temporary folder with localedef (Debian ships the
// sources with the C library, but most machines install no locale besides C.UTF-8).
class ScopedCommaLocale
{
public:
    // Saves the LC_NUMERIC name and LOCPATH before changing either. The name is copied into a
    // std::string because a later setlocale call may overwrite the text it returned.
    ScopedCommaLocale()
    {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        m_previousLocale = current != nullptr ? current : "C";
        const char* previousPath = std::getenv("LOCPATH");
        // Kept apart from the path text because an unset LOCPATH and an empty one are restored
        // differently.
        m_hadLocalePath = previousPath != nullptr;
        m_previousLocalePath = m_hadLocalePath ? previousPath : "";
        // Short-circuit order: localedef runs only when no installed locale has a comma, and the
        // compiled locale is then found through LOCPATH.
        m_active = TrySwitch() || (CompileGermanLocale() && TrySwitch());
    }

    ~ScopedCommaLocale()
    {
        // Restores LC_NUMERIC and LOCPATH as they were found, unsetting LOCPATH if it was not set.
        // It then deletes the temporary folder, passing an error_code so that a failed removal
        // does not throw from the destructor.
        std::setlocale(LC_NUMERIC, m_previousLocale.c_str());
        if(m_hadLocalePath)
        {
            setenv("LOCPATH", m_previousLocalePath.c_str(), 1);
        }
        else
        {
            unsetenv("LOCPATH");
        }
        if(!m_folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    bool IsActive() const { return m_active; }

private:
    static bool TrySwitch()
    {
        // Accepts a name only if setlocale loads it and its decimal point really is a comma, so a
        // locale that loads but uses a point is passed over. A rejected name can leave LC_NUMERIC
        // switched; the destructor undoes that.
        for(const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"})
        {
            if(std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',')
            {
                return true;
            }
        }
        return false;
    }

    bool CompileGermanLocale()
    {
        // mkdtemp replaces the six X's in place with a unique suffix and creates the folder.
        char pattern[] = "/tmp/orle-locale-XXXXXX";
        if(mkdtemp(pattern) == nullptr)
        {
            return false;
        }
        // Set before localedef runs, so the destructor removes the folder even when compilation
        // fails.
        m_folder = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + m_folder.string() + "/de_DE.UTF-8' >/dev/null 2>&1";
        if(std::system(command.c_str()) != 0)
        {
            return false;
        }
        // The C library reads LOCPATH on every setlocale call that has to load data.
        return setenv("LOCPATH", m_folder.c_str(), 1) == 0;
    }

    std::string m_previousLocale;
    std::string m_previousLocalePath;
    bool m_hadLocalePath = false;
    // Empty unless mkdtemp created a folder; the destructor deletes only a folder it holds.
    std::filesystem::path m_folder;
    bool m_active = false;
};

TEST(StringParsing, ToDoubleUsesAPointEvenUnderALocaleWithADecimalComma)
{
    double pointValue = 0.0;
    float floatValue = 0.0f;
    double commaValue = 0.0;
    {
        // The inner scope ends before the EXPECTs, so LC_NUMERIC and LOCPATH are restored before
        // any result is compared or reported.
        const ScopedCommaLocale commaLocale;
        if(!commaLocale.IsActive())
        {
            // GTEST_SKIP returns from the test body; the guard's destructor still runs and
            // restores the locale.
            GTEST_SKIP() << "No locale with a decimal comma is installed and localedef could not build one";
        }
        pointValue = String("1.5").ToDouble();
        floatValue = String("2.25").ToFloat();
        commaValue = String("1,5").ToDouble();
    }
    EXPECT_EQ(pointValue, 1.5);
    EXPECT_EQ(floatValue, 2.25f);
    EXPECT_EQ(commaValue, 1.0) << "the comma is not a decimal point for our files and protocols";
}

TEST(StringParsing, ToInt64AndToUInt64ReadThroughAStreamAndGiveZeroWithoutANumber)
{
    struct Case
    {
        std::string text;
        int64_t signedValue;
        uint64_t unsignedValue;
    };
    // Values are read the way a stream extraction reads them: leading whitespace is skipped,
    // reading stops at the first non-digit, and no number gives 0. An out-of-range value clamps
    // ToInt64 to the int64 maximum. ToUInt64 reads "-9223372036854775808" as that value negated in
    // unsigned arithmetic, which is 2^63.
    const Case cases[] = {
        {"42", 42, 42},
        {"  \t7 apples", 7, 7},
        {"123abc", 123, 123},
        {"abc", 0, 0},
        {"", 0, 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max(), 9223372036854775807ull},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min(), 9223372036854775808ull},
        {"18446744073709551615", std::numeric_limits<int64_t>::max(), std::numeric_limits<uint64_t>::max()},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).ToInt64(), testCase.signedValue) << "[" << testCase.text << "]";
        EXPECT_EQ(Text(testCase.text).ToUInt64(), testCase.unsignedValue) << "[" << testCase.text << "]";
    }
}

TEST(StringParsing, ToBoolAcceptsTrueYesAndOneInAnyCase)
{
    struct Case
    {
        std::string text;
        bool expected;
    };
    // True is given only by the whole words true and yes, in any case, and by "1". Leading blanks,
    // extra letters, "y" and other digits give false.
    const Case cases[] = {
        {"true", true}, {"TRUE", true},   {"True", true},   {"yes", true},    {"YES", true},
        {"1", true},    {"0", false},     {"", false},      {"false", false}, {"no", false},
        {"2", false},   {" true", false}, {"truex", false}, {"y", false},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).ToBool(), testCase.expected) << "[" << testCase.text << "]";
    }
}

TEST(StringParsing, GetTrailingNumberReadsTheTrailingDigitsAndWraps)
{
    struct Case
    {
        std::string text;
        uint32_t expected;
    };
    // Digits are read from the end back to the first non-digit, so a trailing space or a letter
    // after the digits gives 0, and "v007" gives 7. The value wraps modulo 2^32: 4294967296 gives
    // 0 and 4294967297 gives 1.
    const Case cases[] = {
        {"Task Thread #12", 12},
        {"abc", 0},
        {"", 0},
        {"7", 7},
        {"a1b", 0},
        {"v007", 7},
        {"12 ", 0},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"4294967297", 1},
    };
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(Text(testCase.text).GetTrailingNumber(), testCase.expected) << "[" << testCase.text << "]";
    }
}

// ---- Escaping ----

TEST(StringEscaping, EscapeReplacesTheNineCharactersAndNothingElse)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A backslash goes before exactly these nine characters: quote, apostrophe, backslash,
    // newline, CR, form feed, tab, backspace and vertical tab. Other control bytes, bytes above
    // 0x7F and an embedded NUL are copied unchanged. A backslash already present is doubled, so
    // escaping twice differs from escaping once.
    const Case cases[] = {
        {"quote, backslash and newline in order", "\"\\\n", "\\\"\\\\\\n"},
        {"apostrophe", "it's", "it\\'s"},
        {"carriage return, form feed, tab", "\r\f\t", "\\r\\f\\t"},
        {"backspace and vertical tab", "\b\v", "\\b\\v"},
        {"escaped text is escaped again", "\\n", "\\\\n"},
        {"other control characters stay", "\x01\x1B", "\x01\x1B"},
        {"bytes above 0x7F stay", kEAcute, kEAcute},
        {"embedded NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for(const Case& testCase : cases)
    {
        String text = Text(testCase.text);
        // Escape is a free function that rewrites its argument in place.
        Escape(text);
        EXPECT_EQ(text, testCase.expected) << testCase.name;
    }
}

} // namespace
} // namespace orle
