/*
 * Tests JSONNode, a handle onto a rapidjson document that several handles can share. Parse fills
 * or clears a handle and logs failures, which LogRecorder captures. GetMember and GetOrAddMember
 * give handles onto values inside the same document, and the typed getters write either the found
 * value or the caller's default. Handles outlive the root and see each other's changes, so tests
 * check edits made through a member by printing the root. An empty handle, unlike a fresh null
 * document, answers every call with defaults.
 */
#include "Core/JSONNode.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;

// A handle on the root of a document parsed from text, which the test expects to be valid JSON.
JSONNode ParseOrFail(const char* text)
{
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
    // on failure the empty handle is still returned.
    JSONNode node;
    EXPECT_TRUE(node.Parse(text)) << text;
    return node;
}

// ---- Parsing ----

TEST(JSONNodeTest, ParseErrorsAreLoggedWithTheirNameCodeAndExcerpt)
{
    struct Case
    {
        std::string text;
        std::string expectedLine;
    };
    // Each line is this prefix, the rapidjson error name, its code in "( n ). " and, unless the
    // document is empty, "At: " followed by the text from the error offset.
    const std::string prefix = "Loading json failed, parse error: ";
    const std::string longValue(100, 'x');
    // E.g. in {"a":} the error is at byte 5, so the excerpt is "}".
    const Case cases[] = {
        // An empty document has no excerpt; the text still ends with the blank after the code.
        {"", prefix + "kParseErrorDocumentEmpty( 1 ). "},
        {"   \n", prefix + "kParseErrorDocumentEmpty( 1 ). "},
        {"{\"a\":}", prefix + "kParseErrorValueInvalid( 3 ). At: }"},
        {"[1] 2", prefix + "kParseErrorDocumentRootNotSingular( 2 ). At: 2"},
        {"{1:2}", prefix + "kParseErrorObjectMissName( 4 ). At: 1:2}"},
        {"{\"a\" 1}", prefix + "kParseErrorObjectMissColon( 5 ). At: 1}"},
        {"{\"a\":1 \"b\":2}", prefix + "kParseErrorObjectMissCommaOrCurlyBracket( 6 ). At: \"b\":2}"},
        // An error at the very end shows an empty excerpt.
        {"[1,2", prefix + "kParseErrorArrayMissCommaOrSquareBracket( 7 ). At: "},
        {"\"\\u12G4\"", prefix + "kParseErrorStringUnicodeEscapeInvalidHex( 8 ). At: \\u12G4\""},
        {"\"\\q\"", prefix + "kParseErrorStringEscapeInvalid( 10 ). At: \\q\""},
        {"\"abc", prefix + "kParseErrorStringMissQuotationMark( 11 ). At: "},
        {"1.", prefix + "kParseErrorNumberMissFraction( 14 ). At: "},
        {"1e", prefix + "kParseErrorNumberMissExponent( 15 ). At: "},
        // Comments and NaN are not JSON under the default flags.
        {"// note\n1", prefix + "kParseErrorValueInvalid( 3 ). At: // note\n1"},
        {"NaN", prefix + "kParseErrorValueInvalid( 3 ). At: NaN"},
        // The excerpt is at most 64 characters long.
        {"[" + longValue + "]", prefix + "kParseErrorValueInvalid( 3 ). At: " + std::string(64, 'x')},
        // The byte offset is taken as a character index: after the two-byte "é" the excerpt starts one character
        // later than the error.
        {"[\"\xC3\xA9\",x]", prefix + "kParseErrorValueInvalid( 3 ). At: ]"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A fresh recorder and node for each case, so exactly one logged line is expected each
        // time.
        LogRecorder recorder;
        JSONNode node;

        EXPECT_FALSE(node.Parse(c.text.c_str()));

        EXPECT_EQ(recorder.GetLines(), (std::vector<LoggedLine>{{"ERRR", c.expectedLine}}));
        // A failed parse leaves the handle empty rather than holding a null document, so ToString
        // gives "" rather than "null".
        EXPECT_TRUE(node.IsEmpty());
        EXPECT_EQ(node.ToString(), "");
    }
}

TEST(JSONNodeTest, NullTextIsParsedAsTheEmptyText)
{
    LogRecorder recorder;
    JSONNode node;

    // nullptr is parsed as "" and logs the same DocumentEmpty line.
    EXPECT_FALSE(node.Parse(nullptr));

    EXPECT_EQ(recorder.GetLines(),
              (std::vector<LoggedLine>{{"ERRR", "Loading json failed, parse error: kParseErrorDocumentEmpty( 1 ). "}}));
}

TEST(JSONNodeTest, FailedParseReleasesOnlyThisHandlesShareOfTheOldDocument)
{
    LogRecorder recorder;
    JSONNode root = ParseOrFail("{\"a\": 7}");
    // member shares the parsed document with root.
    const JSONNode member = root.GetMember("a");

    // Only root's reference is dropped; member's reference keeps the old document alive, so 7 can
    // still be read.
    EXPECT_FALSE(root.Parse("{"));

    EXPECT_TRUE(root.IsEmpty());
    int64_t value = 0;
    member.GetInt64(nullptr, value, -1);
    EXPECT_EQ(value, 7);
}

TEST(JSONNodeTest, SuccessfulParseReplacesTheDocument)
{
    JSONNode node = ParseOrFail("{\"a\": 1}");

    ASSERT_TRUE(node.Parse("[true, null]"));

    // The new document replaces the old one wholly; nothing of "a" is left.
    EXPECT_EQ(node.ToString(), "[\n\ttrue,\n\tnull\n]");
}

// ---- Typed getters ----

TEST(JSONNodeTest, GetInt64AcceptsOnlyIntegersThatFitSixtyFourSignedBits)
{
    // 42.0 and 1e2 are doubles to rapidjson even though they are integral, and 9223372036854775808
    // is 2^63, which only fits unsigned storage.
    const JSONNode node = ParseOrFail(R"({"int": 42, "negative": -42, "fraction": 42.0, "exponent": 1e2,
        "text": "42", "bool": true, "null": null, "object": {}, "array": [1],
        "max": 9223372036854775807, "min": -9223372036854775808, "tooBig": 9223372036854775808})");
    struct Case
    {
        const char* name;
        int64_t expected;
    };
    // Differs from the 0 that value starts at, so a case that fails to write the default shows up.
    constexpr int64_t kDefault = -12345;
    const Case cases[] = {
        {"int", 42},
        {"negative", -42},
        {"fraction", kDefault},
        {"exponent", kDefault},
        {"text", kDefault},
        {"bool", kDefault},
        {"null", kDefault},
        {"object", kDefault},
        {"array", kDefault},
        {"max", std::numeric_limits<int64_t>::max()},
        {"min", std::numeric_limits<int64_t>::min()},
        {"tooBig", kDefault},
        {"absent", kDefault},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        int64_t value = 0;
        node.GetInt64(c.name, value, kDefault);
        EXPECT_EQ(value, c.expected);
    }
}

