#pragma once

#include "Core/TextWriter.h"
#include "Core/TextualOutputStream.h"

#include <memory>

namespace orle
{

class OutputStream;

// The log file writer: appends every line the logger hands it to a byte stream (the file "log.log"), as plain text
// with bare line feeds and without colours, and flushes after every call, so that the file is complete up to the
// last line even when the process dies. Owns a TextualOutputStream that owns the byte stream; destroying the writer
// closes the file. Called only by the logger, under its writers lock, so it has no lock of its own. A write that
// fails (a full disk) loses that line; the next one is attempted as usual.
class TextWriterPlainTextFile : public TextWriter
{
public:
    // Writes into stream, which must not be null.
    explicit TextWriterPlainTextFile(std::unique_ptr<OutputStream> stream);

    // Files have no colours.
    void SetColor(int32_t colorCode) override;

    // The text up to its first zero byte, then a flush.
    void Write(const String& text) override;

    // The text up to its first zero byte, "\n", then a flush.
    void WriteLine(const String& text) override;

private:
    TextualOutputStream m_stream;
};

} // namespace orle
