#pragma once

#include "Core/File.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace orle
{

// Points at which tests step into a save; each may be empty. The save itself never needs them.
struct SaveSessionProbes
{
    // Called once both targets were found free, just before the target is created: a target can appear in between.
    std::function<void()> beforeTargetCreated;

    // Called for file index of the listed files once the progress for it was set, before the file is opened.
    std::function<void(size_t index, float progress)> beforeFileCopied;
};

// Copies a session's data files into a saved session: every file below storeFolder (recursively) whose extension is
// "bin" or "osbin", at its path relative to storeFolder, into either the archive "<name>.vtr" (archive true) or the
// folder "<name>/" inside tracesFolder. The traces folder is created when missing.
//
// Runs on a task-pool thread while the GUI thread polls progress: before file i of n it is set to i / (n - 1), 0
// when n is 1 (relaxed stores; nothing else is shared). Files are streamed a mebibyte at a time, and an archive is
// written through one writer for the whole save, so memory stays bounded whatever the sizes of the files; an empty
// file is saved as an empty file or entry.
//
// The target is created exclusively (O_EXCL for the archive, mkdir for the folder) after checking that neither form
// of the name exists, so an existing saved session is never overwritten; a target that appears after that check is
// left alone too. A failure logs one of these errors and removes what this save created, and only that:
//   "Failed saving session. Could not scan cache."                    the store folder cannot be listed
//   "Failed saving session. Could not create target file system."     a target exists, the name is no plain file
//                                                                      name, or the target cannot be created
//   "Failed saving session. Failed reading source file."              a listed file cannot be opened or read whole
//   "Failed saving session. Failed creating destination file."        a file cannot be written into the target
// True when every listed file was saved (also when there was none: the target then holds nothing).
[[nodiscard]] bool SaveSession(const File& storeFolder, const std::string& tracesFolder, const std::string& name,
                               bool archive, std::atomic<float>& progress);

// The same, stopping at the probes on the way.
[[nodiscard]] bool SaveSession(const File& storeFolder, const std::string& tracesFolder, const std::string& name,
                               bool archive, std::atomic<float>& progress, const SaveSessionProbes& probes);

} // namespace orle