TEST(JSONNodeTest, GetFloatAcceptsAnyNumberClampedToTheFloatRange)
{
    // 18446744073709551615 is 2^64 - 1, held as an unsigned 64-bit number; GetFloat still accepts
    // it.
    const JSONNode node = ParseOrFail(R"({"one": 1, "half": 2.5, "huge": 1e300, "hugeNegative": -1e300,
        "tenth": 0.1, "bigInteger": 18446744073709551615, "text": "1", "bool": false})");
    struct Case
    {
        const char* name;
        float expected;
    };
    constexpr float kDefault = -7.5f;
    // Values past the float range are clamped to ±FLT_MAX, not turned into infinity; 2^64 - 1
    // rounds to the float 2^64.
    const Case cases[] = {
        {"one", 1.0f},        {"half", 2.5f},
        {"huge", FLT_MAX},    {"hugeNegative", -FLT_MAX},
        {"tenth", 0.1f},      {"bigInteger", 18446744073709551615.0f},
        {"text", kDefault},   {"bool", kDefault},
        {"absent", kDefault},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float value = 0.0f;
        node.GetFloat(c.name, value, kDefault);
        EXPECT_EQ(value, c.expected);
    }
    // Pins the clamp bound as the largest finite float.
    EXPECT_EQ(double(FLT_MAX), 3.4028234663852886e38);
}

