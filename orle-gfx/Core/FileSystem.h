#pragma once

#include "Core/DateTime.h"
#include "Core/File.h"
#include "Core/InputStream.h"
#include "Core/OutputStream.h"
#include "Core/String.h"
#include "Core/URI.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orle
{

// A tree of files addressed by relative URIs: a saved profiling session lives either in a folder
// (FileSystemDirectory) or in a zip archive (FileSystemZip), and the session saver and the saved-session importer
// work through this interface without knowing which. Entries can be listed by extension, read and written as
// streams, copied out to files, tested and dated; the whole backing store can be deleted and asked whether it
// changed.
//
// The entry rule, applied by every operation that takes a URI before it does anything else (GetEntryPath):
//  - the scheme must be empty or "file", and the path relative (no ':', no leading '/'); otherwise the operation
//    fails (empty stream, false, no time);
//  - the path must stay inside the root: a path that begins with '/', holds a ".." component, a '\' or a NUL byte
//    is refused with an error line. Archives and folders handed to the program are outside input, and an entry
//    name must never reach a file outside the tree it belongs to.
//  - only the path finds the entry; authority, query and fragment are ignored.
//
// The interface holds no data. An implementation is used by one thread at a time; the streams it returns are
// independent owned objects that it does not track.
class FileSystem
{
public:
    // An output stream whose bytes become the content of one entry. Commit makes them the entry's content and says
    // whether that worked, so that a failed write (full disk, unwritable archive) is never a silent success.
    // Destroying a stream that was not committed commits it; a failure is then logged but cannot be returned.
    class EntryOutputStream : public OutputStream
    {
    public:
        // Makes everything written so far the entry's content; true when the entry now holds it. Afterwards the
        // stream takes no more bytes. Calling it again does nothing and returns the first call's result.
        [[nodiscard]] virtual bool Commit() = 0;
    };

    FileSystem() = default;
    virtual ~FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // The entries whose names end in one of the extensions of filter, a ';'-separated list of extensions without
    // dots ("bin;osbin"), as URIs whose text is the entry's path relative to the root. The implementations differ
    // on the empty filter and on letter case.
    [[nodiscard]] virtual std::vector<URI> GetFiles(std::string_view filter) const = 0;

    // A stream reading the entry from its start; empty on failure.
    [[nodiscard]] virtual std::unique_ptr<InputStream> OpenInputStream(const URI& entry) const = 0;

    // A stream whose committed bytes become the entry's content; empty on failure.
    [[nodiscard]] virtual std::unique_ptr<EntryOutputStream> OpenOutputStream(const URI& entry) const = 0;

    // Copies the entry's content to destination; true on success.
    [[nodiscard]] virtual bool CopyToFile(const URI& entry, const File& destination) const = 0;

    // Deletes the whole backing store (the folder tree or the archive file); true when nothing is left.
    [[nodiscard]] virtual bool Delete() = 0;

    [[nodiscard]] virtual bool Exists(const URI& entry) const = 0;

    // The entry's last modification time in UTC; no value when there is none.
    [[nodiscard]] virtual std::optional<DateTime> GetModificationTime(const URI& entry) const = 0;

    // Whether the backing store changed since the last call.
    [[nodiscard]] virtual bool HasChanged() = 0;

    // The entry rule (see the class comment): the URI's path when the operation may use it, otherwise no value. A
    // path that would leave the root is logged at ERRR as "<functionName>: Refused entry '<path>', ...".
    [[nodiscard]] static std::optional<String> GetEntryPath(const URI& entry, const char* functionName);

    // True when path, read relative to a root, names something inside it: it does not begin with '/' and holds no
    // ".." component, no '\' and no NUL byte. The empty path (the root itself) is contained.
    [[nodiscard]] static bool IsContainedPath(std::string_view path);

    // Logs the refusal of a path that IsContainedPath rejects, in the form the entry rule uses.
    static void LogRefusedPath(const char* functionName, std::string_view path);
};

} // namespace orle
