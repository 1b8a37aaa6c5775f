#pragma once

#include "Core/FileSystem.h"
#include "Data/Import/ProfilerDataServerFile.h"
#include "Data/Import/StatusText.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orle
{

class ZipArchiveExtractor;

// The file data server of a saved session: a zip archive ("vtr"), or a folder when the path ends in '/'. Its thread
// copies the session's "bin" and "osbin" files into the folder of a fresh session store, keeping their relative
// paths, and lets the store open them as an existing session; from then on it serves requests like any file server.
//
// Owns the status text and the disk budget; the source file system and the archive extractor live only during Load.
// Points to the store through its base. A saved session is outside input: entry paths that would leave the store's
// folder are refused (by the file system's entry rule, and again here for every destination), and zip entries are
// inflated chunk by chunk straight into their files under the limits of ZipArchiveExtractor: the bytes of one
// archive may not take the drive below the capture floor, and an entry may not inflate beyond 200 times its
// compressed size. An archive that reaches a limit fails the load at once.
class ProfilerOutputVtTrace final : public ProfilerDataServerFile
{
public:
    // The free space an import leaves on the store's drive: the live client's default disk floor, so that opening a
    // saved session never takes the room that a capture needs to start.
    static constexpr uint64_t kDefaultCaptureFloorBytes = uint64_t(1) << 30;

    // What unpacking an archive may write: the free space of the store's drive, taken when the load starts, less
    // the capture floor.
    struct DiskBudget
    {
        uint64_t captureFloorBytes = kDefaultCaptureFloorBytes;
        // The drive's free space in bytes; no value: asked of the drive. Tests stand in a drive of known size.
        std::optional<uint64_t> availableBytes;
    };

    [[nodiscard]] static std::unique_ptr<ProfilerOutputVtTrace> Create(TransferManager* transfers, ProfilerData& store,
                                                                       const File& path);
    [[nodiscard]] static std::unique_ptr<ProfilerOutputVtTrace> Create(TransferManager* transfers, ProfilerData& store,
                                                                       const File& path, const DiskBudget& budget);

    ~ProfilerOutputVtTrace() override;

    [[nodiscard]] std::string GetStatusText() override;

    // A folder file system for a path ending in '/', else a zip file system; null when neither can be made.
    [[nodiscard]] static std::unique_ptr<FileSystem> OpenSource(const File& path);

    // False, after logging each one, when an entry of the archive is named so that it would leave the folder it is
    // unpacked into (absolute, "..", a backslash or a NUL). An archive that cannot be opened passes: the file system
    // reports that itself.
    [[nodiscard]] static bool HasOnlyContainedEntries(const File& archive);

private:
    // How copying the session's files ended.
    enum class ReadResult : uint8_t
    {
        Copied,  // every file
        Failed,  // some files could not be copied (each one logged), or stop was requested
        Refused, // the archive reached a limit of its extractor (logged); nothing after that entry was copied
    };

    ProfilerOutputVtTrace(TransferManager* transfers, ProfilerData& store, const File& path, const DiskBudget& budget);

    [[nodiscard]] bool Load(ProfilerData& store, const File& path) override;

    // The bytes unpacking an archive into the store's folder may write.
    [[nodiscard]] uint64_t GetWriteBudget(const ProfilerData& store) const;

    // Copies every "bin" and "osbin" entry into the store's folder: unpacked by archive (not owned) when the source
    // is an archive, copied by the file system when it is a folder (archive is null then).
    [[nodiscard]] ReadResult ReadTraceFiles(ProfilerData& store, const FileSystem& source,
                                            ZipArchiveExtractor* archive);

    const DiskBudget m_diskBudget;
    StatusText m_status;
};

} // namespace orle
