#pragma once

#include "Core/File.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orle
{

// Writes a new zip archive through minizip, entry after entry, with each entry's bytes handed over in pieces of any
// size: memory follows the piece and the deflate state, never the entry or the archive. Saving a session keeps one
// writer open for the whole save, so the archive is opened once and its central directory written once, however
// many files it takes.
//
//  - The archive is created exclusively (O_EXCL): an existing file at its path is never replaced, appended to or
//    removed. Missing folders above it are created.
//  - Entries are deflated at kCompressionLevel (fast: saving is bound by deflate, and session files still shrink)
//    with zip64 records, so neither an entry nor the archive is limited to 4 GiB. An entry given no bytes is an
//    empty entry.
//  - Entry names are relative file paths that stay inside the archive's root: not empty, no leading '/', no ".."
//    component, no '\' and no NUL byte, not ending in '/'. Any other name is refused before it reaches the archive.
//  - Until Finish succeeds the file is no readable archive. Abandoning the writer (Abandon, or destroying it before
//    Finish succeeded) removes the archive it created, so that a broken save leaves nothing behind.
//  - After the first failure every further call fails; failures are logged at ERRR in the form
//    "orle::ZipArchiveWriter::Function: what failed".
//
// Owns minizip's writer handle (and through it the open archive file, close-on-exec). Move-only; a moved-from
// writer holds nothing. Used by one thread at a time (the session saver's task).
class ZipArchiveWriter
{
public:
    // Deflate level of every entry (1, the fastest).
    static constexpr int kCompressionLevel = 1;

    ZipArchiveWriter() = default;
    ZipArchiveWriter(ZipArchiveWriter&& other) noexcept;
    ZipArchiveWriter& operator=(ZipArchiveWriter&& other) noexcept;
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Abandons the archive unless Finish succeeded.
    ~ZipArchiveWriter();

    // Creates the archive file at archive, which must not exist. Invalid on failure (logged), and then nothing was
    // created or changed at that path.
    [[nodiscard]] static ZipArchiveWriter Create(const File& archive);

    // True from a successful Create until Finish or Abandon.
    [[nodiscard]] bool IsValid() const { return m_handle != nullptr; }

    // Starts the entry name; the entry before it must have been ended. False for a refused name.
    [[nodiscard]] bool BeginEntry(std::string_view name);

    // Deflates bytes into the entry that was begun.
    [[nodiscard]] bool Write(std::span<const uint8_t> bytes);

    // Ends the entry that was begun (its sizes and checksum are written).
    [[nodiscard]] bool EndEntry();

    // Writes the central directory and closes the archive, which is kept; the writer becomes invalid. False when an
    // entry is still open, an earlier call failed or closing fails: the archive is then removed.
    [[nodiscard]] bool Finish();

    // Closes the archive and removes it; the writer becomes invalid. Nothing happens for an invalid writer.
    void Abandon();

    [[nodiscard]] const File& GetArchive() const { return m_archive; }

private:
    ZipArchiveWriter(void* handle, File archive);

    // Logs the failure of function with the current system error and marks the writer failed.
    void Fail(const char* function, std::string_view what);

    void* m_handle = nullptr; // minizip's zipFile
    File m_archive;
    bool m_entryOpen = false;
    bool m_failed = false;
};

} // namespace orle
