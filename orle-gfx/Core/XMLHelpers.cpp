/*
 * Wraps tinyxml2 for the viewer's files: parsing from a file, a stream or a text, printing with
 * tab indentation, and reading or writing typed attributes. FileToXML opens a stream and hands it
 * to StreamToXML, which reads it whole and passes the text to StringToXML, so each failing step
 * logs its own message and returns null. The integer readers share ParseLeadingInteger, and the
 * writers share the snprintf setters and SetAttributeText. No function keeps state between calls.
 */
#include "Core/XMLHelpers.h"

#include "Core/Assert.h"
#include "Core/File.h"
#include "Core/InputStream.h"
#include "Core/InputStreamFile.h"
#include "Core/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string_view>
#include <vector>

namespace orle
{

namespace
{

// Every value a writer prints fits: a u64 in decimal has at most 20 digits, "%.8g" at most 15 characters.
constexpr size_t kValueBufferSize = 200;

// tinyxml2's printer indents with four blanks per level; the viewer's files use one tab per level. Only the
// indentation step is replaced, so everything else (escaping, line breaks, compact text elements) stays tinyxml2's.
class TabIndentingPrinter : public tinyxml2::XMLPrinter
{
public:
    // A null FILE* makes the printer collect its output in memory for CStr; false chooses the
    // indented rather than the compact form, and 0 starts at depth zero.
    TabIndentingPrinter()
        : tinyxml2::XMLPrinter(nullptr, false, 0)
    {
    }

protected:
    // The base printer calls this before each nested line; depth 3 gives three tabs where it would
    // print twelve blanks.
    void PrintSpace(int depth) override
    {
        for(int level = 0; level < depth; ++level)
        {
            Putc('\t');
        }
    }
};

void RequireElement(const tinyxml2::XMLElement* element, const char* what)
{
    Require(element != nullptr, what);
}

// White space of the 7-bit set only: a byte of a multi-byte character is never taken for a blank, whatever the
// process locale says.
const char* SkipAsciiWhiteSpace(const char* text)
{
    while(*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
    {
        ++text;
    }
    return text;
}

bool HasHexadecimalPrefix(const char* text)
{
    const char* start = SkipAsciiWhiteSpace(text);
    // start[1] is read only when start[0] is '0', so the read never passes the terminator.
    return start[0] == '0' && (start[1] == 'x' || start[1] == 'X');
}

// The number at the start of text as the viewer's files write it: hexadecimal after "0x"/"0X" (white space
// skipped), otherwise decimal, signed or not. strtoll and strtoull read what sscanf's "%lld", "%llu" and "%llx" read
// and saturate out-of-range values instead of leaving them undefined. False when no digit could be read.
bool ParseLeadingInteger(const char* text, bool isSigned, uint64_t& bits)
{
    char* end = nullptr;
    // Hexadecimal is tested first, so even a signed reader takes "0x..." as unsigned bits:
    // "0xFFFFFFFFFFFFFFFF" gives all ones, which a signed caller reads as -1.
    if(HasHexadecimalPrefix(text))
    {
        bits = std::strtoull(text, &end, 16);
    }
    else if(isSigned)
    {
        // The signed result is kept as its two's-complement bits; the caller turns it back into
        // int64_t.
        bits = uint64_t(std::strtoll(text, &end, 10));
    }
    else
    {
        bits = std::strtoull(text, &end, 10);
    }
    // strtoll and strtoull set end to text when they read no digit, so "abc" or "" gives false;
    // "12abc" stops after "12" and counts as read.
    return end != text;
}

void SetAttributeText(tinyxml2::XMLElement* element, const char* name, const char* text)
{
    // SetAttribute replaces the text of an existing attribute in place and appends a new one after the others.
    element->SetAttribute(name, text);
}

void SetAttributeUInt64(tinyxml2::XMLElement* element, const char* name, uint64_t value)
{
    char buffer[kValueBufferSize];
    // The value is widened to unsigned long long so that the argument matches "%llu" on every
    // platform.
    std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value));
    SetAttributeText(element, name, buffer);
}

void SetAttributeInt64(tinyxml2::XMLElement* element, const char* name, int64_t value)
{
    char buffer[kValueBufferSize];
    std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(value));
    SetAttributeText(element, name, buffer);
}

// One version field: a number at the start of the attribute's text, capped at maximum; a missing attribute or one
// without a number leaves field alone.
template <typename T>
void ReadVersionField(const tinyxml2::XMLElement* element, const char* name, uint64_t maximum, T& field)
{
    // Version fields are read as unsigned, so "-1" wraps to a huge value and is then capped.
    const char* text = element->Attribute(name);
    uint64_t value = 0;
    if(text != nullptr && ParseLeadingInteger(text, false, value))
    {
        // Capping before the narrowing cast keeps the value from wrapping: micro "70000" stores
        // 65535, not 4464.
        field = T(std::min(value, maximum));
    }
}

const char* GetReleaseTypeName(Version::ReleaseType releaseType)
{
    switch(releaseType)
    {
        case Version::ALPHA:
            return "ALPHA";
        case Version::BETA:
            return "BETA";
        case Version::RELEASE:
            return "RELEASE";
    }
    // Only a value outside the three named enumerators reaches this line; it is written as
    // "RELEASE".
    return "RELEASE";
}

} // namespace

