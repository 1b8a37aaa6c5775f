/*
 * Splits an address text into scheme, authority, path, query and fragment by taking each part off
 * the front of a view of the text, in that order, and tells whether the resulting path is
 * relative. The helpers work on ASCII only: they test scheme characters, cut a view at the first
 * delimiter and lower-case the scheme, so no locale changes the result.
 */
#include "Core/URI.h"

#include <algorithm>

namespace orle
{

namespace
{

[[nodiscard]] bool IsAsciiLetter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

[[nodiscard]] bool IsSchemeCharacter(char character)
{
    return IsAsciiLetter(character) || (character >= '0' && character <= '9') || character == '+' || character == '-' ||
           character == '.';
}

// The text up to (not including) the first delimiter, or all of it.
[[nodiscard]] std::string_view CutBefore(std::string_view text, char delimiter)
{
    const size_t position = text.find(delimiter);
    return position == std::string_view::npos ? text : text.substr(0, position);
}

[[nodiscard]] String ToAsciiLowerCase(std::string_view text)
{
    String lower(text);
    for(char& character : lower)
    {
        if(character >= 'A' && character <= 'Z')
        {
            character = char(character - 'A' + 'a');
        }
    }
    return lower;
}

} // namespace

URI URI::Parse(std::string_view text)
{
    URI uri;
    // The whole text is stored even when parsing finds no parts, so GetText always returns the
    // input.
    uri.m_text = String(text);
    if(text.empty())
    {
        return uri;
    }

    // Each step takes its part off the front of rest.
    std::string_view rest = text;

    // A scheme needs a leading letter and only scheme characters before the first ':'; "sub/a:b"
    // fails on '/', so nothing is removed and the ':' stays in the path.
    if(IsAsciiLetter(rest.front()))
    {
        const size_t colon = rest.find(':');
        if(colon != std::string_view::npos)
        {
            const std::string_view candidate = rest.substr(0, colon);
            if(std::all_of(candidate.begin(), candidate.end(), IsSchemeCharacter))
            {
                uri.m_scheme = ToAsciiLowerCase(candidate);
                rest.remove_prefix(colon + 1);
            }
        }
    }

    const bool hasAuthority = rest.starts_with("//");
    if(hasAuthority)
    {
        // Cutting at '/', then '?', then '#' leaves the shortest prefix: for "//host/a?q" the
        // authority is "host" and rest becomes "/a?q".
        const std::string_view authority = CutBefore(CutBefore(CutBefore(rest.substr(2), '/'), '?'), '#');
        uri.m_authority = String(authority);
        rest.remove_prefix(2 + authority.size());
    }

    // After an authority, a path must begin with '/': for "//h?x" rest is "?x" and the path stays
    // empty.
    const bool skipPath = hasAuthority ? !rest.starts_with('/') : rest.starts_with("//");
    if(!skipPath)
    {
        const std::string_view path = CutBefore(CutBefore(rest, '?'), '#');
        uri.m_path = String(path);
        rest.remove_prefix(path.size());
    }

    if(rest.starts_with('?'))
    {
        rest.remove_prefix(1);
        const std::string_view query = CutBefore(rest, '#');
        uri.m_query = String(query);
        rest.remove_prefix(query.size());
    }

    if(rest.starts_with('#'))
    {
        // The fragment takes all that remains, further '#' characters included.
        uri.m_fragment = String(rest.substr(1));
    }
    return uri;
}

bool URI::IsRelativePath() const
{
    return m_path.find(':') == std::string::npos && !m_path.starts_with('/');
}

} // namespace orle
