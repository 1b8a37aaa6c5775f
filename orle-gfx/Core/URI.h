#pragma once

#include "Core/String.h"

#include <string_view>

namespace orle
{

// The parsed form of an address of an entry of a file system ("Global/Counter-1.bin", "file:data/x.bin"): the whole
// text and its five parts, split the generic way addresses are read
//
//   scheme ":" "//" authority path "?" query "#" fragment        (every part optional)
//
// without percent-decoding and without validating the parts. The scheme is kept in lower case; every other part
// is kept as written. File systems use only the scheme and the path (see FileSystem::GetEntryPath).
//
// A plain value that owns its six texts and points to nothing; any thread may use its own URIs. It exists so that
// the file systems and their callers (the session saver and the saved-session importer) name entries the same way
// whether the session lives in a folder or in a zip archive.
class URI
{
public:
    // Six empty texts.
    URI() = default;

    // Splits text into its parts:
    //  1. Scheme: when the text starts with an ASCII letter and holds a ':', the part before the first ':' is the
    //     scheme if it consists of ASCII letters, digits, '+', '-' and '.' only ("C:/x" has the scheme "c";
    //     "sub/a:b" has none).
    //  2. Authority: after a leading "//", up to the next '/', '?' or '#'.
    //  3. Path: up to the first '?' or '#'; skipped when an authority stands right before a '?' or '#'.
    //  4. Query: after a '?', up to the first '#'.  5. Fragment: everything after a '#'.
    // The delimiters are ASCII, so a multi-byte UTF-8 character is never split. Never fails.
    [[nodiscard]] static URI Parse(std::string_view text);

    [[nodiscard]] const String& GetText() const { return m_text; }
    [[nodiscard]] const String& GetScheme() const { return m_scheme; }
    [[nodiscard]] const String& GetAuthority() const { return m_authority; }
    [[nodiscard]] const String& GetPath() const { return m_path; }
    [[nodiscard]] const String& GetQuery() const { return m_query; }
    [[nodiscard]] const String& GetFragment() const { return m_fragment; }

    // True when the path holds no ':' and does not begin with '/'; the empty path is relative.
    [[nodiscard]] bool IsRelativePath() const;

    [[nodiscard]] bool operator==(const URI& other) const = default;

private:
    String m_text;
    String m_scheme;
    String m_authority;
    String m_path;
    String m_query;
    String m_fragment;
};

} // namespace orle