std::unique_ptr<tinyxml2::XMLDocument> StringToXML(const char* text)
{
    // true turns entity processing on; PRESERVE_WHITESPACE keeps the blanks in text content as
    // written.
    auto document = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    if(document->Parse(text) != tinyxml2::XML_SUCCESS)
    {
        const char* error = document->ErrorStr();
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::StringToXML"),
                                  ": Failed parsing xml.\nError = '", error != nullptr ? error : "", "'");
        return nullptr;
    }
    return document;
}

std::unique_ptr<tinyxml2::XMLDocument> StreamToXML(InputStream& stream)
{
    const uint64_t size = stream.GetSize();
    // One byte more than the contents, all zero, so that the text is terminated whatever arrives.
    std::vector<char> text(size_t(size) + 1, '\0');
    // A short read rejects the whole document instead of parsing a truncated text.
    if(stream.Read(text.data(), size_t(size)) < size)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::StreamToXML"),
                                  ": Failed reading entire stream contents.");
        return nullptr;
    }
    return StringToXML(text.data());
}

std::unique_ptr<tinyxml2::XMLDocument> FileToXML(const File& path)
{
    // A null stream means the file could not be opened, so the path is logged and null returned.
    std::unique_ptr<InputStream> stream = InputStreamFile::Open(path);
    if(stream == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, FormatFunctionPrefix("orle::FileToXML"),
                                  ": Cannot create input stream to file '", path.GetPath(), "'.");
        return nullptr;
    }
    return StreamToXML(*stream);
}

String XMLToString(const tinyxml2::XMLDocument& document)
{
    TabIndentingPrinter printer;
    // Print walks the document and calls PrintSpace for each indentation, which is where the tab
    // override takes effect.
    document.Print(&printer);
    // The printer's buffer goes away with printer, so its text is copied into a String before
    // returning.
    return String(printer.CStr());
}

std::vector<const tinyxml2::XMLElement*> GetXMLChildElements(const tinyxml2::XMLElement* element, const char* name)
{
    RequireElement(element, "orle::GetXMLChildElements: null element");
    std::vector<const tinyxml2::XMLElement*> children;
    // With a null name, FirstChildElement and NextSiblingElement match every element, which gives
    // all the children.
    for(const tinyxml2::XMLElement* child = element->FirstChildElement(name); child != nullptr;
        child = child->NextSiblingElement(name))
    {
        children.push_back(child);
    }
    return children;
}

