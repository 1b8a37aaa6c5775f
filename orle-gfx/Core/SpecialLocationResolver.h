#pragma once

#include "Core/File.h"
#include "Core/String.h"

#include <string>

namespace orle
{

// Finds the path of each SpecialLocation on this system (File::GetSpecialLocation hands every request here):
//
// clang-format off
//   kind                          path                                          on failure (WARN, empty path)
//   0  CurrentDirectory           the working folder + '/'                      "/" when it cannot be read
//   1  CurrentModuleFile          /proc/self/exe (the core is linked into it)   "...current module path."
//   2  CurrentModuleFolder        folder of kind 1                              (kind 1 logs)
//   3  CurrentExecutableFile      /proc/self/exe                                "...current executable path."
//   4  CurrentExecutableFolder    folder of kind 3                              (kind 3 logs)
//   5  UserDocuments              XDG_DOCUMENTS_DIR, ~/Documents/               "...user documents path."
//   6  UserApplicationData        $XDG_CONFIG_HOME, ~/.config/                  "...user application data path."
//   7  LocalUserApplicationData   $XDG_DATA_HOME, ~/.local/share/               "...local user application data path."
//   8  GlobalApplicationData      /var/lib/                                     -
//   9  TemporaryFolder            $TMPDIR, /tmp/                                -
//   10 SystemFolder               /usr/lib/                                     -
//   11 GlobalApplications         /usr/bin/                                     -
//   12 GlobalApplicationsX86      /opt/                                         -
//   13 Resources                  folder of kind 2 + "Resources/"               "Resources/" (kind 2 logs)
//   14 UserCache                  $XDG_CACHE_HOME, ~/.cache/                    "...user cache path."
//   15 UserHome                   $HOME, the user database's home               "...user home path."
// clang-format on
//
// Every failure line reads "orle::File::GetSpecialLocation: " and the text of the table, "..." standing for
// "Failed resolving". XDG_DOCUMENTS_DIR is read from user-dirs.dirs in the folder of kind 6. The home folder is
// $HOME, else the user database's entry of the real user. Environment values count only when they are absolute
// paths, as the XDG base-directory rules demand; relative ones are ignored. Folder results end in exactly one '/'.
//
// Stateless apart from the test seam; asks the system afresh on every call, from any thread (reading the
// environment races only with code that changes it, which the viewer does not do while running).
class SpecialLocationResolver
{
public:
    // The system answers that cannot be arranged through the environment; tests replace them to reach the failure
    // paths. Each returns the empty text on failure.
    struct SystemQueries
    {
        std::string (*executablePath)();   // absolute path of the running executable
        std::string (*userDatabaseHome)(); // home folder of the real user in the user database
    };

    [[nodiscard]] static File Resolve(SpecialLocation kind);

    // Test seam: replaces the system queries; nullptr restores the real ones. The queries must outlive their use.
    // Meant only for tests.
    static void SetSystemQueriesForTesting(const SystemQueries* queries);
};

} // namespace orle
