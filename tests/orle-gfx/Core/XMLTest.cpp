/*
 * Checks orle's XML helpers on top of tinyxml2: parsing text, streams and files into documents,
 * printing documents back to text, collecting child elements, and reading and writing typed
 * attributes. Inputs are either text parsed by StringToXML or elements the fixture builds in its
 * own document. Results are compared with expected values, and the logged ERRR lines are compared
 * exactly through LogRecorder. Parse-error expectations are built from tinyxml2's own error text,
 * so they follow whatever the library reports. Case tables run under SCOPED_TRACE so that a
 * failure names its input.
 */
#include "Core/XMLHelpers.h"

#include "Core/File.h"
#include "Core/InputStream.h"
#include "Core/InputStreamMemory.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// The line StringToXML logs for text: the parser's own error text, taken from a plain tinyxml2 parse of the same
// text, inside the fixed message.
std::string ExpectedParseErrorLine(const char* text)
{
    // A fresh document on every call, so an error left by an earlier parse cannot show up in
    // ErrorStr.
    tinyxml2::XMLDocument document;
    document.Parse(text);
    // The empty text between the two colons is part of the logged line as it stands, and the tests
    // compare the line byte for byte.
    return std::string("orle::StringToXML: : Failed parsing xml.\nError = '") + document.ErrorStr() + "'";
}

// An element named "e" with the given attributes, in a document the fixture owns.
class XMLTest : public ::testing::Test
{
protected:
    // Each element is appended to m_document and lives until the fixture is destroyed, so a test
    // can make many elements in a loop and never free them. Attributes are set in vector order,
    // which is the order ListAttributes reports back.
    tinyxml2::XMLElement* MakeElement(const std::vector<std::pair<const char*, const char*>>& attributes = {})
    {
        tinyxml2::XMLElement* element = m_document.NewElement("e");
        m_document.InsertEndChild(element);
        for(const auto& [name, value] : attributes)
        {
            // Setting a name that is already present replaces its value where it stands, as the
            // attribute-order test relies on.
            element->SetAttribute(name, value);
        }
        return element;
    }

    // "name=value" for every attribute, in document order.
    static std::vector<std::string> ListAttributes(const tinyxml2::XMLElement* element)
    {
        std::vector<std::string> list;
        // Follows the attribute list from FirstAttribute through Next until null, so an element
        // without attributes gives an empty vector.
        for(const tinyxml2::XMLAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
            attribute = attribute->Next())
        {
            list.push_back(std::string(attribute->Name()) + "=" + attribute->Value());
        }
        return list;
    }

    // Every element MakeElement creates becomes another top-level child of this one document.
    tinyxml2::XMLDocument m_document;
};

// An input stream that claims more bytes than it delivers, as a truncated file or a failing archive entry would.
class ShortStream : public InputStream
{
public:
    using InputStream::Read;
    // Delivers half of what is asked, e.g. 5 of the 10 bytes GetSize reports, so a caller that
    // requests the whole size sees a shortfall. The using line keeps the base class's other Read
    // overloads visible beside this override.
    size_t Read(void* destination, size_t count) override
    {
        const size_t delivered = count / 2;
        std::fill_n(static_cast<char*>(destination), delivered, 'x');
        return delivered;
    }
    // Seeking is refused and the position stays at 0; the expected outcome comes only from the
    // short read against the size of 10.
    bool Seek(uint64_t) override { return false; }
    uint64_t GetPosition() const override { return 0; }
    uint64_t GetSize() const override { return 10; }
};

// ---- Documents ----

TEST_F(XMLTest, StringToXmlParsesAWellFormedText)
{
    // The recorder exists before the call so that anything logged while parsing is captured; a
    // successful parse must log nothing.
    LogRecorder recorder;

    // The parser decodes &amp;, so GetText gives a plain ampersand.
    const auto document = StringToXML("<root a=\"1\"><child>text &amp; more</child></root>");

    ASSERT_NE(document, nullptr);
    const tinyxml2::XMLElement* root = document->RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "root");
    EXPECT_STREQ(root->FirstChildElement("child")->GetText(), "text & more");
    EXPECT_TRUE(recorder.GetLines().empty());
}