void ReadXMLAttributeInt(const tinyxml2::XMLElement* element, const char* name, int32_t& result, int32_t defaultValue)
{
    RequireElement(element, "orle::ReadXMLAttributeInt: null element");
    const char* text = element->Attribute(name);
    uint64_t bits = 0;
    // A missing attribute and text without a leading number both fall back to the default.
    if(text == nullptr || !ParseLeadingInteger(text, true, bits))
    {
        result = defaultValue;
        return;
    }
    const int64_t value = int64_t(bits);
    // Clamping instead of wrapping: "3000000000" stores INT32_MAX and "-5000000000" stores
    // INT32_MIN.
    result = int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

tinyxml2::XMLError ReadXMLAttributeUInt64(const tinyxml2::XMLElement* element, const char* name, uint64_t& result)
{
    RequireElement(element, "orle::ReadXMLAttributeUInt64: null element");
    const char* text = element->Attribute(name);
    if(text == nullptr)
    {
        return tinyxml2::XML_NO_ATTRIBUTE;
    }
    uint64_t value = 0;
    // A missing attribute and unreadable text return different codes, and result is written only
    // on success.
    if(!ParseLeadingInteger(text, false, value))
    {
        return tinyxml2::XML_WRONG_ATTRIBUTE_TYPE;
    }
    result = value;
    return tinyxml2::XML_SUCCESS;
}

void ReadXMLAttributeString(const tinyxml2::XMLElement* element, const char* name, std::string& result,
                            const std::string& defaultValue)
{
    RequireElement(element, "orle::ReadXMLAttributeString: null element");
    const char* text = element->Attribute(name);
    // An empty attribute text is kept as empty; only a missing attribute takes the default.
    result = text != nullptr ? std::string(text) : defaultValue;
}

void ReadXMLAttributePath(const tinyxml2::XMLElement* element, const char* name, File& result, const File& defaultValue)
{
    RequireElement(element, "orle::ReadXMLAttributePath: null element");
    std::string text;
    // The default enters as its path text, so both branches build the result through File's
    // constructor.
    ReadXMLAttributeString(element, name, text, defaultValue.GetPath());
    result = File(text);
}

void ReadXMLAttributeIntViaStream(const tinyxml2::XMLElement* element, const char* name, uint32_t& result,
                                  uint32_t defaultValue)
{
    RequireElement(element, "orle::ReadXMLAttributeIntViaStream: null element");
    std::ostringstream defaultText;
    defaultText.imbue(std::locale::classic());
    // The default is printed as bare hexadecimal digits without a prefix: 0x00FF0000 becomes
    // "ff0000", six characters, which the length rule below makes opaque.
    defaultText << std::hex << defaultValue;

    std::string text;
    ReadXMLAttributeString(element, name, text, defaultText.str());

    // The stream accepts an optional "0x" prefix in hexadecimal mode and stores 0 when no number can be read.
    std::istringstream reader(text);
    reader.imbue(std::locale::classic());
    uint32_t value = 0;
    // Reading on a classic-locale stream makes digit parsing independent of the process locale; a
    // failed read leaves value 0.
    reader >> std::hex >> value;
    // The length of the whole text decides, prefix included: "00ff00" gives 0xFF00FF00, "80ff0000"
    // stays 0x80FF0000, and "0xff00" has six characters, so it gives 0xFF00FF00.
    if(text.size() <= 6)
    {
        value |= 0xFF000000u;
    }
    result = value;
}

void ReadXMLVersion(const tinyxml2::XMLElement* element, Version& result, const Version& defaultValue)
{
    RequireElement(element, "orle::ReadXMLVersion: null element");
    // Starting from a copy of the default lets each field fall back on its own.
    Version version = defaultValue;
    ReadVersionField(element, "major", UINT8_MAX, version.major);
    ReadVersionField(element, "minor", UINT8_MAX, version.minor);
    ReadVersionField(element, "micro", UINT16_MAX, version.micro);

    const char* releaseType = element->Attribute("releaseType");
    if(releaseType != nullptr && IsASCII(releaseType))
    {
        const std::string_view text(releaseType);
        // The names are compared exactly, so "alpha" or " BETA" leave the default release type.
        for(Version::ReleaseType candidate : {Version::ALPHA, Version::BETA, Version::RELEASE})
        {
            if(text == GetReleaseTypeName(candidate))
            {
                version.releaseType = candidate;
            }
        }
    }
    result = version;
}

void WriteXMLAttributeBool(tinyxml2::XMLElement* element, const char* name, bool value, XMLDefault skip,
                           bool defaultValue)
{
    RequireElement(element, "orle::WriteXMLAttributeBool: null element");
    // Skipping returns before anything is set, so an older value of that attribute stays in the
    // element.
    if(skip == XMLDefault::Skip && value == defaultValue)
    {
        return;
    }
    SetAttributeText(element, name, value ? "true" : "false");
}

void WriteXMLAttributeUInt64(tinyxml2::XMLElement* element, const char* name, uint64_t value, XMLDefault skip,
                             uint64_t defaultValue)
{
    RequireElement(element, "orle::WriteXMLAttributeUInt64: null element");
    if(skip == XMLDefault::Skip && value == defaultValue)
    {
        return;
    }
    SetAttributeUInt64(element, name, value);
}

void WriteXMLAttributeFloat(tinyxml2::XMLElement* element, const char* name, float value, XMLDefault skip,
                            float defaultValue)
{
    RequireElement(element, "orle::WriteXMLAttributeFloat: null element");
    if(skip == XMLDefault::Skip && value == defaultValue)
    {
        return;
    }
    char buffer[kValueBufferSize];
    // Eight significant digits are enough to print any float so that it reads back as the same
    // value.
    std::snprintf(buffer, sizeof(buffer), "%.8g", double(value));
    SetAttributeText(element, name, buffer);
}

void WriteXMLAttributeString(tinyxml2::XMLElement* element, const char* name, const std::string& value, XMLDefault skip,
                             const std::string& defaultValue)
{
    RequireElement(element, "orle::WriteXMLAttributeString: null element");
    if(skip == XMLDefault::Skip && value == defaultValue)
    {
        return;
    }
    SetAttributeText(element, name, value.c_str());
}

void WriteXMLAttributePath(tinyxml2::XMLElement* element, const char* name, const File& path)
{
    RequireElement(element, "orle::WriteXMLAttributePath: null element");
    SetAttributeText(element, name, path.GetPath().c_str());
}

void WriteXMLVersion(tinyxml2::XMLElement* element, const Version& version, const Version& /*defaultValue*/)
{
    RequireElement(element, "orle::WriteXMLVersion: null element");
    // Written without a default check, unlike the other writers.
    SetAttributeUInt64(element, "major", version.major);
    SetAttributeUInt64(element, "minor", version.minor);
    SetAttributeUInt64(element, "micro", version.micro);
    SetAttributeText(element, "releaseType", GetReleaseTypeName(version.releaseType));
}

void WriteXMLWindowBounds(tinyxml2::XMLElement* parent, const WindowBounds& bounds)
{
    RequireElement(parent, "orle::WriteXMLWindowBounds: null parent element");
    // NewElement creates an element owned by the document, which joins the tree only when
    // InsertEndChild links it under parent.
    tinyxml2::XMLElement* element = parent->GetDocument()->NewElement("WindowBounds");
    SetAttributeInt64(element, "x", bounds.x);
    SetAttributeInt64(element, "y", bounds.y);
    SetAttributeInt64(element, "width", bounds.width);
    SetAttributeInt64(element, "height", bounds.height);
    parent->InsertEndChild(element);
}

} // namespace orle
