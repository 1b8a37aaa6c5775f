#pragma once

#include "Core/TextWriter.h"

#include <cstdio>

namespace orle
{

// The console writer: every line goes to standard output, with the prefix in the colour of its level where the
// stream is a terminal (ANSI colour sequences; a pipe or file gets plain text). Only points to the stream, which it
// takes at construction and never closes. Called by the logger under its writers lock.
class TextWriterCommandLine : public TextWriter
{
public:
    enum class Colors
    {
        Automatic, // colour only when the stream is a terminal
        Always,
        Never,
    };

    // Writes to the process's standard output as it is now.
    TextWriterCommandLine();
    TextWriterCommandLine(std::FILE* stream, Colors colors);

    void SetColor(int32_t colorCode) override;
    void Write(const String& text) override;
    void WriteLine(const String& text) override;

private:
    std::FILE* m_stream; // not owned
    bool m_useColors;
};

} // namespace orle