TEST(JSONNodeTest, GetStringGivesStringMembersUpToTheirFirstNul)
{
    const JSONNode node = ParseOrFail(R"({"text": "hello", "empty": "", "withNul": "a\u0000b",
        "unicode": "\u00e9t\u00e9", "number": 5, "null": null})");
    struct Case
    {
        const char* name;
        std::string expected;
    };
    const std::string kDefault = "default";
    const Case cases[] = {
        {"text", "hello"},    {"empty", ""},      {"withNul", "a"},     {"unicode", "\xC3\xA9t\xC3\xA9"},
        {"number", kDefault}, {"null", kDefault}, {"absent", kDefault},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts as "unchanged" to show that non-string and absent members overwrite it with the
        // default.
        std::string value = "unchanged";
        node.GetString(c.name, value, kDefault);
        EXPECT_EQ(value, c.expected);
    }
}

TEST(JSONNodeTest, NullNameStandsForTheHandlesOwnValue)
{
    const JSONNode node = ParseOrFail(R"({"count": 12, "ratio": 0.5, "name": "abc"})");
    int64_t count = 0;
    float ratio = 0.0f;
    std::string name;

    // A null name reads the handle's own value instead of a member.
    node.GetMember("count").GetInt64(nullptr, count, -1);
    node.GetMember("ratio").GetFloat(nullptr, ratio, -1.0f);
    node.GetMember("name").GetString(nullptr, name, "");

    EXPECT_EQ(count, 12);
    EXPECT_EQ(ratio, 0.5f);
    EXPECT_EQ(name, "abc");
    // GetMember(nullptr) gives the handle's own value, so both print alike.
    EXPECT_EQ(node.GetMember(nullptr).ToString(), node.ToString());
}

// ---- Members ----

TEST(JSONNodeTest, GetMemberStepsIntoObjectsAndGivesEmptyHandlesOtherwise)
{
    const JSONNode node = ParseOrFail(R"({"outer": {"inner": {"value": 5}}, "list": [1, 2]})");
    int64_t value = 0;

    node.GetMember("outer").GetMember("inner").GetInt64("value", value, -1);

    EXPECT_EQ(value, 5);
    EXPECT_TRUE(node.GetMember("absent").IsEmpty());
    // Arrays are not indexed by name: "0" finds nothing.
    EXPECT_TRUE(node.GetMember("list").GetMember("0").IsEmpty());
    // Empty handles chain: stepping on from an empty one stays empty.
    EXPECT_TRUE(node.GetMember("absent").GetMember("deeper").IsEmpty());
    // Names are matched exactly.
    EXPECT_TRUE(node.GetMember("Outer").IsEmpty());
}

TEST(JSONNodeTest, GetOrAddMemberTurnsANonObjectIntoAnObjectWithANullMember)
{
    JSONNode root = ParseOrFail("{\"v\": 5}");
    JSONNode five = root.GetMember("v");

    // five refers into root's document, so turning 5 into an object shows in root.
    JSONNode added = five.GetOrAddMember("x");

    EXPECT_EQ(added.ToString(), "null");
    EXPECT_EQ(root.ToString(), "{\n\t\"v\": {\n\t\t\"x\": null\n\t}\n}");
}

TEST(JSONNodeTest, GetOrAddMemberReturnsAnExistingMemberWithoutAddingAnother)
{
    JSONNode root = ParseOrFail("{\"a\": 1}");

    JSONNode member = root.GetOrAddMember("a");

    int64_t value = 0;
    member.GetInt64(nullptr, value, -1);
    EXPECT_EQ(value, 1);
    // Still one "a", with its value untouched.
    EXPECT_EQ(root.ToString(), "{\n\t\"a\": 1\n}");
}

TEST(JSONNodeTest, SetStringAddsOrReplacesATextMemberOwnedByTheDocument)
{
    // A fresh null document, which SetString turns into an object.
    JSONNode root;
    const std::string text30 = "abcdefghijklmnopqrstuvwxyz0123";
    ASSERT_EQ(text30.size(), 30u);

    {
        // The text is copied: the source may go away at once.
        std::string temporary = text30;
        root.SetString("k", temporary);
        temporary.assign(30, '#');
    }

    EXPECT_EQ(root.ToString(), "{\n\t\"k\": \"" + text30 + "\"\n}");

    // Replacing "k" keeps it in its place as the first member.
    root.SetString("k", "second");
    root.SetString("quote", "say \"hi\"");
    // GetOrAddMember adds "nested" as null and SetString makes it an object; the 8-byte text holds
    // a NUL and only "cut" is printed.
    root.GetOrAddMember("nested").SetString("deep", std::string("cut\0here", 8));
    EXPECT_EQ(root.ToString(),
              "{\n\t\"k\": \"second\",\n\t\"quote\": \"say \\\"hi\\\"\",\n\t\"nested\": {\n\t\t\"deep\": "
              "\"cut\"\n\t}\n}");
}

