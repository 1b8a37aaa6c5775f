#pragma once

#include "Core/String.h"
#include "Core/Version.h"

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orle
{

class File;
class InputStream;

// The thin layer the viewer puts over tinyxml2 for its configuration, theme, shader-program and pipeline-cache
// files: documents parsed from a file, a stream or a text with a logged error, printed with tab indentation, and
// typed attribute readers and writers with defaults. Free functions without state; none of them keeps a document or
// an element beyond the call, and a document is used by one thread at a time.
//
// Attribute names are matched exactly. A writer appends a new attribute after the element's existing ones and keeps
// the place of one that is already there, so a written file lists attributes in the order they were first set.
// Passing a null element is a programming error and stops the process.

// ---- Documents ----

// Parses NUL-terminated UTF-8 text (entities processed, white space preserved). On a parse error logs
// "orle::StringToXML: : Failed parsing xml.\nError = '<tinyxml2's error text>'" and returns null.
[[nodiscard]] std::unique_ptr<tinyxml2::XMLDocument> StringToXML(const char* text);

// Reads the whole stream in one read and parses it as StringToXML does. When fewer bytes arrive than the stream's
// size, logs "orle::StreamToXML: : Failed reading entire stream contents." and returns null. An empty stream gives
// the empty text, which tinyxml2 refuses as an empty document.
[[nodiscard]] std::unique_ptr<tinyxml2::XMLDocument> StreamToXML(InputStream& stream);

// Opens the file and parses it as StreamToXML does. When the file cannot be opened, logs
// "orle::FileToXML: : Cannot create input stream to file '<path>'." and returns null.
[[nodiscard]] std::unique_ptr<tinyxml2::XMLDocument> FileToXML(const File& path);

// The document printed in tinyxml2's indented form, one tab per nesting level, entities escaped.
[[nodiscard]] String XMLToString(const tinyxml2::XMLDocument& document);

// ---- Children ----

// The child elements of element named name (compared byte for byte), or all of them when name is null, in document
// order. The pointers belong to element's document and live as long as the children do.
[[nodiscard]] std::vector<const tinyxml2::XMLElement*> GetXMLChildElements(const tinyxml2::XMLElement* element,
                                                                           const char* name);

// ---- Attribute readers: a missing attribute stores the default ----

// Decimal, or hexadecimal when the text begins (after white space) with "0x" or "0X"; the value is clamped to the
// signed 32-bit range, a hexadecimal value of 0x8000000000000000 or more counting as negative. Text without a number
// at its start stores the default; trailing text after the number is ignored ("12abc" gives 12).
void ReadXMLAttributeInt(const tinyxml2::XMLElement* element, const char* name, int32_t& result, int32_t defaultValue);

// Unsigned 64-bit: decimal, or hexadecimal when the text begins (after white space) with "0x" or "0X"; trailing text
// after the number is ignored, a value beyond 64 bits saturates and a leading '-' negates modulo 2^64 (as the C
// library reads it). Unlike the other readers it takes no default but tells what it found, with tinyxml2's codes:
// XML_SUCCESS with the value stored, XML_NO_ATTRIBUTE when the attribute is missing and XML_WRONG_ATTRIBUTE_TYPE when
// its text does not start with a number; in both failure cases the result is left as it was.
[[nodiscard]] tinyxml2::XMLError ReadXMLAttributeUInt64(const tinyxml2::XMLElement* element, const char* name,
                                                        uint64_t& result);

// The attribute's text unchanged, also when it is empty.
void ReadXMLAttributeString(const tinyxml2::XMLElement* element, const char* name, std::string& result,
                            const std::string& defaultValue);

// The attribute's text made into a path (every '\' becomes '/'); a missing attribute gives the default's path.
void ReadXMLAttributePath(const tinyxml2::XMLElement* element, const char* name, File& result,
                          const File& defaultValue);

// A colour 0xAARRGGBB written as hexadecimal digits, with an optional "0x"/"0X" prefix. A text of at most six
// characters is made opaque (alpha 0xFF), so six digits give an opaque colour; a text without a hexadecimal number
// at its start reads as 0 before that rule. A missing attribute reads the default's own hexadecimal text, so a
// default whose alpha is 0 comes back opaque.
void ReadXMLAttributeIntViaStream(const tinyxml2::XMLElement* element, const char* name, uint32_t& result,
                                  uint32_t defaultValue);

// The attributes "major", "minor", "micro" (decimal, or hexadecimal after "0x"/"0X", clamped to 255, 255 and
// 65535) and "releaseType" ("ALPHA", "BETA" or "RELEASE", exactly). Each field that is missing or does not parse
// keeps the default's value.
void ReadXMLVersion(const tinyxml2::XMLElement* element, Version& result, const Version& defaultValue);

// ---- Attribute writers ----

// Whether a writer leaves out a value that equals its default. A skipped value creates no attribute and leaves an
// existing attribute of that name with its old text.
enum class XMLDefault : uint8_t
{
    Write,
    Skip,
};

// "true" or "false".
void WriteXMLAttributeBool(tinyxml2::XMLElement* element, const char* name, bool value, XMLDefault skip,
                           bool defaultValue);

// Decimal ("%llu").
void WriteXMLAttributeUInt64(tinyxml2::XMLElement* element, const char* name, uint64_t value, XMLDefault skip,
                             uint64_t defaultValue);

// "%.8g", enough digits to give the same float back (0.1f gives "0.1", 3.14159f gives "3.1415901"). Values are
// compared as numbers: a NaN never equals the default, so it is always written.
void WriteXMLAttributeFloat(tinyxml2::XMLElement* element, const char* name, float value, XMLDefault skip,
                            float defaultValue);

// The text as it is.
void WriteXMLAttributeString(tinyxml2::XMLElement* element, const char* name, const std::string& value, XMLDefault skip,
                             const std::string& defaultValue);

// The path's text, always written.
void WriteXMLAttributePath(tinyxml2::XMLElement* element, const char* name, const File& path);

// "major", "minor" and "micro" in decimal and "releaseType" as "ALPHA", "BETA" or "RELEASE", always all four: a
// file always says which version wrote it. The default is taken for symmetry with ReadXMLVersion and not used.
void WriteXMLVersion(tinyxml2::XMLElement* element, const Version& version, const Version& defaultValue);

// The bounds of the main window in screen pixels, as the configuration stores them.
struct WindowBounds
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Appends a new child element "WindowBounds" to parent, with "x", "y", "width" and "height" in signed decimal, in
// that order. An existing "WindowBounds" child is not looked for: the caller writes the bounds once into a fresh
// document.
void WriteXMLWindowBounds(tinyxml2::XMLElement* parent, const WindowBounds& bounds);

} // namespace orle
