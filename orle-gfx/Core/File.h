#pragma once

#include "Core/DateTime.h"
#include "Core/String.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orle
{

// The places GetSpecialLocation can name. The values are fixed: callers store and compare them as integers.
enum class SpecialLocation : int32_t
{
    CurrentDirectory = 0,         // the process's working folder
    CurrentModuleFile = 1,        // the file of the module running this code (the executable: the core is linked in)
    CurrentModuleFolder = 2,      // the folder of that module
    CurrentExecutableFile = 3,    // the running executable
    CurrentExecutableFolder = 4,  // the folder of the running executable
    UserDocuments = 5,            // XDG documents folder, else ~/Documents/
    UserApplicationData = 6,      // $XDG_CONFIG_HOME, else ~/.config/ (settings that follow the user)
    LocalUserApplicationData = 7, // $XDG_DATA_HOME, else ~/.local/share/ (data of this user on this machine)
    GlobalApplicationData = 8,    // /var/lib/ (data shared by all users of the machine)
    TemporaryFolder = 9,          // $TMPDIR, else /tmp/
    SystemFolder = 10,            // /usr/lib/ (the folder of the system's libraries)
    GlobalApplications = 11,      // /usr/bin/ (the programs installed for every user)
    GlobalApplicationsX86 = 12,   // /opt/ (self-contained add-on program packages)
    Resources = 13,               // "Resources/" beside the executable (read-only resources of the viewer)
    UserCache = 14,               // $XDG_CACHE_HOME, else ~/.cache/ (data of this user that may be thrown away)
    UserHome = 15,                // $HOME, else the user database's home of the real user
};

// The name of a file or a folder, and everything the viewer does with such a name: taking it apart and joining it
// (pure text operations that never touch the disk), and the disk operations on the thing it names (existence,
// creation, copying, deleting, scanning, whole-file reads and writes, free space, times, opening it on the desktop).
//
// Path form: UTF-8 text with '/' separators (the constructor turns every '\' into '/'). A path ending in '/', and the
// empty path, names a folder; any other path names a file. The distinction is textual only. A path is absolute when
// it begins with '/' or contains ":/" (the drive form, kept so that paths written on other systems still read as
// absolute); anything else is relative to the working folder.
//
// Owns its path text and nothing else; it holds no handle and caches nothing about the disk. A plain value: any
// thread may use its own Files, and every member may be called from any thread. The disk operations never throw:
// they report failure through their result and, where their comments say so, one line through the process-wide
// logger at WARN or ERRR. Two threads that work on the same paths race at the file system; nothing here locks.
class File
{
public:
    File() = default;
    File(const char* path);
    File(std::string_view path);
    File(const String& path);
    File(const std::string& path);

    [[nodiscard]] const String& GetPath() const { return m_path; }

    [[nodiscard]] bool operator==(const File& other) const = default;

    // ---- Text operations (no disk access; MakeAbsolute alone reads the working folder) ----

    // The text with every '\' replaced by '/'; nothing else changes.
    [[nodiscard]] static String NormalizeSeparators(std::string_view path);

    // True when the path is empty or ends with '/'.
    [[nodiscard]] bool IsDirectoryPath() const;

    // True when the path begins with '/' or contains ":/".
    [[nodiscard]] bool IsAbsolute() const;

    // The part after the last '/' (the whole path without one); empty for a folder path.
    [[nodiscard]] String GetFileName() const;

    // The file name up to its last '.' (the whole name without one); empty for a folder path.
    [[nodiscard]] String GetFileNameWithoutExtension() const;

    // The file name after its last '.' in lower case; empty without one and for a folder path.
    [[nodiscard]] String GetExtension() const;

    // The separator of an extension, ".".
    [[nodiscard]] static const String& GetExtensionSeparator();

    // For a folder path the name of the folder itself ("a/b/c/" gives "c", "c/" gives the empty text); empty for a
    // file path.
    [[nodiscard]] String GetFolderName() const;

    // A folder path unchanged; otherwise the path up to and including its last '/', or the empty path without one.
    [[nodiscard]] File GetDirectory() const;

    // The folder one level up: "a/b/c/" and "a/b/c.txt" give "a/b/"; "c/", "/" and the empty path give the empty
    // path.
    [[nodiscard]] File GetContainingFolder() const;

    // This folder with child appended ('/' put between unless this path already ends with one), then parent
    // references collapsed. The child is appended as it is: "a/" joined with "/b" gives "a//b".
    [[nodiscard]] File Join(std::string_view child) const;

    // Every "/../" resolved against the component before it: "a/b/../c" gives "a/c", "x/a/../../c" gives "c". The
    // root of a path that begins with '/' stays ("/a/../../c" gives "/c"); a leading ".." without a "/../" before
    // it, a trailing "/.." and "./" stay as they are.
    [[nodiscard]] File CollapseParentReferences() const;

    // The collapsed path when it is absolute; otherwise the working folder joined with it.
    [[nodiscard]] File MakeAbsolute() const;

    // Directory, file name without extension, "." and newExtension ("a/b.tar.gz" with "zip" gives "a/b.tar.zip",
    // with "" gives "a/b.tar."). A folder path is returned unchanged.
    [[nodiscard]] File ChangeExtension(std::string_view newExtension) const;

    // name with each of \ / : * ? " < > | # replaced by '_'.
    [[nodiscard]] static String MakeValidFileName(std::string_view name);

    // The deepest folder (ending in '/') that both paths begin with; the empty path when they share none. A path
    // without any '/' is logged at WARN ("orle::File::GetCommonFolder: : Path1 '...' is not a valid path.") and
    // gives the empty path.
    [[nodiscard]] static File GetCommonFolder(const File& path1, const File& path2);

    // The path that leads from the folder of from to to: one "../" per folder of from below their common folder,
    // then the rest of to ("a/b/c/x.txt" to "a/d/y.txt" gives "../../d/y.txt"). Empty when they share no folder.
    [[nodiscard]] static String GetRelativePath(const File& from, const File& to);

    // ---- Disk operations ----

    // True when a file or folder exists at the path (links followed); false for the empty path and whenever its
    // status cannot be read.
    [[nodiscard]] bool Exists() const;

    // The size in bytes of the regular file at the path (links followed); 0 for a folder path without asking the
    // disk; -1 when there is no regular file whose size can be read.
    [[nodiscard]] int64_t GetFileSize() const;

    // Makes sure the folder (folder path) or an empty file (file path) exists, creating missing parent folders
    // first. True when it existed already (an existing file is not touched) or was created. New folders get mode
    // 0700: everything the viewer creates for itself is private to the user. A folder that cannot be created is
    // logged at WARN; a file that cannot be created is not logged.
    [[nodiscard]] bool Create() const;

    // Copies this file to the file destination, or the tree of this folder into the folder destination, replacing
    // files that exist there and creating the missing folders. Both paths must be of the same kind (folder or file).
    // Failures are logged at WARN.
    [[nodiscard]] bool CopyTo(const File& destination) const;

    // Removes the file, or the folder with everything below it. True when nothing is left at the path (also when
    // nothing was there). A removal error is logged at WARN.
    [[nodiscard]] bool DeleteFile() const;

    // The children of this folder that pass the filter, each as this path joined with the child's name, in the order
    // in which the system lists them (nothing is sorted). The filter is a ';'-separated list of extensions compared
    // with the lower-cased extension of each file (an empty piece matches files without an extension); "*" takes
    // every file; the empty filter takes no file but every subfolder (ending in '/'). A recursive scan descends into
    // every subfolder whatever the filter, and each folder's results follow the folder's own entry at once. No value
    // when this is not a folder path (logged at ERRR), when the folder does not exist (not logged) or when it cannot
    // be listed (logged at ERRR). Links to folders are listed as folders but not descended into, so a link cycle
    // cannot make a recursive scan endless.
    [[nodiscard]] std::optional<std::vector<File>> ScanForChildren(std::string_view filter, bool recursive) const;

    // Bytes the calling user may still write on the file system that holds the path; 0 when that cannot be asked
    // (logged at WARN).
    [[nodiscard]] uint64_t GetDriveAvailableSpace() const;

    // Last modification time in UTC, to the millisecond, of a file or folder; no value when it cannot be read
    // (logged at ERRR).
    [[nodiscard]] std::optional<DateTime> GetModificationTime() const;

    // The whole file; no value when it cannot be opened or fully read (logged at ERRR).
    [[nodiscard]] std::optional<std::vector<uint8_t>> ReadAllBytes() const;

    // The whole file as text, cut before its first zero byte; no value when it cannot be read (not logged beyond
    // ReadAllBytes).
    [[nodiscard]] std::optional<String> ReadAllText() const;

    // Replaces the file's contents by the count bytes at data, creating missing parent folders. True only when every
    // byte reached the file (a failure that shows only when the file is flushed or closed counts). Failures are
    // logged at WARN.
    [[nodiscard]] bool WriteAllBytes(const void* data, size_t count) const;

    // Opens the file or folder with the desktop's default application (xdg-open). When parameters is not empty and
    // the path is an executable file, that program is started itself with parameters as its single argument, the
    // way the desktop runs a program with parameters. True when the program could be started; false for a missing
    // path. Nothing is logged and nothing waits for the program.
    [[nodiscard]] bool Launch(std::string_view parameters) const;

    // The path of a special location (see SpecialLocation): a folder path ending in '/' for the folders, a file path
    // for the two file kinds, the empty path on failure (logged at WARN) or for a value outside the enumeration.
    [[nodiscard]] static File GetSpecialLocation(SpecialLocation kind);

private:
    // The path handed to the system: absolute, '/' separators.
    [[nodiscard]] String GetPlatformPath() const;

    String m_path;
};

} // namespace orle
