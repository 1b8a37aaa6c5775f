#pragma once

#include "Core/String.h"

#include <rapidjson/fwd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orle
{

// A handle on one value of a parsed JSON document: the imported trace files and the REST interface's requests and
// replies all go through it. It parses a text (logging a syntax error with its position), steps into members, reads
// typed members with defaults, adds and sets text members, and prints the document.
//
// Shares ownership of the RapidJSON document with every other handle into it, so the document lives as long as any
// handle does; points to one value inside that document (its root, or a member's value). Copying a handle copies
// the two pointers, never the document. A handle without a document is empty: every operation on it does nothing
// and gives an empty handle, the default or the empty text. Not synchronised: a document and all its handles are
// used by one thread at a time.
//
// Wherever an operation takes a member name, a null name stands for the handle's own value (the typed getters then
// read that value itself). Adding a member may move the storage of the object's members: a handle on another member
// of the same object must be fetched again after GetOrAddMember or SetString added one.
class JSONNode
{
public:
    // A new document whose root is null, and a handle on that root.
    JSONNode();

    // Replaces the handle's document by one parsed from NUL-terminated UTF-8 text (RapidJSON's default flags: one
    // root value followed by white space only, no comments, no NaN or Infinity) and points the handle at its root.
    // On a syntax error logs "Loading json failed, parse error: " followed by the error's name, its code and, unless
    // the text is empty, up to 64 characters of the text from the error on; the handle is then empty (its previous
    // document is released too) and the result false. A null text is read as the empty text.
    [[nodiscard]] bool Parse(const char* text);

    // Logs the error entry Parse writes for a syntax error: the parser's error code and the text from the error
    // offset on. Readers that parse a text themselves (as a stream of values) report their errors through it, so
    // every JSON error reads alike.
    static void LogParseError(const char* text, uint32_t code, size_t offset);

    [[nodiscard]] bool IsEmpty() const { return m_value == nullptr; }

    // A handle on the member's value; empty when this value is not an object or has no such member.
    [[nodiscard]] JSONNode GetMember(const char* name) const;

    // As GetMember, but a value that is not an object first becomes an empty object (its content is dropped), and
    // a missing member is added with a null value (the name is copied into the document).
    [[nodiscard]] JSONNode GetOrAddMember(const char* name);

    // The member's value when RapidJSON holds it as a signed 64-bit integer (written without fraction or exponent,
    // from -2^63 to 2^63-1); the default for anything else.
    void GetInt64(const char* name, int64_t& result, int64_t defaultValue) const;

    // Any number, clamped to the finite float range and rounded to a float; the default for anything else.
    void GetFloat(const char* name, float& result, float defaultValue) const;

    // The member's text up to its first NUL character when it is a string; the default for anything else.
    void GetString(const char* name, std::string& result, const std::string& defaultValue) const;

    // GetOrAddMember of the name, then that value becomes a copy of text (up to its first NUL character) owned by
    // the document.
    void SetString(const char* name, std::string_view text);

    // The value printed with RapidJSON's pretty writer, one tab per nesting level; the empty text for an empty
    // handle.
    [[nodiscard]] String ToString() const;

    // The RapidJSON value the handle stands for, null for an empty handle: readers that walk arrays (the trace
    // importer's event list) use RapidJSON's own interface on it.
    [[nodiscard]] rapidjson::Value* GetValue() const { return m_value; }

    // A handle on another value of the same document (an array element found through GetValue), sharing the
    // document. The value must belong to this handle's document; asking an empty handle stops the process.
    [[nodiscard]] JSONNode GetHandle(rapidjson::Value& value) const;

private:
    JSONNode(std::shared_ptr<rapidjson::Document> document, rapidjson::Value* value);

    // The member's value, or the own value for a null name; null when there is none.
    [[nodiscard]] const rapidjson::Value* FindValue(const char* name) const;

    std::shared_ptr<rapidjson::Document> m_document; // null for an empty handle
    rapidjson::Value* m_value = nullptr;             // inside *m_document; null for an empty handle
};

} // namespace orle
