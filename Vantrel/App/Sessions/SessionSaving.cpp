#include "App/Sessions/SessionSaving.h"

#include "Core/FileSystem.h"
#include "Core/InputStream.h"
#include "Core/InputStreamFile.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/OutputStreamFile.h"
#include "Core/SystemErrorMessage.h"
#include "Core/ZipArchiveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace orle
{

namespace
{

constexpr const char* kScanFailed = "Failed saving session. Could not scan cache.";
constexpr const char* kTargetFailed = "Failed saving session. Could not create target file system.";
constexpr const char* kReadFailed = "Failed saving session. Failed reading source file.";
constexpr const char* kWriteFailed = "Failed saving session. Failed creating destination file.";

// The session's data files; any other file of the store (logs, indexes) stays behind.
constexpr const char* kDataExtensions = "bin;osbin";

constexpr const char* kArchiveExtension = ".vtr";

// Files are copied through one buffer of this size.
constexpr size_t kCopyChunkSize = size_t(1) << 20;

void LogError(const char* text)
{
    Logger::GetInstance().Log(LogLevel::ERRR, text);
}

// Where the files of one save go. Created exclusively by its factory, so that everything below it belongs to this
// save; Abandon removes it. Used by the saving thread alone.
class SaveTarget
{
public:
    virtual ~SaveTarget() = default;

    // Starts the file at relativePath (already checked to stay inside the target).
    [[nodiscard]] virtual bool BeginFile(const String& relativePath) = 0;
    [[nodiscard]] virtual bool Write(std::span<const uint8_t> bytes) = 0;
    [[nodiscard]] virtual bool EndFile() = 0;

    // Completes the target, which is kept.
    [[nodiscard]] virtual bool Finish() = 0;

    // Removes the target with everything written into it.
    virtual void Abandon() = 0;
};

// A zip archive written through one writer for the whole save.
class ArchiveTarget final : public SaveTarget
{
public:
    explicit ArchiveTarget(ZipArchiveWriter writer)
        : m_writer(std::move(writer))
    {
    }

    [[nodiscard]] bool BeginFile(const String& relativePath) override { return m_writer.BeginEntry(relativePath); }
    [[nodiscard]] bool Write(std::span<const uint8_t> bytes) override { return m_writer.Write(bytes); }
    [[nodiscard]] bool EndFile() override { return m_writer.EndEntry(); }
    [[nodiscard]] bool Finish() override { return m_writer.Finish(); }
    void Abandon() override { m_writer.Abandon(); }

private:
    ZipArchiveWriter m_writer;
};

// A folder this save made; its files are created inside it with their folders.
class FolderTarget final : public SaveTarget
{
public:
    explicit FolderTarget(File root)
        : m_root(std::move(root))
    {
    }

    [[nodiscard]] bool BeginFile(const String& relativePath) override
    {
        m_file = OutputStreamFile::Open(m_root.Join(relativePath));
        return m_file != nullptr;
    }

    [[nodiscard]] bool Write(std::span<const uint8_t> bytes) override
    {
        return m_file != nullptr && m_file->Write(bytes.data(), bytes.size()) == bytes.size();
    }

    [[nodiscard]] bool EndFile() override
    {
        // Buffered bytes reach the disk when the file is closed, and that can fail too.
        const bool closed = m_file != nullptr && m_file->Close();
        m_file.reset();
        return closed;
    }

    [[nodiscard]] bool Finish() override { return true; }

    void Abandon() override
    {
        m_file.reset();
        static_cast<void>(m_root.DeleteFile());
    }

private:
    File m_root;
    std::unique_ptr<OutputStreamFile> m_file;
};

// True when name can be used as the name of a file or folder directly inside the traces folder.
[[nodiscard]] bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && File::MakeValidFileName(name) == name;
}

// Creates the target of the save exclusively; null when it cannot be made (logged), and then nothing was created
// at the target's path.
[[nodiscard]] std::unique_ptr<SaveTarget> CreateTarget(const File& archivePath, const File& folderPath, bool archive)
{
    if(archive)
    {
        ZipArchiveWriter writer = ZipArchiveWriter::Create(archivePath);
        if(!writer.IsValid())
        {
            return nullptr;
        }
        return std::make_unique<ArchiveTarget>(std::move(writer));
    }
    // mkdir fails when anything at all is there: a folder, a file or a link.
    if(mkdir(folderPath.MakeAbsolute().GetPath().c_str(), 0700) != 0)
    {
        const int error = errno;
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::SaveSession: Failed creating the folder '",
                                  folderPath.GetPath(), "': ", GetSystemErrorMessage(uint32_t(error)));
        return nullptr;
    }
    return std::make_unique<FolderTarget>(folderPath);
}

