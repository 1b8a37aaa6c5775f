/*
 * Writes log text to a C stream, adding ANSI colour sequences when colours are forced or the
 * stream is a terminal.
 */
#include "Core/TextWriterCommandLine.h"

#include <unistd.h>

namespace orle
{

TextWriterCommandLine::TextWriterCommandLine()
    : TextWriterCommandLine(stdout, Colors::Automatic)
{
}

// Automatic checks isatty on the stream's descriptor once, here; the choice then holds for the
// writer's whole life.
TextWriterCommandLine::TextWriterCommandLine(std::FILE* stream, Colors colors)
    : m_stream(stream)
    , m_useColors(colors == Colors::Always ||
                  (colors == Colors::Automatic && stream != nullptr && isatty(fileno(stream)) == 1))
{
}

void TextWriterCommandLine::SetColor(int32_t colorCode)
{
    if(!m_useColors || m_stream == nullptr)
    {
        return;
    }
    // Bright red, green, blue and yellow as the console's intense colours; anything else back to the default.
    const char* sequence = "\x1b[0m";
    // Codes outside 0 to 3 keep the reset sequence.
    switch(colorCode)
    {
        case kRed:
            sequence = "\x1b[1;31m";
            break;
        case kGreen:
            sequence = "\x1b[1;32m";
            break;
        case kBlue:
            sequence = "\x1b[1;34m";
            break;
        case kYellow:
            sequence = "\x1b[1;33m";
            break;
        default:
            break;
    }
    std::fputs(sequence, m_stream);
}

void TextWriterCommandLine::Write(const String& text)
{
    if(m_stream != nullptr)
    {
        std::fwrite(text.data(), 1, text.size(), m_stream);
    }
}

void TextWriterCommandLine::WriteLine(const String& text)
{
    if(m_stream != nullptr)
    {
        std::fwrite(text.data(), 1, text.size(), m_stream);
        std::fputc('\n', m_stream);
        // Flushing after each line makes it visible at once, even when a pipe makes standard
        // output fully buffered.
        std::fflush(m_stream);
    }
}

} // namespace orle