TEST(JSONNodeTest, SetStringWithANullNameSetsTheHandlesOwnValue)
{
    JSONNode root = ParseOrFail("{\"a\": 1}");

    JSONNode member = root.GetMember("a");
    // A null name replaces the member's number with text, in place in root's document.
    member.SetString(nullptr, "text");

    EXPECT_EQ(root.ToString(), "{\n\t\"a\": \"text\"\n}");
}

// ---- Printing and handles ----

TEST(JSONNodeTest, ToStringPrintsWithOneTabPerLevel)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Empty containers stay on one line; each nesting level adds one tab.
    const Case cases[] = {
        {"5", "5"},
        {"\"s\"", "\"s\""},
        {"{}", "{}"},
        {"[]", "[]"},
        {"{\"a\":[1,{\"b\":null}]}", "{\n\t\"a\": [\n\t\t1,\n\t\t{\n\t\t\t\"b\": null\n\t\t}\n\t]\n}"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseOrFail(c.text).ToString(), c.expected);
    }
}

TEST(JSONNodeTest, FreshNodeIsANullDocument)
{
    const JSONNode node;

    // Not empty: a default handle owns a null document, unlike the empty handle a failed lookup
    // gives.
    EXPECT_FALSE(node.IsEmpty());
    EXPECT_EQ(node.ToString(), "null");
}

TEST(JSONNodeTest, EveryOperationOnAnEmptyHandleGivesDefaults)
{
    JSONNode empty = JSONNode().GetMember("absent");
    ASSERT_TRUE(empty.IsEmpty());
    int64_t integer = 0;
    float number = 0.0f;
    std::string text;

    empty.GetInt64(nullptr, integer, 3);
    empty.GetFloat("x", number, 4.0f);
    empty.GetString("x", text, "five");
    // Ignored: writing through an empty handle creates nothing.
    empty.SetString("x", "ignored");

    EXPECT_EQ(integer, 3);
    EXPECT_EQ(number, 4.0f);
    EXPECT_EQ(text, "five");
    EXPECT_TRUE(empty.GetMember("x").IsEmpty());
    EXPECT_TRUE(empty.GetOrAddMember("x").IsEmpty());
    EXPECT_TRUE(empty.GetMember(nullptr).IsEmpty());
    // No value stands behind an empty handle, so callers must check before dereferencing.
    EXPECT_EQ(empty.GetValue(), nullptr);
    EXPECT_EQ(empty.ToString(), "");
}

TEST(JSONNodeTest, MemberHandlesKeepTheDocumentAlive)
{
    JSONNode member;
    {
        const JSONNode root = ParseOrFail("{\"a\": {\"b\": \"kept\"}}");
        // member takes a share of the document, so the document outlives root's scope.
        member = root.GetMember("a");
    }

    std::string text;
    member.GetString("b", text, "");

    EXPECT_EQ(text, "kept");
}

TEST(JSONNodeTest, GetHandleWrapsArrayElementsOfTheSameDocument)
{
    const JSONNode root = ParseOrFail(R"({"events": [{"ts": 1}, {"ts": 2}, {"ts": 3}]})");
    const JSONNode events = root.GetMember("events");
    ASSERT_TRUE(events.GetValue()->IsArray());

    std::vector<int64_t> times;
    // GetValue exposes the rapidjson value for iteration, and GetHandle wraps each element back
    // into a handle on the same document.
    for(rapidjson::Value& element : events.GetValue()->GetArray())
    {
        int64_t time = 0;
        events.GetHandle(element).GetInt64("ts", time, -1);
        times.push_back(time);
    }

    EXPECT_EQ(times, (std::vector<int64_t>{1, 2, 3}));
}

TEST(JSONNodeDeathTest, GetHandleOnAnEmptyHandleStopsTheProcess)
{
    // The threadsafe style re-runs the test binary for the child that dies, instead of forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    rapidjson::Value value;
    // An empty handle has no document for GetHandle to share, so the process stops with "empty
    // handle"; static_cast<void> discards the returned handle.
    EXPECT_DEATH(static_cast<void>(JSONNode().GetMember("absent").GetHandle(value)), "empty handle");
}

} // namespace
} // namespace orle