TEST_F(XMLTest, StringToXmlLogsTheParserErrorAndGivesNoDocument)
{
    // Each text is first checked to fail in tinyxml2 itself, so a case the library starts
    // accepting fails at that ASSERT instead of as a puzzling log mismatch.
    const char* const texts[] = {
        "<root>",               // unterminated element
        "<a></b>",              // mismatched end tag
        "",                     // an empty document is an error for tinyxml2
        "<a x=\"1\" x=\"2\"/>", // duplicate attribute
        "<a b=c/>",             // unquoted attribute value
    };
    for(const char* text : texts)
    {
        SCOPED_TRACE(text);
        tinyxml2::XMLDocument reference;
        ASSERT_NE(reference.Parse(text), tinyxml2::XML_SUCCESS);
        LogRecorder recorder;

        // A failed parse gives null rather than a partly built document, and it logs exactly one
        // ERRR line per call.
        EXPECT_EQ(StringToXML(text), nullptr);

        EXPECT_EQ(recorder.GetLines(), (std::vector<LoggedLine>{{"ERRR", ExpectedParseErrorLine(text)}}));
    }
}

// Checks the shape of the line without relying on tinyxml2's wording: the fixed head, then error
// text that contains an XML_ERROR code name, then a closing quote as the last character.
TEST_F(XMLTest, ParseErrorLineNamesTheErrorOnItsSecondLine)
{
    LogRecorder recorder;

    EXPECT_EQ(StringToXML("<root>"), nullptr);

    ASSERT_EQ(recorder.GetLines().size(), 1u);
    // A reference into the recorder's lines, valid while the recorder lives and logs nothing more.
    const std::string& line = recorder.GetLines()[0].text;
    const std::string head = "orle::StringToXML: : Failed parsing xml.\nError = '";
    ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
    EXPECT_NE(line.find("XML_ERROR"), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\'');
}

TEST_F(XMLTest, StreamToXmlParsesTheWholeStream)
{
    const std::string text = "<config version=\"3\"/>";
    // The memory stream reads the string's bytes, and the string outlives the stream within this
    // test.
    InputStreamMemory stream(text.data(), text.size());

    const auto document = StreamToXML(stream);

    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->RootElement()->Attribute("version"), "3");
}

TEST_F(XMLTest, StreamToXmlOfAnEmptyStreamReportsTheEmptyDocument)
{
    LogRecorder recorder;
    // An empty stream reaches the parser, and the logged line is the same one StringToXML writes
    // for empty text.
    InputStreamMemory stream(std::vector<uint8_t>{});

    EXPECT_EQ(StreamToXML(stream), nullptr);

    EXPECT_EQ(recorder.GetLines(), (std::vector<LoggedLine>{{"ERRR", ExpectedParseErrorLine("")}}));
}

TEST_F(XMLTest, StreamToXmlReportsAShortRead)
{
    LogRecorder recorder;
    // ShortStream claims 10 bytes but delivers 5; the shortfall is reported with its own message
    // and no parse error follows.
    ShortStream stream;

    EXPECT_EQ(StreamToXML(stream), nullptr);

    EXPECT_EQ(recorder.GetLines(),
              (std::vector<LoggedLine>{{"ERRR", "orle::StreamToXML: : Failed reading entire stream contents."}}));
}

TEST_F(XMLTest, FileToXmlParsesAFileAndReportsOneThatCannotBeOpened)
{
    TemporaryFolder folder;
    // The file is written before the recorder starts. Only the missing file may log, and its one
    // line names the full path.
    folder.WriteFile("AppConfig.xml", "<AppConfig showStats=\"true\"/>");
    LogRecorder recorder;

    // folder / name yields a std::string, as the concatenation in the expected message below
    // shows.
    const auto document = FileToXML(File(folder / "AppConfig.xml"));
    const auto missing = FileToXML(File(folder / "Missing.xml"));

    ASSERT_NE(document, nullptr);
    EXPECT_STREQ(document->RootElement()->Name(), "AppConfig");
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(recorder.GetLines(), (std::vector<LoggedLine>{{"ERRR", "orle::FileToXML: : Cannot create input stream "
                                                                     "to file '" +
                                                                         folder / "Missing.xml" + "'."}}));
}

