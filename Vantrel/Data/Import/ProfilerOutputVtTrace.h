#pragma once

#include "Core/FileSystem.h"
#include "Data/Import/ProfilerDataServerFile.h"
#include "Data/Import/StatusText.h"

#include <memory>
#include <string>

namespace orle
{

// The file data server of a saved session: a zip archive ("vtr"), or a folder when the path ends in '/'. Its thread
// copies the session's "bin" and "osbin" files into the folder of a fresh session store, keeping their relative
// paths, and lets the store open them as an existing session; from then on it serves requests like any file server.
//
// Owns the status text; the source file system lives only during Load. Points to the store through its base. A
// saved session is outside input: entry paths that would leave the store's folder are refused (by the file system's
// entry rule, and again here for every destination), and zip entries are bounded before they are inflated.
class ProfilerOutputVtTrace final : public ProfilerDataServerFile
{
public:
    [[nodiscard]] static std::unique_ptr<ProfilerOutputVtTrace> Create(void* engineContext, ProfilerData& store,
                                                                       const File& path);

    ~ProfilerOutputVtTrace() override;

    [[nodiscard]] std::string GetStatusText() override;

    // A folder file system for a path ending in '/', else a zip file system; null when neither can be made.
    [[nodiscard]] static std::unique_ptr<FileSystem> OpenSource(const File& path);

    // False, after logging each one, when an entry of the archive is named so that it would leave the folder it is
    // unpacked into (absolute, "..", a backslash or a NUL). An archive that cannot be opened passes: the file system
    // reports that itself.
    [[nodiscard]] static bool HasOnlyContainedEntries(const File& archive);

private:
    ProfilerOutputVtTrace(void* engineContext, ProfilerData& store, const File& path);

    [[nodiscard]] bool Load(ProfilerData& store, const File& path) override;

    // Copies every "bin" and "osbin" entry into the store's folder; true when every copy succeeded.
    [[nodiscard]] bool ReadTraceFiles(ProfilerData& store, const FileSystem& source);

    StatusText m_status;
};

} // namespace orle
