#pragma once

#include "Core/File.h"
#include "Core/FileSystem.h"
#include "Core/OutputStreamMemory.h"
#include "Core/String.h"

#include <cstddef>
#include <cstdint>

namespace orle
{

// An output stream whose bytes become a new entry of a zip archive. Everything written (typed writes included)
// collects in memory; Commit, or the destructor when Commit was not called, adds the whole buffer to the archive as
// one entry deflated at level 6 and stamped with the current local time:
//  - an empty buffer writes nothing, so no entry (and no archive) is created;
//  - a missing archive is created (with its folder); an existing one is appended to in place, its central
//    directory rewritten after the new entry. An entry of the same name already there is not replaced: the archive
//    then holds both;
//  - a failure (the archive is not a readable zip, the disk is full) leaves the archive as it was: an existing
//    archive gets its old central directory and size back, one created by this commit is deleted again. Commit
//    reports it, and the destructor logs it.
//
// Owns the archive path, the entry name and the buffer. Used by one thread at a time, like every stream; the zip
// file system hands these out from OpenOutputStream, and the session saver writes one per session file.
class OutputStreamZip : public FileSystem::EntryOutputStream
{
public:
    // Nothing touches the archive until the commit.
    OutputStreamZip(File archive, String entryName);

    // Commits when Commit was not called; a failure is logged at ERRR.
    ~OutputStreamZip() override;

    using OutputStream::Write;

    // Appends to the buffer (nothing once committed).
    [[nodiscard]] size_t Write(const void* data, size_t count) override;

    // Nothing to push: the bytes reach the archive only when committed.
    void Flush() override {}

    // Moves within the buffer (false once committed).
    [[nodiscard]] bool Seek(uint64_t position) override;

    [[nodiscard]] uint64_t Tell() const override { return m_buffer.Tell(); }

    // Adds the buffer to the archive as described in the class comment; true when the archive now holds the entry,
    // or when there was nothing to write. Failures are logged at ERRR. An entry name that is empty, names a folder
    // or leads outside the archive's root is refused.
    [[nodiscard]] bool Commit() override;

    [[nodiscard]] const File& GetArchive() const { return m_archive; }
    [[nodiscard]] const String& GetEntryName() const { return m_entryName; }

private:
    // Adds the buffer to the archive; logs and returns false on failure.
    [[nodiscard]] bool AddEntry();

    File m_archive;
    String m_entryName;
    OutputStreamMemory m_buffer;
    bool m_committed = false;
    bool m_committedWell = false;
};

} // namespace orle
