#pragma once

#include "Core/FileSystem.h"

#include <memory>

namespace orle
{

class DirectoryWatcher;

// The file system over a folder: an entry is the root joined with the entry's relative path, so entries are the
// files (and folders) below the root. Saved sessions that live in folders are read and written through it.
//
// Owns its root path and a DirectoryWatcher over the root, whose thread runs for the whole life of the file system
// and answers HasChanged. Used by one thread at a time (the importer's or the saver's); the watcher's thread only
// sets its own event. Streams it hands out are independent owned objects.
//
// Listing: GetFiles scans the tree recursively with File::ScanForChildren, so extensions are compared in lower
// case, "*" lists every file and the empty filter lists the subfolders only (each ending in '/').
class FileSystemDirectory : public FileSystem
{
public:
    // A file system over folder, which must be a folder path (ending in '/'); a missing folder is created with its
    // parents. Empty on failure, logged at ERRR.
    [[nodiscard]] static std::unique_ptr<FileSystem> Create(const File& folder);

    // Stops the watcher first.
    ~FileSystemDirectory() override;

    [[nodiscard]] std::vector<URI> GetFiles(std::string_view filter) const override;
    [[nodiscard]] std::unique_ptr<InputStream> OpenInputStream(const URI& entry) const override;
    // A file stream: missing folders are created and an existing file is emptied at once. Commit closes the file
    // and reports whether every byte reached it.
    [[nodiscard]] std::unique_ptr<EntryOutputStream> OpenOutputStream(const URI& entry) const override;
    // File::CopyTo of the entry; a folder entry copies its whole tree. False for a missing entry.
    [[nodiscard]] bool CopyToFile(const URI& entry, const File& destination) const override;
    [[nodiscard]] bool Delete() override;
    [[nodiscard]] bool Exists(const URI& entry) const override;
    // The zero date (year 0, 1 January) when the entry exists but its time cannot be read.
    [[nodiscard]] std::optional<DateTime> GetModificationTime(const URI& entry) const override;
    // True once per settled burst of changes below the root (DirectoryWatcher).
    [[nodiscard]] bool HasChanged() override;

    // The root folder, ending in '/', parent references collapsed.
    [[nodiscard]] const File& GetRoot() const { return m_root; }

private:
    class FileEntryStream;

    FileSystemDirectory(File root, std::unique_ptr<DirectoryWatcher> watcher);

    // The entry's file when the URI passes the entry rule.
    [[nodiscard]] std::optional<File> ResolveEntry(const URI& entry, const char* functionName) const;

    File m_root;
    std::unique_ptr<DirectoryWatcher> m_watcher;
};

} // namespace orle
