#pragma once

#include "Core/InputStream.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace orle
{

class File;

// An input stream over a file opened for binary reading. Owns the open file (a buffered C stream, opened
// close-on-exec so that programs the viewer starts do not inherit it) and closes it when destroyed. The size is
// taken when the file is opened and does not follow later growth. Used by one thread at a time, like every stream.
class InputStreamFile : public InputStream
{
public:
    // Opens the regular file at path (made absolute) positioned at its start; empty when it does not exist, is a
    // folder or cannot be opened. Logs nothing: callers report in their own words.
    [[nodiscard]] static std::unique_ptr<InputStream> Open(const File& path);

    using InputStream::Read;

    // Delivers the bytes that are there: fewer than count only at the end of the file, after which the stream can
    // still be positioned and read.
    [[nodiscard]] size_t Read(void* destination, size_t count) override;

    // True unless the file refuses the position (a position beyond the end is accepted, as the system does).
    [[nodiscard]] bool Seek(uint64_t position) override;

    // The read position; all ones when the file cannot report it.
    [[nodiscard]] uint64_t GetPosition() const override;

    [[nodiscard]] uint64_t GetSize() const override { return m_size; }

private:
    struct Closer
    {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    InputStreamFile(std::unique_ptr<std::FILE, Closer> file, uint64_t size);

    std::unique_ptr<std::FILE, Closer> m_file;
    uint64_t m_size;
};

} // namespace orle
