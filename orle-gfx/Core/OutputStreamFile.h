#pragma once

#include "Core/OutputStream.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace orle
{

class File;

// An output stream into a file opened for binary writing. Owns the open file (a buffered C stream, opened
// close-on-exec so that programs the viewer starts do not inherit it) and closes it when destroyed or by Close.
// Used by one thread at a time, like every stream; the log file writer calls it under the logger's writers lock.
class OutputStreamFile : public OutputStream
{
public:
    // Creates the missing folders of path, then opens the file (made absolute) for writing, emptying an existing
    // one. Empty when the file cannot be created or opened; logs nothing of its own (a folder that cannot be created
    // is logged by File::Create).
    [[nodiscard]] static std::unique_ptr<OutputStreamFile> Open(const File& path);

    ~OutputStreamFile() override;

    using OutputStream::Write;

    // Writes the bytes through the file's buffer: count when the write succeeded, 0 when the file reports a failure.
    // Each write is judged on its own, so a line that could not be written (a full disk) does not fail the next.
    // A failure that shows only when the buffer reaches the disk is reported by Close.
    [[nodiscard]] size_t Write(const void* data, size_t count) override;

    void Flush() override;

    // Positions the file (a position beyond the end is accepted; a later write fills the gap with zeros).
    [[nodiscard]] bool Seek(uint64_t position) override;

    // The write position; all ones when the file cannot report it or is closed.
    [[nodiscard]] uint64_t Tell() const override;

    // Flushes and closes the file. True when every write, flush and the close itself succeeded since the file was
    // opened, that is when the file holds everything written to it. Afterwards writes take nothing and seeks fail.
    [[nodiscard]] bool Close();

private:
    struct Closer
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    explicit OutputStreamFile(std::unique_ptr<std::FILE, Closer> file);

    std::unique_ptr<std::FILE, Closer> m_file; // null after Close
    bool m_failed = false;                     // a write or flush failed since the file was opened
};

} // namespace orle
