/*
 * Maps each entry URI onto a file below a root folder, and every entry operation then acts on that
 * File. ResolveEntry applies the entry rule and joins the path to the root. FileEntryStream wraps
 * an opened entry's file stream, so closing it reports whether the bytes reached the disk. Create
 * makes the folder, collapses its path and starts the watcher before the private constructor runs,
 * so every instance holds a watcher that HasChanged can ask.
 */
#include "Core/FileSystemDirectory.h"

#include "Core/DirectoryWatcher.h"
#include "Core/InputStreamFile.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/OutputStreamFile.h"

#include <system_error>
#include <utility>

namespace orle
{

// The entry stream of a folder: the entry's file, written directly. Owns the open file stream; Commit closes it,
// so that a failure that shows only when buffered bytes reach the disk is reported. Used by one thread at a time.
class FileSystemDirectory::FileEntryStream : public FileSystem::EntryOutputStream
{
public:
    FileEntryStream(std::unique_ptr<OutputStreamFile> file, File path)
        : m_file(std::move(file))
        , m_path(std::move(path))
    {
    }

    // An uncommitted stream is committed here so its file is still closed; a failure can only be
    // logged, by Commit.
    ~FileEntryStream() override
    {
        if(!m_committed)
        {
            static_cast<void>(Commit());
        }
    }

    using OutputStream::Write;

    [[nodiscard]] size_t Write(const void* data, size_t count) override { return m_file->Write(data, count); }
    void Flush() override { m_file->Flush(); }
    [[nodiscard]] bool Seek(uint64_t position) override { return m_file->Seek(position); }
    [[nodiscard]] uint64_t Tell() const override { return m_file->Tell(); }

    [[nodiscard]] bool Commit() override
    {
        if(m_committed)
        {
            return m_committedWell;
        }
        m_committed = true;
        // Close flushes the buffered bytes, so its result is the only sign that the last of them
        // were written.
        m_committedWell = m_file->Close();
        if(!m_committedWell)
        {
            Logger::GetInstance().Log(LogLevel::ERRR, "orle::FileSystemDirectory::FileEntryStream::Commit",
                                      ": Failed writing '", m_path.GetPath(), "'.");
        }
        return m_committedWell;
    }

private:
    std::unique_ptr<OutputStreamFile> m_file;
    File m_path;
    bool m_committed = false;
    bool m_committedWell = false;
};

FileSystemDirectory::FileSystemDirectory(File root, std::unique_ptr<DirectoryWatcher> watcher)
    : m_root(std::move(root))
    , m_watcher(std::move(watcher))
{
}

FileSystemDirectory::~FileSystemDirectory()
{
    m_watcher.reset();
}

std::unique_ptr<FileSystem> FileSystemDirectory::Create(const File& folder)
{
    // A file path is refused because entries are joined below the root, which must end in '/'.
    if(!folder.IsDirectoryPath())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating FileSystemDirectory for '", folder.GetPath(),
                                  "', it's not a directory.");
        return nullptr;
    }
    if(!folder.Exists() && !folder.Create())
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed creating FileSystemDirectory for '", folder.GetPath(),
                                  "',  new directory could not be created.");
        return nullptr;
    }
    // Collapsed, so that the paths File::Join builds below the root begin with exactly the root's text.
    File root = folder.CollapseParentReferences();
    std::unique_ptr<DirectoryWatcher> watcher;
    // A std::system_error thrown while starting the watcher is caught, so Create returns empty
    // with a logged line instead of letting it escape.
    try
    {
        watcher = std::make_unique<DirectoryWatcher>(root.GetPath());
    }
    catch(const std::system_error& error)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "orle::FileSystemDirectory::Create",
                                  ": Failed starting the watcher of '", root.GetPath(), "': ", error.what());
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it and new is used directly.
    return std::unique_ptr<FileSystem>(new FileSystemDirectory(std::move(root), std::move(watcher)));
}

std::optional<File> FileSystemDirectory::ResolveEntry(const URI& entry, const char* functionName) const
{
    const std::optional<String> path = GetEntryPath(entry, functionName);
    if(!path.has_value())
    {
        return std::nullopt;
    }
    // The path has already passed IsContainedPath, so it holds no ".." and the joined file stays
    // below the root.
    return m_root.Join(*path);
}

std::vector<URI> FileSystemDirectory::GetFiles(std::string_view filter) const
{
    std::vector<URI> uris;
    // The recursive scan yields full paths built by joining onto the root, so each begins with the
    // root's text.
    const std::optional<std::vector<File>> children = m_root.ScanForChildren(filter, true);
    if(!children.has_value())
    {
        return uris;
    }
    const String& root = m_root.GetPath();
    uris.reserve(children->size());
    for(const File& child : *children)
    {
        const String& path = child.GetPath();
        // The root prefix is cut off to give the relative entry address: root "s/" and child
        // "s/a/b.bin" give "a/b.bin". A path equal to the root, or one not beginning with it, is
        // dropped.
        if(path.size() > root.size() && path.starts_with(root))
        {
            uris.push_back(URI::Parse(std::string_view(path).substr(root.size())));
        }
    }
    return uris;
}

std::unique_ptr<InputStream> FileSystemDirectory::OpenInputStream(const URI& entry) const
{
    const std::optional<File> file = ResolveEntry(entry, "orle::FileSystemDirectory::OpenInputStream");
    if(!file.has_value())
    {
        return nullptr;
    }
    return InputStreamFile::Open(*file);
}

std::unique_ptr<FileSystem::EntryOutputStream> FileSystemDirectory::OpenOutputStream(const URI& entry) const
{
    const std::optional<File> file = ResolveEntry(entry, "orle::FileSystemDirectory::OpenOutputStream");
    if(!file.has_value())
    {
        return nullptr;
    }
    std::unique_ptr<OutputStreamFile> stream = OutputStreamFile::Open(*file);
    if(stream == nullptr)
    {
        return nullptr;
    }
    // The file is passed along so that a failed Commit can name it in its log line.
    return std::make_unique<FileEntryStream>(std::move(stream), *file);
}

bool FileSystemDirectory::CopyToFile(const URI& entry, const File& destination) const
{
    const std::optional<File> file = ResolveEntry(entry, "orle::FileSystemDirectory::CopyToFile");
    // A missing entry returns false here, before File::CopyTo is tried on it.
    if(!file.has_value() || !file->Exists())
    {
        return false;
    }
    return file->CopyTo(destination);
}

bool FileSystemDirectory::Delete()
{
    return m_root.DeleteFile();
}

bool FileSystemDirectory::Exists(const URI& entry) const
{
    const std::optional<File> file = ResolveEntry(entry, "orle::FileSystemDirectory::Exists");
    return file.has_value() && file->Exists();
}

std::optional<DateTime> FileSystemDirectory::GetModificationTime(const URI& entry) const
{
    const std::optional<File> file = ResolveEntry(entry, "orle::FileSystemDirectory::GetModificationTime");
    // Existence is checked first. A missing entry gives no value, while an existing one whose time
    // cannot be read falls back to the zero date.
    if(!file.has_value() || !file->Exists())
    {
        return std::nullopt;
    }
    return file->GetModificationTime().value_or(DateTime());
}

bool FileSystemDirectory::HasChanged()
{
    // Create gives every instance a watcher, so m_watcher is set whenever this can be called.
    return m_watcher->HasChanged();
}

} // namespace orle