TEST_F(XMLTest, XmlToStringIndentsWithOneTabPerLevelAndEscapesEntities)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // Nesting adds one tab per level; attributes and text stay on their element's line. Entities
    // are escaped again on output: &lt; &amp; &quot; in attribute values and &gt; in text. A
    // declaration gets its own line, and every result ends with a newline.
    const Case cases[] = {
        {"<root><child/></root>", "<root>\n\t<child/>\n</root>\n"},
        {"<a><b><c x=\"1\"/></b><d>text</d></a>", "<a>\n\t<b>\n\t\t<c x=\"1\"/>\n\t</b>\n\t<d>text</d>\n</a>\n"},
        {"<a v=\"&lt;&amp;&quot;\">x &gt; y</a>", "<a v=\"&lt;&amp;&quot;\">x &gt; y</a>\n"},
        {"<?xml version=\"1.0\"?><root/>", "<?xml version=\"1.0\"?>\n<root/>\n"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto document = StringToXML(c.text);
        ASSERT_NE(document, nullptr);
        // Printing the parsed document must reproduce the expected text exactly, so escaped input
        // round-trips unchanged.
        EXPECT_EQ(XMLToString(*document), c.expected);
    }
}

// ---- Children ----

TEST_F(XMLTest, ChildElementsAreCollectedByNameInDocumentOrder)
{
    // Each child names itself in its attribute "n"; text, comments and grandchildren are no children.
    const auto document = StringToXML("<root><a n=\"a1\"><a n=\"grandchild\"/></a>text<b n=\"b1\"/><!--c-->"
                                      "<a n=\"a2\"/><ab n=\"ab1\"/><A n=\"A1\"/></root>");
    ASSERT_NE(document, nullptr);
    struct Case
    {
        const char* name;
        std::vector<std::string> expected;
    };
    // A null name selects every child element in document order. Matching is exact and
    // case-sensitive, so "ab" and "A" are not "a". An empty name matches nothing. The nested a of
    // a1 is never listed, because only direct children count.
    const Case cases[] = {
        {"a", {"a1", "a2"}}, {"b", {"b1"}}, {nullptr, {"a1", "b1", "a2", "ab1", "A1"}}, {"missing", {}}, {"", {}},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        std::vector<std::string> found;
        // Only elements are yielded; the text node and the comment between the children are passed
        // over.
        for(const tinyxml2::XMLElement* child : GetXMLChildElements(document->RootElement(), c.name))
        {
            found.push_back(child->Attribute("n"));
        }
        EXPECT_EQ(found, c.expected);
    }
}

// ---- Attribute readers ----

