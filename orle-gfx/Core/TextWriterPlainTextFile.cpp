/*
 * Feeds the logger's text through a TextualOutputStream over the owned byte stream, flushing after
 * every call.
 */
#include "Core/TextWriterPlainTextFile.h"

#include "Core/OutputStream.h"

#include <utility>

namespace orle
{

TextWriterPlainTextFile::TextWriterPlainTextFile(std::unique_ptr<OutputStream> stream)
    : m_stream(std::move(stream))
{
}

void TextWriterPlainTextFile::SetColor(int32_t) {}

void TextWriterPlainTextFile::Write(const String& text)
{
    m_stream.Write(text.c_str());
    m_stream.Flush();
}

void TextWriterPlainTextFile::WriteLine(const String& text)
{
    // Write returns the stream itself, so the line feed is chained onto the same stream.
    m_stream.Write(text.c_str()).Write("\n");
    m_stream.Flush();
}

} // namespace orle
