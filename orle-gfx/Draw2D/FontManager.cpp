/*
 * Finds and loads fonts. The constructor fixes the system folders. EnumerateSystemFonts scans
 * them, opens every face with FreeType and records its family and style names. GetSystemFont
 * searches that list and remembers its choice per family, style and size, under m_systemFontsLock.
 * GetFont caches loaded fonts by description under the cache's recursive lock. A miss builds an
 * entry of a glyph provider and a glyph atlas, and stores it in the id-keyed font table under that
 * table's own mutex. Handles carry the id that FindFont resolves.
 */
#include "Draw2D/FontManager.h"

#include "Core/File.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orle
{
namespace
{

// Extensions handed to ScanForChildren, separated by semicolons.
constexpr const char* kFontExtensions = "ttf;ttc;otf;otc";

// A face's name as FreeType reports it, "Unknown" when the font has none.
String NameOrUnknown(const char* name)
{
    return name != nullptr ? String::FromUTF8(name) : String("Unknown");
}

} // namespace

std::vector<String> FontManager::GetDefaultSystemFontFolders()
{
    // Two fixed folders come first, then the user data folder's fonts/ when that location is
    // known, then $HOME/.fonts/ when HOME is set and not empty.
    std::vector<String> folders = {"/usr/share/fonts/", "/usr/local/share/fonts/"};
    const File userData = File::GetSpecialLocation(SpecialLocation::LocalUserApplicationData);
    if(!userData.GetPath().empty())
    {
        folders.push_back(userData.Join("fonts/").GetPath());
    }
    const char* home = std::getenv("HOME");
    if(home != nullptr && *home != '\0')
    {
        folders.push_back(File(String::FromUTF8(home) + "/").Join(".fonts/").GetPath());
    }
    return folders;
}

FontManager::FontManager(TransferManager* transferManager, std::vector<String> systemFontFolders)
    : m_transferManager(transferManager)
    , m_systemFontFolders(std::move(systemFontFolders))
{
}

FontManager::~FontManager() = default;

std::vector<String> FontManager::GatherSystemFontFiles() const
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Gathering system font files.");
    std::vector<String> files;
    for(const String& folder : m_systemFontFolders)
    {
        // A folder that cannot be scanned is logged and skipped, so the rest still contribute.
        const std::optional<std::vector<File>> listed = File(folder).ScanForChildren(kFontExtensions, true);
        if(!listed.has_value())
        {
            logger.Log(LogLevel::INFO, "No fonts found in '", folder, "'.");
            continue;
        }
        logger.Log(LogLevel::INFO, listed->size(), " fonts found in '", folder, "'.");
        // In name order, so that the first face of a family and style is the same on every run.
        std::vector<String> paths;
        paths.reserve(listed->size());
        for(const File& file : *listed)
        {
            paths.push_back(file.GetPath());
        }
        std::sort(paths.begin(), paths.end());
        // Sorting happens within each folder only. Folders keep the given order, so every file of
        // an earlier folder comes before any file of a later one.
        files.insert(files.end(), paths.begin(), paths.end());
    }
    scope.EndWithMessage(LogLevel::INFO, "Done gathering font files, ", files.size(), " files were viable.");
    return files;
}

bool FontManager::EnumerateSystemFonts()
{
    Logger& logger = Logger::GetInstance();
    LogScope scope(logger, LogLevel::INFO, "Enumerating system fonts");
    const std::vector<String> files = GatherSystemFontFiles();
    {
        // Both lists are cleared before the scan, so choices made from an older list never outlive
        // it. If FreeType fails to start, they stay empty.
        std::lock_guard<std::mutex> guard(m_systemFontsLock);
        m_systemFonts.clear();
        m_systemFontChoices.clear();
    }

    FT_Library library = nullptr;
    if(FT_Init_FreeType(&library) != 0)
    {
        logger.Log(LogLevel::ERRR, "Failed enumerating fonts, failed to initialize freetype.");
        return false;
    }
    logger.Log(LogLevel::INFO, "Successfully opened FreeType library.");

    std::vector<SystemFontFace> faces;
    uint64_t contributingFiles = 0;
    for(const String& path : files)
    {
        FT_Face face = nullptr;
        // FreeType with a face index of -1 only reports how many faces the file holds. A file that
        // fails here is skipped whole.
        if(FT_New_Face(library, path.c_str(), -1, &face) != 0)
        {
            logger.Log(LogLevel::WARN, "Failed querying number of faces from '", path, "', ignoring file.");
            continue;
        }
        const FT_Long faceCount = face->num_faces;
        // Closed at once, because only the count is needed from this opening.
        FT_Done_Face(face);
        bool contributed = false;
        for(FT_Long index = 0; index < faceCount; ++index)
        {
            // Each face is opened on its own to read its names. A face that fails is skipped, and
            // the file's other faces are still tried.
            if(FT_New_Face(library, path.c_str(), index, &face) != 0)
            {
                logger.Log(LogLevel::WARN, "Failed opening face ", int64_t(index), " from '", path,
                           "', ignoring face.");
                continue;
            }
            faces.push_back(SystemFontFace{path, uint32_t(index), NameOrUnknown(face->family_name),
                                           NameOrUnknown(face->style_name)});
            FT_Done_Face(face);
            contributed = true;
        }
        // Counts the files that gave at least one face, for the closing log line.
        contributingFiles += contributed ? 1 : 0;
    }
    FT_Done_FreeType(library);

    const size_t faceCount = faces.size();
    {
        std::lock_guard<std::mutex> guard(m_systemFontsLock);
        // The whole list is stored in one move under the lock, so readers see either the cleared
        // list or the complete one.
        m_systemFonts = std::move(faces);
    }
    scope.EndWithMessage(LogLevel::INFO, "Done enumerating fonts, we've found a total of ", faceCount, " faces in ",
                         contributingFiles, " fonts.");
    return true;
}