TEST_F(XMLTest, ReadIntReadsDecimalOrHexadecimalClampedToThirtyTwoBits)
{
    struct Case
    {
        std::optional<const char*> text; // no value: the attribute is missing
        int32_t expected;
    };
    // The default differs from every value a case parses, so a fallback is visible in the result.
    constexpr int32_t kDefault = 77;
    // Leading whitespace and a plus sign are accepted, and the 0x prefix is case-insensitive.
    // Reading stops at the first non-digit, so "12abc" gives 12, and text with no digits gives the
    // default. Results clamp to 32 bits: 0x80000000 is 2147483648 and becomes INT32_MAX.
    // Hexadecimal is read as a 64-bit value, so 0x8000000000000000 is negative and clamps to
    // INT32_MIN, while all-F is -1 and fits. -2147483647 - 1 spells INT32_MIN because 2147483648
    // alone is not an int.
    const Case cases[] = {
        {"42", 42},
        {"-7", -7},
        {"0x1F", 31},
        {"0X1f", 31},
        {" 0x10", 16},
        {"\t\n 25", 25},
        {"+5", 5},
        {"12abc", 12},
        {"abc", kDefault},
        {"", kDefault},
        {"   ", kDefault},
        {"0x80000000", 2147483647},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0x7FFFFFFF", 2147483647},
        {"0x8000000000000000", -2147483647 - 1}, // counts as a negative 64-bit value
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"99999999999999999999999", 2147483647},
        {std::nullopt, kDefault},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.text.value_or("(missing)"));
        tinyxml2::XMLElement* element = c.text ? MakeElement({{"n", *c.text}}) : MakeElement();
        // Starts at 0, which no case expects, so a call that wrote nothing would show.
        int32_t value = 0;
        // The return value is not checked here; every case expects some value written, whether
        // parsed, clamped or the default.
        ReadXMLAttributeInt(element, "n", value, kDefault);
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(XMLTest, ReadUInt64ReportsAMissingOrUnreadableAttributeAndLeavesTheResultAlone)
{
    struct Case
    {
        std::optional<const char*> text; // no value: the attribute is missing
        tinyxml2::XMLError expectedCode;
        uint64_t expected;
    };
    constexpr uint64_t kUntouched = 77;
    // Trailing text still counts as success ("7 apples" gives 7). "-1" wraps to UINT64_MAX, as
    // negation does in unsigned arithmetic, and a 23-digit number saturates to UINT64_MAX.
    // Unreadable text gives XML_WRONG_ATTRIBUTE_TYPE and a missing attribute gives
    // XML_NO_ATTRIBUTE, and in both cases the value is not written.
    const Case cases[] = {
        {"42", tinyxml2::XML_SUCCESS, 42},
        {"0x2", tinyxml2::XML_SUCCESS, 2},
        {" \t0XfF", tinyxml2::XML_SUCCESS, 255},
        {"18446744073709551615", tinyxml2::XML_SUCCESS, UINT64_MAX},
        {"0xFFFFFFFFFFFFFFFF", tinyxml2::XML_SUCCESS, UINT64_MAX},
        {"99999999999999999999999", tinyxml2::XML_SUCCESS, UINT64_MAX},
        {"7 apples", tinyxml2::XML_SUCCESS, 7},
        {"-1", tinyxml2::XML_SUCCESS, UINT64_MAX},
        {"seven", tinyxml2::XML_WRONG_ATTRIBUTE_TYPE, kUntouched},
        {"", tinyxml2::XML_WRONG_ATTRIBUTE_TYPE, kUntouched},
        {std::nullopt, tinyxml2::XML_NO_ATTRIBUTE, kUntouched},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.text.value_or("(missing)"));
        tinyxml2::XMLElement* element = c.text ? MakeElement({{"n", *c.text}}) : MakeElement();
        // Preset to kUntouched, so the error cases prove the reader leaves the value alone.
        uint64_t value = kUntouched;
        EXPECT_EQ(ReadXMLAttributeUInt64(element, "n", value), c.expectedCode);
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(XMLTest, ReadStringAndPathGiveTheTextOrTheDefault)
{
    const tinyxml2::XMLElement* element =
        MakeElement({{"name", "Vantrel"}, {"empty", ""}, {"folder", "C:\\Users\\me\\Cache\\"}});
    std::string text;
    File path;

    ReadXMLAttributeString(element, "name", text, "default");
    EXPECT_EQ(text, "Vantrel");
    ReadXMLAttributeString(element, "empty", text, "default");
    EXPECT_EQ(text, "");
    // Attribute names are matched case-sensitively, so "Name" is missing and the default is used.
    ReadXMLAttributeString(element, "Name", text, "default"); // names are case-sensitive
    EXPECT_EQ(text, "default");

    // Both the attribute's text and the default come back with forward slashes, e.g. x\y.txt as
    // x/y.txt.
    ReadXMLAttributePath(element, "folder", path, File("unused"));
    EXPECT_EQ(path.GetPath(), "C:/Users/me/Cache/");
    ReadXMLAttributePath(element, "missing", path, File("x\\y.txt"));
    EXPECT_EQ(path.GetPath(), "x/y.txt");
}

TEST_F(XMLTest, ReadColourMakesShortTextsOpaque)
{
    struct Case
    {
        std::optional<const char*> text;
        uint32_t defaultValue;
        uint32_t expected;
    };
    // The length of the text decides the alpha. Text of at most six characters is made opaque with
    // 0xFF, and eight characters keep the alpha they spell, so "0xff0000" becomes 0x00FF0000.
    // Unreadable text counts as 0. A missing attribute uses the default's hexadecimal text:
    // 0x80123456 keeps its alpha, while 0x00123456 is written as six digits and is made opaque.
    const Case cases[] = {
        {"ff0000", 0, 0xFFFF0000},
        {"FF8000", 0, 0xFFFF8000},
        {"80ff0000", 0, 0x80FF0000},
        {"0xff0000", 0, 0x00FF0000}, // eight characters: taken as written
        {"0x00ff", 0, 0xFF0000FF},   // six characters, prefix included
        {"zz", 0, 0xFF000000},       // no number reads as 0, then made opaque
        {"", 0, 0xFF000000},
        {"zzzzzzzz", 0, 0x00000000},
        {std::nullopt, 0x80123456, 0x80123456},
        {std::nullopt, 0x00123456, 0xFF123456}, // the default's text is at most six characters
        {std::nullopt, 0, 0xFF000000},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.text.value_or("(missing)"));
        tinyxml2::XMLElement* element = c.text ? MakeElement({{"color", *c.text}}) : MakeElement();
        // Preset to 1, which no case expects.
        uint32_t value = 1;
        ReadXMLAttributeIntViaStream(element, "color", value, c.defaultValue);
        EXPECT_EQ(value, c.expected) << std::hex << value;
    }
}

