#pragma once

#include "Core/DateTime.h"
#include "Core/File.h"
#include "Core/String.h"

#include <string_view>

namespace orle
{

class AppConfig;

// The rules for the cache folder, where every profiling session gets a folder of its own for its data files. The
// user may choose any folder there, and the program empties it at exit, so what is created, used and deleted is
// kept narrow:
// - some folders are never accepted as the cache folder (GetCacheFolderRefusal);
// - a folder is used only when it is a real folder of the user's own, not a link (PrepareCacheFolder);
// - at exit only the session folders directly inside it go, recognised by their names, without following a link
//   anywhere (ClearSessionFolders).
//
// Free functions without state, called on the GUI message thread (session start, preferences, shutdown). Failures
// are logged at WARN in the form "orle::Function: what failed".

// A session folder's name: the time in ISO 8601 with milliseconds, made a valid file name (each ':' becomes '_'),
// for example "2025-03-01T09_15_42.120Z".
[[nodiscard]] String MakeSessionFolderName(const DateTime& time);

// The folder of a session started at time: the cache folder joined with its name, ending in '/'.
[[nodiscard]] File MakeSessionFolder(const File& cacheFolder, const DateTime& time);

// True for exactly the names MakeSessionFolderName gives for four-digit years: "dddd-dd-ddTdd_dd_dd.dddZ".
[[nodiscard]] bool IsSessionFolderName(std::string_view name);

// Why folder cannot be the cache folder, or null when it can. Refused are the empty and relative paths (they would
// move with the working folder), the root, the user's home and the user's documents folder, whether named directly,
// with a trailing '/' or not, through "..", or through a link that leads to them.
[[nodiscard]] const char* GetCacheFolderRefusal(const File& folder);

// Makes the folder ready to hold session folders: refused folders are not touched; a missing one is created with
// its missing parents, mode 0700. True when it is then a folder (not a link to one) owned by the calling user;
// otherwise logs why it is not used and returns false.
[[nodiscard]] bool PrepareCacheFolder(const File& folder);

// Deletes every direct child of the folder whose name is a session-folder name: a folder with everything below it,
// a link as the link itself (its target stays). Nothing else is deleted: not the folder itself, not other files or
// folders, nothing reached through a link and nothing on another file system mounted below a session folder. A
// folder that is a link, or not the user's own, is left alone (logged). True when every session folder went (also
// when the folder does not exist); each failure is logged.
[[nodiscard]] bool ClearSessionFolders(const File& folder);

// The clean-up at exit: ClearSessionFolders on the configuration's cache folder when its clearCacheOnShutdown is
// set; nothing otherwise. Failures are only logged, there is nothing left to do about them at exit.
void ClearCacheOnShutdown(const AppConfig& config);

} // namespace orle
