#pragma once

#include "Core/DateTime.h"
#include "Core/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{

// The file system over a zip archive: saved sessions (extension "vtr") are written entry by entry through
// OpenOutputStream (OutputStreamZip) and read back through GetFiles and CopyToFile (InputStreamZip).
//
// Owns the archive's path and the archive's modification time as last seen; it keeps no archive open, so every
// operation opens the archive, does its work and closes it again. It can be used before the archive exists (every
// read then fails quietly) and keeps working when the archive is replaced underneath it. Used by one thread at a
// time (the saver's task or the importer's thread).
//
// Entry names are the names of the central directory: '/' between folders, no leading '/'. Listing compares
// extensions case-sensitively; finding an entry by name ignores the case of ASCII letters. Entries that cannot be
// read (unsupported compression, encryption, patch data) count as absent. Entry names that lead outside the
// archive's root ("../x") are never listed and never read.
class FileSystemZip : public FileSystem
{
public:
    // CopyToFile copies through one buffer of this many bytes.
    static constexpr size_t kCopyChunkSize = 16384;

    // HasChanged reports a change when the archive's time moved by at least this much (either direction).
    static constexpr int64_t kChangeMilliseconds = 2001;

    // A file system over the archive at archive, a file path; the archive need not exist (the first entry written
    // creates it), but its folder is created when missing. Empty on failure, logged at ERRR.
    [[nodiscard]] static std::unique_ptr<FileSystem> Create(const File& archive);

    // The readable entries whose names end in "." followed by one of the extensions of filter (case-sensitive), in
    // central-directory order; a name that matches two extensions is listed twice. An empty piece of the filter
    // stands for "." alone, so the empty filter lists nothing. Folder entries are never listed.
    [[nodiscard]] std::vector<URI> GetFiles(std::string_view filter) const override;

    // The entry inflated into memory (InputStreamZip::Open, at most InputStreamZip::kMaxEntrySize bytes).
    [[nodiscard]] std::unique_ptr<InputStream> OpenInputStream(const URI& entry) const override;

    // An OutputStreamZip for the URI's path; nothing touches the archive until it is committed.
    [[nodiscard]] std::unique_ptr<EntryOutputStream> OpenOutputStream(const URI& entry) const override;

    // Inflates the entry and writes it to destination (folders created, an existing file replaced) in chunks of
    // kCopyChunkSize bytes. An entry larger than the space left for destination is refused before it is inflated.
    // Failures are logged at ERRR.
    [[nodiscard]] bool CopyToFile(const URI& entry, const File& destination) const override;

    // Deletes the archive file.
    [[nodiscard]] bool Delete() override;

    [[nodiscard]] bool Exists(const URI& entry) const override;

    // The entry's stored time converted to UTC (zip times have a resolution of two seconds).
    [[nodiscard]] std::optional<DateTime> GetModificationTime(const URI& entry) const override;

    // True, once, when the archive's modification time moved by kChangeMilliseconds or more since it was last
    // looked at (a missing archive has the zero date).
    [[nodiscard]] bool HasChanged() override;

    [[nodiscard]] const File& GetArchive() const { return m_archive; }

private:
    FileSystemZip(File archive, DateTime archiveTime);

    // The archive's modification time, or the zero date when it does not exist or has none.
    [[nodiscard]] DateTime ReadArchiveTime() const;

    File m_archive;
    DateTime m_archiveTime;
};

} // namespace orle