FontHandle FontManager::GetFont(const FontSource& source, int32_t faceIndex, int32_t pixelSize,
                                std::optional<int32_t> spread)
{
    // Fonts here are always Bitmap, so any spread given is only warned about and never reaches the
    // description.
    if(spread.has_value())
    {
        Logger::GetInstance().Log(LogLevel::WARN,
                                  "Bitmap rasterization doesn't support a spread value, ignoring provided value.");
    }
    // The description, with id 0, is the cache key and is also copied into the returned handle.
    const FontHandle description = FontHandle::MakeDescription(source, faceIndex, pixelSize, FontRasterMode::Bitmap, 0);
    {
        ScopedRecursiveLock guard(&m_fontCache.lock);
        const auto found = m_fontCache.handles.find(description);
        if(found != m_fontCache.handles.end())
        {
            // A hit returns a copy that shares the cached handle's use count.
            return found->second;
        }
    }

    // Created without any lock held: opening the face and rasterising the first glyphs takes a while.
    std::unique_ptr<FontEntry> entry = CreateFontEntry(source, faceIndex, pixelSize);
    if(entry == nullptr)
    {
        return FontHandle();
    }
    // The new handle carries the table's fresh id together with the description's fields.
    const FontHandle handle(RegisterFont(std::move(entry)), description);
    ScopedRecursiveLock guard(&m_fontCache.lock);
    m_fontCache.handles.insert_or_assign(description, handle);
    return handle;
}

FontHandle FontManager::GetSystemFont(std::string_view family, std::string_view style, int32_t pixelSize,
                                      std::optional<int32_t> spread)
{
    // The key includes the pixel size, so the same family and style at another size is looked up
    // and remembered separately.
    const SystemFontKey key(std::string(family), std::string(style), pixelSize);
    std::optional<SystemFontFace> chosen;
    {
        std::lock_guard<std::mutex> guard(m_systemFontsLock);
        const auto remembered = m_systemFontChoices.find(key);
        if(remembered != m_systemFontChoices.end())
        {
            // Failed lookups are remembered too, as empty handles. The error is therefore logged
            // once per key, and later calls return the empty handle without searching.
            return remembered->second;
        }
        // The first match in enumeration order wins: folders in the given order, files by name,
        // faces by index.
        const auto found = std::find_if(m_systemFonts.begin(), m_systemFonts.end(),
                                        [&](const SystemFontFace& face)
                                        { return face.familyName == family && face.styleName == style; });
        if(found != m_systemFonts.end())
        {
            chosen = *found;
        }
    }

    FontHandle handle;
    if(chosen.has_value())
    {
        handle = GetFont(FontSource::FromFile(chosen->path), int32_t(chosen->faceIndex), pixelSize, spread);
    }
    else
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Failed loading ", style, ":", pixelSize, " from ", family,
                                  ". The font family / style comination could not be found.");
    }
    // The lock was released while GetFont ran and is taken again only to remember the result.
    std::lock_guard<std::mutex> guard(m_systemFontsLock);
    m_systemFontChoices.insert_or_assign(key, handle);
    return handle;
}

std::unique_ptr<FontManager::FontEntry> FontManager::CreateFontEntry(const FontSource& source, int32_t faceIndex,
                                                                     int32_t pixelSize, std::optional<int32_t> spread)
{
    std::unique_ptr<GlyphProvider> provider;
    if(source.IsFile())
    {
        // A file source passes the spread on to the provider.
        provider = GlyphProvider::Create(source.GetPath(), faceIndex, pixelSize, spread);
    }
    else if(source.IsMemory() && !spread.has_value())
    {
        // A memory source is used only without a spread. It starts as an empty provider at the
        // pixel size, and the face is added from the block. If that fails, the provider is
        // dropped.
        provider = GlyphProvider::CreateEmpty(pixelSize);
        const FontSource::MemoryBlock block = source.GetMemory();
        if(provider != nullptr && !provider->AddFaceFromMemory(block.address, block.length, faceIndex))
        {
            provider.reset();
        }
    }
    // Reached for a source that is neither a file nor memory, a memory source with a spread, or a
    // failed provider. The caller then returns the empty handle.
    if(provider == nullptr)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, "Glyph provider creation failed, font cannot be created.");
        return nullptr;
    }
    auto entry = std::make_unique<FontEntry>();
    // The atlas is built from the provider while the local pointer still holds it. After the move
    // that pointer is null, while the provider object itself stays in the entry.
    entry->atlas = std::make_unique<GlyphAtlas>(*provider, m_transferManager);
    entry->provider = std::move(provider);
    return entry;
}

uint64_t FontManager::RegisterFont(std::unique_ptr<FontEntry> entry)
{
    std::lock_guard<std::mutex> guard(m_fontTable.lock);
    // Ids are taken with a post-increment under the table's lock, so two registrations never
    // receive the same id.
    const uint64_t id = m_fontTable.nextId++;
    m_fontTable.entries.emplace(id, std::move(entry));
    return id;
}

FontManager::FontEntry* FontManager::FindFont(uint64_t fontId) const
{
    std::lock_guard<std::mutex> guard(m_fontTable.lock);
    const auto found = m_fontTable.entries.find(fontId);
    // Null when the id has no entry. The entry stays owned by the table.
    return found != m_fontTable.entries.end() ? found->second.get() : nullptr;
}

std::vector<FontManager::SystemFontFace> FontManager::GetSystemFonts() const
{
    std::lock_guard<std::mutex> guard(m_systemFontsLock);
    // Returns a copy taken under the lock, so the caller can read it while a new enumeration runs.
    return m_systemFonts;
}

} // namespace orle