TEST_F(XMLTest, ReadVersionClampsFieldsAndKeepsTheDefaultForWhatIsMissingOrWrong)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> attributes;
        Version expected;
    };
    const Version defaultVersion{1, 2, 3, Version::BETA};
    // Each field is read on its own, and a missing or unreadable one keeps the default's value.
    // Major clamps to 255 and micro to 65535, and hexadecimal is accepted. A release type must
    // match a known name as a whole, so a trailing space or non-ASCII bytes keep the default.
    // "beta" yields BETA, which is also the default's type, while its major of 9 is still read.
    const Case cases[] = {
        {"no attributes", {}, defaultVersion},
        {"all fields",
         {{"major", "4"}, {"minor", "5"}, {"micro", "600"}, {"releaseType", "ALPHA"}},
         Version{4, 5, 600, Version::ALPHA}},
        {"release", {{"releaseType", "RELEASE"}}, Version{1, 2, 3, Version::RELEASE}},
        {"major above 255", {{"major", "300"}}, Version{255, 2, 3, Version::BETA}},
        {"minor in hexadecimal", {{"minor", "0x10"}}, Version{1, 16, 3, Version::BETA}},
        {"micro above 65535", {{"micro", "70000"}}, Version{1, 2, 65535, Version::BETA}},
        {"unparsable fields", {{"major", "x"}, {"minor", ""}, {"micro", "-"}}, defaultVersion},
        {"lower-case release type", {{"releaseType", "beta"}, {"major", "9"}}, Version{9, 2, 3, Version::BETA}},
        {"unknown release type", {{"releaseType", "ALPHA "}}, defaultVersion},
        {"non-ASCII release type", {{"releaseType", "ALPH\xC3\x84"}}, defaultVersion},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const tinyxml2::XMLElement* element = MakeElement(c.attributes);
        // Starts different from the default in every field, so a field the reader skipped would
        // show.
        Version version{0, 0, 0, Version::ALPHA};
        ReadXMLVersion(element, version, defaultVersion);
        EXPECT_EQ(version.major, c.expected.major);
        EXPECT_EQ(version.minor, c.expected.minor);
        EXPECT_EQ(version.micro, c.expected.micro);
        EXPECT_EQ(version.releaseType, c.expected.releaseType);
    }
}

// ---- Attribute writers ----