// How copying one file ended.
enum class CopyResult : uint8_t
{
    Copied,
    ReadFailed,
    WriteFailed,
};

// Streams source into the target as relativePath through buffer.
[[nodiscard]] CopyResult CopyFile(const File& source, const String& relativePath, SaveTarget& target,
                                  std::vector<uint8_t>& buffer)
{
    const std::unique_ptr<InputStream> input = InputStreamFile::Open(source);
    if(input == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::SaveSession: Failed opening '", source.GetPath(), "'.");
        return CopyResult::ReadFailed;
    }
    if(!FileSystem::IsContainedPath(relativePath) || !target.BeginFile(relativePath))
    {
        return CopyResult::WriteFailed;
    }
    // The size taken when the file was opened: what a writer appends meanwhile belongs to a later save.
    for(uint64_t remaining = input->GetSize(); remaining > 0;)
    {
        const size_t count = size_t(std::min<uint64_t>(remaining, buffer.size()));
        if(input->Read(buffer.data(), count) != count)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "orle::SaveSession: Failed reading '", source.GetPath(), "'.");
            return CopyResult::ReadFailed;
        }
        if(!target.Write(std::span<const uint8_t>(buffer.data(), count)))
        {
            return CopyResult::WriteFailed;
        }
        remaining -= count;
    }
    return target.EndFile() ? CopyResult::Copied : CopyResult::WriteFailed;
}

} // namespace

bool SaveSession(const File& storeFolder, const std::string& tracesFolder, const std::string& name, bool archive,
                 std::atomic<float>& progress)
{
    return SaveSession(storeFolder, tracesFolder, name, archive, progress, SaveSessionProbes());
}

bool SaveSession(const File& storeFolder, const std::string& tracesFolder, const std::string& name, bool archive,
                 std::atomic<float>& progress, const SaveSessionProbes& probes)
{
    // Collapsed and ending in '/', so that every path the scan returns begins with exactly the root's text.
    const File storeRoot =
        (storeFolder.IsDirectoryPath() ? storeFolder : File(storeFolder.GetPath() + "/")).CollapseParentReferences();
    const std::optional<std::vector<File>> files = storeRoot.ScanForChildren(kDataExtensions, true);
    if(!files.has_value())
    {
        LogError(kScanFailed);
        return false;
    }

    // The dialog has checked the name and that neither form exists; it is checked again here, because a name that
    // leaves the traces folder must never be written, and time has passed since.
    const File traces = File(tracesFolder).IsDirectoryPath() ? File(tracesFolder) : File(tracesFolder + "/");
    const File archivePath = traces.Join(name + kArchiveExtension);
    const File folderPath = traces.Join(name + "/");
    if(!IsPlainFileName(name) || archivePath.Exists() || folderPath.Exists() || !traces.Create())
    {
        LogError(kTargetFailed);
        return false;
    }
    if(probes.beforeTargetCreated)
    {
        probes.beforeTargetCreated();
    }
    const std::unique_ptr<SaveTarget> target = CreateTarget(archivePath, folderPath, archive);
    if(target == nullptr)
    {
        LogError(kTargetFailed);
        return false;
    }

    std::vector<uint8_t> buffer(kCopyChunkSize);
    const size_t count = files->size();
    for(size_t index = 0; index < count; ++index)
    {
        const float share = count > 1 ? float(index) / float(count - 1) : 0.0f;
        progress.store(share, std::memory_order_relaxed);
        if(probes.beforeFileCopied)
        {
            probes.beforeFileCopied(index, share);
        }
        const File& file = (*files)[index];
        switch(CopyFile(file, File::GetRelativePath(storeRoot, file), *target, buffer))
        {
            case CopyResult::Copied:
                break;
            case CopyResult::ReadFailed:
                LogError(kReadFailed);
                target->Abandon();
                return false;
            case CopyResult::WriteFailed:
                LogError(kWriteFailed);
                target->Abandon();
                return false;
        }
    }
    if(!target->Finish())
    {
        LogError(kWriteFailed);
        target->Abandon();
        return false;
    }
    return true;
}

} // namespace orle