TEST_F(XMLTest, WritersSkipADefaultValueOnlyWhenAskedTo)
{
    struct Case
    {
        const char* name;
        std::function<void(tinyxml2::XMLElement*, XMLDefault)> write; // writes the default value
        const char* writtenText;
    };
    // Each case writes a value equal to its default, so only the XMLDefault argument decides
    // whether anything is written.
    const Case cases[] = {
        {"bool", [](auto* e, XMLDefault skip) { WriteXMLAttributeBool(e, "v", false, skip, false); }, "false"},
        {"uint64", [](auto* e, XMLDefault skip) { WriteXMLAttributeUInt64(e, "v", 5, skip, 5); }, "5"},
        {"float", [](auto* e, XMLDefault skip) { WriteXMLAttributeFloat(e, "v", 0.5f, skip, 0.5f); }, "0.5"},
        {"string", [](auto* e, XMLDefault skip) { WriteXMLAttributeString(e, "v", "same", skip, "same"); }, "same"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Three elements per case: a fresh one with Skip must stay without the attribute, an
        // existing one with Skip keeps "old", and Write replaces "old" with the text.
        tinyxml2::XMLElement* fresh = MakeElement();
        c.write(fresh, XMLDefault::Skip);
        EXPECT_EQ(fresh->Attribute("v"), nullptr);

        // A skipped write leaves an attribute that is already there alone.
        tinyxml2::XMLElement* existing = MakeElement({{"v", "old"}});
        c.write(existing, XMLDefault::Skip);
        EXPECT_STREQ(existing->Attribute("v"), "old");

        tinyxml2::XMLElement* written = MakeElement({{"v", "old"}});
        c.write(written, XMLDefault::Write);
        EXPECT_STREQ(written->Attribute("v"), c.writtenText);
    }
}

TEST_F(XMLTest, WritersPrintTheirValues)
{
    struct Case
    {
        const char* name;
        std::function<void(tinyxml2::XMLElement*)> write;
        const char* expected;
    };
    // Floats print with up to eight significant digits in %g style: 0.1f as "0.1", 0.00001f as
    // "9.9999997e-06", 3.14159f as "3.1415901". Strings are stored unescaped ("a<b"), and escaping
    // happens only when the document is printed. Paths are written with forward slashes.
    const Case cases[] = {
        {"true", [](auto* e) { WriteXMLAttributeBool(e, "v", true, XMLDefault::Skip, false); }, "true"},
        {"false", [](auto* e) { WriteXMLAttributeBool(e, "v", false, XMLDefault::Skip, true); }, "false"},
        {"uint64 max", [](auto* e) { WriteXMLAttributeUInt64(e, "v", UINT64_MAX, XMLDefault::Skip, 0); },
         "18446744073709551615"},
        {"uint64 zero", [](auto* e) { WriteXMLAttributeUInt64(e, "v", 0, XMLDefault::Skip, 1); }, "0"},
        {"float 0.1", [](auto* e) { WriteXMLAttributeFloat(e, "v", 0.1f, XMLDefault::Skip, 0.0f); }, "0.1"},
        {"float 0.00001", [](auto* e) { WriteXMLAttributeFloat(e, "v", 0.00001f, XMLDefault::Skip, 0.0f); },
         "9.9999997e-06"},
        {"float 123456789", [](auto* e) { WriteXMLAttributeFloat(e, "v", 123456789.0f, XMLDefault::Skip, 0.0f); },
         "1.2345679e+08"},
        {"float 3.14159", [](auto* e) { WriteXMLAttributeFloat(e, "v", 3.14159f, XMLDefault::Skip, 0.0f); },
         "3.1415901"},
        {"float -2", [](auto* e) { WriteXMLAttributeFloat(e, "v", -2.0f, XMLDefault::Skip, 0.0f); }, "-2"},
        {"string", [](auto* e) { WriteXMLAttributeString(e, "v", "a<b", XMLDefault::Skip, ""); }, "a<b"},
        {"empty string", [](auto* e) { WriteXMLAttributeString(e, "v", "", XMLDefault::Write, ""); }, ""},
        {"path", [](auto* e) { WriteXMLAttributePath(e, "v", File("C:\\Traces\\a.vtr")); }, "C:/Traces/a.vtr"},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        tinyxml2::XMLElement* element = MakeElement();
        c.write(element);
        EXPECT_STREQ(element->Attribute("v"), c.expected);
    }
}

// NaN never compares equal, even to itself, so Skip cannot apply and the attribute is written.
TEST_F(XMLTest, FloatNaNIsNeverEqualToItsDefault)
{
    tinyxml2::XMLElement* element = MakeElement();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    WriteXMLAttributeFloat(element, "v", nan, XMLDefault::Skip, nan);

    EXPECT_NE(element->Attribute("v"), nullptr);
}

TEST_F(XMLTest, AttributesKeepTheOrderInWhichTheyWereFirstSet)
{
    tinyxml2::XMLElement* element = MakeElement();

    // Rewriting "b" updates its value but keeps its first position, ahead of "a".
    WriteXMLAttributeString(element, "b", "1", XMLDefault::Write, "");
    WriteXMLAttributeBool(element, "a", true, XMLDefault::Write, false);
    WriteXMLAttributeString(element, "b", "2", XMLDefault::Write, "");

    EXPECT_EQ(ListAttributes(element), (std::vector<std::string>{"b=2", "a=true"}));
}

TEST_F(XMLTest, WriteVersionAlwaysWritesAllFourAttributes)
{
    tinyxml2::XMLElement* element = MakeElement();
    const Version version{2, 0, 17, Version::BETA};

    // The default equals the version and is still not a reason to skip anything.
    WriteXMLVersion(element, version, version);

    // Minor 0 is written even though it is zero; the version writer never skips a field.
    EXPECT_EQ(ListAttributes(element),
              (std::vector<std::string>{"major=2", "minor=0", "micro=17", "releaseType=BETA"}));
}

TEST_F(XMLTest, WrittenVersionsReadBackUnchanged)
{
    // Includes the clamp limits 255 and 65535, so the largest values survive reading back.
    const Version versions[] = {
        {0, 0, 0, Version::ALPHA},
        {1, 2, 3, Version::BETA},
        {255, 255, 65535, Version::RELEASE},
    };
    for(const Version& version : versions)
    {
        SCOPED_TRACE(version.ToString());
        tinyxml2::XMLElement* element = MakeElement();
        // The same default on both sides; reading must take every field from the attributes.
        WriteXMLVersion(element, version, Version{});
        // Starts at 9.9.9 ALPHA so that each field has to be overwritten by the read.
        Version read{9, 9, 9, Version::ALPHA};
        ReadXMLVersion(element, read, Version{});
        EXPECT_EQ(read.ToString(), version.ToString());
        EXPECT_EQ(read.releaseType, version.releaseType);
    }
}

TEST_F(XMLTest, WriteWindowBoundsAppendsAWindowBoundsElement)
{
    tinyxml2::XMLElement* parent = MakeElement();
    parent->InsertEndChild(m_document.NewElement("Version"));

    // The bounds go in as a new last child after the existing "Version" child, and negative
    // coordinates are written signed.
    WriteXMLWindowBounds(parent, WindowBounds{-8, -8, 1936, 1056});

    const tinyxml2::XMLElement* bounds = parent->LastChildElement();
    ASSERT_NE(bounds, nullptr);
    EXPECT_STREQ(bounds->Name(), "WindowBounds");
    EXPECT_EQ(ListAttributes(bounds), (std::vector<std::string>{"x=-8", "y=-8", "width=1936", "height=1056"}));
    EXPECT_STREQ(parent->FirstChildElement()->Name(), "Version");
}

TEST_F(XMLTest, ConfigurationDocumentPrintsAsExpected)
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("AppConfig");
    document.InsertEndChild(root);

    // The Version child is made and written before WindowBounds is appended, which fixes their
    // order in the output.
    WriteXMLVersion(root->InsertNewChildElement("Version"), Version{2, 0, 0, Version::RELEASE}, Version{});
    // A width of -1 and a height of 2147483647 print as given, without clamping.
    WriteXMLWindowBounds(root, WindowBounds{10, 20, -1, 2147483647});
    WriteXMLAttributeBool(root, "windowMaximized", false, XMLDefault::Write, false);
    WriteXMLAttributePath(root, "cacheFolder", File("/home/me/.cache/"));

    // The root's attributes appear on its opening line in the order they were set, even though
    // they were set after the children were added.
    EXPECT_EQ(XMLToString(document), "<AppConfig windowMaximized=\"false\" cacheFolder=\"/home/me/.cache/\">\n"
                                     "\t<Version major=\"2\" minor=\"0\" micro=\"0\" releaseType=\"RELEASE\"/>\n"
                                     "\t<WindowBounds x=\"10\" y=\"20\" width=\"-1\" height=\"2147483647\"/>\n"
                                     "</AppConfig>\n");
}

TEST(XMLDeathTest, ANullElementStopsTheProcess)
{
    // The threadsafe style runs the death test in a freshly started child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int32_t value = 0;
    // A null element ends the process with a message containing "null element" rather than
    // returning.
    EXPECT_DEATH(ReadXMLAttributeInt(nullptr, "n", value, 0), "null element");
}

} // namespace
} // namespace orle
